/*
 * Turns one feature's aggregated figures into a verdict, a German reason line and what-if rows,
 * and orders all features for the decision table. Decide fills both coverages and the trend first,
 * picks the stretch (the working time when it has samples), then checks in turn for no counted
 * samples, zero seats, too little data, tight and oversized, and otherwise calls the feature
 * fitting. Each branch after the seat check fills the what-if rows through WhatIfRows, which reads
 * ReachOfLevels for the levels from the 95 % figure to the seats. HeadlineWhatIf and WhatIfLine
 * pick and phrase one of those rows.
 */
#include "usage/decide/decision.h"

#include <algorithm>
#include <cmath>

#include "usage/number_format.h"

namespace keldrun::usage {
namespace {

// An empty stretch returns with only samples set, so percentiles are read only from a non-empty
// distribution. `work` picks which per-day fields count towards days and limit days.
Coverage Cover(const Figures& figures, const DayTable& days, bool work) {
  Coverage c;
  c.samples = figures.samples;
  if (figures.samples == 0) return c;
  c.p95 = figures.by_samples.Covering(0.95);
  c.p99 = figures.by_samples.Covering(0.99);
  c.p100 = figures.by_samples.Covering(1.0);
  // A sample at the limit counts its In-Use, not its demand. A percentile
  // below every such In-Use is exact; from the lowest of them up it may be
  // too low. With a constant Total that is the seats.
  c.p95_censored = c.p95 >= figures.limit_in_use_low;
  c.p99_censored = c.p99 >= figures.limit_in_use_low;
  c.p100_censored = c.p100 >= figures.limit_in_use_low;
  c.mean_in_use = static_cast<double>(figures.in_use_sum) / static_cast<double>(figures.samples);
  c.limit_hours = static_cast<double>(figures.limit_minutes) / 60.0;
  // Zero minutes gives a share of 0 instead of a division by zero.
  c.limit_share = figures.minutes == 0 ? 0
                                       : static_cast<double>(figures.limit_minutes) /
                                             static_cast<double>(figures.minutes);
  for (const auto& [day, figures_of_day] : days) {
    if (work ? figures_of_day.work_at_limit : figures_of_day.at_limit) ++c.limit_days;
    if ((work ? figures_of_day.work_samples : figures_of_day.samples) > 0) ++c.days;
  }
  return c;
}

// Sums working minutes and minutes at the limit over the 56 days ending at last_day. With last_day
// 100, days 45 to 72 form the earlier window (index 0) and days 73 to 100 the recent one, since
// only days above last_day - 28 count as recent.
Trend TrendOf(const DayTable& days, Minute last_day) {
  std::uint64_t minutes[2] = {0, 0}, limit[2] = {0, 0};
  for (auto it = days.lower_bound(last_day - 55); it != days.end() && it->first <= last_day; ++it) {
    const int window = it->first > last_day - 28 ? 1 : 0;
    minutes[window] += it->second.work_minutes;
    limit[window] += it->second.work_limit_minutes;
  }
  Trend trend;
  // A window without working time would divide by zero, so the trend stays unknown.
  if (minutes[0] == 0 || minutes[1] == 0) return trend;
  trend.known = true;
  trend.earlier = static_cast<double>(limit[0]) / static_cast<double>(minutes[0]);
  trend.recent = static_cast<double>(limit[1]) / static_cast<double>(minutes[1]);
  // A change of at least one percentage point sets the direction; e.g. 0.030 earlier and 0.045
  // recent gives +1.
  if (trend.recent - trend.earlier >= 0.01) trend.direction = 1;
  if (trend.earlier - trend.recent >= 0.01) trend.direction = -1;
  return trend;
}

// What-if rows from the 95 % figure up to the seats, thinned to at most
// kWhatIfRows levels that keep `low`, the seats and `keep`.
std::vector<WhatIf> WhatIfRows(const FeatureUsage& feature, const Figures& figures, bool work,
                               std::uint32_t low, std::uint32_t seats, std::uint32_t keep) {
  std::vector<WhatIf> rows;
  // Nothing to list when the 95 % figure is above the seats, and no shares when the stretch has no
  // minutes.
  if (low > seats || figures.minutes == 0) return rows;
  const std::uint32_t count = seats - low + 1;
  std::vector<std::uint32_t> levels;
  // count is the number of levels from low through the seats, e.g. low 3 and seats 8 give 6
  // levels, all kept.
  if (count <= kWhatIfRows) {
    for (std::uint32_t n = low; n <= seats; ++n) levels.push_back(n);
  } else {
    // kWhatIfRows - 1 evenly spaced levels from low to the seats, and keep.
    for (std::size_t i = 0; i + 1 < kWhatIfRows; ++i)
      levels.push_back(low + static_cast<std::uint32_t>(i * (count - 1) / (kWhatIfRows - 2)));
    // The loop gives 11 levels for i = 0 to 10, running from low to low + count - 1, which is the
    // seats; e.g. low 0 and seats 40 give 0, 4, ..., 40. keep adds a twelfth unless it is already
    // there, and sort and unique remove that duplicate.
    if (keep >= low && keep <= seats) levels.push_back(keep);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  }
  // One call measures every level from low to the seats; only the chosen levels become rows, each
  // read at index n - low.
  const std::vector<LevelReach> reach = ReachOfLevels(feature, work, low, seats);
  for (const std::uint32_t n : levels) {
    const LevelReach& r = reach[n - low];
    // Above the lowest In-Use seen at the limit, demand may have been turned away, so that row's
    // figures are at least these.
    rows.push_back({.seats = n,
                    .limit_share = static_cast<double>(r.minutes) /
                                   static_cast<double>(figures.minutes),
                    .limit_days = r.days,
                    .lower_bound = n > figures.limit_in_use_low});
  }
  return rows;
}

}  // namespace

// Searches the rows for the wanted seat count; thinning keeps the seats and seats - drop, but
// seats - 1 for kFitting may have been thinned out, and then null comes back.
const WhatIf* HeadlineWhatIf(const Decision& d) {
  std::uint32_t wanted = 0;
  switch (d.verdict) {
    case Verdict::kOversized:
      wanted = d.seats - d.drop;
      break;
    case Verdict::kTight:
      wanted = d.seats;
      break;
    case Verdict::kFitting:
      // Zero seats has no row one below, and seats - 1 would wrap around the unsigned type.
      if (d.seats == 0) return nullptr;
      wanted = d.seats - 1;
      break;
    case Verdict::kTooLittleData:
    case Verdict::kNoData:
      return nullptr;
  }
  for (const WhatIf& row : d.what_if) {
    if (row.seats == wanted) return &row;
  }
  return nullptr;
}

std::string WhatIfLine(const Decision& d) {
  const WhatIf* row = HeadlineWhatIf(d);
  if (row == nullptr) return "";
  const char* stretch = d.on_work ? " der Arbeitszeit" : " der Zeit";
  std::string line = "mit " + std::to_string(row->seats) + ": " +
                     (row->lower_bound ? "\xE2\x89\xA5 " : "") + Percent(row->limit_share) +
                     stretch + " am Limit, an " + std::to_string(row->limit_days) +
                     (row->limit_days == 1 ? " Tag" : " Tagen");
  // The kTight row is the current seats, so the line adds that one seat more was never observed.
  if (d.verdict == Verdict::kTight) {
    line += "; mit " + std::to_string(d.seats + 1) +
            ": nicht beobachtet (Bedarf \xC3\xBC" "ber " + std::to_string(d.seats) +
            " unbekannt)";
  }
  return line;
}

// kNoData, and any value outside the listed ones, falls through to "keine Daten".
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTight:
      return "zu knapp";
    case Verdict::kOversized:
      return "\xC3\xBC"
             "berdimensioniert";
    case Verdict::kFitting:
      return "passend";
    case Verdict::kTooLittleData:
      return "zu wenig Daten";
    case Verdict::kNoData:
      break;
  }
  return "keine Daten";
}

const char* VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTight:
      return "tight";
    case Verdict::kOversized:
      return "oversized";
    case Verdict::kFitting:
      return "fitting";
    case Verdict::kTooLittleData:
      return "too_little_data";
    case Verdict::kNoData:
      break;
  }
  return "no_data";
}

// Coverages and trend are filled before any early return, so even kNoData decisions carry them.
Decision Decide(const FeatureUsage& feature, const Thresholds& thresholds, Minute last_day) {
  Decision d;
  d.seats = feature.last_total;
  d.all = Cover(feature.all, feature.days, false);
  d.work = Cover(feature.work, feature.days, true);
  d.trend = TrendOf(feature.days, last_day);
  // The verdict keeps its default kNoData here and below, and the what-if rows stay empty.
  if (feature.counted == 0) {
    d.reason = "keine Werte im Zeitraum";
    return d;
  }
  if (d.seats == 0) {
    d.reason = "Total ist 0: keine Lizenzen gemeldet";
    return d;
  }
  d.on_work = d.work.samples > 0;
  const Coverage& c = d.on_work ? d.work : d.all;
  const char* stretch = d.on_work ? "der Arbeitszeit" : "der Zeit";
  // The rows are measured figures whatever the verdict; from the 95 % figure
  // of the stretch up is where a seat more or less starts to matter.
  const auto what_if = [&](std::uint32_t keep) {
    d.what_if = WhatIfRows(feature, d.on_work ? feature.work : feature.all, d.on_work, c.p95,
                           d.seats, keep);
  };
  // Reports of the whole range, days of the stretch looked at: a week of a
  // report every five minutes is enough, two reports or a weekend are not.
  if (feature.counted < thresholds.min_samples || c.days < thresholds.min_days) {
    // Either threshold falling short is enough: 1500 reports on 3 days fail with min_samples 1000
    // and min_days 5.
    d.verdict = Verdict::kTooLittleData;
    d.reason = "nur " + std::to_string(feature.counted) +
               (feature.counted == 1 ? " Bericht und " : " Berichte und ") +
               std::to_string(c.days) + (c.days == 1 ? " Tag" : " Tage") +
               (d.on_work ? " mit Arbeitszeit" : "") + " (n\xC3\xB6tig: " +
               std::to_string(thresholds.min_samples) + " Berichte und " +
               std::to_string(thresholds.min_days) + " Tage)";
    what_if(d.seats);
    return d;
  }
  // The > 0 check keeps a tight_share of 0 from calling a feature that never reached its limit
  // tight.
  if (c.limit_share >= thresholds.tight_share && c.limit_share > 0) {
    d.verdict = Verdict::kTight;
    d.reason = c.limit_days == 1 ? std::string("an 1 Tag am Limit")
                                 : "an " + std::to_string(c.limit_days) + " Tagen am Limit";
    d.reason += " (" + Percent(c.limit_share) + " " + stretch + "); Bedarf \xC3\xBC" "ber " +
                std::to_string(d.seats) + " unbekannt";
    what_if(d.seats);
    return d;
  }
  // The most seats 99 % may use while still leaving spare_share free: seats 10 and spare 0.2 give
  // floor(8.0) = 8; the 1e-9 keeps a product computed just under 8 from flooring to 7.
  const auto enough = static_cast<std::uint32_t>(
      std::floor(static_cast<double>(d.seats) * (1 - thresholds.spare_share) + 1e-9));
  // A censored percentile is a lower bound, never a number that "reichte".
  const std::string covers =
      c.p99_censored ? "99 % " + std::string(stretch) + ": \xE2\x89\xA5 " + std::to_string(c.p99) +
                           " von " + std::to_string(d.seats) + ", Bedarf dar\xC3\xBC" "ber unbekannt"
                     : "99 % " + std::string(stretch) + " reichen " + std::to_string(c.p99) +
                           " von " + std::to_string(d.seats);
  // p99 < seats matters when spare_share is 0, where enough equals the seats.
  if (c.p99 <= enough && c.p99 < d.seats && !c.p99_censored) {
    d.verdict = Verdict::kOversized;
    d.spare = d.seats - c.p99;
    d.reason = covers;
    // With a spare share of 100 % no number of seats keeps all of them free.
    if (thresholds.spare_share < 1) {
      // p99 6 and spare 0.2 give 6 / 0.8 = 7.5, rounded up to 8, so 10 seats drop 2. The 1e-9
      // keeps an exact quotient from rounding up one too far, and the minimum of 1 means p99 0
      // never drops every seat.
      const auto keep = std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::ceil(
                 static_cast<double>(c.p99) / (1 - thresholds.spare_share) - 1e-9)));
      // keep can equal the seats (e.g. seats 1, p99 0), and then nothing is dropped.
      if (keep < d.seats) d.drop = d.seats - keep;
    }
    what_if(d.seats - d.drop);
  } else {
    d.verdict = Verdict::kFitting;
    d.reason = covers + ", " + Percent(c.limit_share) + " am Limit";
    what_if(d.seats);
  }
  return d;
}

std::vector<FeatureDecision> DecideAll(const UsageAggregate& usage, const Thresholds& thresholds) {
  std::vector<FeatureDecision> decisions;
  // Day 0 when the aggregate holds no sample.
  const Minute last_day = usage.last() ? DayOf(*usage.last()) : 0;
  for (const FeatureUsage& f : usage.features())
    decisions.push_back({&f, Decide(f, thresholds, last_day)});
  const auto rank = [](Verdict v) {
    switch (v) {
      case Verdict::kTight:
        return 0;
      case Verdict::kOversized:
        return 1;
      case Verdict::kFitting:
        return 2;
      case Verdict::kTooLittleData:
        return 3;
      case Verdict::kNoData:
        break;
    }
    return 4;
  };
  // stable_sort keeps the aggregate's feature order among ties. Within kOversized, more spare
  // seats come first; every other rank, fitting and below included, orders by the limit share of
  // its own stretch, highest first.
  std::stable_sort(decisions.begin(), decisions.end(),
                   [&](const FeatureDecision& a, const FeatureDecision& b) {
                     if (rank(a.decision.verdict) != rank(b.decision.verdict))
                       return rank(a.decision.verdict) < rank(b.decision.verdict);
                     if (a.decision.verdict == Verdict::kOversized)
                       return a.decision.spare > b.decision.spare;
                     const Coverage& ca = a.decision.on_work ? a.decision.work : a.decision.all;
                     const Coverage& cb = b.decision.on_work ? b.decision.work : b.decision.all;
                     return ca.limit_share > cb.limit_share;
                   });
  return decisions;
}

}  // namespace keldrun::usage
