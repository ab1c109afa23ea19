// Soak run: the polling loop and the whole collection cycle for many
// thousand reports on the fake platform, one report a (fake) minute. Memory
// must stay flat: the peak resident size after a warm-up and at the end are
// printed, and the end may not exceed the warm-up by more than 1 MiB.
// Usage: keldrun_soak [CYCLES]   (default 200000)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "collector/polling_loop.h"
#include "tests/fixtures/worked_example.h"
#include "testsupport/fake_platform.h"

namespace {

// VmHWM (peak) or VmRSS (current) of this process in KiB, from /proc.
long MemoryKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;  // ASan keeps freed memory in quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace keldrun;
  const long cycles = argc > 1 ? std::atol(argv[1]) : 200000;
  constexpr long kWarmUp = 1000;
  const char* report = "/logs/report.txt";
  const char* stat = "/stats/statistics.csv";
  // Report n stamped with the time "n": one date and time gives one line in
  // a run, so the same report over and over would give none after the first.
  const auto at = [](std::string text, long n) {
    text.replace(text.find("11:13"), 5, std::to_string(n));
    return text;
  };

  RunState state;
  state.settings = fixtures::WorkedExampleSettings(report, stat);

  FakePlatform platform;
  platform.files[report].bytes = at(fixtures::kWorkedExampleReport, 0);
  long collected = 0;
  long peak_after_warm_up = 0;
  bool wrong = false;
  std::printf("soak: %ld cycles; peak RSS at the start %ld KiB\n", cycles, MemoryKiB("VmHWM"));
  platform.on_sleep = [&](FakePlatform& p, std::uint32_t, SleepKind) {
    if (p.files.count(report)) return;
    // The report was collected: check its line, forget what the fake
    // recorded (it would grow by itself) and put the next report.
    std::string& written = p.files[stat].bytes;
    wrong = wrong || !written.ends_with(at(fixtures::kWorkedExampleLine, collected));
    written.clear();
    p.trace.clear();
    p.statuses.clear();
    if (++collected == kWarmUp) peak_after_warm_up = MemoryKiB("VmHWM");
    if (collected == cycles) p.RequestStop();
    p.files[report].bytes = at(fixtures::kWorkedExampleReport, collected);
  };
  RunPollingLoop(state, platform);

  const long peak_at_end = MemoryKiB("VmHWM");
  std::printf(
      "soak: %ld reports collected; peak RSS after %ld cycles %ld KiB, at the end %ld KiB"
      " (current %ld KiB)\n",
      collected, kWarmUp, peak_after_warm_up, peak_at_end, MemoryKiB("VmRSS"));
  if (wrong || collected != cycles) {
    std::printf("soak: FAILED, a line was wrong or a report was not collected\n");
    return 1;
  }
  if (!kInstrumented && peak_at_end > peak_after_warm_up + 1024) {
    std::printf("soak: FAILED, memory grew by %ld KiB\n", peak_at_end - peak_after_warm_up);
    return 1;
  }
  return 0;
}
