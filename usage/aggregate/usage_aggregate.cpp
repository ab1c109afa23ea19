#include "usage/aggregate/usage_aggregate.h"

#include <algorithm>
#include <cmath>

#include "base/append_format.h"

namespace keldrun::usage {

bool WorkingTime::Contains(Minute minute) const {
  const int in_day = MinuteOfDay(minute);
  const auto works_on = [&](Minute m) { return (days >> WeekdayOf(m) & 1) != 0; };
  if (!CrossesMidnight()) return works_on(minute) && in_day >= from_minute && in_day < to_minute;
  if (in_day >= from_minute) return works_on(minute);
  return in_day < to_minute && works_on(minute - kMinutesPerDay);
}

std::string WorkingTime::Describe() const {
  std::string text;
  for (int d = 0; d < 7;) {
    if ((days >> d & 1) == 0) {
      ++d;
      continue;
    }
    int e = d;
    while (e + 1 < 7 && (days >> (e + 1) & 1)) ++e;
    if (!text.empty()) text += ", ";
    text += kWeekdayNames[d];
    if (e > d) text += std::string(e > d + 1 ? "\xE2\x80\x93" : ", ") + kWeekdayNames[e];
    d = e + 1;
  }
  AppendF(text, " %02d:%02d\xE2\x80\x93%02d:%02d", from_minute / 60, from_minute % 60,
          to_minute / 60, to_minute % 60);
  if (CrossesMidnight()) text += " (bis zum Folgetag)";
  return text;
}

std::array<bool, 7 * 24> WholeWorkingHours(const WorkingTime& working) {
  std::array<bool, 7 * 24> whole{};
  // Working time repeats every week, so one week stands for all of them.
  const Minute monday = kFirstMonday * kMinutesPerDay;
  for (std::size_t cell = 0; cell < whole.size(); ++cell) {
    const Minute start = monday + static_cast<Minute>(cell) * kMinutesPerHour;
    bool all = true;
    for (Minute m = start; m < start + kMinutesPerHour && all; ++m) all = working.Contains(m);
    whole[cell] = all;
  }
  return whole;
}

void ValueCounts::Add(std::uint32_t value, std::uint64_t weight) {
  if (weight == 0) return;
  sum_ += weight;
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
  // Whole units, so that "99 % of 100 samples" is exactly 99 of them.
  const auto needed =
      static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(sum_) - 1e-9));
  std::uint64_t seen = 0;
  for (const auto& [value, weight] : Values()) {
    seen += weight;
    if (seen >= needed) return value;
  }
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
  const auto number = [&](Minute m) { return m >= 0 ? m / width_ : (m - width_ + 1) / width_; };
  if (last_ != nullptr && number(minute) == last_number_) return *last_;
  last_ = nullptr;
  auto found = buckets_.find(number(minute));
  if (found != buckets_.end()) {
    last_number_ = found->first;
    last_ = &found->second;
    return *last_;
  }
  while (buckets_.size() >= kCapacity) {
    // Double the width: buckets 2n and 2n+1 become bucket n. The map's
    // nodes move over; nothing is copied.
    std::map<Minute, Bucket> merged;
    while (!buckets_.empty()) {
      auto node = buckets_.extract(buckets_.begin());
      const Minute halved = node.key() >= 0 ? node.key() / 2 : (node.key() - 1) / 2;
      if (merged.empty() || merged.rbegin()->first != halved) {
        node.key() = halved;
        merged.insert(merged.end(), std::move(node));
        continue;
      }
      const Bucket& bucket = node.mapped();
      Bucket& b = merged.rbegin()->second;
      if (bucket.counted > 0 && (b.counted == 0 || bucket.max_in_use > b.max_in_use))
        b.peak_minute = bucket.peak_minute;
      b.first = std::min(b.first, bucket.first);
      b.last = std::max(b.last, bucket.last);
      b.min_in_use = std::min(b.min_in_use, bucket.min_in_use);
      b.max_in_use = std::max(b.max_in_use, bucket.max_in_use);
      b.max_total = std::max(b.max_total, bucket.max_total);
      b.without_data = b.without_data || bucket.without_data;
      b.counted += bucket.counted;
      if (b.users.size() < bucket.users.size()) b.users.resize(bucket.users.size(), 0);
      for (std::size_t i = 0; i < bucket.users.size(); ++i)
        b.users[i] = std::max(b.users[i], bucket.users[i]);
    }
    buckets_ = std::move(merged);
    width_ *= 2;
    found = buckets_.find(number(minute));
    if (found != buckets_.end()) {
      last_number_ = found->first;
      last_ = &found->second;
      return *last_;
    }
  }
  last_number_ = number(minute);
  Bucket& fresh = buckets_[last_number_];
  last_ = &fresh;
  fresh.first = fresh.last = fresh.peak_minute = minute;
  fresh.min_in_use = UINT32_MAX;
  return fresh;
}

void ThinnedSeries::Add(Minute minute, std::uint32_t in_use, std::uint32_t total,
                        const std::vector<std::uint32_t>& users) {
  Bucket& b = At(minute);
  b.first = std::min(b.first, minute);
  b.last = std::max(b.last, minute);
  if (b.counted == 0 || in_use > b.max_in_use) b.peak_minute = minute;
  ++b.counted;
  b.max_in_use = std::max(b.max_in_use, in_use);
  b.min_in_use = std::min(b.min_in_use, in_use);
  b.max_total = std::max(b.max_total, total);
  if (b.users.size() < users.size()) b.users.resize(users.size(), 0);
  for (std::size_t i = 0; i < users.size(); ++i) b.users[i] = std::max(b.users[i], users[i]);
}

void ThinnedSeries::AddWithoutData(Minute minute) {
  Bucket& b = At(minute);
  b.first = std::min(b.first, minute);
  b.last = std::max(b.last, minute);
  b.without_data = true;
}

void GapList::Add(Minute from, Minute to) {
  ++count;
  minutes += to - from;
  longest.push_back({from, to});
  std::stable_sort(longest.begin(), longest.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  if (longest.size() > kKept) longest.resize(kKept);
}

SampleSink& UsageAggregate::Open(const std::string& name) {
  sources_.emplace_back();
  sources_.back().name = name;
  first_feature_ = features_.size();
  feature_of_.clear();
  previous_.reset();
  step_ = 1;
  locations_seen_ = 0;
  return sink_;
}

void UsageAggregate::Close(const StatisticsReader& reader) {
  SourceUsage& source = sources_.back();
  source.runs = reader.runs();
  source.problems = reader.problems();
  source.partial_last_line = reader.partial_last_line();
  source.file_first = reader.file_first();
  source.file_last = reader.file_last();
  source.locations = reader.locations();
  // Features named in a header but without any sample in the range still
  // get their row: a feature nobody used is a finding too.
  for (std::size_t f = 0; f < reader.features().size(); ++f) {
    if (f < feature_of_.size() && feature_of_[f] != SIZE_MAX) continue;
    if (feature_of_.size() <= f) feature_of_.resize(f + 1, SIZE_MAX);
    feature_of_[f] = features_.size();
    features_.emplace_back();
    features_.back().source = sources_.size() - 1;
    features_.back().name = reader.features()[f];
  }
  for (std::size_t f = first_feature_; f < features_.size(); ++f)
    features_[f].user_minutes.resize(source.locations.size(), 0);
}

SampleSink& UsageAggregate::OpenPool(const std::string& name) {
  SampleSink& sink = Open(name);
  sources_.back().pool = true;
  return sink;
}

void UsageAggregate::ClosePool(PoolUsage pool, const std::vector<std::string>& locations) {
  SourceUsage& source = sources_.back();
  source.locations = locations;
  source.runs = 1;
  // A pool without any sample in the range still gets its row.
  if (feature_of_.empty() || feature_of_[0] == SIZE_MAX) {
    feature_of_.assign(1, features_.size());
    features_.emplace_back();
    features_.back().source = sources_.size() - 1;
    features_.back().name = pool.name;
  }
  FeatureUsage& feature = features_[feature_of_[0]];
  feature.pool = true;
  feature.user_minutes.resize(std::max(feature.user_minutes.size(), locations.size()), 0);
  pool.source = sources_.size() - 1;
  pool.feature = feature_of_[0];
  pools_.push_back(std::move(pool));
}

std::uint64_t UsageAggregate::samples() const {
  std::uint64_t sum = 0;
  for (const SourceUsage& source : sources_) {
    if (!source.pool) sum += source.samples;
  }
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

void UsageAggregate::Add(const Sample& sample) {
  SourceUsage& source = sources_.back();
  const Minute minute = sample.minute;
  ++source.samples;
  if (!source.first || minute < *source.first) source.first = minute;
  if (!source.last || minute > *source.last) source.last = minute;

  // A sample stands for the minutes since the sample before it. After a gap,
  // at the first sample and where time runs backwards (a clock set back),
  // it stands for the last regular step instead.
  Minute weight = step_;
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
  const auto heat_index =
      static_cast<std::size_t>(WeekdayOf(minute) * 24 + MinuteOfDay(minute) / 60);
  for (std::size_t k = 0; k < sample.run->features.size(); ++k) {
    const std::size_t index = sample.run->feature_index[k];
    if (feature_of_.size() <= index) feature_of_.resize(index + 1, SIZE_MAX);
    if (feature_of_[index] == SIZE_MAX) {
      feature_of_[index] = features_.size();
      features_.emplace_back();
      features_.back().source = sources_.size() - 1;
      features_.back().name = sample.run->features[k];
    }
    AddBlock(features_[feature_of_[index]], sample, k, weight, working, heat_index);
  }
}

void UsageAggregate::AddBlock(FeatureUsage& feature, const Sample& sample, std::size_t k,
                              Minute weight, bool working, std::size_t heat_index) {
  const Minute minute = sample.minute;
  ++feature.samples;
  const FeatureBlock& block = (*sample.blocks)[k];
  if (block.state == BlockState::kNoHeading) {
    ++feature.no_heading;
    feature.series.AddWithoutData(minute);
    return;
  }
  if (block.state == BlockState::kUnreadable || block.state == BlockState::kIncomplete) {
    ++(block.state == BlockState::kUnreadable ? feature.unreadable : feature.incomplete);
    feature.series.AddWithoutData(minute);
    return;
  }
  const std::uint32_t in_use = block.in_use, total = block.total;
  const bool at_limit = total > 0 && in_use >= total;
  if (feature.counted == 0) {
    feature.min_total = feature.max_total = total;
    feature.peak = in_use;
    feature.peak_first = feature.peak_last = minute;
    feature.last_minute = minute;
    feature.last_total = total;
  }
  ++feature.counted;
  feature.min_total = std::min(feature.min_total, total);
  feature.max_total = std::max(feature.max_total, total);
  if (minute >= feature.last_minute) {
    feature.last_minute = minute;
    feature.last_total = total;
  }
  if (in_use > feature.peak) {
    feature.peak = in_use;
    feature.peak_first = feature.peak_last = minute;
  } else if (in_use == feature.peak) {
    feature.peak_first = std::min(feature.peak_first, minute);
    feature.peak_last = std::max(feature.peak_last, minute);
  }

  const auto w = static_cast<std::uint64_t>(weight);
  for (Figures* figures : {&feature.all, working ? &feature.work : nullptr}) {
    if (figures == nullptr) continue;
    ++figures->samples;
    figures->minutes += w;
    figures->in_use_sum += in_use;
    figures->by_samples.Add(in_use, 1);
    figures->by_minutes.Add(in_use, w);
    if (at_limit) {
      ++figures->limit_samples;
      figures->limit_minutes += w;
      figures->limit_in_use_low = std::min(figures->limit_in_use_low, in_use);
    }
  }

  const Minute day_number = DayOf(minute);
  if (feature.today == nullptr || feature.today_number != day_number) {
    feature.today = &feature.days[day_number];
    feature.today_number = day_number;
    feature.this_month = &feature.months[MonthOf(minute)];
  }
  DayFigures& day = *feature.today;
  day.peak = std::max(day.peak, in_use);
  day.total = std::max(day.total, total);
  ++day.samples;
  day.in_use_sum += in_use;
  day.minutes += static_cast<std::uint32_t>(w);
  if (at_limit) {
    day.limit_minutes += static_cast<std::uint32_t>(w);
    day.at_limit = true;
  }
  if (working) {
    day.work_peak = std::max(day.work_peak, in_use);
    ++day.work_samples;
    day.work_in_use_sum += in_use;
    day.work_minutes += static_cast<std::uint32_t>(w);
    if (at_limit) {
      day.work_limit_minutes += static_cast<std::uint32_t>(w);
      day.work_at_limit = true;
    }
  }

  // Only the months of the stretch the decision looks at are kept: the
  // whole range's give way to the working time's at its first sample.
  if (working && feature.work.samples == 1) {
    for (auto& [number, month] : feature.months) month = MonthStretch();
  }
  if (working || feature.work.samples == 0) {
    MonthStretch& month = *feature.this_month;
    ++month.samples;
    month.minutes += w;
    month.by_samples.Add(in_use, 1);
    if (at_limit) {
      month.limit_minutes += w;
      month.limit_in_use_low = std::min(month.limit_in_use_low, in_use);
    }
  }

  HeatCell& cell = feature.heat[heat_index];
  ++cell.samples;
  cell.in_use_sum += in_use;
  if (at_limit) ++cell.limit_samples;
  if (whole_hours_[heat_index]) feature.whole_hours_in_use.Add(in_use, 1);

  // Users per location of the source, whatever the run's column order.
  const std::size_t run_locations = sample.run->locations.size();
  scratch_.assign(locations_seen_, 0);
  for (std::size_t i = 0; i < run_locations; ++i) {
    const std::size_t at = sample.run->location_index[i];
    if (at >= scratch_.size()) {
      scratch_.resize(at + 1, 0);
      locations_seen_ = at + 1;
    }
    scratch_[at] = sample.Users(k, i);
  }
  if (feature.user_minutes.size() < scratch_.size())
    feature.user_minutes.resize(scratch_.size(), 0);
  for (std::size_t i = 0; i < scratch_.size(); ++i) feature.user_minutes[i] += scratch_[i] * w;
  feature.series.Add(minute, in_use, total, scratch_);
  if (!location_days_) return;
  LocationDay& at = feature.location_days[day_number];
  if (at.users_peak.size() < scratch_.size()) {
    at.users_peak.resize(scratch_.size(), 0);
    at.user_minutes.resize(scratch_.size(), 0);
  }
  for (std::size_t i = 0; i < scratch_.size(); ++i) {
    at.users_peak[i] = std::max(at.users_peak[i], scratch_[i]);
    at.user_minutes[i] += scratch_[i] * w;
  }
}

DayTable::const_iterator& DayTable::const_iterator::operator++() {
  if (++entry_ == (*chunks_)[chunk_].size()) {
    ++chunk_;
    entry_ = 0;
  }
  return *this;
}

namespace {

bool EntryBefore(const DayTable::Entry& entry, Minute day) { return entry.first < day; }

}  // namespace

DayFigures& DayTable::operator[](Minute day) {
  if (chunks_.empty() || chunks_.back().back().first < day) {
    if (chunks_.empty() || chunks_.back().size() == kChunkDays) {
      chunks_.emplace_back();
      if (chunks_.size() > 1) chunks_.back().reserve(kChunkDays);
    }
    return chunks_.back().emplace_back(day, DayFigures{}).second;
  }
  if (chunks_.back().back().first == day) return chunks_.back().back().second;
  // The last chunk whose first day is <= day, or the first chunk.
  auto chunk = std::upper_bound(
      chunks_.begin(), chunks_.end(), day,
      [](Minute d, const std::vector<Entry>& c) { return d < c.front().first; });
  if (chunk != chunks_.begin()) --chunk;
  auto at = std::lower_bound(chunk->begin(), chunk->end(), day, EntryBefore);
  if (at != chunk->end() && at->first == day) return at->second;
  if (chunk->size() < kChunkDays) return chunk->insert(at, Entry{day, DayFigures{}})->second;
  // A full chunk splits: its upper half becomes a chunk of its own.
  const auto position = static_cast<std::size_t>(at - chunk->begin());
  const auto index = static_cast<std::size_t>(chunk - chunks_.begin());
  std::vector<Entry> upper;
  upper.reserve(kChunkDays);
  upper.assign(chunk->begin() + kChunkDays / 2, chunk->end());
  chunk->resize(kChunkDays / 2);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(upper));
  const bool lower = position <= kChunkDays / 2;
  std::vector<Entry>& into = chunks_[lower ? index : index + 1];
  const std::size_t offset = lower ? position : position - kChunkDays / 2;
  return into.insert(into.begin() + static_cast<std::ptrdiff_t>(offset), Entry{day, DayFigures{}})
      ->second;
}

DayTable::const_iterator DayTable::lower_bound(Minute day) const {
  // The first chunk whose last day is >= day holds it.
  const auto chunk = std::lower_bound(
      chunks_.begin(), chunks_.end(), day,
      [](const std::vector<Entry>& c, Minute d) { return c.back().first < d; });
  if (chunk == chunks_.end()) return end();
  const auto at = std::lower_bound(chunk->begin(), chunk->end(), day, EntryBefore);
  return {&chunks_, static_cast<std::size_t>(chunk - chunks_.begin()),
          static_cast<std::size_t>(at - chunk->begin())};
}

std::size_t DayTable::size() const {
  std::size_t n = 0;
  for (const std::vector<Entry>& chunk : chunks_) n += chunk.size();
  return n;
}

std::vector<LevelReach> ReachOfLevels(const FeatureUsage& feature, bool work, std::uint32_t low,
                                      std::uint32_t high) {
  const Figures& figures = work ? feature.work : feature.all;
  std::vector<LevelReach> reach(high - low + 1);
  // Minutes by In-Use and days by their peak, both capped at `high`; the
  // suffix sums give "reached N".
  std::vector<std::uint64_t> by_value(reach.size(), 0), by_peak(reach.size(), 0);
  for (const auto& [value, minutes] : figures.by_minutes.Values()) {
    if (value >= low) by_value[std::min(value, high) - low] += minutes;
  }
  for (const auto& [day, d] : feature.days) {
    if ((work ? d.work_samples : d.samples) == 0) continue;
    const std::uint32_t peak = work ? d.work_peak : d.peak;
    if (peak >= low) ++by_peak[std::min(peak, high) - low];
  }
  std::uint64_t minutes = 0, days = 0;
  for (std::size_t i = reach.size(); i-- > 0;) {
    minutes += by_value[i];
    days += by_peak[i];
    reach[i] = {.level = low + static_cast<std::uint32_t>(i), .minutes = minutes, .days = days};
  }
  return reach;
}

}  // namespace keldrun::usage
