#pragma once

#include <string>

#include "base/status.h"

namespace keldrun::usage {

// The file operations of keldrun-report. The statistics file is opened for
// reading only; the page is never left half written.

// Reads every byte the file at `path` holds right now, without changing it.
// While the collector appends, the bytes end anywhere; ReadStatistics ignores
// the unfinished last line. A failed Status names the path and the system's
// error (German).
Status ReadWholeFile(const std::string& path, std::string* bytes);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so that a reader sees the old page or the complete new one. Refuses
// when `path` names the same file as `protectedPath` (the statistics file).
Status WritePage(const std::string& path, const std::string& bytes,
                 const std::string& protectedPath);

}  // namespace keldrun::usage
