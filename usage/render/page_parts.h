#pragma once

// The parts of the page (see RenderPage), each in a file of its own, and
// what they share. Internal to render/.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "usage/decide/report_result.h"
#include "usage/render/html_page.h"

namespace keldrun::usage::page {

// What the page shows of a result: the decision table's rows and the
// features that get a section (see PageLimits).
struct PageView {
  const ReportResult& result;
  const UsageAggregate& usage;
  const PageLimits& limits;
  bool everything = true;                  // every feature in the table and with a section
  std::vector<const FeatureResult*> rows;  // of the decision table, in its order
  std::set<std::size_t> sections;          // indices into usage.features()
  bool several_sources = false;            // the table names each row's source

  PageView(const ReportResult& result, const PageLimits& limits);
  bool HasSection(std::size_t index) const { return sections.contains(index); }
};

// Too tight or oversized: the verdicts that ask for something to be done.
bool NeedsDecision(const Decision& d);

// A name from a statistics file, as UTF-8 and escaped.
std::string Text(std::string_view raw);
// A location's name; the empty one stands for every other host.
std::string LocationName(const std::string& name);
std::string Hours(double hours);
// The id of feature `index`'s section.
std::string Anchor(std::size_t index);
std::string VerdictBadge(const Decision& d);
// A percentile's cell text: "–" without samples, a censored one as "≥ N".
std::string Needed(std::uint32_t value, std::uint64_t samples, bool censored);
// "+1,25", "-0,50": a slope with its sign.
std::string Signed(double value, int digits);

// The parts, in the page's order.
void AppendFirstLines(std::string& html, const PageView& view);
void AppendDecisionTable(std::string& html, const PageView& view);
void AppendRest(std::string& html, const PageView& view);
void AppendNotes(std::string& html, const PageView& view);
void AppendSources(std::string& html, const PageView& view);
void AppendPools(std::string& html, const PageView& view);
void AppendLocations(std::string& html, const PageView& view);
void AppendChargeback(std::string& html, const MoneyResult& money);
void AppendFeature(std::string& html, const PageView& view, const FeatureResult& feature);

// The decision table's short forecast line; empty when there is neither a
// trend nor a renewal date.
std::string ForecastLine(const Forecast& fc);
// A feature section's blocks of what its figures project.
void AppendForecast(std::string& html, const Forecast& fc);
void AppendLossModel(std::string& html, const LossModel& m);
// The location table of one feature or one file: user-hours and shares.
void AppendLocationTable(std::string& html, const std::vector<std::string>& names,
                         const std::vector<std::uint64_t>& user_minutes);

}  // namespace keldrun::usage::page
