/*
 * Runs keldrun-report on the command-line arguments. It parses them and answers a version or help
 * request. Otherwise it drives a ReportRun through opening the outputs, reading, deciding and
 * writing, then prints the done line with the elapsed seconds on stderr. The exit status is 2 for
 * a command line that does not parse, the failure's own status when a run step fails, and 0
 * otherwise.
 */
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "keldrun_version.h"
#include "usage/command_line.h"
#include "usage/report_run.h"

namespace {

using namespace keldrun::usage;

// Read → aggregate → decide → render: each step a call of the run.
int Run(const std::vector<std::string>& args) {
  CommandLine line;
  if (const keldrun::Status parsed = ParseCommandLine(args, &line); !parsed.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n%s\n", parsed.message().c_str(), kSeeHelp);
    return 2;
  }
  // Version is checked before help, so a line asking for both prints only the version.
  if (line.version) {
    std::printf("keldrun-report %s\n", KELDRUN_VERSION);
    return 0;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  // The clock starts after parsing, so the done line times only the run itself.
  const auto start = std::chrono::steady_clock::now();
  ReportRun run(line);
  // Outputs are opened before anything is read, so an unusable output path ends the run before any
  // file is read. Each later step runs only while `failed` is still empty, and Decide cannot fail.
  std::optional<RunFailure> failed = run.OpenOutputs();
  if (!failed) failed = run.Read();
  if (!failed) {
    run.Decide();
    failed = run.Write();
  }
  if (failed) {
    std::fprintf(stderr, "keldrun-report: %s\n", failed->message.c_str());
    return failed->exit_status;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fputs(run.DoneLine(seconds).c_str(), stderr);
  return 0;
}

}  // namespace

// argv[0], the program's own name, is left out of the arguments.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
