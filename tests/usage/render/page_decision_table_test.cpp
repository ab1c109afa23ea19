#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"
#include "usage/read/pools.h"

namespace keldrun::usage {
namespace {

// A statistics file handed over in one piece.
class WholeFile : public PieceSource {
 public:
  explicit WholeFile(std::string text) : text_(std::move(text)) {}
  Status Next(std::string_view* piece) override {
    *piece = done_ ? std::string_view() : std::string_view(text_);
    done_ = true;
    return Status::Ok();
  }

 private:
  std::string text_;
  bool done_ = false;
};

// Server 1 has A and E, which no report has a section for; server 2 has A.
std::string Server(bool first) {
  std::string file = first ? "Date;Time;A;Total;In-Use;muc;E;Total;In-Use;muc;0\r\n"
                           : "Date;Time;A;Total;In-Use;muc;0\r\n";
  for (int m = 0; m < 10; ++m) {
    file +=
        "5/4/2026;9:0" + std::to_string(m) + (first ? ";A;4;2;2;0;0;0;0;0\r\n" : ";A;3;1;1;0\r\n");
  }
  return file;
}

// The cells of each row of the decision table, a cell counted as wide as
// its colspan.
std::vector<std::size_t> RowWidths(const std::string& page) {
  const std::size_t from = page.find("<table class=\"decision\">");
  const std::string table = page.substr(from, page.find("</table>", from) - from);
  std::vector<std::size_t> widths;
  for (std::size_t at = table.find("<tr"); at != std::string::npos;) {
    const std::size_t next = table.find("<tr", at + 1);
    const std::string row = table.substr(at, next == std::string::npos ? next : next - at);
    std::size_t width = 0;
    // A cell opens with "<td" or "<th" and then a blank or '>'; its
    // attributes run to the next '>'.
    for (std::size_t open = row.find("<t"); open != std::string::npos;
         open = row.find("<t", open + 1)) {
      if (open + 3 >= row.size() || (row[open + 2] != 'd' && row[open + 2] != 'h') ||
          (row[open + 3] != ' ' && row[open + 3] != '>')) {
        continue;
      }
      const std::size_t close = row.find('>', open);
      const std::string attributes = row.substr(open + 3, close - open - 3);
      const std::size_t span = attributes.find("colspan=\"");
      width += span == std::string::npos ? 1 : std::stoul(attributes.substr(span + 9));
    }
    widths.push_back(width);
    at = next;
  }
  return widths;
}

// The columns come from one list: every row, the one without figures (E),
// a pool's (its money with its members) and the sum row, spans exactly the
// header's columns, whichever columns are shown.
TEST(DecisionTableTest, EveryRowSpansTheColumnsShown) {
  const Thresholds any{.min_days = 0, .min_samples = 0};
  Prices prices;
  ASSERT_TRUE(ParsePrices("A;100;EUR\n", "p.csv", &prices).ok());
  UsageAggregate one{WorkingTime{}}, two{WorkingTime{}};
  fixtures::ReadInto(one, "s1.csv", Server(true));
  fixtures::ReadInto(two, "s1.csv", Server(true));
  fixtures::ReadInto(two, "s2.csv", Server(false));
  WholeFile first(Server(true)), second(Server(false));
  const PoolDefinition pool{
      .name = "P",
      .members = {{.file = "s1.csv", .feature = "A"}, {.file = "s2.csv", .feature = "A"}}};
  PoolInput members[2];
  members[0].bytes = &first;
  members[1].bytes = &second;
  ASSERT_TRUE(MergePool(pool, {members[0], members[1]}, {}, kPoolWindow, two, nullptr).ok());
  struct Case {
    const char* name;
    const UsageAggregate* usage;
    bool priced;
    std::size_t columns, rows;  // rows: the header's two, the features', the sum
  };
  const Case cases[] = {
      {"one file", &one, false, 10, 2 + 2},
      {"one file, prices", &one, true, 12, 2 + 2 + 1},
      {"two files and a pool, prices", &two, true, 13, 2 + 4 + 1},
  };
  for (const Case& c : cases) {
    const std::string page = fixtures::Page(
        *c.usage, {.thresholds = any, .prices = c.priced ? std::optional(prices) : std::nullopt});
    const std::vector<std::size_t> widths = RowWidths(page);
    ASSERT_EQ(widths.size(), c.rows) << c.name;
    EXPECT_EQ(widths[0], c.columns) << c.name;
    EXPECT_EQ(widths[1], 3u) << c.name << ": the percentiles under their group";
    for (std::size_t row = 2; row < widths.size(); ++row)
      EXPECT_EQ(widths[row], c.columns) << c.name << ", row " << row;
    EXPECT_NE(page.find("keine Werte im Zeitraum"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace keldrun::usage
