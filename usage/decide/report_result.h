#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/civil_time.h"
#include "usage/decide/decision.h"
#include "usage/decide/forecast.h"
#include "usage/decide/loss_model.h"
#include "usage/decide/money.h"

namespace keldrun::usage {

// What the figures are judged by, besides the files themselves.
struct ReportSettings {
  std::optional<Minute> from = std::nullopt;  // the time range asked for, if any
  std::optional<Minute> to = std::nullopt;
  Thresholds thresholds;
  // With prices: cost and saving per feature, their totals and the
  // chargeback per location.
  std::optional<Prices> prices = std::nullopt;
  // With a renewal date: per feature the figure the monthly trend expects then.
  std::optional<Minute> renewal = std::nullopt;
};

// One feature of a statistics file, or a pool, as judged. Its figures stay
// in the aggregate: both stretches, the days, the heatmap, the thinned series
// and the locations' user-hours, all bounded in size; nothing per minute.
struct FeatureResult {
  const FeatureUsage* usage = nullptr;
  std::size_t index = 0;  // into UsageAggregate::features(): the page's anchors
  // The stretches' figures (Decision::work and ::all), the verdict, the seats
  // to drop, the what-if rows and the four-week trend.
  Decision decision;
  Forecast forecast;
  LossModel loss_model;
  FeatureMoney money;  // never priced without prices
};

// A statistics file, or the samples of a pool.
struct SourceResult {
  const SourceUsage* usage = nullptr;
  // One German line per kind of line not used, and the left-out last line:
  // the page lists them, stderr had them while the file was read.
  std::vector<std::string> notes;
};

// The money of every priced feature (a pool has none of its own).
struct MoneyResult {
  std::string currency;
  std::int64_t cost = 0, saving = 0;
  Chargeback chargeback;
};

// Everything keldrun-report found, decided once after the files are read;
// the page, the JSON summary, the chargeback table and the terminal line
// only read it. It points into the aggregate, which must outlive it.
struct ReportResult {
  const UsageAggregate* usage = nullptr;
  ReportSettings settings;
  // Every feature and pool, in the order of the decision table (see DecideAll).
  std::vector<FeatureResult> features;
  std::vector<SourceResult> sources;  // as UsageAggregate::sources()
  std::optional<MoneyResult> money;   // with prices only
};

// The decide stage: every verdict, forecast, loss model and sum of money.
// Expects the files and pools read (usage.samples() > 0).
ReportResult BuildResult(const UsageAggregate& usage, ReportSettings settings);

}  // namespace keldrun::usage
