/*
 * Simulates one loss system per entry of `seats`, with every server fed the same random arrivals
 * and holding times, so results for different seat counts are directly comparable. Each hour of
 * the week has its own offered load, and arrivals within an hour follow a Poisson process. An
 * arrival takes a seat on every server that has one free and is lost on any server that is full.
 * Once a minute, every server appends a sample line with its seat count and the number of seats in
 * use. One text per server is returned, in the order of `seats`.
 */
#include "testsupport/loss_simulation.h"

#include <functional>
#include <queue>
#include <random>

#include "usage/civil_time.h"

namespace keldrun::testsupport {
namespace {

using usage::Minute;

// The seats of one simulated server: the ends of the holdings in progress.
struct Server {
  std::uint32_t seats;
  // A min-heap of holding end times, so its size is the number of seats in use.
  std::priority_queue<double, std::vector<double>, std::greater<>> ends;
  std::string file;

  // A holding that ends exactly at `time` is already freed, so it does not count in a sample taken
  // at that minute.
  void FreeUntil(double time) {
    while (!ends.empty() && ends.top() <= time) ends.pop();
  }
};

}  // namespace

std::vector<std::string> SimulateLossSystem(const LossSimulation& simulation,
                                            const std::vector<std::uint32_t>& seats) {
  std::mt19937_64 random(simulation.seed);
  // The mean holding time is holding_minutes.
  std::exponential_distribution<double> holding(1 / simulation.holding_minutes);
  std::vector<Server> servers;
  for (const std::uint32_t n : seats) {
    servers.push_back({.seats = n, .ends = {}, .file = "Date;Time;f;Total;In-Use;0\r\n"});
    // The reservation allows 28 bytes for each minute of the simulated weeks.
    servers.back().file.reserve(static_cast<std::size_t>(simulation.weeks) * 7 * 24 * 60 * 28);
  }
  const Minute start = usage::DaysFromCivil(2026, 1, 5) * usage::kMinutesPerDay;
  const int hours = simulation.weeks * 7 * 24;
  std::vector<double> arrivals;
  const auto arrive = [&](double time) {
    // The holding time is drawn once and used on every server.
    const double until = time + holding(random);
    for (Server& server : servers) {
      server.FreeUntil(time);
      if (server.ends.size() < server.seats) server.ends.push(until);
    }
  };
  for (int hour = 0; hour < hours; ++hour) {
    // The profile repeats every week, so `offered` needs at least 168 entries.
    const double offered = simulation.offered[static_cast<std::size_t>(hour % (7 * 24))];
    const double begin = hour * 60.0, end = begin + 60;
    // Arrivals are memoryless, so the hour's own rate can start afresh at
    // its beginning.
    arrivals.clear();
    if (offered > 0) {
      // A rate of offered / holding_minutes keeps an average of `offered` seats busy: with offered
      // 2 and a holding time of 30, arrivals come every 15 minutes on average.
      std::exponential_distribution<double> gap(offered / simulation.holding_minutes);
      for (double t = begin + gap(random); t < end; t += gap(random)) arrivals.push_back(t);
    }
    std::size_t next = 0;
    for (int minute = 0; minute < 60; ++minute) {
      const double now = begin + minute;
      // Only arrivals strictly before the sample minute enter that sample.
      for (; next < arrivals.size() && arrivals[next] < now; ++next) arrive(arrivals[next]);
      const Minute at = start + static_cast<Minute>(now);
      const usage::CivilDate date = usage::DateOf(at);
      const int in_day = usage::MinuteOfDay(at);
      // Month, day and hour have no leading zeros and the minute is padded: minute of day 545
      // gives "9:05".
      const std::string stamp = std::to_string(date.month) + "/" + std::to_string(date.day) +
                                "/" + std::to_string(date.year) + ";" +
                                std::to_string(in_day / 60) + ":" +
                                (in_day % 60 < 10 ? "0" : "") + std::to_string(in_day % 60);
      for (Server& server : servers) {
        server.FreeUntil(now);
        server.file += stamp + ";f;" + std::to_string(server.seats) + ";" +
                       std::to_string(server.ends.size()) + ";0\r\n";
      }
    }
    // Arrivals left at the end of the hour fall before the next hour's first
    // sample.
    for (; next < arrivals.size(); ++next) arrive(arrivals[next]);
  }
  std::vector<std::string> files;
  for (Server& server : servers) files.push_back(std::move(server.file));
  return files;
}

}  // namespace keldrun::testsupport
