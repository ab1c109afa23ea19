#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/civil_time.h"

namespace keldrun::usage {

// What a feature's block said in one report.
enum class BlockState : std::uint8_t {
  kCounted,     // name cell was the feature's name and Total and In-Use are numbers
  kNoHeading,   // name cell "0": the report had no heading for the feature, so no data
  kUnreadable,  // name found but Total or In-Use is empty or not a plain number
};

// Every report that carried columns for one feature, in time order (reports
// with the same minute stay in file order). The parallel vectors have one
// entry per such report.
struct FeatureSeries {
  std::string name;
  std::vector<Minute> minute;
  std::vector<BlockState> state;
  // Meaningful only where state is kCounted.
  std::vector<std::uint32_t> total;
  std::vector<std::uint32_t> inUse;
  // Users per location, row-major: entry [report * locations.size() + i] is
  // the count for Statistics::locations[i]; 0 where the report's run did not
  // have that location or the state is not kCounted.
  std::vector<std::uint32_t> users;
};

// Lines that were skipped or only partly used for one reason, reported once.
struct LineProblem {
  std::string reason;              // German, ready to show
  std::vector<std::size_t> lines;  // 1-based line numbers, ascending
};

struct Statistics {
  // Every location of every run, in order of first appearance.
  std::vector<std::string> locations;
  // Every counted feature of every run, in order of first appearance.
  std::vector<FeatureSeries> features;
  // Minute of every data line used, ascending.
  std::vector<Minute> reports;
  // Header lines (one per run of the collector).
  std::size_t runs = 0;
  std::vector<LineProblem> problems;
  // 1-based number of a last line without line end, which is left out because
  // the collector may still be writing it; 0 when the file ends in a line end.
  std::size_t partialLastLine = 0;
};

struct ReadOptions {
  // Reports before `from` or after `to` are left out.
  std::optional<Minute> from, to;
  // Called now and then with the bytes parsed so far and the total.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// Reads a statistics file as the collector writes it: cells joined with ";",
// lines ending in CR LF (a bare LF is accepted too). Each run starts with a
// header line "Date;Time;<feature>;Total;In-Use;<location>...;...;0" that sets
// the columns of the data lines after it; runs may name different features
// and locations, which are matched by name across runs. A data line is used
// only when it has as many cells as its header and a readable date and time;
// every other line lands in `problems`, never guessed at. Bytes after the
// last line end are ignored (the collector may be appending them right now).
Statistics ReadStatistics(std::string_view bytes, const ReadOptions& options = {});

}  // namespace keldrun::usage
