#pragma once

#include <string>

namespace keldrun::report {

// The file operations of keldrun-report. The statistics file is opened for
// reading only; the page is never left half written.

// Reads every byte the file at `path` holds right now, without changing it.
// While the collector appends, the bytes end anywhere; ReadStatistics ignores
// the unfinished last line. On failure returns false and sets `*error` (German,
// naming the path and the system's error).
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so that a reader sees the old page or the complete new one. Refuses
// when `path` names the same file as `protectedPath` (the statistics file).
bool WritePage(const std::string& path, const std::string& bytes, const std::string& protectedPath,
               std::string* error);

}  // namespace keldrun::report
