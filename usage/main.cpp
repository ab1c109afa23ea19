#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "usage/command_line.h"
#include "usage/html_page.h"
#include "usage/report_files.h"
#include "usage/statistics_reader.h"

namespace {

// Files below this size are read in a blink; no progress line for them.
constexpr std::size_t kProgressFrom = 4 * 1024 * 1024;

int Run(const std::vector<std::string>& args) {
  using namespace keldrun::usage;
  CommandLine line;
  if (const keldrun::Status parsed = ParseCommandLine(args, &line); !parsed.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n\n%s", parsed.message().c_str(), UsageText().c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  std::string bytes;
  if (const keldrun::Status read = ReadWholeFile(line.input, &bytes); !read.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n", read.message().c_str());
    return 1;
  }
  ReadOptions options{.from = line.from, .to = line.to, .progress = {}};
  const bool showProgress = bytes.size() >= kProgressFrom;
  int shownPercent = -1;
  if (showProgress) {
    options.progress = [&](std::size_t done, std::size_t total) {
      const int percent = static_cast<int>(done * 100 / (total == 0 ? 1 : total));
      if (percent / 10 == shownPercent / 10) return;
      shownPercent = percent;
      std::fprintf(stderr, "\rkeldrun-report: %zu MB gelesen, %d %% ausgewertet",
                   total / (1024 * 1024), percent);
    };
  }
  const Statistics statistics = ReadStatistics(bytes, options);
  if (showProgress) std::fputs("\n", stderr);
  for (const std::string& message : ProblemMessages(statistics)) {
    std::fprintf(stderr, "keldrun-report: %s\n", message.c_str());
  }

  const std::string page =
      RenderPage(statistics, {.sourceName = line.input, .from = line.from, .to = line.to});
  if (const keldrun::Status written = WritePage(line.output, page, line.input); !written.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n", written.message().c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(
      stderr,
      "keldrun-report: %zu Berichte, %zu Features, Seite %s (%zu kB) in %.1f s geschrieben\n",
      statistics.reports.size(), statistics.features.size(), line.output.c_str(),
      page.size() / 1024, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
