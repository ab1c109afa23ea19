// Measures a collection cycle on generated reports against the baseline
// "read the file and split it into lines", and the cycle's peak heap use.
// (The peak memory of the whole program is scripts/peak-rss.)
// Prints Google Benchmark's own lines, then one table with the ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "base/fingerprint.h"
#include "base/text_lines.h"
#include "collector/collector_metrics.h"
#include "collector/process_report.h"
#include "collector/report_scanner.h"
#include "platform/posix_platform.h"
#include "statistics_line/stat_record.h"
#include "testsupport/report_generator.h"

// --- heap accounting: every operator new/delete of the process ---------------

namespace {
// Bytes held by every allocation that goes through the replaced operators, counted with
// malloc_usable_size so that Release subtracts exactly what Allocate added.
std::atomic<std::size_t> g_heapNow{0};
// Highest value g_heapNow has reached since PeakHeapOf last reset it.
std::atomic<std::size_t> g_heapPeak{0};

void* Allocate(std::size_t size) {
  // Asking for at least one byte means a null result can only mean the memory is exhausted.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_heapNow += malloc_usable_size(p);
  std::size_t peak = g_heapPeak.load();
  // Raises the peak only when `now` is larger. On failure compare_exchange_weak reloads `peak`, so
  // a higher peak stored by another thread ends the loop.
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  g_heapNow -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow form turns Allocate's bad_alloc into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Every delete form goes to Release; the sized forms ignore the size because Release reads the
// usable size from the pointer.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace keldrun::bench {
namespace {

namespace fs = std::filesystem;

// PosixPlatform without the status lines on stderr.
class QuietPlatform : public PosixPlatform {
 public:
  // Overrides of the three display calls, so nothing is shown while the benchmark runs.
  void ShowWindow() override {}
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
};

// One report on disk, its features and locations, and the figures measured on it.
struct Case {
  std::string name;
  std::string group;  // "sweep" and "features" cases are compared within their group
  std::size_t feature_count = 0;
  std::size_t user_lines = 0;
  std::size_t bytes = 0;
  std::vector<std::string> features, locations;
  std::string path;
  // Filled after the timed runs.
  double cycle_seconds = 0, baseline_seconds = 0;
  // Heap growth measured by PeakHeapOf, once for Cycle and once for the full ProcessReport.
  std::size_t cycle_peak = 0, process_peak = 0;
  // Writing the metrics file after a cycle of this report (WriteMetrics).
  double metrics_seconds = 0;
  std::size_t metrics_bytes = 0;
};

// The temporary stream is flushed and closed at the end of this statement.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The record of a collection cycle without the statistics file, as
// ProcessReport reads: the report in pieces, each scanned and fingerprinted.
StatRecord ScanRecord(Platform& platform, const Case& c) {
  std::vector<std::string> lowered;
  for (const std::string& location : c.locations) {
    // The scanner receives the locations already lowered by the platform's LowerLocation.
    lowered.push_back(platform.LowerLocation(location));
  }
  ReportScanner scanner(c.features, lowered);
  FingerprintBuilder fingerprint;
  // Each piece is fed to both the scanner and the fingerprint in one callback, so the file is read
  // only once; returning true keeps reading to the end.
  const Status read =
      platform.ReadFileInPieces(c.path, LastLink::kRefuse, [&](std::string_view piece) {
        scanner.Add(piece);
        fingerprint.Add(piece);
        return true;
      });
  if (!read.ok()) std::abort();
  // The digest is otherwise unused; DoNotOptimize keeps its computation from being dropped.
  benchmark::DoNotOptimize(fingerprint.Get());
  StatRecord record = scanner.Finish();
  CleanReportCells(record, RecordLayout(c.features.size(), c.locations.size()));
  return record;
}

// A collection cycle: the record, then the line.
std::string Cycle(Platform& platform, const Case& c) { return FormatRecord(ScanRecord(platform, c)); }

// What a round adds when Tavimo.ini has a Metrics section: the figures taken
// from the cycle's record, the exposition built and the file replaced in
// `dir`. Fastest of 50 runs, in seconds; `*bytes` the file's size.
double MetricsSeconds(Platform& platform, const Case& c, const fs::path& dir, std::size_t* bytes) {
  // A fresh RunState whose settings hold only what NoteCollected and WriteMetrics need here.
  RunState state;
  state.settings.Feature = c.features;
  state.settings.Location = c.locations;
  state.settings.Metrics = {(dir / "keldrun.prom").string()};
  // The record is scanned once, outside the timed loop, so only NoteCollected and WriteMetrics are
  // timed.
  const StatRecord record = ScanRecord(platform, c);
  const LocalTime now = platform.Now();
  double fastest = std::numeric_limits<double>::max();
  for (int run = 0; run < 50; ++run) {
    const auto start = std::chrono::steady_clock::now();
    NoteCollected(state, record, now);
    WriteMetrics(state, platform, platform);
    fastest = std::min(
        fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  *bytes = fs::file_size(state.settings.Metrics.front());
  return fastest;
}

// Read the whole file into memory (sized once) and split it into lines.
std::size_t Baseline(Platform& platform, const Case& c) {
  std::string bytes;
  // Reserving the file size once means append never reallocates, so the baseline holds one buffer
  // of the file's size.
  bytes.reserve(fs::file_size(c.path));
  const Status read =
      platform.ReadFileInPieces(c.path, LastLink::kRefuse, [&](std::string_view piece) {
        bytes.append(piece);
        return true;
      });
  if (!read.ok()) std::abort();
  // Views into `bytes`; only their count is returned.
  const std::vector<std::string_view> lines = SplitLines(bytes);
  return lines.size();
}

// Peak heap growth while `work` runs.
template <typename Work>
std::size_t PeakHeapOf(Work&& work) {
  // Resetting the peak to the current level makes the result the growth during `work` alone.
  // Example: 10 MiB held before and a peak of 11.5 MiB during the work give 1.5 MiB; memory freed
  // during the work lowers g_heapNow but not the peak.
  const std::size_t before = g_heapNow.load();
  g_heapPeak = before;
  work();
  return g_heapPeak.load() - before;
}

// Notes which benchmarks ran (a --benchmark_filter may leave some out).
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the names of runs without an error; main gives table rows only to cases named in `ran`.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) ran.insert(run.run_name.function_name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::set<std::string> ran;
};

double MiB(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void PrintTable(const std::vector<std::unique_ptr<Case>>& cases) {
  std::printf(
      "\n| Report | Features | User lines | MiB | Cycle ms | Baseline ms | Cycle / baseline "
      "| Cycle MiB/s | Cycle ms per MiB | Peak heap KiB: cycle | ProcessReport "
      "| Metrics file KiB | Metrics ms | (Cycle + metrics) / cycle |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& c : cases) {
    const double mib = MiB(c->bytes);
    std::printf(
        "| %s | %zu | %zu | %.2f | %.3f | %.3f | %.2f | %.0f | %.2f | %.0f | %.0f | %.1f | %.3f "
        "| %.2f |\n",
        c->name.c_str(), c->feature_count, c->user_lines, mib, c->cycle_seconds * 1e3,
        c->baseline_seconds * 1e3, c->cycle_seconds / c->baseline_seconds, mib / c->cycle_seconds,
        c->cycle_seconds * 1e3 / mib, static_cast<double>(c->cycle_peak) / 1024,
        static_cast<double>(c->process_peak) / 1024, static_cast<double>(c->metrics_bytes) / 1024,
        c->metrics_seconds * 1e3, (c->cycle_seconds + c->metrics_seconds) / c->cycle_seconds);
  }

  // Ratio of the largest to the smallest `value` over the cases of `group` with at most
  // `max_features` features. Example: per-MiB times of 0.40 and 0.50 give 1.25. When no case
  // matches, `high` stays 0 and the result is NaN.
  const auto spread = [&](const std::string& group, auto value, std::size_t max_features) {
    double low = std::numeric_limits<double>::max(), high = 0;
    for (const auto& c : cases) {
      if (c->group != group || c->feature_count > max_features) continue;
      low = std::min(low, value(*c));
      high = std::max(high, value(*c));
    }
    return high > 0 ? high / low : std::numeric_limits<double>::quiet_NaN();
  };
  const auto verdict = [](double value, double limit) {
    // NaN, from a case or group that did not run, prints "not run" instead of a verdict.
    return std::isnan(value) ? "not run" : value <= limit ? "met" : "MISSED";
  };

  double ratio8 = std::numeric_limits<double>::quiet_NaN(), worst_peak_mib = 0;
  for (const auto& c : cases) {
    // Stays NaN when 2000x100000 was filtered out.
    if (c->name == "2000x100000") ratio8 = c->cycle_seconds / c->baseline_seconds;
    if (c->feature_count > 2000) continue;  // 20,000 features: the record alone is megabytes
    // Takes the worse of the two peaks, converted to MiB.
    worst_peak_mib = std::max({worst_peak_mib, MiB(c->cycle_peak), MiB(c->process_peak)});
  }
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  // Time per MiB makes reports of different sizes comparable within the sweep.
  const auto per_mib_of = [](const Case& c) { return c.cycle_seconds / MiB(c.bytes); };
  const auto cycle_of = [](const Case& c) { return c.cycle_seconds; };
  const double per_mib = spread("sweep", per_mib_of, kAll);
  const double per_features = spread("features", cycle_of, kAll);
  // The features group is compared twice: over all its cases and over those with at most 2000
  // features.
  const double per_features_to_2000 = spread("features", cycle_of, 2000);

  std::printf("\nTargets:\n");
  std::printf("- cycle / baseline on the 8 MB report (2000x100000): %.2f (at most 2): %s\n", ratio8,
              verdict(ratio8, 2));
  std::printf(
      "- cycle time per MiB, slowest / fastest over the 1-64 MiB sweep: %.2f (at most "
      "1.5): %s\n",
      per_mib, verdict(per_mib, 1.5));
  std::printf(
      "- cycle time at 8 MiB, slowest / fastest over 2-2000 features: %.2f (at most "
      "1.5): %s\n",
      per_features_to_2000, verdict(per_features_to_2000, 1.5));
  std::printf("- the same over 2-20000 features: %.2f (at most 1.5): %s\n", per_features,
              verdict(per_features, 1.5));
  std::printf(
      "- peak heap of a cycle and of ProcessReport, worst report of up to 2000 features, "
      "whatever its size: %.2f MiB (at most 2): %s\n",
      worst_peak_mib, verdict(worst_peak_mib, 2));
}

}  // namespace
}  // namespace keldrun::bench

int main(int argc, char** argv) {
  using namespace keldrun;
  using namespace keldrun::bench;
  using namespace keldrun::testsupport;

  // mkdtemp replaces the XXXXXX in place, so afterwards `pattern` holds the name of the directory
  // it created.
  std::string pattern = (fs::temp_directory_path() / "keldrun-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;

  std::vector<std::unique_ptr<Case>> cases;
  // Moves the report's lists into a new Case and writes its bytes to dir/<name>.txt; only the size
  // of the bytes is kept in memory.
  const auto add = [&](std::string name, std::string group, GeneratedReport report) {
    auto c = std::make_unique<Case>();
    c->name = std::move(name);
    c->group = std::move(group);
    c->feature_count = report.features.size();
    c->user_lines = report.user_lines;
    c->bytes = report.bytes.size();
    c->features = std::move(report.features);
    c->locations = std::move(report.locations);
    c->path = (dir / (c->name + ".txt")).string();
    WriteFile(c->path, report.bytes);
    cases.push_back(std::move(c));
  };

  {
    GeneratedReport worked;
    std::ifstream file(KELDRUN_WORKED_EXAMPLE_REPORT, std::ios::binary);
    worked.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty result covers both a missing file and an empty one; either way nothing could be
    // measured.
    if (worked.bytes.empty()) {
      std::fprintf(stderr, "cannot read %s\n", KELDRUN_WORKED_EXAMPLE_REPORT);
      return 1;
    }
    // Fixed features, locations and user-line count for the worked example file.
    worked.features = {"featA", "featB", "featC"};
    worked.locations = {"muc", "ham"};
    worked.user_lines = 3;
    add("worked-example", "", std::move(worked));
  }
  add("200x5000", "", GenerateReport(200, 5000));
  add("2000x100000", "", GenerateReport(2000, 100000));
  // Size sweep with 2000 features; mib << 20 turns MiB into bytes (1 to 64 MiB).
  for (std::size_t mib : {1, 2, 4, 8, 16, 32, 64}) {
    add("sweep-" + std::to_string(mib) + "MiB", "sweep", GenerateReportOfSize(2000, mib << 20));
  }
  // Feature sweep at a fixed 8 MiB.
  for (std::size_t features : {2, 20, 200, 2000, 20000}) {
    add("features-" + std::to_string(features) + "@8MiB", "features",
        GenerateReportOfSize(features, 8u << 20));
  }

  // One benchmark per report runs the cycle and the baseline alternately, in
  // turn first, and keeps the fastest run of each: on a shared machine the
  // minimum is what the code costs, and both see the same interference.
  QuietPlatform platform;
  for (const auto& c : cases) {
    // The Case stays at the same address while `cases` grows, because the vector holds
    // unique_ptrs, so the lambda can write its results through this pointer.
    Case* plain = c.get();
    // Aims at about 1 GiB read per benchmark, clamped to 8..4000 iterations: 8 MiB gives 128, 64
    // MiB gives 16, and a small file gives 4000.
    const auto iterations = static_cast<benchmark::IterationCount>(
        std::clamp<std::size_t>((std::size_t{1} << 30) / plain->bytes, 8, 4000));
    benchmark::RegisterBenchmark(
        c->name.c_str(),
        [&platform, plain](benchmark::State& state) {
          using Clock = std::chrono::steady_clock;
          // Starting at the maximum lets the first std::min take the first measured time.
          plain->cycle_seconds = plain->baseline_seconds = std::numeric_limits<double>::max();
          bool cycle_first = true;
          for (auto _ : state) {
            double cycle = 0, baseline = 0;
            for (int turn = 0; turn < 2; ++turn) {
              const auto start = Clock::now();
              // When cycle_first is set, turn 0 runs the cycle; otherwise turn 0 runs the
              // baseline. The flag flips every iteration.
              if ((turn == 0) == cycle_first) {
                benchmark::DoNotOptimize(Cycle(platform, *plain));
                cycle = std::chrono::duration<double>(Clock::now() - start).count();
              } else {
                benchmark::DoNotOptimize(Baseline(platform, *plain));
                baseline = std::chrono::duration<double>(Clock::now() - start).count();
              }
            }
            cycle_first = !cycle_first;
            plain->cycle_seconds = std::min(plain->cycle_seconds, cycle);
            plain->baseline_seconds = std::min(plain->baseline_seconds, baseline);
            // Manual time reports the cycle alone, so Google Benchmark's own line shows cycle
            // time; the baseline appears only in the counters.
            state.SetIterationTime(cycle);
          }
          // Each iteration counts as one read of the whole file.
          state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain->bytes));
          state.counters["baseline_ms"] = plain->baseline_seconds * 1e3;
          state.counters["fastest_cycle_ms"] = plain->cycle_seconds * 1e3;
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
  }

  benchmark::Initialize(&argc, argv);
  // Any argument Google Benchmark did not recognise ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Cases left out by a --benchmark_filter get no row.
  std::vector<std::unique_ptr<Case>> measured;
  for (auto& c : cases) {
    // Cases a --benchmark_filter left out were not measured and are skipped.
    if (!reporter.ran.count(c->name)) continue;

    // Heap peak of one Cycle, measured after the timed runs so the counting has no effect on them.
    c->cycle_peak = PeakHeapOf([&] { benchmark::DoNotOptimize(Cycle(platform, *c)); });
    // The real cycle, statistics file and deletion included, on a copy.
    RunState state;
    state.settings.Log = {(dir / "full-report.txt").string()};
    state.settings.Stat = {(dir / "statistics.csv").string()};
    state.settings.Feature = c->features;
    state.settings.Location = c->locations;
    state.settings.Wait = {"0"};
    // PrepareRun runs first, so ReportPath is taken from the prepared settings; the report is then
    // copied there.
    PrepareRun(state, platform);
    // ProcessReport deletes the report it handles, so it works on a copy and the generated file
    // stays for the metrics measurement.
    fs::copy_file(c->path, state.settings.ReportPath(), fs::copy_options::overwrite_existing);
    c->process_peak = PeakHeapOf([&] { ProcessReport(state, platform); });
    // A report still in place means ProcessReport did not complete its cycle, so the figures would
    // mean nothing and the program stops with 1.
    if (fs::exists(state.settings.ReportPath())) {
      std::fprintf(stderr, "ProcessReport left the report in place for %s\n", c->name.c_str());
      return 1;
    }
    c->metrics_seconds = MetricsSeconds(platform, *c, dir, &c->metrics_bytes);
    // Moving the Case out leaves a null entry in `cases`; PrintTable sees only the measured cases.
    measured.push_back(std::move(c));
  }
  // The temporary directory and every report in it are removed before the table is printed.
  fs::remove_all(dir);
  PrintTable(measured);
  return 0;
}
