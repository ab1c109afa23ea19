#include "collector/report_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
      if (names[k].size() >= hasLength_.size()) hasLength_.resize(names[k].size() + 1, 0);
      hasLength_[names[k].size()] = 1;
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
    const std::size_t longest = std::min(text.size(), hasLength_.size() - 1);
    std::uint64_t hash = kBasis;
    for (std::size_t length = 0;; ++length) {
      if (hasLength_[length]) {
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
  std::vector<char> hasLength_ = std::vector<char>(1, 0);
  std::vector<std::string_view> distinct_;  // by id; views into the names given
  std::vector<std::uint32_t> ids_;
};

// Locations lowered as configured, and which of them can start a host with
// a given first byte. A field never holds a blank, so a location with one
// matches no host; an empty location matches every host.
class LocationMatcher {
 public:
  // Uses loweredLocations[0 .. count-1], which must outlive the matcher.
  LocationMatcher(const std::vector<std::string>& loweredLocations, std::size_t count)
      : locations_(loweredLocations), count_(count) {
    usable_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      usable_[i] = locations_[i].find(' ') == std::string::npos;
    }
    byFirstByte_ = count_ <= 64;
    if (!byFirstByte_) return;
    for (std::size_t i = 0; i < count_; ++i) {
      if (!usable_[i]) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (locations_[i].empty()) {
        for (std::uint64_t& candidates : candidates_) candidates |= bit;
        emptyHost_ |= bit;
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
    const std::size_t hostStart = AfterFifthBlank(line);
    if (hostStart == std::string_view::npos) return kNone;
    const std::string_view rest = line.substr(hostStart);
    if (byFirstByte_) {
      // Only the locations that could start with the host's first byte, in
      // configuration order (lowest bit first).
      std::uint64_t candidates =
          rest.empty() ? emptyHost_ : candidates_[static_cast<unsigned char>(rest[0])];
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
  bool byFirstByte_ = false;
  std::uint64_t candidates_[256] = {};
  std::uint64_t emptyHost_ = 0;
};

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
  // One search over the bytes, then the line around the hit. A line
  // terminator cannot be part of a marker inside a line, so the first hit lies
  // in the first line that holds the marker.
  const std::string_view text = SkipByteOrderMark(bytes);
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return;
  const std::size_t newline = text.rfind('\n', at);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

  std::string replaced;
  std::size_t from = 0;
  for (std::size_t hit; (hit = line.find(marker, from)) != std::string_view::npos;
       from = hit + marker.size()) {
    replaced.append(line.substr(from, hit - from)).append("timeline");
  }
  replaced.append(line.substr(from));
  date = FieldOrEmpty(replaced, 2);
  time = FieldOrEmpty(replaced, 3);
}

void CountFeatureUsers(std::string_view bytes, const std::vector<std::string>& features,
                       StatRecord& record, std::size_t featureCount, std::size_t locationCount,
                       const std::vector<std::string>& loweredLocations) {
  if (featureCount < 2) return;
  const std::size_t counted = featureCount - 1;

  const NameTable table(features, featureCount);
  const std::vector<std::uint32_t>& nameOf = table.Ids();
  const std::uint32_t names = table.NameCount();

  // Per name, as lists threaded through per-feature arrays (no allocation per
  // name): the counted features that carry it (firstNamed / nextNamed) and
  // the open features whose stop it is (firstWaiting / nextWaiting). A
  // feature waits for one stop at most once. headingSeen: its heading line
  // has been found; foundOnLine: last line it was found on, to take each name
  // once per line.
  std::vector<std::uint32_t> firstNamed(names, kNone), nextNamed(counted, kNone);
  for (std::size_t k = counted; k-- > 0;) {
    nextNamed[k] = firstNamed[nameOf[k]];
    firstNamed[nameOf[k]] = static_cast<std::uint32_t>(k);
  }
  std::vector<std::uint32_t> firstWaiting(names, kNone), nextWaiting(counted, kNone);
  std::vector<char> headingSeen(names, 0);
  std::vector<std::size_t> foundOnLine(names, SIZE_MAX);

  // Users per location over every line examined so far. A block's counts are
  // the difference between these sums at its end and at its heading line;
  // while the block is open its location cells hold the sums at its heading.
  // The sums only advance while some block is open, which changes no
  // difference.
  const LocationMatcher matcher(loweredLocations, locationCount);
  std::vector<std::uint64_t> sums(locationCount, 0);
  std::vector<char> open(counted, 0);
  std::size_t openCount = 0;
  const auto closeBlock = [&](std::uint32_t k) {
    if (!open[k]) return;
    open[k] = 0;
    --openCount;
    const std::size_t base = 2 + k * (3 + locationCount);
    for (std::size_t i = 0; i < locationCount; ++i) {
      record[base + 3 + i] = sums[i] - std::get<std::uint64_t>(record[base + 3 + i]);
    }
  };

  std::vector<std::uint32_t> closeAfterThisLine, closeAfterNextLine, namesOnLine;
  std::size_t nextHeading = bytes.find(kHeadingPrefix);
  LineReader reader(bytes);
  std::string_view line;
  for (std::size_t lineIndex = 0; reader.Next(&line); ++lineIndex) {
    if (openCount > 0) {
      const std::uint32_t location = matcher.FirstMatch(line);
      if (location != kNone) ++sums[location];
    }
    if (!closeAfterThisLine.empty()) {
      for (std::uint32_t k : closeAfterThisLine) closeBlock(k);
      closeAfterThisLine.clear();
    }

    const std::size_t lineStart = static_cast<std::size_t>(line.data() - bytes.data());
    const std::size_t lineEnd = lineStart + line.size();
    if (nextHeading >= lineEnd) continue;

    // "Users of " holds no line terminator, so every hit lies inside a line.
    namesOnLine.clear();
    for (; nextHeading < lineEnd; nextHeading = bytes.find(kHeadingPrefix, nextHeading + 1)) {
      const std::size_t after = nextHeading + kHeadingPrefix.size();
      table.ForEachPrefixOf(line.substr(after - lineStart), [&](std::uint32_t name) {
        if (foundOnLine[name] == lineIndex) return;
        foundOnLine[name] = lineIndex;
        namesOnLine.push_back(name);
      });
    }
    // Headings first: a stop on the heading line itself ends the block after
    // the next line.
    for (std::uint32_t name : namesOnLine) {
      if (headingSeen[name]) continue;
      headingSeen[name] = 1;
      for (std::uint32_t k = firstNamed[name]; k != kNone; k = nextNamed[k]) {
        const std::size_t base = 2 + k * (3 + locationCount);
        record[base] = features[k];
        record[base + 1] = FieldOrEmpty(line, 6);
        record[base + 2] = FieldOrEmpty(line, 12);
        for (std::size_t i = 0; i < locationCount; ++i) record[base + 3 + i] = sums[i];
        open[k] = 1;
        ++openCount;
        const std::uint32_t stop = nameOf[k + 1];
        nextWaiting[k] = firstWaiting[stop];
        firstWaiting[stop] = k;
      }
    }
    for (std::uint32_t name : namesOnLine) {
      for (std::uint32_t k = firstWaiting[name]; k != kNone; k = nextWaiting[k]) {
        closeAfterNextLine.push_back(k);
      }
      firstWaiting[name] = kNone;
    }
    std::swap(closeAfterThisLine, closeAfterNextLine);
  }
  // Blocks still open ran to the report's end.
  for (std::size_t k = 0; k < counted && openCount > 0; ++k) {
    closeBlock(static_cast<std::uint32_t>(k));
  }
}

}  // namespace keldrun
