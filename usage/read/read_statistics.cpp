/*
 * Reads the statistics files one after another into the aggregate, each in a single pass of 1 MiB
 * pieces. A small fan-out sink also passes every sample to the optional long table. Each reader
 * continues the run columns left by the file before it, so a file without a header is read with
 * the previous file's columns. `continued` records which columns each file was given. Progress and
 * each file's problems go to stderr as soon as that file is done.
 */
#include "usage/read/read_statistics.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

#include "usage/read/problem_messages.h"
#include "usage/read/statistics_files.h"
#include "usage/terminal.h"

namespace keldrun::usage {
namespace {

constexpr std::size_t kPieceSize = 1 << 20;
// Files below this size are read in a blink; no progress line for them.
constexpr std::size_t kProgressFrom = 16 * 1024 * 1024;

// Forwards every sample to the aggregate and, when asked for, the long table.
class Fanout : public SampleSink {
 public:
  Fanout(SampleSink& aggregate, CsvExport* csv) : aggregate_(aggregate), csv_(csv) {}
  void OnSample(const Sample& sample) override {
    aggregate_.OnSample(sample);
    if (csv_ != nullptr) csv_->OnSample(sample);
  }

 private:
  SampleSink& aggregate_;
  CsvExport* csv_;
};

}  // namespace

Status ReadStatistics(const std::vector<std::string>& inputs, const ReadOptions& options,
                      UsageAggregate& usage, CsvExport* csv,
                      std::vector<std::optional<RunColumns>>* continued) {
  const bool terminal = IsTerminal(stderr);
  std::optional<RunColumns> previous_run;
  std::string previous_name;
  for (const std::string& input : inputs) {
    // Fanout lives only for this file's loop pass, as does its reader.
    Fanout fanout(usage.Open(input), csv);
    StatisticsReader reader(options, fanout);
    if (previous_run) reader.Continue(*previous_run, previous_name);
    // Pushed before reading, so entry i holds file i-1's columns, and nothing for the first file.
    if (continued != nullptr) continued->push_back(previous_run);
    if (csv != nullptr) csv->SetSource(input);
    int shown_percent = -1;
    const Status read = ReadStatisticsFile(
        input, kPieceSize, [&](std::string_view piece, std::size_t done, std::size_t size) {
          reader.Feed(piece);
          // Without a terminal, or for files under 16 MiB, pieces are fed silently.
          if (!terminal || size < kProgressFrom) return;
          const int percent = static_cast<int>(done * 100 / size);
          // shown_percent starts at -1, and -1 / 5 is 0 in C++. The first progress line therefore
          // appears at 5 %, and the next ones at 10 %, 15 % and so on.
          if (percent / 5 == shown_percent / 5) return;
          shown_percent = percent;
          std::fprintf(stderr, "\rkeldrun-report: %s: %zu von %zu MB gelesen", input.c_str(),
                       done / (1024 * 1024), size / (1024 * 1024));
        });
    // Ends the self-rewriting progress line, but only if one was printed.
    if (shown_percent >= 0) std::fputs("\n", stderr);
    if (!read.ok()) return read;
    // Finish comes after the last piece and before Close hands the reader's results to the
    // aggregate.
    reader.Finish();
    usage.Close(reader);
    // The columns this file ends with become the ones the next file continues.
    previous_run = reader.current_run();
    previous_name = input;
    for (const std::string& message : ProblemMessages(usage.sources().back())) {
      std::fprintf(stderr, "keldrun-report: %s\n", message.c_str());
    }
  }
  return Status::Ok();
}

}  // namespace keldrun::usage
