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

// Where a statistics file's bytes come from when several are read side by
// side (the members of a pool): each call gives the next piece, an empty one
// at the end.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  virtual Status Next(std::string_view* piece) = 0;
};

// A statistics file read in pieces of at most `piece_size` bytes, opened for
// reading only. The piece stays valid until the next call.
class StatisticsFile : public PieceSource {
 public:
  explicit StatisticsFile(std::size_t piece_size);
  StatisticsFile(const StatisticsFile&) = delete;
  StatisticsFile& operator=(const StatisticsFile&) = delete;
  ~StatisticsFile() override;

  // A failed Status names the path and the system's error (German).
  Status Open(const std::string& path);
  Status Next(std::string_view* piece) override;
  // The file's size when it was opened (0 when unknown) and the bytes read.
  std::size_t size() const { return size_; }
  std::size_t done() const { return done_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::size_t size_ = 0, done_ = 0;
};

// Reads every byte the file at `path` holds right now, in pieces of at most
// `piece_size` bytes, each handed to `piece` with the bytes read so far and
// the file's size when reading began. While the collector appends, the last
// piece ends anywhere. A failed Status names the path and the system's error
// (German).
Status ReadStatisticsFile(
    const std::string& path, std::size_t piece_size,
    const std::function<void(std::string_view piece, std::size_t done, std::size_t size)>& piece);

// An output to write: its path and what it is called in messages ("Seite").
struct OutputPath {
  std::string path, what;
};

// The temporary file an output is written to before it is renamed over
// `path`.
std::string TemporaryPathOf(const std::string& path);

// Refuses, before anything is written, an output that is a statistics file
// or another output, or whose temporary file is one of those: compared as
// files (links and "." resolved, hard links by identity), not as strings. A
// character device such as /dev/null may be named by several outputs.
Status CheckOutputPaths(const std::vector<std::string>& inputs,
                        const std::vector<OutputPath>& outputs);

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

  // Refuses when `path` or its temporary file names the same file as one of
  // `protected_paths` (the statistics files). `what` names the output in
  // messages ("Seite").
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
