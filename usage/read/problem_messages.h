#pragma once

#include <optional>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/read/statistics_reader.h"

namespace keldrun::usage {

// One German line per problem of `source` (and its left-out last line),
// naming the line numbers; for stderr and the page.
std::vector<std::string> ProblemMessages(const SourceUsage& source);

// Why nothing is written when no sample was usable, in one German line:
// the range asked for and, for every file with readable dates, its own first
// and last sample, or that its lines lack a header line.
std::string NothingToReport(const UsageAggregate& usage, std::optional<Minute> from,
                            std::optional<Minute> to);

// "5, 9–12, 40" for the ranges of `problem`, with "… und 17 weitere Zeilen"
// for the lines beyond them.
std::string FormatLineNumbers(const LineProblem& problem);

}  // namespace keldrun::usage
