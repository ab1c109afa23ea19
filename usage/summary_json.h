#pragma once

#include <optional>
#include <string>

#include "usage/decision.h"
#include "usage/money.h"
#include "usage/usage_aggregate.h"

namespace keldrun::usage {

// The decision table as JSON (UTF-8, one object): the range, the working
// time, the thresholds and per feature the figures and the verdict.
// With `prices`, also the money: per feature price_per_seat, yearly_cost and
// yearly_saving (null for a feature without a price), and "money" with the
// currency, the totals and the cost per location. Without, no money key.
// Per feature "forecast": the monthly figures and their trend, with
// `renewal` also the figure the trend expects then (see ForecastOf).
// "pools" (always there, maybe empty) holds each pool with its members and
// the minutes not every member reported, and the figures of a feature;
// "features" and "sources" hold the statistics files' only.
std::string SummaryJson(const UsageAggregate& usage, const Thresholds& thresholds,
                        const Prices* prices = nullptr,
                        std::optional<Minute> renewal = std::nullopt);

}  // namespace keldrun::usage
