#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keldrun_version.h"
#include "usage/command_line.h"
#include "usage/csv_export.h"
#include "usage/html_page.h"
#include "usage/money.h"
#include "usage/pools.h"
#include "usage/problem_messages.h"
#include "usage/read_statistics.h"
#include "usage/statistics_files.h"
#include "usage/summary_json.h"
#include "usage/usage_aggregate.h"

namespace {

using keldrun::Status;
using namespace keldrun::usage;

int Fail(const Status& status) {
  std::fprintf(stderr, "keldrun-report: %s\n", status.message().c_str());
  return 1;
}

Status WriteWhole(const std::string& path, const std::vector<std::string>& inputs,
                  const std::string& what, const std::string& bytes) {
  OutputFile file;
  if (Status s = file.Open(path, inputs, what); !s.ok()) return s;
  if (Status s = file.Write(bytes); !s.ok()) return s;
  return file.Commit();
}

// Read → aggregate → decide → render. The long table is written while the
// files are read and replaces its old file last, after the page and the
// summary.
int Run(const std::vector<std::string>& args) {
  CommandLine line;
  if (const Status parsed = ParseCommandLine(args, &line); !parsed.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n%s\n", parsed.message().c_str(), kSeeHelp);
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
  // The prices file is an input like the statistics files: no output may
  // replace it.
  std::vector<std::string> inputs = line.inputs;
  std::optional<Prices> prices;
  if (!line.prices.empty()) {
    prices.emplace();
    if (Status s = ReadPrices(line.prices, &*prices); !s.ok()) return Fail(s);
    inputs.push_back(line.prices);
  }
  std::vector<OutputPath> outputs;
  if (!line.output.empty()) outputs.push_back({line.output, "Seite"});
  if (!line.csv.empty()) outputs.push_back({line.csv, "Tabelle"});
  if (!line.csv_daily.empty()) outputs.push_back({line.csv_daily, "Tagestabelle"});
  if (!line.summary_json.empty()) outputs.push_back({line.summary_json, "Zusammenfassung"});
  if (!line.chargeback_csv.empty()) outputs.push_back({line.chargeback_csv, "Kostenverteilung"});
  if (Status s = CheckOutputPaths(inputs, outputs); !s.ok()) return Fail(s);

  OutputFile csv_file;
  std::unique_ptr<CsvExport> csv;
  if (!line.csv.empty()) {
    if (Status s = csv_file.Open(line.csv, inputs, "Tabelle"); !s.ok()) return Fail(s);
    csv = std::make_unique<CsvExport>(csv_file);
  }

  UsageAggregate usage(line.working);
  if (!line.csv_daily.empty()) usage.KeepLocationDays();
  std::vector<std::optional<RunColumns>> continued;
  if (Status read = ReadStatistics(line.inputs, {.from = line.from, .to = line.to}, usage,
                                   csv.get(), &continued);
      !read.ok()) {
    return Fail(read);
  }
  if (usage.samples() == 0) {
    std::fprintf(stderr, "keldrun-report: %s\n", NothingToReport(usage, line.from, line.to).c_str());
    return 1;
  }
  // A member's feature is known only once its file is read; naming one its
  // file lacks is a wrong call like any other.
  if (Status members = CheckPoolMembers(line.pools, usage); !members.ok()) {
    std::fprintf(stderr, "keldrun-report: %s\n", members.message().c_str());
    return 2;
  }
  if (Status pooled = ReadPools(line.pools, line.inputs, continued,
                                {.from = line.from, .to = line.to}, usage, csv.get());
      !pooled.ok()) {
    return Fail(pooled);
  }

  std::string page;
  std::size_t page_kb = 0;
  if (!line.output.empty()) {
    page = RenderPage(usage, {.from = line.from,
                              .to = line.to,
                              .thresholds = line.thresholds,
                              .prices = prices ? &*prices : nullptr,
                              .renewal = line.renewal});
  }
  if (csv) {
    if (Status s = csv->Flush(); !s.ok()) return Fail(s);
  }
  if (!line.output.empty()) {
    if (Status s = WriteWhole(line.output, inputs, "Seite", page); !s.ok()) return Fail(s);
    // Written: its memory goes before the summary builds its JSON tree, so
    // the two never add up in the peak.
    page_kb = page.size() / 1024;
    std::string().swap(page);
  }
  if (!line.csv_daily.empty()) {
    OutputFile daily;
    if (Status s = daily.Open(line.csv_daily, inputs, "Tagestabelle"); !s.ok()) return Fail(s);
    if (Status s = WriteDailyCsv(usage, daily); !s.ok()) return Fail(s);
    if (Status s = daily.Commit(); !s.ok()) return Fail(s);
  }
  if (!line.summary_json.empty()) {
    if (Status s = WriteWhole(
            line.summary_json, inputs, "Zusammenfassung",
            SummaryJson(usage, line.thresholds, prices ? &*prices : nullptr, line.renewal));
        !s.ok())
      return Fail(s);
  }
  if (!line.chargeback_csv.empty()) {
    OutputFile chargeback;
    if (Status s = chargeback.Open(line.chargeback_csv, inputs, "Kostenverteilung"); !s.ok())
      return Fail(s);
    const Chargeback table = ChargeBack(usage, DecideAll(usage, line.thresholds), *prices);
    if (Status s = WriteChargebackCsv(table, prices->currency, chargeback); !s.ok())
      return Fail(s);
    if (Status s = chargeback.Commit(); !s.ok()) return Fail(s);
  }
  if (csv) {
    if (Status s = csv_file.Commit(); !s.ok()) return Fail(s);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "keldrun-report: %llu Berichte, %zu Features in %.1f s ausgewertet",
               static_cast<unsigned long long>(usage.samples()), usage.features().size(), seconds);
  if (!line.output.empty())
    std::fprintf(stderr, "; Seite %s (%zu kB)", line.output.c_str(), page_kb);
  std::fputs("\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
