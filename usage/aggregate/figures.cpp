/*
 * Implements the bounded per-feature figures: the working-time test and its text, exact value
 * counts, a series that halves its resolution to stay within kCapacity buckets, the longest gaps,
 * and the chunked day table. ThinnedSeries sends every sample through At, which finds or creates
 * the bucket and merges neighbours first when full; Add or AddWithoutData then updates that
 * bucket. DayTable keeps its chunks sorted and non-empty, which its iterator and lower_bound rely
 * on.
 */
#include "usage/aggregate/figures.h"

#include <algorithm>
#include <cmath>

#include "base/append_format.h"

namespace keldrun::usage {

bool WorkingTime::Contains(Minute minute) const {
  const int in_day = MinuteOfDay(minute);
  const auto works_on = [&](Minute m) { return (days >> WeekdayOf(m) & 1) != 0; };
  if (!CrossesMidnight()) return works_on(minute) && in_day >= from_minute && in_day < to_minute;
  // Crossing midnight, a minute before to_minute belongs to the previous day's shift. With
  // 18:00–08:00 Monday to Friday, Saturday 07:00 checks Friday and is inside, Monday 07:00 checks
  // Sunday and is not, and minutes between to and from never are.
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
    // Runs of set bits stop at Sunday and do not wrap to Monday. A run of two days is joined by a
    // comma, and a run of three or more is written as a range with the dash.
    if (e > d) text += std::string(e > d + 1 ? "\xE2\x80\x93" : ", ") + kWeekdayNames[e];
    d = e + 1;
  }
  AppendF(text, " %02d:%02d\xE2\x80\x93%02d:%02d", from_minute / 60, from_minute % 60,
          to_minute / 60, to_minute % 60);
  if (CrossesMidnight()) text += " (bis zum Folgetag)";
  return text;
}

void ValueCounts::Add(std::uint32_t value, std::uint64_t weight) {
  if (weight == 0) return;
  sum_ += weight;
  // Values below kDense index a vector grown on demand and larger ones a map, so every sparse
  // value lies above all dense ones and Values comes out ascending. A zero weight is dropped and
  // creates no entry.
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
  // needed is the weight to reach, rounded up, with 1e-9 taken off so that 0.99 x 100 computing
  // slightly above 99 still asks for 99 and not 100. The first value whose running sum reaches it
  // is returned.
  if (sum_ == 0) return 0;
  // Whole units, so that "99 % of 100 samples" is exactly 99 of them.
  const auto needed =
      static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(sum_) - 1e-9));
  std::uint64_t seen = 0;
  for (const auto& [value, weight] : Values()) {
    seen += weight;
    if (seen >= needed) return value;
  }
  // Reached only when a share above 1 or rounding leaves needed above the sum; Values is not empty
  // here because sum_ > 0.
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
  // Floor division, so negative minutes land in the right bucket: width 4 puts -1 to -4 into
  // bucket -1 and -5 into -2.
  const auto number = [&](Minute m) { return m >= 0 ? m / width_ : (m - width_ + 1) / width_; };
  if (last_ != nullptr && number(minute) == last_number_) return *last_;
  // Cleared before any merge, because merging destroys the nodes of merged-away buckets.
  last_ = nullptr;
  auto found = buckets_.find(number(minute));
  if (found != buckets_.end()) {
    last_number_ = found->first;
    last_ = &found->second;
    return *last_;
  }
  // A doubling may merge nothing when no two buckets are neighbours (numbers 0, 2, 4 become 0, 1,
  // 2), so it repeats until there is room or the sample's bucket exists.
  while (buckets_.size() >= kCapacity) {
    // Double the width: buckets 2n and 2n+1 become bucket n. The map's
    // nodes move over; nothing is copied.
    std::map<Minute, Bucket> merged;
    while (!buckets_.empty()) {
      auto node = buckets_.extract(buckets_.begin());
      const Minute halved = node.key() >= 0 ? node.key() / 2 : (node.key() - 1) / 2;
      // Keys come ascending and halve to ascending numbers, so buckets 2n and 2n+1 arrive one
      // after the other and only the last merged entry needs checking.
      if (merged.empty() || merged.rbegin()->first != halved) {
        node.key() = halved;
        merged.insert(merged.end(), std::move(node));
        continue;
      }
      const Bucket& bucket = node.mapped();
      Bucket& b = merged.rbegin()->second;
      // The peak minute moves only to a bucket with data whose maximum beats the current one;
      // otherwise the earlier bucket's peak stays.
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
  // UINT32_MAX lets the first Add set the minimum, and a bucket without data cannot lower a bucket
  // it is merged into.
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

DayTable::const_iterator& DayTable::const_iterator::operator++() {
  // Relies on no chunk being empty. Stepping past the last entry of the last chunk gives {chunk
  // count, 0}, which equals end().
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
  // upper_bound finds the first chunk starting after day; one step back is the chunk that may hold
  // it, or the first chunk when day precedes them all.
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
  // After the split the lower chunk keeps entries 0 to 31 and the upper takes 32 to 63. Position
  // 40 goes to the upper chunk at offset 8, and position 32 goes to the lower chunk's end.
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
  // A chunk is chosen only when its last day is >= day, so at never points past that chunk's end.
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

}  // namespace keldrun::usage
