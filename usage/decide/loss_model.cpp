#include "usage/decide/loss_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "usage/number_format.h"

namespace keldrun::usage {

double ErlangB(std::uint32_t seats, double offered) {
  double b = 1;
  for (std::uint32_t n = 1; n <= seats; ++n) b = offered * b / (n + offered * b);
  return b;
}

double OfferedLoad(std::uint32_t seats, double carried) {
  if (carried <= 0) return 0;
  if (carried >= seats) return std::numeric_limits<double>::infinity();
  const auto carried_at = [&](double a) { return a * (1 - ErlangB(seats, a)); };
  // The carried load never exceeds the offered one, so the bracket starts at
  // `carried`; it doubles until the carried load reaches the target, which a
  // target below the seats always does.
  double low = 0, high = carried;
  while (carried_at(high) < carried) {
    low = high;
    high *= 2;
  }
  for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
    const double middle = (low + high) / 2;
    (carried_at(middle) < carried ? low : high) = middle;
  }
  return (low + high) / 2;
}

std::vector<double> TruncatedPoisson(std::uint32_t seats, double offered) {
  // Terms relative to the largest one, A^k/k! ÷ A^m/m!, so that no power
  // or factorial overflows; they are normalised at the end.
  const auto mode = static_cast<std::uint32_t>(std::min<double>(std::floor(offered), seats));
  std::vector<double> p(seats + 1, 0);
  p[mode] = 1;
  for (std::uint32_t k = mode; k > 0; --k) p[k - 1] = p[k] * k / offered;
  for (std::uint32_t k = mode; k < seats; ++k) p[k + 1] = p[k] * offered / (k + 1);
  double sum = 0;
  for (const double x : p) sum += x;
  for (double& x : p) x /= sum;
  return p;
}

LossModel FitLossModel(const FeatureUsage& feature, const Decision& decision,
                       const WorkingTime& working) {
  LossModel model;
  if (decision.verdict != Verdict::kTight) return model;
  model.applies = true;
  const std::uint32_t seats = decision.seats;
  model.seats = seats;
  struct Hour {
    double weight, offered;
  };
  std::vector<Hour> hours;
  std::uint64_t limit_reports = 0;
  std::size_t always_at_limit = 0;
  const std::array<bool, 7 * 24> whole = WholeWorkingHours(working);
  for (std::size_t cell = 0; cell < whole.size(); ++cell) {
    const HeatCell& heat = feature.heat[cell];
    if (!whole[cell] || heat.samples == 0) continue;
    ++model.hours;
    model.reports += heat.samples;
    limit_reports += heat.limit_samples;
    const double mean =
        static_cast<double>(heat.in_use_sum) / static_cast<double>(heat.samples);
    // A mean of the seats or more (In-Use above a Total that fell for a
    // while) is as unexplained as an hour all at the limit.
    if (heat.limit_samples == heat.samples || mean >= seats) {
      ++always_at_limit;
      continue;
    }
    hours.push_back({static_cast<double>(heat.samples), OfferedLoad(seats, mean)});
  }
  if (model.reports == 0) {
    model.poor_reason = "keine volle Stunde der Arbeitszeit mit Berichten";
    return model;
  }
  model.observed_limit_share =
      static_cast<double>(limit_reports) / static_cast<double>(model.reports);
  if (feature.min_total != feature.max_total) {
    model.poor_reason = "Total hat sich im Zeitraum ge\xC3\xA4ndert (" +
                        std::to_string(feature.min_total) + "\xE2\x80\x93" +
                        std::to_string(feature.max_total) +
                        "): das Modell braucht gleichbleibend viele Lizenzen";
    return model;
  }
  if (always_at_limit > 0) {
    model.poor_reason = std::to_string(always_at_limit) +
                        (always_at_limit == 1 ? " Stunde" : " Stunden") +
                        " der Woche in jedem Bericht am Limit: dort erkl\xC3\xA4rt kein "
                        "Angebot die Messung, der Bedarf ist nicht sch\xC3\xA4tzbar";
    return model;
  }
  // A sample at the limit may count more In-Use than seats (Total fell
  // below it for a moment); to the model it is the state "all seats busy".
  const auto reports = static_cast<double>(model.reports);
  std::vector<double> observed(seats + 1, 0), expected(seats + 1, 0);
  for (const auto& [value, count] : feature.whole_hours_in_use.Values())
    observed[std::min(value, seats)] += static_cast<double>(count) / reports;
  model.offered_low = model.offered_high = hours.front().offered;
  for (const Hour& hour : hours) {
    model.offered_low = std::min(model.offered_low, hour.offered);
    model.offered_high = std::max(model.offered_high, hour.offered);
    const std::vector<double> p = TruncatedPoisson(seats, hour.offered);
    for (std::uint32_t k = 0; k <= seats; ++k) expected[k] += hour.weight / reports * p[k];
  }
  model.model_limit_share = expected[seats];
  model.fitted = true;
  for (std::uint32_t k = 0; k <= seats; ++k)
    model.fit_error += std::abs(observed[k] - expected[k]) / 2;
  model.fit_ok = model.fit_error <= kLossModelFitLimit;
  if (!model.fit_ok) {
    model.poor_reason = "die gemessene Verteilung von In-Use weicht um " +
                        Percent(model.fit_error) + " vom Modell ab (erlaubt: " +
                        Percent(kLossModelFitLimit) + ")";
    return model;
  }
  for (std::uint32_t more = 1; more <= kLossModelRows; ++more) {
    double share = 0;
    for (const Hour& hour : hours) share += hour.weight / reports * ErlangB(seats + more, hour.offered);
    model.rows.push_back({seats + more, share});
    if (share < kLossModelSmallShare) break;
  }
  return model;
}

}  // namespace keldrun::usage
