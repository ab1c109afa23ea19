/*
 * Command-line program that turns a statistics file into an HTML page. Run parses the arguments,
 * reads the whole file, evaluates it with an optional progress line, renders the page and writes
 * it, reporting problems and a closing summary on stderr. It returns 0 after success, help or the
 * version, 2 for unusable arguments and 1 when reading or writing fails.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "keldrun_version.h"
#include "report/command_line.h"
#include "report/html_page.h"
#include "report/report_files.h"
#include "report/statistics_reader.h"

namespace {

// Files below this size are read in a blink; no progress line for them.
constexpr std::size_t kProgressFrom = 4 * 1024 * 1024;

int Run(const std::vector<std::string>& args) {
  using namespace keldrun::report;
  // --version counts only as the sole argument.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("keldrun-report %s\n", KELDRUN_VERSION);
    return 0;
  }
  const auto parsed = ParseCommandLine(args);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "keldrun-report: %s\n\n%s", message->c_str(), UsageText().c_str());
    return 2;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  std::string bytes, error;
  if (!ReadWholeFile(line.input, &bytes, &error)) {
    std::fprintf(stderr, "keldrun-report: %s\n", error.c_str());
    return 1;
  }
  ReadOptions options{.from = line.from, .to = line.to, .progress = {}};
  // Only files of 4 MiB or more get a progress line.
  const bool showProgress = bytes.size() >= kProgressFrom;
  // Integer division truncates -1 / 10 to 0, so percentages 0 to 9 print nothing and the first
  // line appears at 10 %.
  int shownPercent = -1;
  if (showProgress) {
    options.progress = [&](std::size_t done, std::size_t total) {
      // A total of 0 is divided as 1, avoiding a division by zero.
      const int percent = static_cast<int>(done * 100 / (total == 0 ? 1 : total));
      // Prints only when the tens digit changes: 10, 20 and so on up to 100.
      if (percent / 10 == shownPercent / 10) return;
      shownPercent = percent;
      // The leading carriage return rewrites the same terminal line; the newline after
      // ReadStatistics ends it.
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
  // The statistics file is passed along so that WritePage can refuse to write over it.
  if (!WritePage(line.output, page, line.input, &error)) {
    std::fprintf(stderr, "keldrun-report: %s\n", error.c_str());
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

// The program's name is left out of the arguments Run sees.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
