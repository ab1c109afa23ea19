/*
 * Gathers the reports of any number of statistics files into figures per source and per feature in
 * one pass. Open starts a source and resets the per-source state. Reports that arrive through the
 * sink go to Add, which weighs each one by the minutes it stands for and hands each feature block
 * to AddBlock. Close then adds what the reader knows only at the end: runs, problems, locations
 * and features that had no report.
 */
#include "usage/usage_aggregate.h"

#include <algorithm>
#include <cmath>

#include "base/append_format.h"

namespace keldrun::usage {

int WeekdayOf(Minute minute) {
  // 1970-01-01 was a Thursday (3 counted from Monday).
  const Minute day = DayOf(minute);
  // The +7 makes a negative remainder positive before the Thursday offset is added. Day 0 gives 3,
  // and day -1 gives (-1+7+3)%7 = 2, a Wednesday.
  return static_cast<int>(((day % 7) + 7 + 3) % 7);
}

bool WorkingTime::Contains(Minute minute) const {
  // Bit d of days stands for weekday d. A day outside the mask is excluded whatever the time.
  if ((days >> WeekdayOf(minute) & 1) == 0) return false;
  const int inDay = MinuteOfDay(minute);
  return inDay >= fromMinute && inDay < toMinute;
}

std::string WorkingTime::Describe() const {
  static constexpr const char* kNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  std::string text;
  // Walks runs of consecutive set bits. A run of three or more days is written as first and last
  // day joined by the range separator, a run of two as both names with a comma, and a single day
  // alone. Bits 0, 1 and 3 give "Mo, Di, Do".
  for (int d = 0; d < 7;) {
    if ((days >> d & 1) == 0) {
      ++d;
      continue;
    }
    int e = d;
    while (e + 1 < 7 && (days >> (e + 1) & 1)) ++e;
    if (!text.empty()) text += ", ";
    text += kNames[d];
    if (e > d) text += std::string(e > d + 1 ? "\xE2\x80\x93" : ", ") + kNames[e];
    d = e + 1;
  }
  AppendF(text, " %02d:%02d\xE2\x80\x93%02d:%02d", fromMinute / 60, fromMinute % 60, toMinute / 60,
          toMinute % 60);
  return text;
}

void ValueCounts::Add(std::uint32_t value, std::uint64_t weight) {
  if (weight == 0) return;
  sum_ += weight;
  // Values below kDense are kept in a vector indexed by value, larger ones in a map. Because
  // Values lists the vector first, ascending order holds.
  if (value < kDense) {
    if (value >= dense_.size()) dense_.resize(value + 1, 0);
    dense_[value] += weight;
  } else {
    sparse_[value] += weight;
  }
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> ValueCounts::Values() const {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> values;
  for (std::uint32_t v = 0; v < dense_.size(); ++v) {
    if (dense_[v] > 0) values.push_back({v, dense_[v]});
  }
  values.insert(values.end(), sparse_.begin(), sparse_.end());
  return values;
}

std::uint32_t ValueCounts::Covering(double share) const {
  if (sum_ == 0) return 0;
  // Whole units, so that "99 % of 100 reports" is exactly 99 of them.
  const auto needed =
      static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(sum_) - 1e-9));
  // needed is rounded up with 1e-9 of slack against floating error, so share 0.99 of 100 gives 99.
  // With weights 0:50, 1:40, 2:10 and share 0.9, needed is 90, which is reached at value 1.
  std::uint64_t seen = 0;
  for (const auto& [value, weight] : Values()) {
    seen += weight;
    if (seen >= needed) return value;
  }
  // Reached only when needed exceeds the total weight, as with a share above 1.
  return Values().back().first;
}

std::uint64_t ValueCounts::AtLeast(std::uint32_t value) const {
  std::uint64_t sum = 0;
  for (const auto& [v, weight] : Values()) {
    if (v >= value) sum += weight;
  }
  return sum;
}

Bucket& ThinnedSeries::At(Minute minute) {
  // Floor division, so negative minutes get buckets of their own. With width 4, minute -1 falls in
  // bucket -1, not 0.
  const auto number = [&](Minute m) { return m >= 0 ? m / width_ : (m - width_ + 1) / width_; };
  if (last_ != nullptr && number(minute) == lastNumber_) return *last_;
  // Cleared before any merge, because merging destroys nodes and renumbers the rest. Without this,
  // last_ could dangle or sit under a stale number.
  last_ = nullptr;
  auto found = buckets_.find(number(minute));
  if (found != buckets_.end()) {
    lastNumber_ = found->first;
    last_ = &found->second;
    return *last_;
  }
  // Repeats while the map is still full. If the keys are spread out, for example only even
  // numbers, one doubling frees no slot.
  while (buckets_.size() >= kCapacity) {
    // Double the width: buckets 2n and 2n+1 become bucket n. The map's
    // nodes move over; nothing is copied.
    std::map<Minute, Bucket> merged;
    while (!buckets_.empty()) {
      auto node = buckets_.extract(buckets_.begin());
      // Floor halving that matches number(): keys -2 and -1 both become -1. Keys come out in
      // ascending order, so partners 2n and 2n+1 are adjacent and the second merges into merged's
      // last node.
      const Minute halved = node.key() >= 0 ? node.key() / 2 : (node.key() - 1) / 2;
      if (merged.empty() || merged.rbegin()->first != halved) {
        node.key() = halved;
        merged.insert(merged.end(), std::move(node));
        continue;
      }
      const Bucket& bucket = node.mapped();
      Bucket& b = merged.rbegin()->second;
      // The peak minute follows the larger maximum, and on a tie the earlier bucket keeps its
      // minute. A bucket without counted reports never supplies it.
      if (bucket.counted > 0 && (b.counted == 0 || bucket.maxInUse > b.maxInUse))
        b.peakMinute = bucket.peakMinute;
      b.first = std::min(b.first, bucket.first);
      b.last = std::max(b.last, bucket.last);
      b.minInUse = std::min(b.minInUse, bucket.minInUse);
      b.maxInUse = std::max(b.maxInUse, bucket.maxInUse);
      b.maxTotal = std::max(b.maxTotal, bucket.maxTotal);
      b.withoutData = b.withoutData || bucket.withoutData;
      b.counted += bucket.counted;
      if (b.users.size() < bucket.users.size()) b.users.resize(bucket.users.size(), 0);
      for (std::size_t i = 0; i < bucket.users.size(); ++i)
        b.users[i] = std::max(b.users[i], bucket.users[i]);
    }
    buckets_ = std::move(merged);
    width_ *= 2;
    found = buckets_.find(number(minute));
    if (found != buckets_.end()) {
      lastNumber_ = found->first;
      last_ = &found->second;
      return *last_;
    }
  }
  lastNumber_ = number(minute);
  Bucket& fresh = buckets_[lastNumber_];
  last_ = &fresh;
  fresh.first = fresh.last = fresh.peakMinute = minute;
  // Set to UINT32_MAX so that the first Add's std::min takes its In-Use. A bucket filled only by
  // AddWithoutData keeps this value, with counted 0.
  fresh.minInUse = UINT32_MAX;
  return fresh;
}

void ThinnedSeries::Add(Minute minute, std::uint32_t inUse, std::uint32_t total,
                        const std::vector<std::uint32_t>& users) {
  Bucket& b = At(minute);
  b.first = std::min(b.first, minute);
  b.last = std::max(b.last, minute);
  // The first counted report sets the peak minute even at In-Use 0. Later reports replace it only
  // when strictly higher, so ties keep the earliest arrival.
  if (b.counted == 0 || inUse > b.maxInUse) b.peakMinute = minute;
  ++b.counted;
  b.maxInUse = std::max(b.maxInUse, inUse);
  b.minInUse = std::min(b.minInUse, inUse);
  b.maxTotal = std::max(b.maxTotal, total);
  if (b.users.size() < users.size()) b.users.resize(users.size(), 0);
  for (std::size_t i = 0; i < users.size(); ++i) b.users[i] = std::max(b.users[i], users[i]);
}

void ThinnedSeries::AddWithoutData(Minute minute) {
  Bucket& b = At(minute);
  b.first = std::min(b.first, minute);
  b.last = std::max(b.last, minute);
  b.withoutData = true;
}

void GapList::Add(Minute from, Minute to) {
  ++count;
  minutes += to - from;
  longest.push_back({from, to});
  // The stable sort keeps the earlier gap first among gaps of equal length. At most kKept remain,
  // longest first.
  std::stable_sort(longest.begin(), longest.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  if (longest.size() > kKept) longest.resize(kKept);
}

ReportSink& UsageAggregate::Open(const std::string& name) {
  sources_.emplace_back();
  sources_.back().name = name;
  firstFeature_ = features_.size();
  // Reader feature indices start again with every file, so the mapping and the weighting state
  // start over too.
  featureOf_.clear();
  previous_.reset();
  step_ = 1;
  locationsSeen_ = 0;
  return sink_;
}

void UsageAggregate::Close(const StatisticsReader& reader) {
  SourceUsage& source = sources_.back();
  source.runs = reader.runs();
  source.problems = reader.problems();
  source.partialLastLine = reader.partialLastLine();
  source.locations = reader.locations();
  // Features named in a header but without any report in the range still
  // get their row: a feature nobody used is a finding too.
  for (std::size_t f = 0; f < reader.features().size(); ++f) {
    if (f < featureOf_.size() && featureOf_[f] != SIZE_MAX) continue;
    if (featureOf_.size() <= f) featureOf_.resize(f + 1, SIZE_MAX);
    featureOf_[f] = features_.size();
    features_.emplace_back();
    features_.back().source = sources_.size() - 1;
    features_.back().name = reader.features()[f];
  }
  for (std::size_t f = firstFeature_; f < features_.size(); ++f)
    features_[f].userMinutes.resize(source.locations.size(), 0);
}

std::uint64_t UsageAggregate::reports() const {
  std::uint64_t sum = 0;
  for (const SourceUsage& source : sources_) sum += source.reports;
  return sum;
}

std::optional<Minute> UsageAggregate::first() const {
  std::optional<Minute> result;
  for (const SourceUsage& s : sources_) {
    if (s.first && (!result || *s.first < *result)) result = s.first;
  }
  return result;
}

std::optional<Minute> UsageAggregate::last() const {
  std::optional<Minute> result;
  for (const SourceUsage& s : sources_) {
    if (s.last && (!result || *s.last > *result)) result = s.last;
  }
  return result;
}

void UsageAggregate::Add(const Report& report) {
  SourceUsage& source = sources_.back();
  const Minute minute = report.minute;
  ++source.reports;
  if (!source.first || minute < *source.first) source.first = minute;
  if (!source.last || minute > *source.last) source.last = minute;

  // A report stands for the minutes since the report before it. After a gap,
  // at the first report and where time runs backwards (a clock set back),
  // it stands for the last regular step instead.
  Minute weight = step_;
  // For example, reports at 10:00, 10:05 and 10:10 weigh 1 (the initial step), 5 and 5. A report
  // at 12:00 after them is a gap: it is recorded and weighs 5. A repeated minute weighs 0 and
  // leaves step_ unchanged.
  if (previous_) {
    const Minute since = minute - *previous_;
    if (since >= 0 && since <= kGapMinutes) {
      weight = since;
      if (since > 0) step_ = since;
    } else if (since > kGapMinutes) {
      source.gaps.Add(*previous_, minute);
    }
  }
  previous_ = minute;

  const bool working = working_.Contains(minute);
  // Hour cell in 0..167. Tuesday 14:30 is 1*24+14 = 38.
  const auto heatIndex =
      static_cast<std::size_t>(WeekdayOf(minute) * 24 + MinuteOfDay(minute) / 60);
  for (std::size_t k = 0; k < report.run->features.size(); ++k) {
    const std::size_t index = report.run->featureIndex[k];
    // featureIndex maps the run's k-th feature to the reader's index. SIZE_MAX marks a feature
    // with no row yet, which gets one here in order of first appearance.
    if (featureOf_.size() <= index) featureOf_.resize(index + 1, SIZE_MAX);
    if (featureOf_[index] == SIZE_MAX) {
      featureOf_[index] = features_.size();
      features_.emplace_back();
      features_.back().source = sources_.size() - 1;
      features_.back().name = report.run->features[k];
    }
    AddBlock(features_[featureOf_[index]], report, k, weight, working, heatIndex);
  }
}

void UsageAggregate::AddBlock(FeatureUsage& feature, const Report& report, std::size_t k,
                              Minute weight, bool working, std::size_t heatIndex) {
  const Minute minute = report.minute;
  ++feature.reports;
  const FeatureBlock& block = (*report.blocks)[k];
  // Blocks without a heading or with unreadable cells count as reports and mark the bucket as
  // without data, but add nothing to the figures.
  if (block.state == BlockState::kNoHeading) {
    ++feature.noHeading;
    feature.series.AddWithoutData(minute);
    return;
  }
  if (block.state == BlockState::kUnreadable) {
    ++feature.unreadable;
    feature.series.AddWithoutData(minute);
    return;
  }
  const std::uint32_t inUse = block.inUse, total = block.total;
  const bool atLimit = total > 0 && inUse >= total;
  if (feature.counted == 0) {
    feature.minTotal = feature.maxTotal = total;
    feature.peak = inUse;
    feature.peakFirst = feature.peakLast = minute;
    feature.lastMinute = minute;
    feature.lastTotal = total;
  }
  ++feature.counted;
  feature.minTotal = std::min(feature.minTotal, total);
  feature.maxTotal = std::max(feature.maxTotal, total);
  if (minute >= feature.lastMinute) {
    feature.lastMinute = minute;
    feature.lastTotal = total;
  }
  if (inUse > feature.peak) {
    feature.peak = inUse;
    feature.peakFirst = feature.peakLast = minute;
  } else if (inUse == feature.peak) {
    feature.peakFirst = std::min(feature.peakFirst, minute);
    feature.peakLast = std::max(feature.peakLast, minute);
  }

  const auto w = static_cast<std::uint64_t>(weight);
  // The same update runs for the whole range and, inside the working time, also for work.
  // byReports weighs each report 1, byMinutes by its minutes.
  for (Figures* figures : {&feature.all, working ? &feature.work : nullptr}) {
    if (figures == nullptr) continue;
    ++figures->reports;
    figures->minutes += w;
    figures->inUseSum += inUse;
    figures->byReports.Add(inUse, 1);
    figures->byMinutes.Add(inUse, w);
    if (atLimit) {
      ++figures->limitReports;
      figures->limitMinutes += w;
    }
  }

  const Minute dayNumber = DayOf(minute);
  // days is a std::map, so the cached pointer stays valid as days are added. It is looked up again
  // only when the day changes.
  if (feature.today == nullptr || feature.todayNumber != dayNumber) {
    feature.today = &feature.days[dayNumber];
    feature.todayNumber = dayNumber;
  }
  DayFigures& day = *feature.today;
  day.peak = std::max(day.peak, inUse);
  day.total = std::max(day.total, total);
  ++day.reports;
  day.inUseSum += inUse;
  if (atLimit) {
    day.limitMinutes += static_cast<std::uint32_t>(w);
    day.atLimit = true;
  }
  if (working) {
    day.workMinutes += static_cast<std::uint32_t>(w);
    if (atLimit) {
      day.workLimitMinutes += static_cast<std::uint32_t>(w);
      day.workAtLimit = true;
    }
  }

  HeatCell& cell = feature.heat[heatIndex];
  ++cell.reports;
  cell.inUseSum += inUse;
  if (atLimit) ++cell.limitReports;

  // Users per location of the source, whatever the run's column order.
  const std::size_t runLocations = report.run->locations.size();
  // scratch_ holds users per source location, 0 where the run lacks a location. It grows when a
  // run brings a location index beyond those seen so far.
  scratch_.assign(locationsSeen_, 0);
  for (std::size_t i = 0; i < runLocations; ++i) {
    const std::size_t at = report.run->locationIndex[i];
    if (at >= scratch_.size()) {
      scratch_.resize(at + 1, 0);
      locationsSeen_ = at + 1;
    }
    scratch_[at] = report.Users(k, i);
  }
  if (feature.userMinutes.size() < scratch_.size()) feature.userMinutes.resize(scratch_.size(), 0);
  // Users times the minutes the report stands for: 3 users in a report weighing 5 give 15
  // user-minutes.
  for (std::size_t i = 0; i < scratch_.size(); ++i) feature.userMinutes[i] += scratch_[i] * w;
  feature.series.Add(minute, inUse, total, scratch_);
}

}  // namespace keldrun::usage
