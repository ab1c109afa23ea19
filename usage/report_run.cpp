/*
 * Drives one report run through fixed steps: OpenOutputs, Read, Decide, Write, then DoneLine. A
 * failing step turns its Status into a RunFailure whose exit status is 1, or 2 when a named pool
 * member is missing from its file. The run keeps the aggregate, the open long-table output and the
 * decided result between steps. Decide must therefore follow Read, and Write and DoneLine
 * dereference the result that Decide stored.
 */
#include "usage/report_run.h"

#include <cstdio>

#include "usage/read/pools.h"
#include "usage/read/problem_messages.h"
#include "usage/read/read_statistics.h"
#include "usage/render/html_page.h"
#include "usage/render/summary_json.h"

namespace keldrun::usage {
namespace {

// Maps Ok to nullopt, so a step can end with return Failed(...) whether or not the call failed.
std::optional<RunFailure> Failed(const Status& status, int exit_status = 1) {
  if (status.ok()) return std::nullopt;
  return RunFailure{exit_status, status.message()};
}

// On an early return the OutputFile's destructor drops the temporary and keeps the old file.
Status WriteWhole(const std::string& path, const std::vector<std::string>& inputs,
                  const std::string& what, const std::string& bytes) {
  OutputFile file;
  if (Status s = file.Open(path, inputs, what); !s.ok()) return s;
  if (Status s = file.Write(bytes); !s.ok()) return s;
  return file.Commit();
}

}  // namespace

ReportRun::ReportRun(const CommandLine& line)
    : line_(line), inputs_(line.inputs), usage_(line.working) {
  // Per-location daily figures are kept only when the daily table is requested.
  if (!line.csv_daily.empty()) usage_.KeepLocationDays();
}

std::optional<RunFailure> ReportRun::OpenOutputs() {
  // The prices file is an input like the statistics files: no output may
  // replace it.
  if (!line_.prices.empty()) {
    prices_.emplace();
    if (Status s = ReadPrices(line_.prices, &*prices_); !s.ok()) return Failed(s);
    // Appended after a successful read, so the CheckOutputPaths and Open calls below treat the
    // prices file as protected.
    inputs_.push_back(line_.prices);
  }
  std::vector<OutputPath> outputs;
  if (!line_.output.empty()) outputs.push_back({line_.output, "Seite"});
  if (!line_.csv.empty()) outputs.push_back({line_.csv, "Tabelle"});
  if (!line_.csv_daily.empty()) outputs.push_back({line_.csv_daily, "Tagestabelle"});
  if (!line_.summary_json.empty()) outputs.push_back({line_.summary_json, "Zusammenfassung"});
  if (!line_.chargeback_csv.empty()) outputs.push_back({line_.chargeback_csv, "Kostenverteilung"});
  if (Status s = CheckOutputPaths(inputs_, outputs); !s.ok()) return Failed(s);
  // The long table is opened before Read because its rows are exported while the statistics files
  // are read; every other output is opened only in Write.
  if (!line_.csv.empty()) {
    if (Status s = csv_file_.Open(line_.csv, inputs_, "Tabelle"); !s.ok()) return Failed(s);
    csv_ = std::make_unique<CsvExport>(csv_file_);
  }
  return std::nullopt;
}

std::optional<RunFailure> ReportRun::Read() {
  const ReadOptions range{.from = line_.from, .to = line_.to};
  std::vector<std::optional<RunColumns>> continued;
  if (Status s = ReadStatistics(line_.inputs, range, usage_, csv_.get(), &continued); !s.ok())
    return Failed(s);
  // When no sample falls in the range, the run ends with exit status 1 and an explanatory message
  // rather than an empty report.
  if (usage_.samples() == 0) return RunFailure{1, NothingToReport(usage_, line_.from, line_.to)};
  // A member's feature is known only once its file is read; naming one its
  // file lacks is a wrong call like any other.
  if (Status s = CheckPoolMembers(line_.pools, usage_); !s.ok()) return Failed(s, 2);
  // Passes line_.inputs, which holds only the statistics files, not inputs_ with the prices file.
  return Failed(ReadPools(line_.pools, line_.inputs, continued, range, usage_, csv_.get()));
}

const ReportResult& ReportRun::Decide() {
  result_ = BuildResult(usage_, {.from = line_.from,
                                 .to = line_.to,
                                 .thresholds = line_.thresholds,
                                 .prices = prices_,
                                 .renewal = line_.renewal});
  return *result_;
}

std::optional<RunFailure> ReportRun::Write() {
  const ReportResult& result = *result_;
  std::string page;
  // The page is rendered before the long table is flushed. After it is written, its memory is
  // released by swapping with an empty string, because clear need not free capacity.
  if (!line_.output.empty()) page = RenderPage(result);
  if (csv_) {
    if (Status s = csv_->Flush(); !s.ok()) return Failed(s);
  }
  if (!line_.output.empty()) {
    if (Status s = WriteWhole(line_.output, inputs_, "Seite", page); !s.ok()) return Failed(s);
    // Integer division: a page of 150000 bytes is reported as 146 kB.
    page_kb_ = page.size() / 1024;
    std::string().swap(page);
  }
  if (!line_.csv_daily.empty()) {
    OutputFile daily;
    if (Status s = daily.Open(line_.csv_daily, inputs_, "Tagestabelle"); !s.ok()) return Failed(s);
    if (Status s = WriteDailyCsv(*result.usage, daily); !s.ok()) return Failed(s);
    if (Status s = daily.Commit(); !s.ok()) return Failed(s);
  }
  if (!line_.summary_json.empty()) {
    if (Status s = WriteWhole(line_.summary_json, inputs_, "Zusammenfassung", SummaryJson(result));
        !s.ok())
      return Failed(s);
  }
  if (!line_.chargeback_csv.empty()) {
    OutputFile chargeback;
    if (Status s = chargeback.Open(line_.chargeback_csv, inputs_, "Kostenverteilung"); !s.ok())
      return Failed(s);
    if (Status s = WriteChargebackCsv(result.money->chargeback, result.money->currency, chargeback);
        !s.ok())
      return Failed(s);
    if (Status s = chargeback.Commit(); !s.ok()) return Failed(s);
  }
  // Committed last, so the old long table is replaced only after every other output has succeeded.
  if (csv_) return Failed(csv_file_.Commit());
  return std::nullopt;
}

std::string ReportRun::DoneLine(double seconds) const {
  char text[160];
  // snprintf cuts this part at 159 characters; the output path is appended afterwards as a
  // std::string, so it is never cut.
  std::snprintf(text, sizeof text,
                "keldrun-report: %llu Berichte, %zu Features in %.1f s ausgewertet",
                static_cast<unsigned long long>(result_->usage->samples()),
                result_->features.size(), seconds);
  std::string line = text;
  if (!line_.output.empty())
    line += "; Seite " + line_.output + " (" + std::to_string(page_kb_) + " kB)";
  return line + "\n";
}

}  // namespace keldrun::usage
