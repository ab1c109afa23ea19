#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "keldrun_version.h"
#include "usage/command_line.h"
#include "usage/exports.h"
#include "usage/html_page.h"
#include "usage/report_files.h"
#include "usage/statistics_reader.h"
#include "usage/terminal.h"
#include "usage/usage_aggregate.h"

namespace {

using keldrun::Status;
using namespace keldrun::usage;

constexpr std::size_t kPieceSize = 1 << 20;
// Files below this size are read in a blink; no progress line for them.
constexpr std::size_t kProgressFrom = 16 * 1024 * 1024;

int Fail(const Status& status) {
  std::fprintf(stderr, "keldrun-report: %s\n", status.message().c_str());
  return 1;
}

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

Status WriteWhole(const std::string& path, const std::vector<std::string>& inputs,
                  const std::string& what, const std::string& bytes) {
  OutputFile file;
  if (Status s = file.Open(path, inputs, what); !s.ok()) return s;
  if (Status s = file.Write(bytes); !s.ok()) return s;
  return file.Commit();
}

int Run(const std::vector<std::string>& args) {
  CommandLine line;
  if (const Status parsed = ParseCommandLine(args, &line); !parsed.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n\n%s", parsed.message().c_str(), UsageText().c_str());
    return 2;
  }
  if (line.version) {
    std::printf("keldrun-report %s\n", KELDRUN_VERSION);
    return 0;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  OutputFile csv_file;
  std::unique_ptr<CsvExport> csv;
  if (!line.csv.empty()) {
    if (Status s = csv_file.Open(line.csv, line.inputs, "Tabelle"); !s.ok()) return Fail(s);
    csv = std::make_unique<CsvExport>(csv_file);
  }

  const bool terminal = IsTerminal(stderr);
  UsageAggregate usage(line.working);
  for (const std::string& input : line.inputs) {
    Fanout fanout(usage.Open(input), csv.get());
    StatisticsReader reader({.from = line.from, .to = line.to}, fanout);
    if (csv) csv->SetSource(input);
    int shown_percent = -1;
    const Status read = ReadInPieces(
        input, kPieceSize, [&](std::string_view piece, std::size_t done, std::size_t size) {
          reader.Feed(piece);
          if (!terminal || size < kProgressFrom) return;
          const int percent = static_cast<int>(done * 100 / size);
          if (percent / 5 == shown_percent / 5) return;
          shown_percent = percent;
          std::fprintf(stderr, "\rkeldrun-report: %s: %zu von %zu MB gelesen", input.c_str(),
                       done / (1024 * 1024), size / (1024 * 1024));
        });
    if (shown_percent >= 0) std::fputs("\n", stderr);
    if (!read.ok()) return Fail(read);
    reader.Finish();
    usage.Close(reader);
    for (const std::string& message : ProblemMessages(usage.sources().back())) {
      std::fprintf(stderr, "keldrun-report: %s\n", message.c_str());
    }
  }

  if (usage.samples() == 0) {
    std::fprintf(stderr,
                 "keldrun-report: Keine auswertbaren Berichte%s in %s; nichts geschrieben. "
                 "Ist das eine Statistikdatei von Keldrun?\n",
                 line.from || line.to ? " im gew\xC3\xA4hlten Zeitraum" : "",
                 line.inputs.size() == 1 ? line.inputs[0].c_str() : "den Dateien");
    return 1;
  }

  const PageOptions options{.from = line.from, .to = line.to, .thresholds = line.thresholds};
  std::string page;
  if (!line.output.empty()) page = RenderPage(usage, options);
  if (csv) {
    if (Status s = csv->Flush(); !s.ok()) return Fail(s);
  }
  if (!line.output.empty()) {
    if (Status s = WriteWhole(line.output, line.inputs, "Seite", page); !s.ok()) return Fail(s);
  }
  if (!line.summary_json.empty()) {
    if (Status s = WriteWhole(line.summary_json, line.inputs, "Zusammenfassung",
                              SummaryJson(usage, options));
        !s.ok())
      return Fail(s);
  }
  if (csv) {
    if (Status s = csv_file.Commit(); !s.ok()) return Fail(s);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "keldrun-report: %llu Berichte, %zu Features in %.1f s ausgewertet",
               static_cast<unsigned long long>(usage.samples()), usage.features().size(), seconds);
  if (!line.output.empty())
    std::fprintf(stderr, "; Seite %s (%zu kB)", line.output.c_str(), page.size() / 1024);
  std::fputs("\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
