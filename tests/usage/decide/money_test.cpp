/*
 * Checks the money side of license decisions: ParsePrices reads a semicolon price list into
 * per-seat cents and one currency, MoneyOf and MoneyOfAll price the FeatureDecision values from
 * DecideAll, and ChargeBack splits each feature's cost over locations by usage. MoneyFile and
 * MoneyPrices feed the cost, saving and chargeback checks, the CSV export, the page and the JSON
 * summary, so all of them must agree to the cent. Without prices the page and summary show no
 * money.
 */
#include "usage/decide/money.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/usage/summary_fixture.h"
#include "usage/render/csv_export.h"
#include "usage/render/html_page.h"
#include "usage/render/summary_json.h"

namespace keldrun::usage {
namespace {

// Prices come out in cents: "1200" is 120000, "99,5" is 9950, "0.05" is 5. Comment and blank
// lines, padded fields and a currency named on some lines only are all accepted, and that currency
// becomes prices.currency.
TEST(ParsePricesTest, ReadsWhatAnAdminWrites) {
  Prices prices;
  ASSERT_TRUE(ParsePrices("\xEF\xBB\xBF# Preise 2026\r\n"
                          "cad;1200\r\n"
                          "\r\n"
                          " sim ; 99,5 ; EUR\r\n"
                          "viewer;0.05\r\n"
                          "#old;1\n"
                          "Gr\xC3\xB6\xC3\x9F"
                          "e;10;EUR",
                          "p.csv", &prices)
                  .ok());
  EXPECT_EQ(prices.currency, "EUR");
  const std::map<std::string, std::int64_t> expected = {{"cad", 120000},
                                                        {"sim", 9950},
                                                        {"viewer", 5},
                                                        {"Gr\xC3\xB6\xC3\x9F"
                                                         "e",
                                                         1000}};
  EXPECT_EQ(prices.per_seat, expected);
}

TEST(ParsePricesTest, NamesFileAndLineOfWhatItRefuses) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  const Case cases[] = {
      {"cad\n", "p.csv:1: erwartet Feature;Preis"},
      {"cad;1;EUR;x\n", "p.csv:1: erwartet Feature;Preis"},
      {"# x\n;5\n", "p.csv:2: Feature fehlt"},
      {"cad;1.200,00\n", "p.csv:1: Preis nicht lesbar: \"1.200,00\""},
      {"cad;12,345\n", "p.csv:1: Preis nicht lesbar"},
      {"cad;-5\n", "p.csv:1: Preis nicht lesbar"},
      {"cad;5,\n", "p.csv:1: Preis nicht lesbar"},
      {"cad;\n", "p.csv:1: Preis nicht lesbar"},
      {"cad;1\nsim;2\ncad;3\n", "p.csv:3: Feature \"cad\" steht schon in Zeile 1"},
      {"cad;1;EUR\nsim;2\nx;3;USD\n",
       "p.csv:3: W\xC3\xA4hrung \"USD\" weicht von \"EUR\" in Zeile 1"},
  };
  for (const Case& c : cases) {
    Prices prices;
    const Status status = ParsePrices(c.text, "p.csv", &prices);
    ASSERT_FALSE(status.ok()) << c.text;
    EXPECT_TRUE(status.message().starts_with(c.message_start)) << status.message();
  }
}

// A (10 seats) used by 3, one user at each of three locations; B (3 seats)
// used by 2 at muc and 1 at ham; C (4 seats) never used; E has no price.
// Working time, Monday 09:00, ten minutes.
std::string MoneyFile() {
  // Each block is feature;Total;In-Use followed by one user count per location column, and the
  // dates are read month first.
  std::string file =
      "Date;Time;A;Total;In-Use;muc;ham;@ber;B;Total;In-Use;muc;ham;@ber;C;Total;In-Use;muc;ham;"
      "@ber;E;Total;In-Use;muc;ham;@ber;0\r\n";
  for (int m = 0; m < 10; ++m) {
    file += "5/4/2026;9:0" + std::to_string(m) +
            ";A;10;3;1;1;1;B;3;3;2;1;0;C;4;0;0;0;0;E;5;1;1;0;0;0\r\n";
  }
  return file;
}

// A costs 10000, B 3335 and C 5000 cents a seat; D has a price but no usage, and E has no price.
Prices MoneyPrices() {
  Prices prices;
  EXPECT_TRUE(ParsePrices("A;100;EUR\nB;33,35\nC;50\nD;7\n", "p.csv", &prices).ok());
  return prices;
}

// Both minimum-data thresholds are zero, since the fixtures cover ten minutes of one day.
constexpr Thresholds kAnyAmount{.min_days = 0, .min_samples = 0};

TEST(MoneyTest, CostSavingAndChargebackAddUpToTheCent) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s.csv", MoneyFile());
  const Prices prices = MoneyPrices();
  const std::vector<FeatureDecision> decisions = DecideAll(usage, kAnyAmount);

  // A: 99 % need 3, keep ceil(3 / 0.8) = 4, drop 6. B: 3 of 3 is not
  // oversized. C: never used, keep 1. E: no price.
  struct Expected {
    const char* feature;
    bool priced;
    std::int64_t cost, saving;
  };
  // Cost is seat price times Total: A 10000 × 10 = 100000, B 3335 × 3 = 10005, C 5000 × 4 = 20000.
  // Saving is price times the seats that can go: A 6 × 10000 = 60000, C 3 × 5000 = 15000. Unpriced
  // E reports zero for both.
  const Expected expected[] = {{"A", true, 100000, 60000},
                               {"B", true, 10005, 0},
                               {"C", true, 20000, 15000},
                               {"E", false, 0, 0}};
  for (const Expected& e : expected) {
    const auto fd = std::find_if(decisions.begin(), decisions.end(), [&](const FeatureDecision& d) {
      return d.feature->name == e.feature;
    });
    ASSERT_NE(fd, decisions.end());
    const FeatureMoney money = MoneyOf(*fd->feature, fd->decision, prices);
    EXPECT_EQ(money.priced, e.priced) << e.feature;
    EXPECT_EQ(money.cost, e.cost) << e.feature;
    EXPECT_EQ(money.saving, e.saving) << e.feature;
  }

  // A's 1000,00 in thirds: 333,33 each and the cent left to the first of
  // equal remainders; B's 100,05 as 2 : 1; C is nobody's by usage.
  const Chargeback chargeback = ChargeBack(usage, MoneyOfAll(usage, decisions, prices));
  // C's cost goes to the empty location name, which comes last in the expected order; muc adds
  // 33334 and 6670.
  const std::vector<std::pair<std::string, std::int64_t>> by_location = {
      {"muc", 33334 + 6670}, {"ham", 33333 + 3335}, {"@ber", 33333}, {"", 20000}};
  EXPECT_EQ(chargeback.by_location, by_location);
  EXPECT_EQ(chargeback.total, 130005);
  // The rows must sum to the total, so rounding loses no cent and invents none.
  std::int64_t sum = 0;
  for (const ChargebackRow& row : chargeback.rows) sum += row.cost;
  EXPECT_EQ(sum, chargeback.total);

  // The random seed varies the temporary name between runs; the inner scope finishes the
  // OutputFile before the file is read back and removed.
  const auto path = std::filesystem::temp_directory_path() /
                    ("keldrun_chargeback_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".csv");
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(path.string(), {}, "Kostenverteilung").ok());
    ASSERT_TRUE(WriteChargebackCsv(chargeback, prices.currency, file).ok());
    ASSERT_TRUE(file.Commit().ok());
  }
  std::ostringstream written;
  written << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  // There is one CRLF row per location and feature, with dot decimals. The fourth column matches
  // user-minutes over 60, e.g. muc B is 2 users × 10 minutes = 0.33. The location starting with @
  // is quoted with a leading apostrophe, and C's cost has an empty location.
  EXPECT_EQ(written.str(), std::string(kChargebackCsvHeader) +
                               "muc,s.csv,A,0.17,333.34,EUR\r\n"
                               "muc,s.csv,B,0.33,66.70,EUR\r\n"
                               "ham,s.csv,A,0.17,333.33,EUR\r\n"
                               "ham,s.csv,B,0.17,33.35,EUR\r\n"
                               "\"'@ber\",s.csv,A,0.17,333.33,EUR\r\n"
                               ",s.csv,C,0.00,200.00,EUR\r\n");
}

TEST(MoneyTest, LargestRemaindersGoToTheLargestShares) {
  // 100 cents over 1 : 1 : 5 user-minutes are 14.29, 14.29 and 71.43 cents:
  // rounded each they make 99, so the cent left goes to the largest
  // remainder (0.43 against 0.29).
  std::string file = "Date;Time;A;Total;In-Use;x;y;z;0\r\n";
  // Minute 0 has one user at each of x, y and z, and the other four minutes only at z, which gives
  // 1, 1 and 5 user-minutes.
  for (int m = 0; m < 5; ++m) {
    file +=
        "5/4/2026;9:0" + std::to_string(m) + ";A;1;" + (m == 0 ? "3;1;1;1" : "1;0;0;1") + ";0\r\n";
  }
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s.csv", file);
  Prices prices;
  ASSERT_TRUE(ParsePrices("A;1", "p.csv", &prices).ok());
  const Chargeback chargeback = ChargeBack(usage, MoneyOfAll(usage, DecideAll(usage, kAnyAmount), prices));
  const std::vector<std::pair<std::string, std::int64_t>> by_location = {
      {"x", 14}, {"y", 14}, {"z", 72}};
  EXPECT_EQ(chargeback.by_location, by_location);
}

// The first lines of the page answer the questions it exists for, before the
// decision table: what to buy, what can go and what that saves (E can go
// too, but has no price), who pays.
TEST(MoneyTest, TheFirstLinesSayWhatToBuyWhatCanGoAndWhoPays) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s.csv", MoneyFile());
  const Prices prices = MoneyPrices();
  // Suffix that follows every amount on the page.
  const std::string kEur = "\xC2\xA0" "EUR";
  struct Case {
    const char* name;
    const Prices* prices;
    std::vector<std::string> expected;
  };
  // E peaks at 1 of 5 seats and, as with A, keeps ceil(1 / 0.8) = 2, so 3 can go, but they carry
  // no price; the saving is 600 + 150 = 750. In the unpriced case the list closes without a
  // savings sentence.
  const Case cases[] = {
      {"Priced",
       &prices,
       {"<b>Mehr kaufen:</b> B (100,0 % der Arbeitszeit am Limit). Wie viele mehr",
        "<b>Kann weg:</b> A: 6 Lizenzen (600,00" + kEur + " pro Jahr), C: 3 Lizenzen (150,00" +
            kEur + " pro Jahr), E: 3 Lizenzen. Spart zusammen 750,00" + kEur + " pro Jahr.",
        "<b>Wer zahlt:</b> muc 400,04" + kEur + ", ham 366,68" + kEur + ", @ber 333,33" + kEur +
            ", keinem Standort zuzuordnen 200,00" + kEur + " (zusammen 1.300,05" + kEur}},
      {"Unpriced",
       nullptr,
       {"<b>Mehr kaufen:</b> B (100,0 % der Arbeitszeit am Limit).",
        "<b>Kann weg:</b> A: 6 Lizenzen, C: 3 Lizenzen, E: 3 Lizenzen.</li>"}},
  };
  for (const Case& c : cases) {
    const std::string page = fixtures::Page(
        usage, {.thresholds = kAnyAmount,
                .prices = c.prices ? std::optional(*c.prices) : std::nullopt});
    // Each expected line must come before this heading of the decision table.
    const std::size_t table = page.find("Wie viele Lizenzen brauchen wir?");
    for (const std::string& expected : c.expected) {
      const std::size_t at = page.find(expected);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << expected;
      EXPECT_LT(at, table) << c.name << ": " << expected;
    }
    // The who-pays line appears with prices and not without them.
    EXPECT_EQ(page.find("Wer zahlt") != std::string::npos, c.prices != nullptr) << c.name;
  }
}

TEST(MoneyTest, NothingInMoneyWithoutPrices) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s.csv", MoneyFile());
  const Prices prices = MoneyPrices();
  const std::string plain = fixtures::Page(usage, {.thresholds = kAnyAmount});
  const std::string priced = fixtures::Page(usage, {.thresholds = kAnyAmount, .prices = prices});
  // Without prices none of these words appears anywhere on the page; with prices each of them
  // does.
  for (const char* money : {"Kosten", "EUR", "Einsparung"}) {
    EXPECT_EQ(plain.find(money), std::string::npos) << money;
    EXPECT_NE(priced.find(money), std::string::npos) << money;
  }
  // The totals: 1.300,05 of cost, 750,00 of saving, and the chargeback sum.
  EXPECT_NE(priced.find("<b>1.300,05\xC2\xA0"
                        "EUR</b></td><td class=\"num\"><b>750,00\xC2\xA0"
                        "EUR"),
            std::string::npos);
  EXPECT_NE(priced.find("<th>Summe</th><td class=\"num\"><b>1.300,05"), std::string::npos);
  EXPECT_NE(priced.find("<i>keinem Standort zuzuordnen</i></td><td class=\"num\">200,00"),
            std::string::npos);

  const std::string json_plain = fixtures::Summary(usage, {.thresholds = kAnyAmount});
  const std::string json_priced = fixtures::Summary(usage, {.thresholds = kAnyAmount, .prices = prices});
  EXPECT_EQ(json_plain.find("yearly_cost"), std::string::npos);
  EXPECT_EQ(json_plain.find("\"money\""), std::string::npos);
  // Only a prefix is searched, so "750.0" also matches 750.00.
  EXPECT_NE(json_priced.find("\"yearly_cost\": 1300.05"), std::string::npos);
  EXPECT_NE(json_priced.find("\"yearly_saving\": 750.0"), std::string::npos);
}

// A page that shows some features only (limits lowered: more than two
// features sum up the rest) still sums every priced feature's cost and
// saving, as the JSON summary does: the table shows B (tight) and A
// (oversized), while C's cost and saving count too.
TEST(MoneyTest, ThePageSumsEveryPricedFeatureWhenItShowsOnlySome) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s.csv", MoneyFile());
  // Only two features get full rows and one name is listed per summary section, yet the priced
  // total still includes C.
  const std::string page =
      fixtures::Page(usage, {.thresholds = kAnyAmount, .prices = MoneyPrices()},
                     {.all_details_up_to = 2, .most_rows = 2, .most_sections = 1, .most_names = 1});
  EXPECT_NE(page.find("<th colspan=\"10\">Summe der Features mit Preis</th><td class=\"num\">"
                      "<b>1.300,05\xC2\xA0" "EUR</b></td><td class=\"num\"><b>750,00\xC2\xA0"
                      "EUR"),
            std::string::npos);
  // C is named, the other oversized feature is only counted, and C has no table row of its own.
  EXPECT_NE(page.find("<b>\xC3\xBC" "berdimensioniert</b> (2 weitere): C \xE2\x80\xA6 und 1 weitere"),
            std::string::npos);
  EXPECT_EQ(page.find("<tr><td>C</td>"), std::string::npos);
  const auto json = fixtures::Summary(usage, {.thresholds = kAnyAmount, .prices = MoneyPrices()});
  EXPECT_NE(json.find("\"yearly_cost\": 1300.05"), std::string::npos);
}

}  // namespace
}  // namespace keldrun::usage
