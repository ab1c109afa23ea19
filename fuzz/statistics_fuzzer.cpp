// Statistics files of any content through keldrun-report's whole path: the
// reader in pieces of the size the first byte picks, the aggregate of two
// files (the input and its second half, which continues the first's columns
// where it has no header), working hours that cross midnight when the first
// byte is odd, the decisions with and without minimum amounts of data, the
// page, the JSON summary and the message when nothing is usable. Nothing may crash, and the page must be valid UTF-8 whatever
// bytes the names hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <optional>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/report_result.h"
#include "usage/read/problem_messages.h"
#include "usage/read/statistics_reader.h"
#include "usage/render/html_page.h"
#include "usage/render/summary_json.h"
#include "usage/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldrun::usage;
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const WorkingTime night{.days = 0x1F, .from_minute = 18 * 60, .to_minute = 8 * 60};
  UsageAggregate usage{data[0] % 2 ? night : WorkingTime{}};
  std::optional<RunColumns> previous;
  for (const std::string_view file : {bytes, bytes.substr(bytes.size() / 2)}) {
    StatisticsReader reader({}, usage.Open("f"));
    if (previous) reader.Continue(*previous, "f");
    for (std::size_t at = 0; at < file.size(); at += piece) reader.Feed(file.substr(at, piece));
    reader.Finish();
    usage.Close(reader);
    previous = reader.current_run();
  }
  if (usage.samples() == 0) {
    NothingToReport(usage, std::nullopt, std::nullopt);
    return 0;
  }
  const Thresholds any_amount{.min_days = 0, .min_samples = 0};
  const ReportResult result = BuildResult(usage, {.thresholds = any_amount});
  const std::string page = RenderPage(result);
  if (ToUtf8(page) != page) std::abort();
  RenderPage(BuildResult(usage, {}));
  SummaryJson(result);
  return 0;
}
