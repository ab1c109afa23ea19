#include "collector/report_scanner.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/text_lines.h"

namespace keldrun {
namespace {

constexpr std::string_view kHeadingPrefix = "Users of ";
constexpr std::uint32_t kNone = UINT32_MAX;

std::string FieldOrEmpty(std::string_view line, std::size_t index) {
  return std::string(NthField(line, index).value_or(std::string_view()));
}

// The distinct feature names in a trie, so that the text after one
// "Users of " is matched against every name in one walk whose length is at
// most that of the longest name.
class NameTrie {
 public:
  // Id (0, 1, ...) of `name`, new unless the name was added before.
  std::uint32_t Add(std::string_view name) {
    std::uint32_t node = 0;
    for (char c : name) {
      std::uint32_t child = Child(node, c);
      if (child == kNone) {
        child = static_cast<std::uint32_t>(nodes_.size());
        nodes_[node].children.emplace_back(c, child);
        nodes_.emplace_back();
      }
      node = child;
    }
    if (nodes_[node].name == kNone) nodes_[node].name = names_++;
    return nodes_[node].name;
  }

  std::uint32_t NameCount() const { return names_; }

  // Calls visit(id) for every added name that is a prefix of `text`
  // (including the empty name), shortest first.
  template <typename Visit>
  void ForEachPrefixOf(std::string_view text, Visit&& visit) const {
    std::uint32_t node = 0;
    for (std::size_t i = 0;; ++i) {
      if (nodes_[node].name != kNone) visit(nodes_[node].name);
      if (i == text.size()) return;
      node = Child(node, text[i]);
      if (node == kNone) return;
    }
  }

 private:
  struct Node {
    std::vector<std::pair<char, std::uint32_t>> children;
    std::uint32_t name = kNone;
  };

  std::uint32_t Child(std::uint32_t node, char c) const {
    for (const auto& [label, child] : nodes_[node].children) {
      if (label == c) return child;
    }
    return kNone;
  }

  std::vector<Node> nodes_ = std::vector<Node>(1);
  std::uint32_t names_ = 0;
};

// Index of the first location that is a prefix of the line's field 5, or
// kNone (also for lines under 2 bytes or under 6 fields).
std::uint32_t FirstMatchingLocation(std::string_view line,
                                    const std::vector<std::string>& loweredLocations) {
  if (line.size() < 2) return kNone;
  const char* begin = line.data();
  const char* const end = begin + line.size();
  for (int blanks = 0; blanks < 5; ++blanks) {
    const void* blank = std::memchr(begin, ' ', static_cast<std::size_t>(end - begin));
    if (blank == nullptr) return kNone;
    begin = static_cast<const char*>(blank) + 1;
  }
  const void* blank = std::memchr(begin, ' ', static_cast<std::size_t>(end - begin));
  const std::string_view host(begin, static_cast<std::size_t>(
                                         (blank ? static_cast<const char*>(blank) : end) - begin));
  for (std::size_t i = 0; i < loweredLocations.size(); ++i) {
    if (host.starts_with(loweredLocations[i])) return static_cast<std::uint32_t>(i);
  }
  return kNone;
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

  NameTrie trie;
  std::vector<std::uint32_t> nameOf(featureCount);
  for (std::size_t k = 0; k < featureCount; ++k) nameOf[k] = trie.Add(features[k]);
  const std::uint32_t names = trie.NameCount();

  // Per name: the counted features that carry it, whether its heading has
  // been seen, the features whose stop it is and that wait for it, and the
  // last line it was found on (to take each name once per line).
  std::vector<std::vector<std::uint32_t>> featuresNamed(names);
  for (std::size_t k = 0; k < counted; ++k) {
    featuresNamed[nameOf[k]].push_back(static_cast<std::uint32_t>(k));
  }
  std::vector<char> headingSeen(names, 0);
  std::vector<std::vector<std::uint32_t>> waitingForStop(names);
  std::vector<std::size_t> foundOnLine(names, SIZE_MAX);

  // Users per location over every line examined so far. A block's counts are
  // the difference between these sums at its end and at its heading line; the
  // sums are only advanced while some block is open, which changes no
  // difference.
  std::vector<std::uint64_t> sums(locationCount, 0);
  std::vector<std::uint64_t> sumsAtHeading(counted * locationCount, 0);
  std::vector<char> open(counted, 0);
  std::size_t openCount = 0;
  const auto closeBlock = [&](std::uint32_t k) {
    if (!open[k]) return;
    open[k] = 0;
    --openCount;
    const std::size_t base = 2 + k * (3 + locationCount);
    for (std::size_t i = 0; i < locationCount; ++i) {
      record[base + 3 + i] = sums[i] - sumsAtHeading[k * locationCount + i];
    }
  };

  std::vector<std::uint32_t> closeAfterThisLine, closeAfterNextLine, namesOnLine;
  std::size_t nextHeading = bytes.find(kHeadingPrefix);
  LineReader reader(bytes);
  std::string_view line;
  for (std::size_t lineIndex = 0; reader.Next(&line); ++lineIndex) {
    if (openCount > 0) {
      const std::uint32_t location = FirstMatchingLocation(line, loweredLocations);
      if (location != kNone) ++sums[location];
    }
    for (std::uint32_t k : closeAfterThisLine) closeBlock(k);
    closeAfterThisLine.clear();

    const std::size_t lineStart = static_cast<std::size_t>(line.data() - bytes.data());
    const std::size_t lineEnd = lineStart + line.size();
    if (nextHeading >= lineEnd) continue;

    // "Users of " holds no line terminator, so every hit lies inside a line.
    namesOnLine.clear();
    for (; nextHeading < lineEnd; nextHeading = bytes.find(kHeadingPrefix, nextHeading + 1)) {
      const std::size_t after = nextHeading + kHeadingPrefix.size();
      trie.ForEachPrefixOf(line.substr(after - lineStart), [&](std::uint32_t name) {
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
      for (std::uint32_t k : featuresNamed[name]) {
        const std::size_t base = 2 + k * (3 + locationCount);
        record[base] = features[k];
        record[base + 1] = FieldOrEmpty(line, 6);
        record[base + 2] = FieldOrEmpty(line, 12);
        for (std::size_t i = 0; i < locationCount; ++i) {
          sumsAtHeading[k * locationCount + i] = sums[i];
        }
        open[k] = 1;
        ++openCount;
        waitingForStop[nameOf[k + 1]].push_back(k);
      }
    }
    for (std::uint32_t name : namesOnLine) {
      std::vector<std::uint32_t>& waiting = waitingForStop[name];
      closeAfterNextLine.insert(closeAfterNextLine.end(), waiting.begin(), waiting.end());
      waiting.clear();
    }
    std::swap(closeAfterThisLine, closeAfterNextLine);
  }
  // Blocks still open ran to the report's end.
  for (std::size_t k = 0; k < counted && openCount > 0; ++k) {
    closeBlock(static_cast<std::uint32_t>(k));
  }
}

}  // namespace keldrun
