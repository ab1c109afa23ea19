#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "usage/aggregate/usage_aggregate.h"
#include "usage/decide/decision.h"

namespace keldrun::usage {

// Prices per seat and year, by feature name (UTF-8), in cents of one
// currency. Amounts are kept in whole cents so that sums are exact.
struct Prices {
  std::string currency;  // as the file gives it ("EUR", "€"); may be empty
  std::map<std::string, std::int64_t> per_seat;
};

// Reads a prices file: one "feature;price per seat and year[;currency]" a
// line, UTF-8 (a byte order mark is skipped), blank lines and lines starting
// with # ignored, the price with at most two decimals after a point or a
// comma ("1200", "1200,50"). Every line must name the same currency or none.
// A failed Status names "path:line" and what is wrong (German).
Status ParsePrices(std::string_view text, const std::string& path, Prices* prices);
Status ReadPrices(const std::string& path, Prices* prices);

// One feature's money: nothing when its name has no price, and nothing for
// a pool (its members' seats are counted where they are).
struct FeatureMoney {
  bool priced = false;
  std::int64_t per_seat = 0;
  std::int64_t cost = 0;    // seats x price
  std::int64_t saving = 0;  // seats that can go x price
};
FeatureMoney MoneyOf(const FeatureUsage& feature, const Decision& decision, const Prices& prices);
// MoneyOf for every feature: element i is usage.features()[i]'s.
std::vector<FeatureMoney> MoneyOfAll(const UsageAggregate& usage,
                                     const std::vector<FeatureDecision>& decisions,
                                     const Prices& prices);

// The yearly cost of each priced feature split over the locations by their
// share of its user-hours (whole range asked for), with largest remainders so
// that each feature's parts add up to its cost to the cent. Locations of
// several files with the same name are one. A feature nobody used at any
// location (or whose file has no locations) goes to the row with an empty
// location: its cost is nobody's by usage.
struct ChargebackRow {
  std::string location;         // UTF-8; empty: not attributable
  std::string source, feature;  // UTF-8
  std::uint64_t user_minutes = 0;
  std::int64_t cost = 0;
};
struct Chargeback {
  std::vector<ChargebackRow> rows;  // by location (first seen first), then feature
  // Per location in the order of first appearance, and the sum of all: the
  // yearly cost of all priced features.
  std::vector<std::pair<std::string, std::int64_t>> by_location;
  std::int64_t total = 0;
};
// `money` holds each feature's money as MoneyOfAll gives it.
Chargeback ChargeBack(const UsageAggregate& usage, const std::vector<FeatureMoney>& money);

// "12.345,67 EUR": German grouping and decimal comma, the currency after.
std::string FormatMoney(std::int64_t cents, const std::string& currency);
// "12345.67": for CSV and JSON.
std::string PlainMoney(std::int64_t cents);

}  // namespace keldrun::usage
