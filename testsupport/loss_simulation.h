#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldrun::testsupport {

// A license server simulated as a loss system: requests arrive at random
// (Poisson, at a rate constant within each hour of the week), each holds a
// seat for an exponentially distributed time, and a request that finds every
// seat busy is lost. The same arrivals and holding times run against every
// number of seats asked for, so the files differ only by the seats.
struct LossSimulation {
  std::uint64_t seed = 1;
  // Offered load in Erlang per hour of the week, index weekday * 24 + hour
  // (0 = Monday 00:00).
  std::array<double, 7 * 24> offered{};
  double holding_minutes = 20;
  int weeks = 1;
};

// One statistics file per entry of `seats`: feature "f" with Total = seats and
// In-Use sampled at the start of every minute, from Monday 2026-01-05 00:00
// for the weeks asked for.
std::vector<std::string> SimulateLossSystem(const LossSimulation& simulation,
                                            const std::vector<std::uint32_t>& seats);

}  // namespace keldrun::testsupport
