/*
 * Builds the ReportResult that every output reads: the features are decided once, priced when
 * prices are given, and each gets a forecast and a loss model; each source gets its problem notes.
 * The result points into the aggregate, and money is looked up by each feature's position in
 * usage.features().
 */
#include "usage/decide/report_result.h"

#include <utility>

#include "usage/read/problem_messages.h"

namespace keldrun::usage {

ReportResult BuildResult(const UsageAggregate& usage, ReportSettings settings) {
  ReportResult result;
  result.usage = &usage;
  result.settings = std::move(settings);
  // Read through result.settings from here on, because the `settings` parameter has been moved
  // from.
  const ReportSettings& s = result.settings;
  std::vector<FeatureDecision> decisions = DecideAll(usage, s.thresholds);
  std::vector<FeatureMoney> money;
  if (s.prices) {
    money = MoneyOfAll(usage, decisions, *s.prices);
    result.money =
        MoneyResult{.currency = s.prices->currency, .chargeback = ChargeBack(usage, money)};
  }
  result.features.reserve(decisions.size());
  for (FeatureDecision& fd : decisions) {
    FeatureResult f;
    f.usage = fd.feature;
    // Pointer difference from the start of usage.features(). Decisions come in table order, so
    // `money` is indexed by this position and not by the loop's position.
    f.index = static_cast<std::size_t>(fd.feature - usage.features().data());
    f.forecast = ForecastOf(*fd.feature, fd.decision, usage.working(), s.renewal);
    f.loss_model = FitLossModel(*fd.feature, fd.decision, usage.working());
    f.decision = std::move(fd.decision);
    if (s.prices) {
      f.money = money[f.index];
      result.money->cost += f.money.cost;
      result.money->saving += f.money.saving;
    }
    result.features.push_back(std::move(f));
  }
  result.sources.reserve(usage.sources().size());
  for (const SourceUsage& source : usage.sources())
    result.sources.push_back({.usage = &source, .notes = ProblemMessages(source)});
  return result;
}

}  // namespace keldrun::usage
