// Any bytes as Tavimo.ini: ReadConfiguration must not crash, and what it
// accepts must keep the promises Settings makes to the rest of the program.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "config/read_configuration.h"
#include "testsupport/fake_platform.h"

namespace {

// On a broken promise this prints which one and aborts, so the fuzzing engine keeps the input as a
// crash.
void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldrun;
  FakePlatform platform;
  const std::string path = "/app/Tavimo.ini";
  // The input bytes become the whole file, unchanged, at the path the configuration is read from.
  platform.files[path].bytes.assign(reinterpret_cast<const char*>(data), size);

  Settings settings;
  const Status status = ReadConfiguration(platform, path, &settings);
  if (!status.ok()) {
    // A failure must name the file and must leave the default Settings untouched, so no partial
    // result reaches the caller.
    Check(status.message().find(path) != std::string::npos, "a problem names the file");
    Check(settings.Log.empty() && settings.Feature.empty(), "a failure leaves Settings alone");
    return 0;
  }
  Check(!settings.Log.empty() && !settings.ReportPath().empty(), "Log[0] set");
  Check(!settings.Stat.empty() && !settings.StatisticsPath().empty(), "Stat[0] set");
  Check(!settings.Feature.empty(), "at least one feature");
  Check(!settings.Time2Check.empty() && !settings.Wait.empty(), "both pauses given");
  // An optional equals the stored number only when the fresh parse succeeds and gives that same
  // value.
  Check(ParsePauseMilliseconds(settings.Time2Check.front()) == settings.poll_pause_ms,
        "Time2Check converted");
  Check(ParsePauseMilliseconds(settings.Wait.front()) == settings.wait_pause_ms, "Wait converted");
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // Pauses must stay within the signed 32-bit range that ParsePauseMilliseconds enforces.
  Check(settings.poll_pause_ms <= kMax && settings.wait_pause_ms <= kMax, "pauses fit 31 bits");
  for (const auto* list : {&settings.Log, &settings.Stat, &settings.Feature, &settings.Location,
                           &settings.Time2Check, &settings.Wait}) {
    for (const std::string& entry : *list) {
      // No section entry may contain a line break.
      Check(entry.find('\n') == std::string::npos, "an entry is one line");
    }
  }
  return 0;
}
