/*
 * Builds the JSON summary of a report. SummaryJson fills an ordered root with the range, working
 * time, thresholds, source names, one row per entry of result.features from FeatureJson and, when
 * prices exist, a money block. FeatureJson nests the objects from CoverageJson, LossModelJson and
 * ForecastJson. MovePools runs last: it takes pool rows out of root["features"] by index and
 * merges them into "pools", so the rows must still match result.features one to one and in order.
 * Keys keep insertion order, and the text is dumped with two-space indent and a trailing newline.
 */
#include "usage/render/summary_json.h"

#include <nlohmann/json.hpp>

#include "usage/civil_time.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

// covers_N_censored: the figure is a lower bound (users were turned away at
// the limit), the real demand is covers_N or more.
nlohmann::ordered_json CoverageJson(const Coverage& c) {
  // The struct's samples field is written as "reports" and each pN as covers_N. The three censored
  // flags come after the limit figures, in this insertion order.
  return {{"reports", c.samples},
          {"covers_95", c.p95},
          {"covers_99", c.p99},
          {"covers_100", c.p100},
          {"mean_in_use", c.mean_in_use},
          {"limit_hours", c.limit_hours},
          {"limit_share", c.limit_share},
          {"limit_days", c.limit_days},
          {"covers_95_censored", c.p95_censored},
          {"covers_99_censored", c.p99_censored},
          {"covers_100_censored", c.p100_censored},
          {"days", c.days}};
}

// Null for a feature not judged too tight. Figures that need a fit are null
// where there is none; rows are empty unless fit_ok.
nlohmann::ordered_json LossModelJson(const LossModel& m) {
  // A model that does not apply yields a JSON null in place of the whole object, so readers must
  // test the key for null before reading its fields.
  if (!m.applies) return nullptr;
  // Turns a figure into null whenever m.fitted is false. fit_ok is written on its own and does not
  // gate these figures.
  const auto fitted = [&](double value) {
    return m.fitted ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  // An empty m.rows still gives an empty array rather than null.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const LossModelRow& row : m.rows)
    rows.push_back({{"seats", row.seats}, {"limit_share", row.limit_share}});
  // observed_limit_share depends only on there being reports: it is null at zero reports whatever
  // the fit. fit_limit is the constant kLossModelFitLimit.
  return {{"model", "erlang_b"},
          {"seats", m.seats},
          {"hours", m.hours},
          {"reports", m.reports},
          {"fit_ok", m.fit_ok},
          {"fit_error", fitted(m.fit_error)},
          {"fit_limit", kLossModelFitLimit},
          {"poor_reason", m.poor_reason},
          {"observed_limit_share", m.reports > 0 ? nlohmann::ordered_json(m.observed_limit_share)
                                                 : nlohmann::ordered_json(nullptr)},
          {"model_limit_share", fitted(m.model_limit_share)},
          {"offered_low", fitted(m.offered_low)},
          {"offered_high", fitted(m.offered_high)},
          {"rows", rows}};
}

// A feature's monthly figures, trend and renewal figure; see the README for
// the rules. Months without samples of the stretch have p95 null.
nlohmann::ordered_json ForecastJson(const Forecast& fc) {
  using Json = nlohmann::ordered_json;
  // One entry per month in fc.months order. Only p95 turns null at zero samples; the other month
  // fields are written as stored.
  Json months = Json::array();
  for (const MonthFigure& m : fc.months) {
    months.push_back({{"month", FormatMonth(m.month)},
                      {"reports", m.samples},
                      {"p95", m.samples > 0 ? Json(m.p95) : Json(nullptr)},
                      {"p95_censored", m.p95_censored},
                      {"limit_share", m.limit_share},
                      {"coverage", m.coverage},
                      {"counted", m.counted}});
  }
  // trend stays null without a fitted line. reaches_seats is null when the line holds no month for
  // it.
  Json trend(nullptr);
  if (fc.trend) {
    const TrendLine& t = *fc.trend;
    trend = {
        {"months", t.months},
        {"per_month", t.per_month},
        {"stderr", t.slope_error},
        {"residual", t.residual},
        {"reaches_seats", t.reaches_seats ? Json(FormatMonth(*t.reaches_seats)) : Json(nullptr)}};
  }
  Json renewal(nullptr);
  if (fc.renewal) {
    const RenewalForecast& r = *fc.renewal;
    // Only a projected outcome carries expected_p95 and the band, all other outcomes leave them
    // null. The date keeps the first ten characters of FormatIsoMinute's text.
    const bool projected = r.outcome == RenewalForecast::Outcome::kProjected;
    renewal = {{"date", FormatIsoMinute(r.date).substr(0, 10)},
               {"month", FormatMonth(r.month)},
               {"outcome", RenewalOutcomeKey(r.outcome)},
               {"expected_p95", projected ? Json(r.expected) : Json(nullptr)},
               {"band_low", projected ? Json(r.low) : Json(nullptr)},
               {"band_high", projected ? Json(r.high) : Json(nullptr)}};
  }
  // NoTrendKey may give nullptr, which becomes JSON null rather than a string.
  const char* no_trend = NoTrendKey(fc.no_trend);
  // stretch tells which stretch fed the monthly figures: working_time when fc.on_work is set,
  // otherwise whole_range.
  return {{"stretch", fc.on_work ? "working_time" : "whole_range"},
          {"months", months},
          {"censored_months", fc.censored_counted},
          {"trend", trend},
          {"no_trend", no_trend != nullptr ? Json(no_trend) : Json(nullptr)},
          {"renewal", renewal}};
}

// The pools, each with its members and marks and then the figures a feature
// has, taken out of `root`'s "features" (whose rows follow result.features), so
// that "features" holds the statistics files' features only.
void MovePools(nlohmann::ordered_json& root, const ReportResult& result) {
  // Row i of root["features"] belongs to result.features[i], so one index serves both arrays.
  const UsageAggregate& usage = *result.usage;
  nlohmann::ordered_json pools = nlohmann::ordered_json::array();
  // One slot per pool. A slot no feature filled stays a null value, and iterating it in the merge
  // below adds nothing.
  std::vector<nlohmann::ordered_json> rows(usage.pools().size());
  nlohmann::ordered_json features = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < result.features.size(); ++i) {
    const FeatureUsage* f = result.features[i].usage;
    // Non-pool rows are moved into the new array in their existing order.
    if (!f->pool) {
      features.push_back(std::move(root["features"][i]));
      continue;
    }
    // A pool row is found by address: the pool's feature index must name the very FeatureUsage
    // object that f points to in usage.features().
    for (std::size_t p = 0; p < usage.pools().size(); ++p) {
      if (&usage.features()[usage.pools()[p].feature] == f)
        rows[p] = std::move(root["features"][i]);
    }
  }
  // The old array is replaced only after the loop, because the loop still reads it by index i.
  root["features"] = std::move(features);
  for (std::size_t p = 0; p < usage.pools().size(); ++p) {
    const PoolUsage& pool = usage.pools()[p];
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const PoolMemberUsage& m : pool.members) {
      members.push_back({{"file", ToUtf8(m.file)},
                         {"feature", ToUtf8(m.feature)},
                         {"minutes_missing", m.minutes_missing},
                         {"lines_outside_window", m.lines_outside_window},
                         {"lines_same_minute", m.lines_same_minute}});
    }
    nlohmann::ordered_json longest = nlohmann::ordered_json::array();
    // Each stretch gives its bounds and its length as to minus from.
    for (const auto& [from, to] : pool.incomplete_stretches.longest) {
      longest.push_back(
          {{"from", FormatIsoMinute(from)}, {"to", FormatIsoMinute(to)}, {"minutes", to - from}});
    }
    nlohmann::ordered_json entry = {{"name", ToUtf8(pool.name)},
                                    {"members", members},
                                    {"minutes", pool.minutes},
                                    {"minutes_complete", pool.complete},
                                    {"minutes_incomplete", pool.incomplete},
                                    {"incomplete_stretches", pool.incomplete_stretches.count},
                                    {"longest_incomplete", longest}};
    // The feature's figures are merged in after the pool's own keys, so any key present in both
    // takes the feature's value.
    for (auto& [key, value] : rows[p].items()) entry[key] = std::move(value);
    pools.push_back(std::move(entry));
  }
  root["pools"] = std::move(pools);
}

// Currency units with two decimals as a JSON number.
double Amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// One row of "features" (or the figures of a pool).
nlohmann::ordered_json FeatureJson(const ReportResult& result, const FeatureResult& fr) {
  using Json = nlohmann::ordered_json;
  const FeatureUsage& f = *fr.usage;
  const Decision& d = fr.decision;
  // Keys are assigned in output order, since the ordered JSON type keeps insertion order.
  Json row;
  // f.source indexes the aggregate's source list and must lie within it.
  row["source"] = ToUtf8(result.usage->sources()[f.source].name);
  row["feature"] = ToUtf8(f.name);
  row["verdict"] = VerdictKey(d.verdict);
  row["verdict_text"] = VerdictName(d.verdict);
  row["reason"] = d.reason;
  row["seats"] = d.seats;
  row["total_min"] = f.min_total;
  row["total_max"] = f.max_total;
  row["peak_in_use"] = f.peak;
  row["reports"] = f.counted;
  row["seats_to_spare"] = d.spare;
  row["seats_to_drop"] = d.drop;
  // One object per what-if entry, in the decision's order; empty if there are none.
  Json what_if = Json::array();
  for (const WhatIf& w : d.what_if) {
    what_if.push_back({{"seats", w.seats},
                       {"limit_share", w.limit_share},
                       {"limit_days", w.limit_days},
                       {"lower_bound", w.lower_bound}});
  }
  row["what_if"] = what_if;
  row["what_if_line"] = WhatIfLine(d);
  // Money keys exist only when the report has prices at all. Inside that block a feature without a
  // price gets null for all three, e.g. per_seat 12345 cents is written as 123.45 when priced.
  if (result.money) {
    const FeatureMoney& money = fr.money;
    row["price_per_seat"] = money.priced ? Json(Amount(money.per_seat)) : Json(nullptr);
    row["yearly_cost"] = money.priced ? Json(Amount(money.cost)) : Json(nullptr);
    row["yearly_saving"] = money.priced ? Json(Amount(money.saving)) : Json(nullptr);
  }
  row["loss_model"] = LossModelJson(fr.loss_model);
  row["working_time"] = CoverageJson(d.work);
  row["whole_range"] = CoverageJson(d.all);
  // The trend comparison is an object only when d.trend.known is set, null otherwise.
  row["trend"] = d.trend.known ? Json{{"earlier_limit_share", d.trend.earlier},
                                      {"recent_limit_share", d.trend.recent},
                                      {"direction", d.trend.direction}}
                               : Json(nullptr);
  row["forecast"] = ForecastJson(fr.forecast);
  return row;
}

}  // namespace

// The root is built in output order and "pools" is added last. MovePools needs root["features"] to
// hold exactly one row per result.features entry at that point.
std::string SummaryJson(const ReportResult& result) {
  const UsageAggregate& usage = *result.usage;
  const Thresholds& thresholds = result.settings.thresholds;
  nlohmann::ordered_json root;
  // With no first or last minute the value is an empty string, not null.
  root["first"] = usage.first() ? FormatIsoMinute(*usage.first()) : "";
  root["last"] = usage.last() ? FormatIsoMinute(*usage.last()) : "";
  root["reports"] = usage.samples();
  root["working_time"] = ToUtf8(usage.working().Describe());
  root["thresholds"] = {{"tight_share", thresholds.tight_share},
                        {"spare_share", thresholds.spare_share},
                        {"min_days", thresholds.min_days},
                        {"min_reports", thresholds.min_samples}};
  // Sources flagged as pool are left out here; their members appear under "pools" instead.
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const SourceUsage& source : usage.sources()) {
    if (!source.pool) sources.push_back(ToUtf8(source.name));
  }
  root["sources"] = sources;
  nlohmann::ordered_json features = nlohmann::ordered_json::array();
  for (const FeatureResult& fr : result.features) features.push_back(FeatureJson(result, fr));
  root["features"] = features;
  if (result.money) {
    const MoneyResult& money = *result.money;
    nlohmann::ordered_json locations = nlohmann::ordered_json::array();
    // One entry per location in the order of by_location, each cost converted from cents by
    // Amount.
    for (const auto& [location, location_cost] : money.chargeback.by_location)
      locations.push_back({{"location", location}, {"yearly_cost", Amount(location_cost)}});
    root["money"] = {{"currency", money.currency},
                     {"yearly_cost", Amount(money.cost)},
                     {"yearly_saving", Amount(money.saving)},
                     {"chargeback", locations}};
  }
  MovePools(root, result);
  // MovePools has already rewritten "features" and added "pools" before the dump.
  return root.dump(2) + "\n";
}

}  // namespace keldrun::usage
