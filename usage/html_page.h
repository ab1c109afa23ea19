#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/civil_time.h"
#include "usage/decision.h"
#include "usage/usage_aggregate.h"

namespace keldrun::usage {

// Up to this span the page shows every feature's detailed time chart; beyond
// it the daily peak and mean.
inline constexpr Minute kDetailedUpTo = 14 * kMinutesPerDay;

struct PageOptions {
  std::optional<Minute> from = std::nullopt;  // the time range asked for, if any
  std::optional<Minute> to = std::nullopt;
  Thresholds thresholds;
};

// One feature's decision, as the page, the summary and the tests see it.
struct FeatureDecision {
  const FeatureUsage* feature;
  Decision decision;
};

// Decide for every feature, in the order of the decision table: too tight
// first (most time at the limit first), then oversized, fitting, no data.
std::vector<FeatureDecision> DecideAll(const UsageAggregate& usage, const Thresholds& thresholds);

// Everything as one self-contained HTML page (UTF-8, inline CSS and
// SVG, no script, nothing loaded from elsewhere): the decision table first,
// with the rule behind each verdict, the notes on skipped lines, the
// locations, then a section per feature. Expects usage.samples() > 0.
std::string RenderPage(const UsageAggregate& usage, const PageOptions& options);

// One German line per problem of `source` (and its left-out last line),
// naming the line numbers; for stderr and the page.
std::vector<std::string> ProblemMessages(const SourceUsage& source);

// "5, 9–12, 40" for the ranges of `problem`, with "… und 17 weitere Zeilen"
// for the lines beyond them.
std::string FormatLineNumbers(const LineProblem& problem);

// Names from the statistics file are bytes of the collector's 8-bit code
// page, or UTF-8. Valid UTF-8 is kept; otherwise every byte is read as
// Windows-1252. The result is always valid UTF-8.
std::string ToUtf8(std::string_view text);

// `text` with & < > " ' replaced by character references.
std::string EscapeHtml(std::string_view text);

}  // namespace keldrun::usage
