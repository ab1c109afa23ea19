#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "usage/civil_time.h"
#include "usage/statistics_reader.h"

namespace keldrun::usage {

// Reports more than this far apart leave a gap: an hour without any report.
inline constexpr Minute kGapMinutes = kMinutesPerHour;

// The hours a license administrator plans for: the weekdays in `days` (bit 0
// Monday .. bit 6 Sunday), from `fromMinute` up to, not including, `toMinute`
// of the day.
struct WorkingTime {
  std::uint8_t days = 0x1F;  // Monday to Friday
  int fromMinute = 8 * 60, toMinute = 18 * 60;

  bool Contains(Minute minute) const;
  // "Mo–Fr 08:00–18:00".
  std::string Describe() const;
};

// 0 = Monday .. 6 = Sunday.
int WeekdayOf(Minute minute);

// How often each In-Use value occurred, exactly, in memory bounded by the
// number of distinct values (small integers in practice).
class ValueCounts {
 public:
  void Add(std::uint32_t value, std::uint64_t weight);
  std::uint64_t Sum() const { return sum_; }
  // The smallest value v with at least `share` (0 < share <= 1) of the
  // weight at values <= v: the number of licenses that would have covered
  // that share. 0 when empty.
  std::uint32_t Covering(double share) const;
  // Weight at values >= `value`.
  std::uint64_t AtLeast(std::uint32_t value) const;
  // (value, weight) with weight > 0, ascending by value.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Values() const;

 private:
  static constexpr std::uint32_t kDense = 1024;
  std::vector<std::uint64_t> dense_;
  std::map<std::uint32_t, std::uint64_t> sparse_;
  std::uint64_t sum_ = 0;
};

// The figures of one stretch of time (the whole range or the working time).
struct Figures {
  std::uint64_t reports = 0;
  std::uint64_t minutes = 0;       // each report weighs the minutes it stands for
  std::uint64_t limitReports = 0;  // Total > 0 and In-Use >= Total
  std::uint64_t limitMinutes = 0;
  std::uint64_t inUseSum = 0;  // over the reports
  ValueCounts byReports;       // In-Use per report: percentiles
  ValueCounts byMinutes;       // In-Use per minute: the duration curve
};

struct DayFigures {
  std::uint32_t peak = 0;
  std::uint32_t total = 0;  // highest Total of the day
  std::uint32_t reports = 0;
  std::uint64_t inUseSum = 0;
  std::uint32_t limitMinutes = 0, workMinutes = 0, workLimitMinutes = 0;
  bool atLimit = false, workAtLimit = false;  // a report of the day was at the limit
};

struct HeatCell {
  std::uint64_t reports = 0, inUseSum = 0, limitReports = 0;
};

// One slice of the time axis of the detailed chart.
struct Bucket {
  Minute first = 0, last = 0;  // earliest and latest report in it
  std::uint32_t counted = 0;   // reports with data; the figures below only count when > 0
  std::uint32_t minInUse = 0, maxInUse = 0, maxTotal = 0;
  Minute peakMinute = 0;
  std::vector<std::uint32_t> users;  // per location of the source: highest of the slice
  bool withoutData = false;          // a report in the slice had no usable data
};

// The series of one feature thinned as it arrives to at most kCapacity
// buckets of equal width: when a new report would need one more, the width
// doubles and neighbours merge. Order of arrival does not matter.
class ThinnedSeries {
 public:
  static constexpr std::size_t kCapacity = 1024;
  void Add(Minute minute, std::uint32_t inUse, std::uint32_t total,
           const std::vector<std::uint32_t>& users);
  void AddWithoutData(Minute minute);
  Minute width() const { return width_; }
  const std::map<Minute, Bucket>& buckets() const { return buckets_; }

 private:
  Bucket& At(Minute minute);
  Minute width_ = 1;
  std::map<Minute, Bucket> buckets_;  // by bucket number: minute / width
  // The bucket of the latest report: most reports land in it again.
  Minute lastNumber_ = 0;
  Bucket* last_ = nullptr;
};

struct FeatureUsage {
  std::size_t source = 0;
  std::string name;
  std::uint64_t reports = 0, counted = 0, noHeading = 0, unreadable = 0;
  // The rest is meaningful only when counted > 0.
  std::uint32_t minTotal = 0, maxTotal = 0;
  std::uint32_t lastTotal = 0;  // of the latest counted report: the seats today
  Minute lastMinute = 0;
  std::uint32_t peak = 0;
  Minute peakFirst = 0, peakLast = 0;
  Figures all, work;
  std::map<Minute, DayFigures> days;  // by day since 1970-01-01
  DayFigures* today = nullptr;        // days[todayNumber], where most reports land
  Minute todayNumber = 0;
  std::array<HeatCell, 7 * 24> heat{};     // [weekday * 24 + hour], working time or not
  std::vector<std::uint64_t> userMinutes;  // per location of the source
  ThinnedSeries series;
};

struct GapList {
  static constexpr std::size_t kKept = 5;
  std::uint64_t count = 0;
  Minute minutes = 0;
  std::vector<std::pair<Minute, Minute>> longest;  // at most kKept, longest first
  void Add(Minute from, Minute to);
};

// One statistics file.
struct SourceUsage {
  std::string name;
  std::vector<std::string> locations;
  std::uint64_t reports = 0;
  std::optional<Minute> first, last;
  GapList gaps;
  std::size_t runs = 0;
  std::vector<LineProblem> problems;
  std::size_t partialLastLine = 0;
};

// Everything the page, the summary and the tests need, gathered in one pass
// over any number of statistics files. Memory grows with the number of
// features, locations and days, never with the number of reports.
class UsageAggregate {
 public:
  explicit UsageAggregate(const WorkingTime& working) : working_(working) {}

  // The sink for the reports of statistics file `name`; valid until the
  // next call. Call Close with its reader when the file is read.
  ReportSink& Open(const std::string& name);
  void Close(const StatisticsReader& reader);

  const WorkingTime& working() const { return working_; }
  const std::vector<SourceUsage>& sources() const { return sources_; }
  // In order of source, then of first appearance in the file.
  const std::vector<FeatureUsage>& features() const { return features_; }
  std::uint64_t reports() const;
  std::optional<Minute> first() const;
  std::optional<Minute> last() const;

 private:
  class Sink : public ReportSink {
   public:
    explicit Sink(UsageAggregate& owner) : owner_(owner) {}
    void OnReport(const Report& report) override { owner_.Add(report); }

   private:
    UsageAggregate& owner_;
  };
  void Add(const Report& report);
  void AddBlock(FeatureUsage& feature, const Report& report, std::size_t k, Minute weight,
                bool working, std::size_t heatIndex);

  WorkingTime working_;
  std::vector<SourceUsage> sources_;
  std::vector<FeatureUsage> features_;
  Sink sink_{*this};
  // Of the source being read.
  std::size_t firstFeature_ = 0;
  std::vector<std::size_t> featureOf_;  // reader's feature index -> features_
  std::vector<std::string> readerLocations_;
  std::optional<Minute> previous_;
  Minute step_ = 1;
  std::size_t locationsSeen_ = 0;
  std::vector<std::uint32_t> scratch_;
};

}  // namespace keldrun::usage
