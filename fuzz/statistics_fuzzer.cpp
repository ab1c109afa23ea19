// Statistics files of any content through keldrun-report's whole path: the
// reader in pieces of the size the first byte picks, the aggregate of two
// files (the input and its second half), the decisions, the page and the
// JSON summary. Nothing may crash, and the page must be valid UTF-8 whatever
// bytes the names hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "usage/html_page.h"
#include "usage/statistics_reader.h"
#include "usage/summary_json.h"
#include "usage/text_encoding.h"
#include "usage/usage_aggregate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldrun::usage;
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  UsageAggregate usage{WorkingTime{}};
  for (const std::string_view file : {bytes, bytes.substr(bytes.size() / 2)}) {
    StatisticsReader reader({}, usage.Open("f"));
    for (std::size_t at = 0; at < file.size(); at += piece) reader.Feed(file.substr(at, piece));
    reader.Finish();
    usage.Close(reader);
  }
  if (usage.samples() == 0) return 0;
  const std::string page = RenderPage(usage, {});
  if (ToUtf8(page) != page) std::abort();
  SummaryJson(usage, {});
  return 0;
}
