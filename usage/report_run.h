#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/command_line.h"
#include "usage/decide/money.h"
#include "usage/decide/report_result.h"
#include "usage/read/statistics_files.h"
#include "usage/render/csv_export.h"

namespace keldrun::usage {

// Why a step ended the run: the message for stderr and the exit status.
struct RunFailure {
  int exit_status = 1;
  std::string message;
};

// One run of keldrun-report, step by step as main calls them: the outputs
// opened, the files read and aggregated, the result decided once, every
// output rendered from it. Holds the run's state; `line` must outlive it.
class ReportRun {
 public:
  explicit ReportRun(const CommandLine& line);

  // Reads the prices, refuses outputs that would harm an input (the
  // statistics files, the prices file, each other) and opens the long
  // table, which is written while the files are read.
  std::optional<RunFailure> OpenOutputs();
  // Reads every statistics file into the aggregate, then every pool's
  // members side by side. Nothing usable, or a pool member its file does
  // not name, ends the run.
  std::optional<RunFailure> Read();
  // Decides everything once; the result stays with the run.
  const ReportResult& Decide();
  // Renders and writes every output from the result: the page first (its
  // memory goes before the summary's JSON tree is built), the table per day,
  // the summary, the chargeback, and the long table replacing its old file
  // last.
  std::optional<RunFailure> Write();
  // The line for stderr after a run that wrote everything.
  std::string DoneLine(double seconds) const;

 private:
  const CommandLine& line_;
  std::vector<std::string> inputs_;  // the statistics files and the prices file
  std::optional<Prices> prices_;
  OutputFile csv_file_;
  std::unique_ptr<CsvExport> csv_;
  UsageAggregate usage_;
  std::optional<ReportResult> result_;
  std::size_t page_kb_ = 0;
};

}  // namespace keldrun::usage
