#pragma once

#include <string>

#include "usage/decide/report_result.h"

namespace keldrun::usage {

// The decision table as JSON (UTF-8, one object): the range, the working
// time, the thresholds and per feature the figures and the verdict.
// With prices, also the money: per feature price_per_seat, yearly_cost and
// yearly_saving (null for a feature without a price), and "money" with the
// currency, the totals and the cost per location. Without, no money key.
// Per feature "forecast": the monthly figures and their trend, with
// a renewal date also the figure the trend expects then (see ForecastOf).
// "pools" (always there, maybe empty) holds each pool with its members and
// the minutes not every member reported, and the figures of a feature;
// "features" and "sources" hold the statistics files' only.
std::string SummaryJson(const ReportResult& result);

}  // namespace keldrun::usage
