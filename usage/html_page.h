#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/civil_time.h"
#include "usage/decision.h"
#include "usage/money.h"
#include "usage/usage_aggregate.h"

namespace keldrun::usage {

// Up to this span the page shows every feature's detailed time chart; beyond
// it the daily peak and mean.
inline constexpr Minute kDetailedUpTo = 14 * kMinutesPerDay;

struct PageOptions {
  std::optional<Minute> from = std::nullopt;  // the time range asked for, if any
  std::optional<Minute> to = std::nullopt;
  Thresholds thresholds;
  // With prices: cost and saving per feature in the decision table, a total
  // line, and the chargeback table per location.
  const Prices* prices = nullptr;
  // With a renewal date: per feature the 95 % figure the monthly trend
  // expects then.
  std::optional<Minute> renewal = std::nullopt;
};

// Everything as one self-contained HTML page (UTF-8, inline CSS and
// SVG, no script, nothing loaded from elsewhere): the decision table first,
// with the rule behind each verdict, the notes on skipped lines, the
// locations, then a section per feature. Expects usage.samples() > 0.
std::string RenderPage(const UsageAggregate& usage, const PageOptions& options);

// `text` with & < > " ' replaced by character references.
std::string EscapeHtml(std::string_view text);

}  // namespace keldrun::usage
