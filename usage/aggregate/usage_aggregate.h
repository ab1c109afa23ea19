#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "usage/aggregate/figures.h"
#include "usage/civil_time.h"
#include "usage/read/statistics_reader.h"

namespace keldrun::usage {

struct FeatureUsage {
  std::size_t source = 0;
  std::string name;
  std::uint64_t samples = 0, counted = 0, no_heading = 0, unreadable = 0;
  // A pool's minutes without data of every member (BlockState::kIncomplete).
  std::uint64_t incomplete = 0;
  bool pool = false;  // the sum of a pool's members (see PoolUsage)
  // The rest is meaningful only when counted > 0.
  std::uint32_t min_total = 0, max_total = 0;
  std::uint32_t last_total = 0;  // of the latest counted sample: the seats today
  Minute last_minute = 0;
  std::uint32_t peak = 0;
  Minute peak_first = 0, peak_last = 0;
  Figures all, work;
  DayTable days;  // by day since 1970-01-01
  // Kept only when asked for (UsageAggregate::KeepLocationDays): the table
  // per day needs them, the page does not.
  std::map<Minute, LocationDay> location_days;
  DayFigures* today = nullptr;        // days[today_number], where most samples land
  Minute today_number = 0;
  // By MonthOf: the working time's samples once the feature has one, before
  // that the whole range's, as Decide picks its stretch.
  std::map<std::int64_t, MonthStretch> months;
  MonthStretch* this_month = nullptr;  // of today_number
  std::array<HeatCell, 7 * 24> heat{};      // [weekday * 24 + hour], working time or not
  std::vector<std::uint64_t> user_minutes;  // per location of the source
  ThinnedSeries series;
  // In-Use per report in the hours of WholeWorkingHours: the loss model's
  // check of its fit (see usage/loss_model.h).
  ValueCounts whole_hours_in_use;
};

// The weekday × hour cells (index weekday * 24 + hour, as FeatureUsage::heat)
// whose every minute lies in the working time: the hours the loss model fits,
// where a heat cell holds working time only.
std::array<bool, 7 * 24> WholeWorkingHours(const WorkingTime& working);

// How often demand reached `level` licenses in one stretch of a feature.
struct LevelReach {
  std::uint32_t level = 0;
  std::uint64_t minutes = 0;  // of the stretch with In-Use >= level
  std::uint64_t days = 0;     // days whose highest In-Use of the stretch reached level
};

// LevelReach for every level from `low` to `high` (low <= high), of the
// working time (`work`) or the whole range. Built from the In-Use histogram
// per minute and the peaks per day, so it costs memory for the levels asked
// for, not for the samples. Below the lowest In-Use at the limit, In-Use is
// the demand and the figures are exact; from there up they are lower bounds.
std::vector<LevelReach> ReachOfLevels(const FeatureUsage& feature, bool work, std::uint32_t low,
                                      std::uint32_t high);


// One statistics file, or the samples of a pool (`pool`), which come from
// the files of its members.
struct SourceUsage {
  std::string name;
  bool pool = false;
  // The first and last readable sample of the file, also outside the range
  // asked for.
  std::optional<Minute> file_first, file_last;
  std::vector<std::string> locations;
  std::uint64_t samples = 0;
  std::optional<Minute> first, last;
  GapList gaps;
  std::size_t runs = 0;
  std::vector<LineProblem> problems;
  std::size_t partial_last_line = 0;
};

// One member of a pool: a feature of one statistics file, and what of it the
// pool could not use.
struct PoolMemberUsage {
  std::string file, feature;
  std::uint64_t minutes_missing = 0;  // the pool's minutes without data of this member
  // Lines put out of minute order by more than the pool's window, and second
  // lines of a minute already taken; neither is in the pool's sums.
  std::uint64_t lines_outside_window = 0, lines_same_minute = 0;
};

// A pool: the same licenses on several servers, judged as one feature whose
// Total and In-Use are its members' sums in each minute (see usage/pools.h).
// Its samples are a source of their own (SourceUsage::pool) with one
// feature, named like the pool.
struct PoolUsage {
  std::string name;
  std::vector<PoolMemberUsage> members;
  std::size_t source = 0, feature = 0;  // into UsageAggregate::sources() and features()
  // Minutes with a report of at least one member; of them those with data of
  // every member (summed) and the others (marked, never counted as zero).
  std::uint64_t minutes = 0, complete = 0, incomplete = 0;
  // Runs of incomplete minutes with no complete minute between, from the
  // first to one past the last of them.
  GapList incomplete_stretches;
};

// Everything the page, the summary and the tests need, gathered in one pass
// over any number of statistics files. Memory grows with the number of
// features, locations and days, never with the number of samples.
class UsageAggregate {
 public:
  explicit UsageAggregate(const WorkingTime& working)
      : working_(working), whole_hours_(WholeWorkingHours(working)) {}

  // Keeps FeatureUsage::location_days, which only the table per day needs.
  // Call before Open.
  void KeepLocationDays() { location_days_ = true; }

  // The sink for the samples of statistics file `name`; valid until the
  // next call. Call Close with its reader when the file is read.
  SampleSink& Open(const std::string& name);
  void Close(const StatisticsReader& reader);
  // The same for the samples of a pool, after every file is read: one
  // feature named pool.name, at `locations`. Its source counts in neither
  // samples() nor the list of files.
  SampleSink& OpenPool(const std::string& name);
  void ClosePool(PoolUsage pool, const std::vector<std::string>& locations);

  const WorkingTime& working() const { return working_; }
  const std::vector<SourceUsage>& sources() const { return sources_; }
  // In order of source, then of first appearance in the file.
  const std::vector<FeatureUsage>& features() const { return features_; }
  const std::vector<PoolUsage>& pools() const { return pools_; }
  // Of the statistics files; a pool's minutes are not reports.
  std::uint64_t samples() const;
  std::optional<Minute> first() const;
  std::optional<Minute> last() const;

 private:
  class Sink : public SampleSink {
   public:
    explicit Sink(UsageAggregate& owner) : owner_(owner) {}
    void OnSample(const Sample& sample) override { owner_.Add(sample); }

   private:
    UsageAggregate& owner_;
  };
  void Add(const Sample& sample);
  void AddBlock(FeatureUsage& feature, const Sample& sample, std::size_t k, Minute weight,
                bool working, std::size_t heat_index);

  WorkingTime working_;
  std::array<bool, 7 * 24> whole_hours_;
  bool location_days_ = false;
  std::vector<SourceUsage> sources_;
  std::vector<FeatureUsage> features_;
  std::vector<PoolUsage> pools_;
  Sink sink_{*this};
  // Of the source being read.
  std::size_t first_feature_ = 0;
  std::vector<std::size_t> feature_of_;  // reader's feature index -> features_
  std::vector<std::string> reader_locations_;
  std::optional<Minute> previous_;
  Minute step_ = 1;
  std::size_t locations_seen_ = 0;
  std::vector<std::uint32_t> scratch_;
};

}  // namespace keldrun::usage
