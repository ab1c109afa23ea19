#include "usage/read/pools.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "usage/text_encoding.h"

namespace keldrun::usage {
namespace {

// Each member holds one piece: small, because a pool may have many members
// and a piece's lines all wait in the member's window.
constexpr std::size_t kPoolPieceSize = 64 * 1024;

// One line of a member, as far as the pool needs it.
struct Entry {
  Minute minute = 0;
  std::uint64_t order = 0;  // of the line in the file: the first of a minute wins
  bool counted = false;     // the member's feature had data
  std::uint32_t total = 0, in_use = 0;
  std::vector<std::uint32_t> users;  // by the pool's location index
};

// The heap's top is the earliest line, and of one minute the first read.
struct Later {
  bool operator()(const Entry& a, const Entry& b) const {
    return a.minute != b.minute ? a.minute > b.minute : a.order > b.order;
  }
};

std::size_t IndexOf(std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  names.push_back(name);
  return names.size() - 1;
}

// One member: its file's reader, whose samples wait in a heap of at most
// `window` lines (plus those of one piece) and leave it in minute order.
class Member : public SampleSink {
 public:
  Member(const PoolMember& definition, const PoolInput& input, const ReadOptions& options,
         std::size_t window, std::vector<std::string>& locations, PoolMemberUsage& usage)
      : feature_(definition.feature),
        bytes_(*input.bytes),
        reader_(options, *this),
        window_(window),
        locations_(locations),
        usage_(usage) {
    if (input.continued != nullptr) reader_.Continue(*input.continued, input.previous);
  }

  void OnSample(const Sample& sample) override {
    if (sample.run->number != run_) {
      run_ = sample.run->number;
      const auto& features = sample.run->features;
      block_ = static_cast<std::size_t>(std::find(features.begin(), features.end(), feature_) -
                                        features.begin());
    }
    Entry entry;
    entry.minute = sample.minute;
    entry.order = lines_++;
    if (block_ < sample.run->features.size()) {
      const FeatureBlock& block = (*sample.blocks)[block_];
      if (block.state == BlockState::kCounted) {
        entry.counted = true;
        entry.total = block.total;
        entry.in_use = block.in_use;
        for (std::size_t i = 0; i < sample.run->locations.size(); ++i) {
          const std::size_t at = PoolLocation(sample.run->location_index[i]);
          if (entry.users.size() <= at) entry.users.resize(at + 1, 0);
          entry.users[at] += sample.Users(block_, i);
        }
      }
    }
    waiting_.push_back(std::move(entry));
    std::push_heap(waiting_.begin(), waiting_.end(), Later());
  }

  // The member's next line in minute order, later than every line taken
  // before; null when the file has none left.
  Status Head(const Entry** head) {
    while (!has_head_) {
      while (!finished_ && waiting_.size() <= window_) {
        std::string_view piece;
        if (Status read = bytes_.Next(&piece); !read.ok()) return read;
        if (piece.empty()) {
          reader_.Finish();
          finished_ = true;
        } else {
          reader_.Feed(piece);
        }
      }
      if (waiting_.empty()) break;
      std::pop_heap(waiting_.begin(), waiting_.end(), Later());
      Entry entry = std::move(waiting_.back());
      waiting_.pop_back();
      if (taken_any_ && entry.minute <= last_taken_) {
        ++(entry.minute == last_taken_ ? usage_.lines_same_minute : usage_.lines_outside_window);
        continue;
      }
      head_ = std::move(entry);
      has_head_ = true;
    }
    *head = has_head_ ? &head_ : nullptr;
    return Status::Ok();
  }

  void Pop() {
    last_taken_ = head_.minute;
    taken_any_ = true;
    has_head_ = false;
  }

 private:
  // The reader's location `index` in the pool's list of locations, matched
  // by name.
  std::size_t PoolLocation(std::size_t index) {
    while (location_of_.size() <= index)
      location_of_.push_back(IndexOf(locations_, reader_.locations()[location_of_.size()]));
    return location_of_[index];
  }

  std::string feature_;
  PieceSource& bytes_;
  StatisticsReader reader_;
  std::size_t window_;
  std::vector<std::string>& locations_;
  PoolMemberUsage& usage_;
  std::vector<std::size_t> location_of_;
  std::size_t run_ = 0;     // RunColumns::number whose block of the feature is block_
  std::size_t block_ = 0;   // run feature index; the run's size when it lacks the feature
  std::uint64_t lines_ = 0;
  std::vector<Entry> waiting_;  // a heap by Later
  bool finished_ = false;
  Entry head_;
  bool has_head_ = false;
  Minute last_taken_ = 0;
  bool taken_any_ = false;
};

}  // namespace

std::string PoolSourceName(const std::string& pool) { return "Pool " + pool; }

Status MergePool(const PoolDefinition& pool, const std::vector<PoolInput>& inputs,
                 const ReadOptions& options, std::size_t window, UsageAggregate& usage,
                 CsvExport* csv) {
  PoolUsage result;
  result.name = pool.name;
  for (const PoolMember& member : pool.members)
    result.members.push_back({.file = member.file, .feature = member.feature});
  std::vector<std::string> locations;
  std::vector<std::unique_ptr<Member>> members;
  for (std::size_t m = 0; m < pool.members.size(); ++m) {
    members.push_back(std::make_unique<Member>(pool.members[m], inputs[m], options, window,
                                               locations, result.members[m]));
  }

  SampleSink& sink = usage.OpenPool(PoolSourceName(pool.name));
  if (csv != nullptr) csv->SetSource(PoolSourceName(pool.name));
  RunColumns run;
  run.number = 1;
  run.features = {pool.name};
  run.feature_index = {0};
  std::vector<FeatureBlock> blocks(1);
  std::vector<std::uint32_t> users;
  std::vector<const Entry*> heads(members.size());
  bool in_stretch = false;
  Minute stretch_first = 0, stretch_last = 0;
  for (;;) {
    std::optional<Minute> minute;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (Status read = members[m]->Head(&heads[m]); !read.ok()) return read;
      if (heads[m] != nullptr && (!minute || heads[m]->minute < *minute))
        minute = heads[m]->minute;
    }
    if (!minute) break;
    // Reading may have met new locations; the long table learns them from a
    // new run number.
    if (run.locations.size() != locations.size()) {
      for (std::size_t i = run.locations.size(); i < locations.size(); ++i) {
        run.locations.push_back(locations[i]);
        run.location_index.push_back(i);
      }
      ++run.number;
    }
    users.assign(locations.size(), 0);
    std::uint64_t total = 0, in_use = 0;
    bool complete = true;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const Entry* head = heads[m];
      if (head == nullptr || head->minute != *minute || !head->counted) {
        complete = false;
        ++result.members[m].minutes_missing;
      } else {
        total += head->total;
        in_use += head->in_use;
        for (std::size_t i = 0; i < head->users.size(); ++i) users[i] += head->users[i];
      }
      if (head != nullptr && head->minute == *minute) members[m]->Pop();
    }
    ++result.minutes;
    if (complete) {
      ++result.complete;
      // Counts of nine digits at most: only very many members could pass
      // the 32 bits.
      blocks[0] = {.state = BlockState::kCounted,
                   .total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)),
                   .in_use =
                       static_cast<std::uint32_t>(std::min<std::uint64_t>(in_use, UINT32_MAX))};
      if (in_stretch) result.incomplete_stretches.Add(stretch_first, stretch_last + 1);
      in_stretch = false;
    } else {
      ++result.incomplete;
      blocks[0] = {.state = BlockState::kIncomplete};
      users.assign(locations.size(), 0);
      if (!in_stretch) stretch_first = *minute;
      in_stretch = true;
      stretch_last = *minute;
    }
    const Sample sample{.minute = *minute,
                        .line = static_cast<std::size_t>(result.minutes),
                        .run = &run,
                        .blocks = &blocks,
                        .users = &users};
    sink.OnSample(sample);
    if (csv != nullptr) csv->OnSample(sample);
  }
  if (in_stretch) result.incomplete_stretches.Add(stretch_first, stretch_last + 1);
  usage.ClosePool(std::move(result), locations);
  return Status::Ok();
}

Status CheckPoolMembers(const std::vector<PoolDefinition>& pools, const UsageAggregate& usage) {
  for (const PoolDefinition& pool : pools) {
    for (const PoolMember& member : pool.members) {
      const auto source = std::find_if(usage.sources().begin(), usage.sources().end(),
                                        [&](const SourceUsage& s) { return s.name == member.file; });
      if (source == usage.sources().end()) {
        return Status::Error("Pool \"" + pool.name + "\": \"" + member.file +
                             "\" ist keine der Statistikdateien.");
      }
      const auto index = static_cast<std::size_t>(source - usage.sources().begin());
      std::string names;
      std::size_t named = 0;
      bool found = false;
      for (const FeatureUsage& f : usage.features()) {
        if (f.source != index) continue;
        found = found || f.name == member.feature;
        if (++named <= 10) names += (named == 1 ? "" : ", ") + ToUtf8(f.name);
      }
      if (found) continue;
      if (named > 10) names += ", \xE2\x80\xA6";
      return Status::Error("Pool \"" + pool.name + "\": " + member.file + " hat kein Feature \"" +
                           member.feature + "\"" +
                           (named == 0 ? std::string(" (die Datei nennt keine Features).")
                                       : " (vorhanden: " + names + ")."));
    }
  }
  return Status::Ok();
}

Status ReadPools(const std::vector<PoolDefinition>& pools, const std::vector<std::string>& inputs,
                 const std::vector<std::optional<RunColumns>>& continued,
                 const ReadOptions& options, UsageAggregate& usage, CsvExport* csv) {
  for (const PoolDefinition& pool : pools) {
    std::vector<std::unique_ptr<StatisticsFile>> files;
    std::vector<PoolInput> members;
    for (const PoolMember& member : pool.members) {
      files.push_back(std::make_unique<StatisticsFile>(kPoolPieceSize));
      if (Status opened = files.back()->Open(member.file); !opened.ok()) return opened;
      PoolInput input;
      input.bytes = files.back().get();
      // The first file of that name on the command line, as on the page.
      const auto at = static_cast<std::size_t>(
          std::find(inputs.begin(), inputs.end(), member.file) - inputs.begin());
      if (at > 0 && at < inputs.size() && at < continued.size() && continued[at]) {
        input.continued = &*continued[at];
        input.previous = inputs[at - 1];
      }
      members.push_back(std::move(input));
    }
    if (Status merged = MergePool(pool, members, options, kPoolWindow, usage, csv); !merged.ok())
      return merged;
  }
  return Status::Ok();
}

}  // namespace keldrun::usage
