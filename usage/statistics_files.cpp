/*
 * Streams a statistics file to a callback in fixed-size pieces. OutputFile writes an output to a
 * sibling ".tmp" file and renames it into place on Commit. It is used as Open, any number of Write
 * calls, then Commit. After any failure, further writes are refused. If it is destroyed while
 * still open, it closes the stream and removes the temporary. A path naming an existing pipe or
 * device is written in place, with no temporary and no rename.
 */
#include "usage/statistics_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace keldrun::usage {
namespace {

std::string SystemError(const std::string& path, int error) {
  return std::string(path).append(": ").append(std::strerror(error));
}

}  // namespace

Status ReadStatisticsFile(
    const std::string& path, std::size_t piece_size,
    const std::function<void(std::string_view, std::size_t, std::size_t)>& piece) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + path +
                         " ist ein Verzeichnis.");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + SystemError(path, errno));
  }
  // The size is taken after opening, and 0 is passed when it cannot be found. Bytes appended later
  // are still read, so done can exceed it.
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  const std::size_t known = code ? 0 : static_cast<std::size_t>(size);
  std::unique_ptr<char[]> buffer(new char[piece_size]);
  std::size_t done = 0, got;
  // With piece_size 0, fread returns 0 and piece is never called.
  while ((got = std::fread(buffer.get(), 1, piece_size, file)) > 0) {
    done += got;
    piece(std::string_view(buffer.get(), got), done, known);
  }
  const bool failed = std::ferror(file) != 0;
  const int read_error = errno;
  std::fclose(file);
  if (failed) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " +
                         SystemError(path, read_error));
  }
  return Status::Ok();
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    // Only a temporary is removed; a direct target such as a device is left alone.
    if (!direct_) std::remove(temporary_.c_str());
  }
}

Status OutputFile::Failed(const std::string& path, int error) {
  // Sets failed_ so that later Write calls refuse and Commit reports failure.
  failed_ = true;
  return Status::Error(what_ + " kann nicht geschrieben werden: " + SystemError(path, error));
}

Status OutputFile::Open(const std::string& path, const std::vector<std::string>& protected_paths,
                        const std::string& what) {
  what_ = what;
  std::error_code code;
  for (const std::string& input : protected_paths) {
    // exists is checked first because equivalent fails on a path that does not exist yet, and such
    // a new output cannot be an input.
    if (std::filesystem::exists(path, code) && std::filesystem::equivalent(path, input, code)) {
      return Status::Error(what +
                           " w\xC3\xBCrde die Statistikdatei \xC3\xBC"
                           "berschreiben: " +
                           path);
    }
  }
  path_ = path;
  // A pipe or a device (/dev/stdout) is written to as it is: renaming over
  // it would replace it with a plain file.
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  // A path that does not exist, or cannot be examined, goes through a temporary.
  direct_ = !code && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  temporary_ = direct_ ? path : path + ".tmp";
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
  const bool flushed = !failed_ && std::fflush(file_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  // Nulled before any return, so the destructor neither closes the stream twice nor removes a
  // renamed file.
  file_ = nullptr;
  if (!flushed || !closed) {
    Status failed = Failed(temporary_, flushed ? close_error : flush_error);
    if (!direct_) std::remove(temporary_.c_str());
    return failed;
  }
  if (direct_) return Status::Ok();
  std::error_code code;
  // The temporary and the target share a directory, so the rename replaces the old file in one
  // step.
  std::filesystem::rename(temporary_, path_, code);
  if (code) {
    std::remove(temporary_.c_str());
    return Status::Error(what_ + " kann nicht geschrieben werden: " + path_ + ": " +
                         code.message());
  }
  return Status::Ok();
}

}  // namespace keldrun::usage
