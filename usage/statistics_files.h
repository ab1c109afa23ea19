#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace keldrun::usage {

// The file operations of keldrun-report. Statistics files are opened for
// reading only; outputs are never left half written. Paths are bytes, as
// given on the command line.

// Reads every byte the file at `path` holds right now, in pieces of at most
// `piece_size` bytes, each handed to `piece` with the bytes read so far and
// the file's size when reading began. While the collector appends, the last
// piece ends anywhere. A failed Status names the path and the system's error
// (German).
Status ReadStatisticsFile(
    const std::string& path, std::size_t piece_size,
    const std::function<void(std::string_view piece, std::size_t done, std::size_t size)>& piece);

// An output written to a temporary file beside its path and renamed over it
// by Commit, so that a reader sees the old file or the complete new one. A
// path that names a pipe or a device is written to directly.
// Destroyed without Commit, it removes the temporary file and leaves the old
// one alone.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Refuses when `path` names the same file as one of `protected_paths` (the
  // statistics files). `what` names the output in messages ("Seite").
  Status Open(const std::string& path, const std::vector<std::string>& protected_paths,
              const std::string& what);
  Status Write(std::string_view bytes);
  Status Commit();
  bool is_open() const { return file_ != nullptr; }

 private:
  Status Failed(const std::string& path, int error);
  std::FILE* file_ = nullptr;
  std::string path_, temporary_, what_;
  bool failed_ = false;
  bool direct_ = false;
};

}  // namespace keldrun::usage
