/*
 * Reads statistics files in fixed-size pieces and writes outputs through a ".tmp" file that is
 * renamed into place on Commit. Pipes and devices are written directly instead. CheckOutputPaths
 * refuses an output whose path or temporary file is the same file as an input or as another
 * output's files. An OutputFile is used as Open, any number of Writes, then Commit. Destroying it
 * uncommitted closes it and removes the temporary file, leaving the target as it was.
 */
#include "usage/read/statistics_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace keldrun::usage {
namespace {

std::string SystemError(const std::string& path, int error) {
  return std::string(path).append(": ").append(std::strerror(error));
}

namespace fs = std::filesystem;

// Both paths name one file. A path that does not exist yet names the same
// file as another only when both resolve to the same place.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code code;
  const bool a_exists = fs::exists(a, code), b_exists = fs::exists(b, code);
  // One path exists and the other does not, so they cannot name the same file. An error while
  // checking counts as not existing.
  if (a_exists != b_exists) return false;
  // Both exist: file identity decides, and an error counts as different.
  if (a_exists) return fs::equivalent(a, b, code) && !code;
  // Neither exists yet: their absolute, normalized spellings are compared, so "out.html" and
  // "./out.html" match.
  const auto resolved = [](const std::string& path) {
    std::error_code ignored;
    std::string text = fs::weakly_canonical(fs::absolute(path, ignored), ignored).string();
#ifdef _WIN32
    // Windows compares file names without regard to case.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
#endif
    return text;
  };
  return resolved(a) == resolved(b);
}

bool IsCharacterDevice(const std::string& path) {
  std::error_code code;
  return fs::is_character_file(path, code);
}

// A pipe or a device (/dev/stdout) is written to as it is: renaming over it
// would replace it with a plain file.
bool IsWrittenDirectly(const std::string& path) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  // A status error or a path that does not exist yet gives false, so a new path goes through a
  // temporary file.
  return !code && fs::exists(status) && !fs::is_regular_file(status);
}

// The files an output touches: its path and, unless written directly, its
// temporary file.
std::vector<std::string> FilesOf(const std::string& path) {
  if (IsWrittenDirectly(path)) return {path};
  return {path, TemporaryPathOf(path)};
}

std::string Overwrites(const std::string& what, const std::string& path) {
  return what + " w\xC3\xBCrde die Statistikdatei \xC3\xBC" "berschreiben: " + path;
}

}  // namespace

std::string TemporaryPathOf(const std::string& path) { return path + ".tmp"; }

Status CheckOutputPaths(const std::vector<std::string>& inputs,
                        const std::vector<OutputPath>& outputs) {
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const OutputPath& out = outputs[o];
    // Both the output's path and its temporary file are checked, first against every input and
    // then against every other output's files.
    for (const std::string& name : FilesOf(out.path)) {
      for (const std::string& input : inputs) {
        if (SameFile(name, input)) {
          // The message says whether the output itself or only its temporary file would hit the
          // input.
          return Status::Error(name == out.path
                                   ? Overwrites(out.what, out.path)
                                   : out.what + ": die Zwischendatei " + name +
                                         " w\xC3\xBCrde die Statistikdatei \xC3\xBC"
                                         "berschreiben; bitte einen anderen Namen w\xC3\xA4hlen.");
        }
      }
      for (std::size_t p = 0; p < outputs.size(); ++p) {
        if (p == o) continue;
        for (const std::string& other : FilesOf(outputs[p].path)) {
          // Two outputs that both name a character device such as /dev/stdout write to it directly
          // and are let through.
          if (name == out.path && other == outputs[p].path && IsCharacterDevice(name)) continue;
          if (SameFile(name, other)) {
            return Status::Error(out.what + " und " + outputs[p].what +
                                 " w\xC3\xBCrden dieselbe Datei schreiben (" + name + ", " + other +
                                 "); bitte verschiedene Namen w\xC3\xA4hlen.");
          }
        }
      }
    }
  }
  return Status::Ok();
}

// The buffer is allocated once and reused for every piece. A view returned by Next therefore stays
// valid only until the next call.
StatisticsFile::StatisticsFile(std::size_t piece_size) : buffer_(piece_size, '\0') {}

StatisticsFile::~StatisticsFile() {
  if (file_ != nullptr) std::fclose(file_);
}

Status StatisticsFile::Open(const std::string& path) {
  path_ = path;
  std::error_code code;
  // A directory gets its own message before fopen is tried.
  if (std::filesystem::is_directory(path, code)) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + path +
                         " ist ein Verzeichnis.");
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + SystemError(path, errno));
  }
  // When the size cannot be read, size_ is 0. ReadStatistics then shows no progress line, since 0
  // is below its threshold.
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  size_ = code ? 0 : static_cast<std::size_t>(size);
  return Status::Ok();
}

Status StatisticsFile::Next(std::string_view* piece) {
  *piece = {};
  // Once the file is closed, every further call returns an empty piece with Ok.
  if (file_ == nullptr) return Status::Ok();
  const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (got > 0) {
    done_ += got;
    *piece = std::string_view(buffer_.data(), got);
    return Status::Ok();
  }
  // The error state and errno are captured before fclose, which could change errno.
  const bool failed = std::ferror(file_) != 0;
  const int read_error = errno;
  std::fclose(file_);
  file_ = nullptr;
  if (failed) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " +
                         SystemError(path_, read_error));
  }
  return Status::Ok();
}

Status ReadStatisticsFile(
    const std::string& path, std::size_t piece_size,
    const std::function<void(std::string_view, std::size_t, std::size_t)>& piece) {
  StatisticsFile file(piece_size);
  if (Status opened = file.Open(path); !opened.ok()) return opened;
  for (;;) {
    std::string_view bytes;
    if (Status read = file.Next(&bytes); !read.ok()) return read;
    // An empty piece means the end of the file. The callback gets the bytes read so far and the
    // total size.
    if (bytes.empty()) return Status::Ok();
    piece(bytes, file.done(), file.size());
  }
}

OutputFile::~OutputFile() {
  // A file still open here was never committed, so a temporary file is removed. A direct output
  // stays as written.
  if (file_ != nullptr) {
    std::fclose(file_);
    if (!direct_) std::remove(temporary_.c_str());
  }
}

// failed_ stays set, so later Writes refuse and Commit reports the failure.
Status OutputFile::Failed(const std::string& path, int error) {
  failed_ = true;
  return Status::Error(what_ + " kann nicht geschrieben werden: " + SystemError(path, error));
}

Status OutputFile::Open(const std::string& path, const std::vector<std::string>& protected_paths,
                        const std::string& what) {
  what_ = what;
  std::error_code code;
  // The single output is checked against the protected paths before anything is created.
  if (Status checked = CheckOutputPaths(protected_paths, {{path, what}}); !checked.ok())
    return checked;
  path_ = path;
  direct_ = IsWrittenDirectly(path);
  // A direct output is opened as itself, so no rename follows.
  temporary_ = direct_ ? path : TemporaryPathOf(path);
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) return Failed(temporary_, errno);
  return Status::Ok();
}

Status OutputFile::Write(std::string_view bytes) {
  if (failed_) return Status::Error(what_ + " kann nicht geschrieben werden: " + temporary_);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return Failed(temporary_, errno);
  }
  return Status::Ok();
}

Status OutputFile::Commit() {
  // The flush is skipped after an earlier failure. errno is read right after each call, before the
  // next one can change it.
  const bool flushed = !failed_ && std::fflush(file_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!flushed || !closed) {
    // The error reported is the flush's when the flush failed, otherwise the close's.
    Status failed = Failed(temporary_, flushed ? close_error : flush_error);
    if (!direct_) std::remove(temporary_.c_str());
    return failed;
  }
  if (direct_) return Status::Ok();
  std::error_code code;
  // The target is touched only here, after every byte reached the temporary file. A failed rename
  // removes the temporary file and leaves the target as it was.
  std::filesystem::rename(temporary_, path_, code);
  if (code) {
    std::remove(temporary_.c_str());
    return Status::Error(what_ + " kann nicht geschrieben werden: " + path_ + ": " +
                         code.message());
  }
  return Status::Ok();
}

}  // namespace keldrun::usage
