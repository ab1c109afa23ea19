#include "usage/read/pools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/usage/summary_fixture.h"

namespace keldrun::usage {
namespace {

Minute At(const char* text) { return *ParseIsoMinute(text, false); }

// A file handed over one line per piece, so that a member's window holds
// exactly the lines the test counts.
class LinePieces : public PieceSource {
 public:
  explicit LinePieces(std::string text) : text_(std::move(text)) {}
  Status Next(std::string_view* piece) override {
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    const std::size_t next = std::min(end + 1, text_.size());
    *piece = std::string_view(text_).substr(at_, next - at_);
    at_ = next;
    return Status::Ok();
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// Server 1 reports every minute from 8:00 to 8:04 (Monday 2026-05-04).
constexpr char kServer1[] =
    "Date;Time;CAD;Total;In-Use;muc;ham;0\r\n"
    "5/4/2026;8:00;CAD;5;2;1;1;0\r\n"
    "5/4/2026;8:01;CAD;5;5;3;2;0\r\n"
    "5/4/2026;8:02;CAD;5;4;2;2;0\r\n"
    "5/4/2026;8:03;CAD;5;3;2;1;0\r\n"
    "5/4/2026;8:04;CAD;5;5;4;1;0\r\n";

// Server 2, at other locations, with `at_802` as its line of 8:02.
std::string Server2(const std::string& at_802) {
  return "Date;Time;CAD;Total;In-Use;muc;ber;0\r\n"
         "5/4/2026;8:00;CAD;3;1;0;1;0\r\n"
         "5/4/2026;8:01;CAD;3;3;1;2;0\r\n" +
         at_802 +
         "5/4/2026;8:03;CAD;3;2;2;0;0\r\n"
         "5/4/2026;8:04;CAD;3;3;1;2;0\r\n";
}

const PoolDefinition kPool{.name = "CAD",
                           .members = {{.file = "s1.csv", .feature = "CAD"},
                                       {.file = "s2.csv", .feature = "CAD"}}};

// Reads both files as the read stage does, then the pool beside them.
Status Pool(UsageAggregate& usage, const std::string& server1, const std::string& server2,
            std::size_t window) {
  fixtures::ReadInto(usage, "s1.csv", server1);
  fixtures::ReadInto(usage, "s2.csv", server2);
  LinePieces one(server1), two(server2);
  PoolInput first, second;
  first.bytes = &one;
  second.bytes = &two;
  return MergePool(kPool, {first, second}, {}, window, usage, nullptr);
}

// The pool's In-Use per minute with data, and the minutes without.
struct Minutes {
  std::vector<std::pair<Minute, std::uint32_t>> counted;
  std::vector<Minute> without;
};
Minutes PerMinute(const FeatureUsage& pool) {
  EXPECT_EQ(pool.series.width(), 1);
  Minutes result;
  for (const auto& [minute, bucket] : pool.series.buckets()) {
    if (bucket.counted > 0) result.counted.push_back({minute, bucket.max_in_use});
    if (bucket.without_data) result.without.push_back(minute);
  }
  return result;
}

// Summed by hand, locations by name (muc of both, ham of server 1, ber of
// server 2); 8:02 lacks server 2's figures in every case:
//   8:00 Total 8, In-Use 3, users 1/1/1
//   8:01 Total 8, In-Use 8 (at the limit), users 4/2/2
//   8:03 Total 8, In-Use 5, users 4/1/0
//   8:04 Total 8, In-Use 8 (at the limit), users 5/1/2
// Server 1 alone at 8:02 (Total 5, In-Use 4) must not show up as the pool's.
TEST(MergePoolTest, SumsMinuteByMinuteAndMarksTheMinuteAMemberLacks) {
  const struct {
    const char* what;
    std::string at_802;
  } cases[] = {
      {"no line", ""},
      {"no heading for the feature", "5/4/2026;8:02;0;0;0;0;0;0\r\n"},
      {"unreadable Total", "5/4/2026;8:02;CAD;x;1;1;0;0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UsageAggregate usage{WorkingTime{}};
    ASSERT_TRUE(Pool(usage, kServer1, Server2(c.at_802), kPoolWindow).ok());
    ASSERT_EQ(usage.pools().size(), 1u);
    const PoolUsage& pool = usage.pools()[0];
    const FeatureUsage& f = usage.features()[pool.feature];
    const SourceUsage& source = usage.sources()[pool.source];
    EXPECT_TRUE(f.pool);
    EXPECT_EQ(f.name, "CAD");
    EXPECT_EQ(source.name, "Pool CAD");
    EXPECT_EQ(usage.samples(), 10u - (c.at_802.empty() ? 1 : 0));  // the files' reports only

    EXPECT_EQ(pool.minutes, 5u);
    EXPECT_EQ(pool.complete, 4u);
    EXPECT_EQ(pool.incomplete, 1u);
    EXPECT_EQ(f.counted, 4u);
    EXPECT_EQ(f.incomplete, 1u);
    EXPECT_EQ(pool.members[0].minutes_missing, 0u);
    EXPECT_EQ(pool.members[1].minutes_missing, 1u);
    EXPECT_EQ(pool.incomplete_stretches.count, 1u);
    EXPECT_EQ(pool.incomplete_stretches.longest,
              (std::vector<std::pair<Minute, Minute>>{
                  {At("2026-05-04 08:02"), At("2026-05-04 08:03")}}));

    const Minutes minutes = PerMinute(f);
    EXPECT_EQ(minutes.counted, (std::vector<std::pair<Minute, std::uint32_t>>{
                                   {At("2026-05-04 08:00"), 3},
                                   {At("2026-05-04 08:01"), 8},
                                   {At("2026-05-04 08:03"), 5},
                                   {At("2026-05-04 08:04"), 8}}));
    EXPECT_EQ(minutes.without, (std::vector<Minute>{At("2026-05-04 08:02")}));
    EXPECT_EQ(f.min_total, 8u);
    EXPECT_EQ(f.max_total, 8u);
    // One minute each: the minute after the gap stands for itself, not for
    // the marked one before it.
    EXPECT_EQ(f.all.by_minutes.Values(),
              (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{3, 1}, {5, 1}, {8, 2}}));
    EXPECT_EQ(f.all.limit_minutes, 2u);
    EXPECT_EQ(source.locations, (std::vector<std::string>{"muc", "ham", "ber"}));
    EXPECT_EQ(f.user_minutes, (std::vector<std::uint64_t>{14, 5, 5}));
  }
}

// Server 2's lines out of order: 8:02 comes two lines late, 8:04 twice (the
// second with In-Use 0), and a line of 7:50 at the end.
TEST(MergePoolTest, PutsLinesInOrderWithinTheWindowAndCountsWhatLiesBeyond) {
  const std::string server2 =
      "Date;Time;CAD;Total;In-Use;muc;ber;0\r\n"
      "5/4/2026;8:00;CAD;3;1;0;1;0\r\n"
      "5/4/2026;8:01;CAD;3;3;1;2;0\r\n"
      "5/4/2026;8:03;CAD;3;2;2;0;0\r\n"
      "5/4/2026;8:04;CAD;3;3;1;2;0\r\n"
      "5/4/2026;8:02;CAD;3;1;1;0;0\r\n"
      "5/4/2026;8:04;CAD;3;0;0;0;0\r\n"
      "5/4/2026;7:50;CAD;3;2;1;1;0\r\n";
  const struct {
    std::size_t window;
    std::uint64_t outside, same_minute;
    std::vector<Minute> without;  // the pool's minutes without every member
  } cases[] = {
      // 8:02 is taken in its place (In-Use 4 + 1); 7:50 lies beyond.
      {2, 1, 1, {}},
      // 8:02 lies beyond too: that minute lacks server 2.
      {1, 2, 1, {At("2026-05-04 08:02")}},
      // Everything fits: 7:50 comes first, a minute only server 2 reported.
      {kPoolWindow, 0, 1, {At("2026-05-04 07:50")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    UsageAggregate usage{WorkingTime{}};
    ASSERT_TRUE(Pool(usage, kServer1, server2, c.window).ok());
    const PoolUsage& pool = usage.pools()[0];
    EXPECT_EQ(pool.members[1].lines_outside_window, c.outside);
    EXPECT_EQ(pool.members[1].lines_same_minute, c.same_minute);
    EXPECT_EQ(pool.members[0].lines_outside_window + pool.members[0].lines_same_minute, 0u);
    const Minutes minutes = PerMinute(usage.features()[pool.feature]);
    EXPECT_EQ(minutes.without, c.without);
    for (const auto& [minute, in_use] : minutes.counted) {
      // The first line of 8:04 is the one taken.
      if (minute == At("2026-05-04 08:04")) {
        EXPECT_EQ(in_use, 8u);
      } else if (minute == At("2026-05-04 08:02")) {
        EXPECT_EQ(in_use, 5u);
      }
    }
    EXPECT_EQ(pool.complete, c.window == 1 ? 4u : 5u);
  }
}

TEST(MergePoolTest, RefusesAMemberFeatureItsFileDoesNotName) {
  UsageAggregate usage{WorkingTime{}};
  fixtures::ReadInto(usage, "s1.csv", kServer1);
  fixtures::ReadInto(usage, "s2.csv", Server2(""));
  EXPECT_TRUE(CheckPoolMembers({kPool}, usage).ok());
  PoolDefinition typo = kPool;
  typo.members[1].feature = "CDA";
  const Status checked = CheckPoolMembers({typo}, usage);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.message(), "Pool \"CAD\": s2.csv hat kein Feature \"CDA\" (vorhanden: CAD).");
}

}  // namespace
}  // namespace keldrun::usage
