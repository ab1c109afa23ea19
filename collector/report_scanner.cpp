#include "collector/report_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "base/fnv1a.h"
#include "base/text_lines.h"

namespace keldrun {
namespace {

constexpr std::string_view kHeadingPrefix = "Users of ";
constexpr std::uint32_t kNone = UINT32_MAX;

std::string FieldOrEmpty(std::string_view line, std::size_t index) {
  return std::string(NthField(line, index).value_or(std::string_view()));
}

// The distinct feature names, found by the hash of their bytes. The text
// after one "Users of " is matched against every name in one walk along it:
// the hash of each prefix follows from the one before (FNV-1a), and only
// prefixes as long as some name are looked up. Open addressing in one array,
// so building it takes a few allocations whatever the number of names.
class NameTable {
 public:
  // Takes names[0 .. count-1], which must outlive the table.
  NameTable(const std::vector<std::string>& names, std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, Slot{0, kNone});
    for (std::size_t k = 0; k < count; ++k) {
      if (names[k].size() >= has_length_.size()) has_length_.resize(names[k].size() + 1, 0);
      has_length_[names[k].size()] = 1;
    }
    ids_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) ids_.push_back(Insert(names[k]));
  }

  // Id (0, 1, ...) of each name given, by position; equal names share an id.
  const std::vector<std::uint32_t>& Ids() const { return ids_; }
  std::uint32_t NameCount() const { return static_cast<std::uint32_t>(distinct_.size()); }

  // Calls visit(id) for every name that is a prefix of `text` (the empty name
  // included), shortest first.
  template <typename Visit>
  void ForEachPrefixOf(std::string_view text, Visit&& visit) const {
    const std::size_t longest = std::min(text.size(), has_length_.size() - 1);
    std::uint64_t hash = kBasis;
    for (std::size_t length = 0;; ++length) {
      if (has_length_[length]) {
        const std::uint32_t id = Find(hash, text.substr(0, length));
        if (id != kNone) visit(id);
      }
      if (length == longest) return;
      hash = Step(hash, text[length]);
    }
  }

 private:
  static constexpr std::uint64_t kBasis = kFnv1aBasis;
  static std::uint64_t Step(std::uint64_t hash, char c) {
    return Fnv1aStep(hash, static_cast<unsigned char>(c));
  }

  // Names that differ in a digit or two (feature0001, feature0002) leave
  // FNV-1a hashes that cluster under linear probing; this finalizer (from
  // MurmurHash3) spreads them over the slots.
  static std::uint64_t Mixed(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
  }

  // The high half of the mixed hash tells most other names apart without
  // reading their bytes; 8 bytes a slot keep the table small.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id;
  };
  static std::uint32_t Tag(std::uint64_t mixed) { return static_cast<std::uint32_t>(mixed >> 32); }

  std::uint32_t Find(std::uint64_t hash, std::string_view text) const {
    hash = Mixed(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == kNone) return kNone;
      if (slot.tag == Tag(hash) && distinct_[slot.id] == text) return slot.id;
    }
  }

  std::uint32_t Insert(std::string_view name) {
    std::uint64_t hash = kBasis;
    for (char c : name) hash = Step(hash, c);
    hash = Mixed(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kNone) {
        slot = Slot{Tag(hash), static_cast<std::uint32_t>(distinct_.size())};
        distinct_.push_back(name);
        return slot.id;
      }
      if (slot.tag == Tag(hash) && distinct_[slot.id] == name) return slot.id;
    }
  }

  std::vector<Slot> slots_;
  std::vector<char> has_length_ = std::vector<char>(1, 0);
  std::vector<std::string_view> distinct_;  // by id; views into the names given
  std::vector<std::uint32_t> ids_;
};

// Locations lowered as configured, and which of them can start a host with
// a given first byte. A field never holds a blank, so a location with one
// matches no host; an empty location matches every host.
class LocationMatcher {
 public:
  // Uses lowered_locations[0 .. count-1], which must outlive the matcher.
  LocationMatcher(const std::vector<std::string>& lowered_locations, std::size_t count)
      : locations_(lowered_locations), count_(count) {
    usable_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      usable_[i] = locations_[i].find(' ') == std::string::npos;
    }
    by_first_byte_ = count_ <= 64;
    if (!by_first_byte_) return;
    for (std::size_t i = 0; i < count_; ++i) {
      if (!usable_[i]) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (locations_[i].empty()) {
        for (std::uint64_t& candidates : candidates_) candidates |= bit;
        empty_host_ |= bit;
      } else {
        candidates_[static_cast<unsigned char>(locations_[i][0])] |= bit;
      }
    }
  }

  // Index of the first location that is a prefix of the line's field 5, or
  // kNone (also for lines under 2 bytes or under 6 fields). Only the bytes up
  // to field 5 are looked at: field 5 starts with a location without a blank
  // exactly when the text after the fifth blank does.
  std::uint32_t FirstMatch(std::string_view line) const {
    if (line.size() < 2) return kNone;
    const std::size_t host_start = AfterFifthBlank(line);
    if (host_start == std::string_view::npos) return kNone;
    const std::string_view rest = line.substr(host_start);
    if (by_first_byte_) {
      // Only the locations that could start with the host's first byte, in
      // configuration order (lowest bit first).
      std::uint64_t candidates =
          rest.empty() ? empty_host_ : candidates_[static_cast<unsigned char>(rest[0])];
      for (; candidates != 0; candidates &= candidates - 1) {
        const auto i = static_cast<std::uint32_t>(std::countr_zero(candidates));
        if (StartsWith(rest, locations_[i])) return i;
      }
      return kNone;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (usable_[i] && StartsWith(rest, locations_[i])) return static_cast<std::uint32_t>(i);
    }
    return kNone;
  }

  // For a line FirstMatch found no location for: the first location that
  // its host (field 5) starts with once the host's ASCII capitals are
  // lowered, or kNone; `*host` is the host then.
  std::uint32_t FirstMatchIgnoringCapitals(std::string_view line, std::string_view* host) const {
    if (line.size() < 2) return kNone;
    const std::size_t host_start = AfterFifthBlank(line);
    if (host_start == std::string_view::npos) return kNone;
    std::string_view field = line.substr(host_start);
    field = field.substr(0, field.find(' '));
    if (std::none_of(field.begin(), field.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      return kNone;
    }
    const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < count_; ++i) {
      const std::string& location = locations_[i];
      if (!usable_[i] || field.size() < location.size()) continue;
      if (std::equal(location.begin(), location.end(), field.begin(),
                     [&](char l, char h) { return l == lowered(h); })) {
        *host = field;
        return static_cast<std::uint32_t>(i);
      }
    }
    return kNone;
  }

 private:
  // Locations are a few bytes long: a plain loop beats a call to memcmp.
  static bool StartsWith(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (text[i] != prefix[i]) return false;
    }
    return true;
  }

  // Position right after the fifth blank of `line`, or npos. Takes eight
  // bytes at a time where the byte order allows: user lines reach their
  // fifth blank within the first two or three words.
  static std::size_t AfterFifthBlank(std::string_view line) {
    std::size_t at = 0;
    int missing = 5;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
      constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
      for (; at + 8 <= line.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + at, 8);
        const std::uint64_t x = word ^ kBlanks;  // zero bytes where blanks were
        // High bit of each byte set exactly where x has a zero byte.
        std::uint64_t blanks = ~(((x & kLow7) + kLow7) | x | kLow7);
        // Number of blanks in the word: the byte sum of their 0/1 flags.
        const int count = static_cast<int>(((blanks >> 7) * 0x0101010101010101ULL) >> 56);
        if (count < missing) {
          missing -= count;
          continue;
        }
        for (; missing > 1; --missing) blanks &= blanks - 1;
        return at + static_cast<std::size_t>(std::countr_zero(blanks)) / 8 + 1;
      }
    }
    for (; at < line.size(); ++at) {
      if (line[at] == ' ' && --missing == 0) return at + 1;
    }
    return std::string_view::npos;
  }

  const std::vector<std::string>& locations_;
  std::size_t count_;
  std::vector<char> usable_;
  bool by_first_byte_ = false;
  std::uint64_t candidates_[256] = {};
  std::uint64_t empty_host_ = 0;
};

// When `line` contains `marker`: sets `date` and `time` from it (every
// occurrence of the marker replaced by "timeline", then fields 2 and 3, empty
// text for a field the line lacks) and returns true.
bool ReadTimestampLine(std::string_view line, std::string_view marker, std::string& date,
                       std::string& time) {
  std::size_t hit = line.find(marker);
  if (hit == std::string_view::npos) return false;
  std::string replaced;
  std::size_t from = 0;
  for (; hit != std::string_view::npos; hit = line.find(marker, from)) {
    replaced.append(line.substr(from, hit - from)).append("timeline");
    from = hit + marker.size();
  }
  replaced.append(line.substr(from));
  date = FieldOrEmpty(replaced, 2);
  time = FieldOrEmpty(replaced, 3);
  return true;
}

}  // namespace

std::optional<std::string_view> NthField(std::string_view line, std::size_t index) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t blank = line.find(' ', begin);
    if (blank == std::string_view::npos) return std::nullopt;
    begin = blank + 1;
  }
  const std::size_t end = line.find(' ', begin);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

void ReadReportTimestamp(std::string_view bytes, std::string_view marker, std::string& date,
                         std::string& time) {
  PieceLineReader reader;
  bool found = false;
  const auto on_line = [&](std::string_view line) {
    found = found || ReadTimestampLine(line, marker, date, time);
  };
  reader.Add(bytes, on_line);
  reader.Finish(on_line);
}

// The state of one pass over a report's lines that fills the blocks of all
// counted features at once.
class FeatureUserCounter {
 public:
  FeatureUserCounter(const std::vector<std::string>& features,
                     const std::vector<std::string>& lowered_locations, StatRecord& record,
                     ReportNotes* notes = nullptr)
      : notes_(notes),
        features_(features),
        layout_(std::max<std::size_t>(features.size(), 1), lowered_locations.size()),
        record_(record),
        table_(features, features.size()),
        name_of_(table_.Ids()),
        matcher_(lowered_locations, layout_.LocationCount()) {
    const std::uint32_t names = table_.NameCount();
    const std::size_t counted = features.size() < 2 ? 0 : layout_.CountedFeatures();
    first_named_.assign(names, kNone);
    next_named_.assign(counted, kNone);
    for (std::size_t k = counted; k-- > 0;) {
      next_named_[k] = first_named_[name_of_[k]];
      first_named_[name_of_[k]] = static_cast<std::uint32_t>(k);
    }
    first_waiting_.assign(names, kNone);
    next_waiting_.assign(counted, kNone);
    heading_seen_.assign(names, 0);
    found_on_line_.assign(names, SIZE_MAX);
    sums_.assign(layout_.LocationCount(), 0);
    open_.assign(counted, 0);
    if (notes_ != nullptr) {
      notes_->capital_users.assign(layout_.LocationCount(), 0);
      notes_->capital_example.assign(layout_.LocationCount(), std::string());
    }
  }

  // The next line; `heading` is where its first "Users of " starts (npos:
  // nowhere).
  void Line(std::string_view line, std::size_t heading) {
    // Open blocks that stay open after this line: a heading here lies among
    // their user lines.
    const bool among_user_lines = open_count_ > close_after_this_line_.size();
    if (open_count_ > 0) {
      const std::uint32_t location = matcher_.FirstMatch(line);
      if (location != kNone) {
        ++sums_[location];
      } else if (notes_ != nullptr) {
        NoteCapitals(line);
      }
    }
    if (!close_after_this_line_.empty()) {
      for (std::uint32_t k : close_after_this_line_) CloseBlock(k);
      close_after_this_line_.clear();
    }
    const std::size_t line_index = line_index_++;
    if (heading == std::string_view::npos || next_named_.empty()) return;

    names_on_line_.clear();
    const std::size_t first_heading = heading;
    for (; heading != std::string_view::npos; heading = line.find(kHeadingPrefix, heading + 1)) {
      table_.ForEachPrefixOf(line.substr(heading + kHeadingPrefix.size()), [&](std::uint32_t name) {
        if (found_on_line_[name] == line_index) return;
        found_on_line_[name] = line_index;
        names_on_line_.push_back(name);
      });
    }
    // Headings first: a stop on the heading line itself ends the block after
    // the next line.
    for (std::uint32_t name : names_on_line_) {
      if (heading_seen_[name]) continue;
      heading_seen_[name] = 1;
      for (std::uint32_t k = first_named_[name]; k != kNone; k = next_named_[k]) {
        const std::size_t block = layout_.Block(k);
        record_[block + RecordLayout::kName] = features_[k];
        record_[block + RecordLayout::kTotal] = FieldOrEmpty(line, 6);
        record_[block + RecordLayout::kInUse] = FieldOrEmpty(line, 12);
        for (std::size_t i = 0; i < sums_.size(); ++i) record_[layout_.Users(k, i)] = sums_[i];
        open_[k] = 1;
        ++open_count_;
        const std::uint32_t stop = name_of_[k + 1];
        next_waiting_[k] = first_waiting_[stop];
        first_waiting_[stop] = k;
      }
    }
    for (std::uint32_t name : names_on_line_) {
      for (std::uint32_t k = first_waiting_[name]; k != kNone; k = next_waiting_[k]) {
        close_after_next_line_.push_back(k);
      }
      first_waiting_[name] = kNone;
    }
    std::swap(close_after_this_line_, close_after_next_line_);
    if (among_user_lines && names_on_line_.empty() && notes_ != nullptr) {
      NoteUnconfigured(line, first_heading);
    }
  }

  // Blocks still open run to the report's end.
  void End() {
    for (std::size_t k = 0; k < open_.size() && open_count_ > 0; ++k) {
      CloseBlock(static_cast<std::uint32_t>(k));
    }
  }

 private:
  void NoteCapitals(std::string_view line) {
    std::string_view host;
    const std::uint32_t location = matcher_.FirstMatchIgnoringCapitals(line, &host);
    if (location == kNone) return;
    if (notes_->capital_users[location]++ == 0) notes_->capital_example[location] = host;
  }

  void NoteUnconfigured(std::string_view line, std::size_t heading) {
    std::vector<std::string>& names = notes_->unconfigured_headings;
    if (names.size() >= ReportNotes::kMaxNames) return;
    std::string_view name = line.substr(heading + kHeadingPrefix.size());
    name = name.substr(0, std::min<std::size_t>(name.find_first_of(": "), 100));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }

  // While a block is open its location cells hold the sums at its heading;
  // closing it makes them the difference.
  void CloseBlock(std::uint32_t k) {
    if (!open_[k]) return;
    open_[k] = 0;
    --open_count_;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
      Cell& users = record_[layout_.Users(k, i)];
      users = sums_[i] - std::get<std::uint64_t>(users);
    }
  }

  ReportNotes* notes_;
  const std::vector<std::string>& features_;
  const RecordLayout layout_;
  StatRecord& record_;
  const NameTable table_;
  const std::vector<std::uint32_t>& name_of_;
  const LocationMatcher matcher_;

  // Per name, as lists threaded through per-feature arrays (no allocation
  // per name): the counted features that carry it (first_named_ /
  // next_named_) and the open features whose stop it is (first_waiting_ /
  // next_waiting_). A feature waits for one stop at most once.
  // heading_seen_: its heading line has been found; found_on_line_: last
  // line it was found on, to take each name once per line.
  std::vector<std::uint32_t> first_named_, next_named_;
  std::vector<std::uint32_t> first_waiting_, next_waiting_;
  std::vector<char> heading_seen_;
  std::vector<std::size_t> found_on_line_;

  // Users per location over every line examined so far. A block's counts
  // are the difference between these sums at its end and at its heading
  // line. The sums only advance while some block is open, which changes no
  // difference.
  std::vector<std::uint64_t> sums_;
  std::vector<char> open_;
  std::size_t open_count_ = 0;
  std::size_t line_index_ = 0;
  std::vector<std::uint32_t> close_after_this_line_, close_after_next_line_, names_on_line_;
};

// ReportScanner's state: the record, the counter and the line reader.
struct ReportScanState {
  ReportScanState(const std::vector<std::string>& features,
                  const std::vector<std::string>& lowered_locations, std::size_t max_line_bytes)
      : record(MakeRecord(std::max<std::size_t>(features.size(), 1), lowered_locations.size())),
        counter(features, lowered_locations, record, &notes),
        last_heading(features.empty() ? std::string()
                                      : std::string(kHeadingPrefix).append(features.back())),
        lines(max_line_bytes) {
    record[RecordLayout::kDate] = std::string();
    record[RecordLayout::kTime] = std::string();
  }

  void Add(std::string_view piece_bytes) {
    // One search for "Users of " over the piece finds the headings of all
    // the lines that lie in it, instead of one search per line.
    piece = piece_bytes;
    next_heading = piece.find(kHeadingPrefix);
    lines.Add(piece, [this](std::string_view line) { Line(line); });
    piece = std::string_view();
  }

  void Line(std::string_view line) {
    std::size_t heading;
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto piece_at = reinterpret_cast<std::uintptr_t>(piece.data());
    if (at - piece_at < piece.size()) {  // the line lies in the piece
      const std::size_t start = at - piece_at;
      if (next_heading < start) next_heading = piece.find(kHeadingPrefix, start);
      heading = next_heading < start + line.size() ? next_heading - start : std::string_view::npos;
    } else {
      heading = line.find(kHeadingPrefix);  // carried over from earlier pieces
    }
    // A line cut at its longest may end inside a "Users of " found in the
    // piece; only a whole one is a heading, and none can follow it.
    if (heading != std::string_view::npos && line.size() - heading < kHeadingPrefix.size()) {
      heading = std::string_view::npos;
    }
    if (last_heading_seen) {
      notes.complete = true;
    } else if (heading != std::string_view::npos && !last_heading.empty()) {
      last_heading_seen = line.find(last_heading, heading) != std::string_view::npos;
    }
    if (!timestamp_found) {
      timestamp_found = ReadTimestampLine(line, kTimestampMarker,
                                          std::get<std::string>(record[RecordLayout::kDate]),
                                          std::get<std::string>(record[RecordLayout::kTime]));
    }
    counter.Line(line, heading);
  }

  StatRecord record;
  ReportNotes notes;
  FeatureUserCounter counter;
  // "Users of " + the last feature, and whether a line held it.
  const std::string last_heading;
  bool last_heading_seen = false;
  PieceLineReader lines;
  // The piece being added, and the first "Users of " in it at or after the
  // last line looked at (npos: none).
  std::string_view piece;
  std::size_t next_heading = std::string_view::npos;
  bool timestamp_found = false;
};

ReportScanner::ReportScanner(const std::vector<std::string>& features,
                             const std::vector<std::string>& lowered_locations,
                             std::size_t max_line_bytes)
    : state_(std::make_unique<ReportScanState>(features, lowered_locations, max_line_bytes)) {}

ReportScanner::~ReportScanner() = default;

void ReportScanner::Add(std::string_view piece) { state_->Add(piece); }

StatRecord ReportScanner::Finish() {
  state_->lines.Finish([this](std::string_view line) { state_->Line(line); });
  state_->counter.End();
  return std::move(state_->record);
}

const ReportNotes& ReportScanner::Notes() const { return state_->notes; }

void CountFeatureUsers(std::string_view bytes, const std::vector<std::string>& features,
                       const std::vector<std::string>& lowered_locations, StatRecord& record) {
  if (features.size() < 2) return;
  FeatureUserCounter counter(features, lowered_locations, record);
  PieceLineReader reader;
  const auto on_line = [&](std::string_view line) {
    counter.Line(line, line.find(kHeadingPrefix));
  };
  reader.Add(bytes, on_line);
  reader.Finish(on_line);
  counter.End();
}

}  // namespace keldrun
