#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/decision.h"

namespace keldrun::usage {

// Erlang B: the share of time all `seats` are busy when `offered` Erlang of
// demand arrive at random (Poisson), requests turned away are lost, and the
// holding times have any distribution with a finite mean. Computed with the
// recursion B(0) = 1, B(n) = A·B(n−1) / (n + A·B(n−1)), which stays within
// [0, 1] for any size, unlike the textbook fraction of powers and
// factorials. `offered` >= 0.
double ErlangB(std::uint32_t seats, double offered);

// The offered load A whose carried load A·(1 − B(seats, A)) is `carried`
// (the mean In-Use). The carried load grows with A from 0 towards `seats`,
// so bisection finds it; +infinity when `carried` >= seats (always at the
// limit: no finite demand explains it), 0 when `carried` <= 0.
double OfferedLoad(std::uint32_t seats, double carried);

// The model's In-Use distribution with `seats` seats and `offered` Erlang:
// the Poisson distribution cut off at the seats, P(k) for k = 0..seats.
// P(seats) is ErlangB(seats, offered).
std::vector<double> TruncatedPoisson(std::uint32_t seats, double offered);

// The fit is poor when the total variation distance between the observed
// In-Use distribution of the model's hours and the model's exceeds this.
inline constexpr double kLossModelFitLimit = 0.1;
// Rows for more seats end once the expected share at the limit is below
// this, and after kLossModelRows rows in any case.
inline constexpr double kLossModelSmallShare = 0.001;
inline constexpr std::size_t kLossModelRows = 6;

struct LossModelRow {
  std::uint32_t seats = 0;
  double limit_share = 0;  // expected share of the model's hours at the limit
};

// What Erlang B says more seats would have given a feature at its limit.
struct LossModel {
  bool applies = false;  // only a feature judged too tight gets a model
  std::uint32_t seats = 0;
  // The hours of the week wholly in the working time that hold reports.
  std::size_t hours = 0;
  std::uint64_t reports = 0;  // in those hours
  double offered_low = 0, offered_high = 0;  // lowest and highest hourly offered load (Erlang)
  double observed_limit_share = 0, model_limit_share = 0;  // with today's seats
  bool fitted = false;   // the figures above the fit check exist
  double fit_error = 0;  // total variation distance, meaningful when fitted
  bool fit_ok = false;
  std::string poor_reason;  // German, when !fit_ok
  std::vector<LossModelRow> rows;  // seats + 1, seats + 2, ...; empty unless fit_ok
};

// The rule: only for a feature judged too tight (decision.verdict kTight)
// whose Total stayed the same over the range (seats = that Total). Its model
// hours are the weekday × hour cells wholly inside the working time that hold
// reports. Per hour, the offered load A is fitted so that the carried load
// equals the hour's mean In-Use. The check of the fit compares the observed
// In-Use distribution of the model hours with the model's (each hour's
// truncated Poisson, weighted by the hour's reports); the fit is poor when an
// hour was at the limit in every report (no finite A fits) or the total
// variation distance exceeds kLossModelFitLimit. With a good fit, the rows
// give for seats + k the reports-weighted mean of B(seats + k, A) over the
// hours, until it is below kLossModelSmallShare or after kLossModelRows.
LossModel FitLossModel(const FeatureUsage& feature, const Decision& decision,
                       const WorkingTime& working);

}  // namespace keldrun::usage
