#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"

namespace keldrun::usage {

// When a feature counts as too tight or as oversized, and how much data a
// verdict needs (see Decide).
struct Thresholds {
  double tight_share = 0.01;  // share of the working time at the limit
  double spare_share = 0.2;   // share of the seats that 99 % of the time leaves unused
  std::uint64_t min_days = 5;        // days with samples in the stretch looked at
  std::uint64_t min_samples = 1000;  // counted samples of the whole range
};

// The answers for one stretch of time (the whole range or the working time).
struct Coverage {
  std::uint64_t samples = 0;
  std::uint64_t days = 0;  // days with samples in the stretch
  // Licenses in use in 95 %, 99 % and 100 % of the samples at most: exact
  // percentiles of In-Use.
  std::uint32_t p95 = 0, p99 = 0, p100 = 0;
  // The percentile reached the In-Use of a sample at the limit (with a
  // constant Total: the seats) in the stretch: users beyond it were turned
  // away and never counted, so the real demand is this value or more, and
  // unknown above it.
  bool p95_censored = false, p99_censored = false, p100_censored = false;
  double mean_in_use = 0;
  double limit_hours = 0;  // In-Use >= Total, Total > 0
  double limit_share = 0;  // of the minutes of the stretch
  std::uint64_t limit_days = 0;
};

// Share of the working time at the limit in the last four weeks of the whole
// range against the four weeks before.
struct Trend {
  bool known = false;  // both four-week windows hold working time
  double earlier = 0, recent = 0;
  int direction = 0;  // +1 worse, -1 better, 0 within one percentage point
};

// The stretch looked at as it would have been with `seats` licenses: the
// share of its time and the days at which demand reached them.
struct WhatIf {
  std::uint32_t seats = 0;
  double limit_share = 0;
  std::uint64_t limit_days = 0;
  // Samples at the limit with a lower In-Use than `seats` (Total was lower
  // then) may have turned demand away: the figures are at least these.
  bool lower_bound = false;
};

enum class Verdict { kNoData, kTight, kOversized, kFitting, kTooLittleData };

struct Decision {
  Coverage all, work;
  bool on_work = true;      // the verdict looks at the working time (false: none in range)
  std::uint32_t seats = 0;  // Total of the latest sample
  std::uint32_t spare = 0;  // kOversized: seats the 99 % percentile leaves unused
  // kOversized: seats that can go so that 99 % of the stretch still leaves
  // the spare share of the rest unused (see Decide).
  std::uint32_t drop = 0;
  // One row per number of seats from the 95 % figure of the stretch up to
  // the seats (at most kWhatIfRows, see Decide); empty without data. Above
  // the seats demand was never observed, so no row goes beyond them.
  std::vector<WhatIf> what_if;
  Trend trend;
  Verdict verdict = Verdict::kNoData;
  std::string reason;  // German, one line, e.g. "an 23 Tagen am Limit (4,2 % der Arbeitszeit)"
};

inline constexpr std::size_t kWhatIfRows = 12;

// The rule, looked at over the working time (the whole range when the range
// holds no working time), with seats = Total of the latest sample:
//  - no counted sample, or seats 0: kNoData;
//  - fewer than min_samples counted samples, or fewer than min_days days
//    with samples in the stretch looked at: kTooLittleData;
//  - share of the time at the limit >= tight_share: kTight;
//  - 99 % of the samples need at most floor(seats * (1 - spare_share)) and
//    fewer than seats: kOversized;
//  - otherwise kFitting.
// Seats to drop (kOversized): keep = max(1, ceil(p99 / (1 - spare_share))),
// the fewest seats of which 99 % of the stretch still leaves the spare share
// unused; drop = seats - keep when that is more than 0.
// The what-if rows: with N seats, the share of the stretch's time with
// In-Use >= N and the days that reached N. Exact for N up to the lowest
// In-Use at the limit. More levels than kWhatIfRows are thinned to evenly
// spaced ones that always keep the 95 % figure, the seats and seats - drop.
// `last_day` is the day of the latest sample of all files (for the trend).
Decision Decide(const FeatureUsage& feature, const Thresholds& thresholds, Minute last_day);

// The what-if row most worth a line in the decision table: for kOversized
// the seats kept, for kTight the seats themselves (more was never observed),
// otherwise one seat less. Null when there is none.
const WhatIf* HeadlineWhatIf(const Decision& decision);
// That row in German, e.g. "mit 8: 0,4 % der Arbeitszeit am Limit, an 3
// Tagen"; for kTight it adds that more seats were never observed. Empty
// without a row.
std::string WhatIfLine(const Decision& decision);

// "zu knapp", "überdimensioniert", "passend", "zu wenig Daten", "keine Daten".
const char* VerdictName(Verdict verdict);
// Stable English key for machines: "tight", "oversized", "fitting",
// "too_little_data", "no_data".
const char* VerdictKey(Verdict verdict);

// One feature's decision, as the page, the summary and the tests see it.
struct FeatureDecision {
  const FeatureUsage* feature;
  Decision decision;
};

// Decide for every feature, in the order of the decision table: too tight
// first (most time at the limit first), then oversized (most seats to spare
// first), fitting, too little data, no data.
std::vector<FeatureDecision> DecideAll(const UsageAggregate& usage, const Thresholds& thresholds);

}  // namespace keldrun::usage
