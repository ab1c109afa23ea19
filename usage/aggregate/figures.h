#pragma once

// The figures the aggregate keeps per feature: exact In-Use counts, days,
// months, heatmap cells, the thinned series of the detailed chart and the
// gap lists, each bounded in memory whatever the files' length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "usage/civil_time.h"

namespace keldrun::usage {

// Samples more than this far apart leave a gap: an hour without any sample.
inline constexpr Minute kGapMinutes = kMinutesPerHour;

// The hours a license administrator plans for: shifts that begin on the
// weekdays in `days` (bit 0 Monday .. bit 6 Sunday) at `from_minute` of the
// day and end before `to_minute`. A shift whose end lies before its start
// ends on the next morning: with 18:00-08:00, Friday's shift runs until
// Saturday 08:00, and Monday 02:00 belongs to Sunday's shift.
struct WorkingTime {
  std::uint8_t days = 0x1F;  // Monday to Friday
  int from_minute = 8 * 60, to_minute = 18 * 60;

  bool CrossesMidnight() const { return to_minute < from_minute; }
  bool Contains(Minute minute) const;
  // "Mo–Fr 08:00–18:00"; a night shift "Mo–Fr 18:00–08:00 (bis zum Folgetag)".
  std::string Describe() const;
};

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
  std::uint64_t samples = 0;
  std::uint64_t minutes = 0;        // each sample weighs the minutes it stands for
  std::uint64_t limit_samples = 0;  // Total > 0 and In-Use >= Total
  std::uint64_t limit_minutes = 0;
  std::uint64_t in_use_sum = 0;  // over the samples
  // Lowest In-Use of a sample at the limit: from there up, demand may have
  // been turned away and never counted.
  std::uint32_t limit_in_use_low = UINT32_MAX;
  ValueCounts by_samples;        // In-Use per sample: percentiles
  ValueCounts by_minutes;        // In-Use per minute: the duration curve
};

// One calendar day of one feature. Minutes are the weights of the samples
// (see UsageAggregate::Add); the work_ figures count the samples in working
// time only. The 32-bit fields come first so that the struct packs into 56
// bytes: a ten-year file keeps one per feature and day.
struct DayFigures {
  std::uint32_t peak = 0;
  std::uint32_t total = 0;  // highest Total of the day
  std::uint32_t samples = 0;
  std::uint32_t minutes = 0, limit_minutes = 0;
  std::uint32_t work_peak = 0, work_samples = 0;
  std::uint32_t work_minutes = 0, work_limit_minutes = 0;
  bool at_limit = false, work_at_limit = false;  // a sample of the day was at the limit
  std::uint64_t in_use_sum = 0;
  std::uint64_t work_in_use_sum = 0;
};

// The days of one feature that have figures, ascending, in chunks of at most
// kChunkDays: a std::map would spend a node of about the figures' size again
// on every day, and one vector would hold its old and its new copy at once
// while it grows. A feature with few days costs few entries (the first
// chunk grows like a vector). Samples arrive in time order almost always, so
// a new day is appended; an earlier one (a clock set back, files given out
// of order) is inserted into its chunk, which splits in two when full. A
// reference from operator[] lives until the next operator[] on the table.
class DayTable {
 public:
  using Entry = std::pair<Minute, DayFigures>;
  static constexpr std::size_t kChunkDays = 64;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;
    const_iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_][entry_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return chunk_ == other.chunk_ && entry_ == other.entry_;
    }

   private:
    friend class DayTable;
    const_iterator(const std::vector<std::vector<Entry>>* chunks, std::size_t chunk,
                   std::size_t entry)
        : chunks_(chunks), chunk_(chunk), entry_(entry) {}
    const std::vector<std::vector<Entry>>* chunks_ = nullptr;
    std::size_t chunk_ = 0, entry_ = 0;
  };

  DayFigures& operator[](Minute day);
  const_iterator begin() const { return {&chunks_, 0, 0}; }
  const_iterator end() const { return {&chunks_, chunks_.size(), 0}; }
  // The first day >= `day`.
  const_iterator lower_bound(Minute day) const;
  std::size_t size() const;
  bool empty() const { return chunks_.empty(); }

 private:
  std::vector<std::vector<Entry>> chunks_;  // none empty, each ascending, in order
};

// One calendar month of the stretch the decision looks at (see
// UsageAggregate::AddBlock): what the forecast needs, in memory bounded by
// the distinct In-Use values.
struct MonthStretch {
  std::uint64_t samples = 0;
  std::uint64_t minutes = 0;        // weights of the samples, as in Figures
  std::uint64_t limit_minutes = 0;  // Total > 0 and In-Use >= Total
  std::uint32_t limit_in_use_low = UINT32_MAX;
  ValueCounts by_samples;
};

// One calendar day of one feature per location of the source: highest
// number of users and users x minutes.
struct LocationDay {
  std::vector<std::uint32_t> users_peak;
  std::vector<std::uint64_t> user_minutes;
};

struct HeatCell {
  std::uint64_t samples = 0, in_use_sum = 0, limit_samples = 0;
};

// One slice of the time axis of the detailed chart.
struct Bucket {
  Minute first = 0, last = 0;  // earliest and latest sample in it
  std::uint32_t counted = 0;   // samples with data; the figures below only count when > 0
  std::uint32_t min_in_use = 0, max_in_use = 0, max_total = 0;
  Minute peak_minute = 0;
  std::vector<std::uint32_t> users;  // per location of the source: highest of the slice
  bool without_data = false;         // a sample in the slice had no usable data
};

// The series of one feature thinned as it arrives to at most kCapacity
// buckets of equal width: when a new sample would need one more, the width
// doubles and neighbours merge. Order of arrival does not matter.
class ThinnedSeries {
 public:
  static constexpr std::size_t kCapacity = 1024;
  void Add(Minute minute, std::uint32_t in_use, std::uint32_t total,
           const std::vector<std::uint32_t>& users);
  void AddWithoutData(Minute minute);
  Minute width() const { return width_; }
  const std::map<Minute, Bucket>& buckets() const { return buckets_; }

 private:
  Bucket& At(Minute minute);
  Minute width_ = 1;
  std::map<Minute, Bucket> buckets_;  // by bucket number: minute / width
  // The bucket of the latest sample: most samples land in it again.
  Minute last_number_ = 0;
  Bucket* last_ = nullptr;
};

struct GapList {
  static constexpr std::size_t kKept = 5;
  std::uint64_t count = 0;
  Minute minutes = 0;
  std::vector<std::pair<Minute, Minute>> longest;  // at most kKept, longest first
  void Add(Minute from, Minute to);
};

}  // namespace keldrun::usage
