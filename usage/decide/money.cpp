/*
 * Reads a prices file into whole-cent amounts per feature, turns each feature's decision into a
 * cost and a saving, splits each priced feature's cost over locations by user minutes, and formats
 * cents for people and for machines. ReadPrices loads at most 1 MiB and hands the text to
 * ParsePrices, which fills Prices. MoneyOfAll calls MoneyOf for each decision and stores the
 * result at that feature's index in usage.features(). ChargeBack relies on that order, walking
 * features and money side by side. Amounts stay integer cents; only the split uses doubles, and a
 * largest-remainder step brings each feature's parts back to its exact cost.
 */
#include "usage/decide/money.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "base/append_format.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

// A prices file names a few hundred features at most.
constexpr std::size_t kMostPricesBytes = 1 << 20;

// Strips spaces and tabs at both ends and a carriage return at the end, so lines of a file with
// CRLF endings parse like LF ones; cells are trimmed the same way.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Digits with at most two decimals after '.' or ','; no sign, no grouping,
// so that "1.200" cannot be read as twelve hundred by one reader and one
// point two by another. Refuses amounts beyond 10^12 per seat.
bool ParseCents(std::string_view text, std::int64_t* cents) {
  std::int64_t whole = 0, fraction = 0;
  int fraction_digits = -1;  // -1: no separator seen
  bool digits = false;
  for (const char c : text) {
    if (c == '.' || c == ',') {
      if (fraction_digits >= 0) return false;
      fraction_digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (fraction_digits >= 0) {
        if (++fraction_digits > 2) return false;
        fraction = fraction * 10 + (c - '0');
      } else {
        // The check comes before the digit is added, so whole stays at most 10^13 + 9 and whole *
        // 100 fits in int64 with wide room.
        if (whole > 1'000'000'000'000) return false;
        whole = whole * 10 + (c - '0');
      }
      digits = true;
    } else {
      return false;
    }
  }
  // Refuses text without any digit, including empty text, and a separator with nothing after it
  // ("12,"); ",5" is accepted as 50 cents.
  if (!digits || fraction_digits == 0) return false;
  // One decimal means tenths: "12,5" gives fraction 5, then 50, so cents is 1250.
  if (fraction_digits == 1) fraction *= 10;
  *cents = whole * 100 + fraction;
  return true;
}

}  // namespace

Status ParsePrices(std::string_view text, const std::string& path, Prices* prices) {
  // Skips a UTF-8 byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Line of each feature's first appearance, for the duplicate message.
  std::map<std::string, std::size_t> line_of;
  // 0 means no currency seen yet; line numbers start at 1.
  std::size_t currency_line = 0;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without '\n' has end == npos: substr takes it whole and the rest is emptied,
    // which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counts blank and comment lines too, so messages name the file's own line numbers.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& what) {
      return Status::Error(path + ":" + std::to_string(number) + ": " + what);
    };
    std::vector<std::string_view> cells;
    for (std::string_view rest = line;;) {
      const std::size_t semicolon = rest.find(';');
      cells.push_back(Trim(rest.substr(0, semicolon)));
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
    if (cells.size() < 2 || cells.size() > 3) {
      return fail(
          "erwartet Feature;Preis pro Lizenz und Jahr[;W\xC3\xA4hrung], z. B. "
          "\"CAD_Pro;1200,00;EUR\".");
    }
    if (cells[0].empty()) return fail("Feature fehlt.");
    std::int64_t cents = 0;
    if (!ParseCents(cells[1], &cents)) {
      return fail("Preis nicht lesbar: \"" + std::string(cells[1]) +
                  "\" (erwartet z. B. 1200 oder 1200,50, ohne Tausenderpunkt).");
    }
    const std::string feature(cells[0]);
    // Names are compared after trimming, so "CAD " and "CAD" are the same feature.
    if (const auto seen = line_of.find(feature); seen != line_of.end()) {
      return fail("Feature \"" + feature + "\" steht schon in Zeile " +
                  std::to_string(seen->second) + ".");
    }
    // The first line with a currency sets it; later lines must match it or give none.
    if (cells.size() == 3 && !cells[2].empty()) {
      if (currency_line == 0) {
        prices->currency = std::string(cells[2]);
        currency_line = number;
      } else if (cells[2] != prices->currency) {
        return fail("W\xC3\xA4hrung \"" + std::string(cells[2]) + "\" weicht von \"" +
                    prices->currency + "\" in Zeile " + std::to_string(currency_line) +
                    " ab; Summen brauchen eine W\xC3\xA4hrung.");
      }
    }
    // Entries are written as each line passes, so a failed parse leaves the lines before the bad
    // one in *prices.
    line_of[feature] = number;
    prices->per_seat[feature] = cents;
  }
  return Status::Ok();
}

Status ReadPrices(const std::string& path, Prices* prices) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    return Status::Error("Preisliste kann nicht gelesen werden: " + path + " ist ein Verzeichnis.");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return Status::Error("Preisliste kann nicht gelesen werden: " + path + ": " +
                         std::strerror(errno));
  }
  // One byte more than the limit: a read that fills the buffer shows the file is too large without
  // asking its size.
  std::string text(kMostPricesBytes + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  // errno is taken before fclose, which may change it.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    return Status::Error("Preisliste kann nicht gelesen werden: " + path + ": " +
                         std::strerror(error));
  }
  if (got > kMostPricesBytes) {
    return Status::Error(path + ": mehr als 1 MiB \xE2\x80\x93 keine Preisliste (Feature;Preis).");
  }
  text.resize(got);
  return ParsePrices(text, path, prices);
}

FeatureMoney MoneyOf(const FeatureUsage& feature, const Decision& decision, const Prices& prices) {
  FeatureMoney money;
  // A pool's seats are its members' seats, priced there.
  if (feature.pool) return money;
  // Prices are keyed by UTF-8 names.
  const auto found = prices.per_seat.find(ToUtf8(feature.name));
  if (found == prices.per_seat.end()) return money;
  money.priced = true;
  money.per_seat = found->second;
  // For example, 5 seats at 120000 cents give a cost of 600000; saving prices the seats in
  // decision.drop the same way.
  money.cost = static_cast<std::int64_t>(decision.seats) * found->second;
  money.saving = static_cast<std::int64_t>(decision.drop) * found->second;
  return money;
}

std::vector<FeatureMoney> MoneyOfAll(const UsageAggregate& usage,
                                     const std::vector<FeatureDecision>& decisions,
                                     const Prices& prices) {
  // Sized to every feature, so those without a decision stay unpriced.
  std::vector<FeatureMoney> money(usage.features().size());
  for (const FeatureDecision& fd : decisions) {
    // The index is the pointer's offset into usage.features(), so fd.feature must point into that
    // vector.
    money[static_cast<std::size_t>(fd.feature - usage.features().data())] =
        MoneyOf(*fd.feature, fd.decision, prices);
  }
  return money;
}

Chargeback ChargeBack(const UsageAggregate& usage, const std::vector<FeatureMoney>& money_of) {
  Chargeback result;
  std::map<std::string, std::size_t> location_index;
  // Gives each new location name the next slot in by_location with a sum of 0; the same name from
  // different files maps to one slot.
  const auto index_of = [&](const std::string& location) {
    const auto [it, added] = location_index.try_emplace(location, result.by_location.size());
    if (added) result.by_location.emplace_back(location, 0);
    return it->second;
  };
  // Rows per location, built feature by feature in the files' order.
  std::vector<std::vector<ChargebackRow>> rows;
  for (std::size_t index = 0; index < usage.features().size() && index < money_of.size();
       ++index) {
    const FeatureUsage& f = usage.features()[index];
    const FeatureMoney& money = money_of[index];
    // Features without a price or with a cost of 0 get no rows.
    if (!money.priced || money.cost == 0) continue;
    const SourceUsage& source = usage.sources()[f.source];
    std::vector<std::size_t> places;
    std::vector<std::uint64_t> minutes;
    // user_minutes[i] belongs to source.locations[i].
    for (std::size_t i = 0; i < f.user_minutes.size() && i < source.locations.size(); ++i) {
      if (f.user_minutes[i] == 0) continue;
      places.push_back(index_of(ToUtf8(source.locations[i])));
      minutes.push_back(f.user_minutes[i]);
    }
    const std::uint64_t sum = std::accumulate(minutes.begin(), minutes.end(), std::uint64_t{0});
    std::vector<std::int64_t> parts;
    // Nobody used the feature at any location: the whole cost goes to the empty location.
    if (sum == 0) {
      places = {index_of("")};
      minutes = {0};
      parts = {money.cost};
    } else {
      // Largest remainders: the floors first, then a cent each to the
      // largest remainders until the parts add up to the cost.
      std::vector<double> remainder;
      std::int64_t given = 0;
      for (const std::uint64_t m : minutes) {
        const double exact =
            static_cast<double>(money.cost) * static_cast<double>(m) / static_cast<double>(sum);
        const auto floor = static_cast<std::int64_t>(std::floor(exact));
        parts.push_back(floor);
        remainder.push_back(exact - static_cast<double>(floor));
        given += floor;
      }
      std::vector<std::size_t> order(parts.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      // Sorted by falling remainder; stable_sort keeps ties in location order, so equal remainders
      // favour the earlier location.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
      // Floating point may leave the floors a cent too high or too low in
      // sum; the loop settles either way.
      for (std::size_t k = 0; given != money.cost; k = (k + 1) % order.size()) {
        const std::int64_t step = given < money.cost ? 1 : -1;
        // When the floors overshoot, cents are taken from the smallest remainders first, skipping
        // parts already at 0.
        if (step < 0 && parts[order[order.size() - 1 - k]] == 0) continue;
        parts[step > 0 ? order[k] : order[order.size() - 1 - k]] += step;
        given += step;
      }
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      // Grows as new locations get their indices.
      if (rows.size() <= places[i]) rows.resize(places[i] + 1);
      rows[places[i]].push_back({.location = result.by_location[places[i]].first,
                                 .source = ToUtf8(source.name),
                                 .feature = ToUtf8(f.name),
                                 .user_minutes = minutes[i],
                                 .cost = parts[i]});
      result.by_location[places[i]].second += parts[i];
    }
    result.total += money.cost;
  }
  // Concatenating by location index makes result.rows grouped by location in first-seen order,
  // features in file order within each.
  for (std::vector<ChargebackRow>& of_location : rows) {
    for (ChargebackRow& row : of_location) result.rows.push_back(std::move(row));
  }
  return result;
}

std::string PlainMoney(std::int64_t cents) {
  std::string text;
  // Whole units, then two-digit cents: 123456 gives "1234.56".
  AppendF(text, "%lld.%02lld", static_cast<long long>(cents / 100),
          static_cast<long long>(cents % 100));
  return text;
}

std::string FormatMoney(std::int64_t cents, const std::string& currency) {
  const std::string digits = std::to_string(cents / 100);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A point before every group of three counted from the right: "12345" becomes "12.345", then
    // ",67" follows.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  AppendF(text, ",%02lld", static_cast<long long>(cents % 100));
  if (!currency.empty()) {
    // UTF-8 no-break space.
    text += "\xC2\xA0";  // no break before the currency
    text += currency;
  }
  return text;
}

}  // namespace keldrun::usage
