#pragma once

#include <string>

#include "usage/decision.h"
#include "usage/usage_aggregate.h"

namespace keldrun::usage {

// The decision table as JSON (UTF-8, one object): the range, the working
// time, the thresholds and per feature the figures and the verdict.
std::string SummaryJson(const UsageAggregate& usage, const Thresholds& thresholds);

}  // namespace keldrun::usage
