/*
 * Folds the samples of every source into per-source and per-feature figures. A source is opened
 * with Open or OpenPool and finished with Close or ClosePool. Add always works on sources_.back(),
 * and Open resets the per-source state, so sources are fed one at a time. Add weighs each sample
 * by the minutes it stands for and hands each feature block to AddBlock. AddBlock updates the
 * whole-range and working-time figures, days, months, heatmap, location users and the thinned
 * series.
 */
#include "usage/aggregate/usage_aggregate.h"

#include <algorithm>

namespace keldrun::usage {

std::array<bool, 7 * 24> WholeWorkingHours(const WorkingTime& working) {
  std::array<bool, 7 * 24> whole{};
  // Working time repeats every week, so one week stands for all of them.
  const Minute monday = kFirstMonday * kMinutesPerDay;
  // A cell is true only when every one of its 60 minutes is working time, and the scan stops at
  // the first minute that is not. With 08:00–18:00 a shift covers hours 8 to 17, but a start at
  // 08:30 would leave the 8 o'clock cell false.
  for (std::size_t cell = 0; cell < whole.size(); ++cell) {
    const Minute start = monday + static_cast<Minute>(cell) * kMinutesPerHour;
    bool all = true;
    for (Minute m = start; m < start + kMinutesPerHour && all; ++m) all = working.Contains(m);
    whole[cell] = all;
  }
  return whole;
}

SampleSink& UsageAggregate::Open(const std::string& name) {
  sources_.emplace_back();
  sources_.back().name = name;
  // Rows of this source start at first_feature_. feature_of_ maps the reader's feature index to a
  // row, with SIZE_MAX for none yet. With previous_ reset, the first sample weighs step_ = 1.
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
    // Rows already made by Add are kept; only features the reader names that never got a row are
    // added here.
    if (f < feature_of_.size() && feature_of_[f] != SIZE_MAX) continue;
    if (feature_of_.size() <= f) feature_of_.resize(f + 1, SIZE_MAX);
    feature_of_[f] = features_.size();
    features_.emplace_back();
    features_.back().source = sources_.size() - 1;
    features_.back().name = reader.features()[f];
  }
  // Gives every row of this source one user-minute slot per location the reader lists.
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
  // Only grows, so user minutes already counted for locations beyond the list are kept.
  feature.user_minutes.resize(std::max(feature.user_minutes.size(), locations.size()), 0);
  pool.source = sources_.size() - 1;
  pool.feature = feature_of_[0];
  pools_.push_back(std::move(pool));
}

std::uint64_t UsageAggregate::samples() const {
  std::uint64_t sum = 0;
  for (const SourceUsage& source : sources_) {
    // Pool sources are left out of this count, while first() and last() do include them.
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
  // Example: samples at 10:00, 10:05, 10:05, 12:00 and 11:00 weigh 1, 5, 0, 5 and 5. The 115
  // minutes to 12:00 record the gap 10:05–12:00, and the step back to 11:00 records nothing.
  // Exactly 60 minutes is still a regular step.
  if (previous_) {
    const Minute since = minute - *previous_;
    if (since >= 0 && since <= kGapMinutes) {
      weight = since;
      if (since > 0) step_ = since;
    } else if (since > kGapMinutes) {
      source.gaps.Add(*previous_, minute);
    }
  }
  // Updated even when time ran backwards, so the next step is measured from this sample.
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
  // Blocks without usable data count in samples and mark the series, but leave every other figure
  // alone.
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
  // The first counted block seeds minimum, maximum, peak and last Total from real values rather
  // than from the fields' earlier contents.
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
  // >= lets a later sample at the same minute replace last_total; a sample earlier in time leaves
  // it alone.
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
  // Looked up again only when the day number changes. A DayTable reference holds until that
  // table's next operator[].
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
    // Runs once, at the first working sample, because the loop above has just raised work.samples
    // to 1. Months collected over the whole range are wiped, and from then on only working samples
    // fill them. A feature with no working sample keeps whole-range months.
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
  // Users arrive in the run's column order, and location_index maps each column to the source's
  // location. scratch_ is as wide as the highest location seen so far in this source, and
  // locations the run lacks stay 0.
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

std::vector<LevelReach> ReachOfLevels(const FeatureUsage& feature, bool work, std::uint32_t low,
                                      std::uint32_t high) {
  const Figures& figures = work ? feature.work : feature.all;
  // Needs low <= high, since the size high - low + 1 is unsigned; entry i is level low + i.
  std::vector<LevelReach> reach(high - low + 1);
  // Minutes by In-Use and days by their peak, both capped at `high`; the
  // suffix sums give "reached N".
  std::vector<std::uint64_t> by_value(reach.size(), 0), by_peak(reach.size(), 0);
  for (const auto& [value, minutes] : figures.by_minutes.Values()) {
    // Example: low 2, high 4 and minutes {1: 10, 2: 5, 3: 7, 6: 2} give by_value 5, 7, 2, with the
    // 6 folded into level 4 and the 1 dropped. The suffix sums then make levels 4, 3 and 2 reached
    // for 2, 9 and 14 minutes.
    if (value >= low) by_value[std::min(value, high) - low] += minutes;
  }
  for (const auto& [day, d] : feature.days) {
    // Days without a sample in the chosen stretch count for no level.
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
