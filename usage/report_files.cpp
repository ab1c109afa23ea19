/*
 * Reads a whole file into a string, and replaces a page by writing a sibling ".tmp" file and
 * renaming it over the target. Both functions return a Status whose message carries the path and
 * the system's error text, and neither keeps any state. WritePage refuses a target that is the
 * same file as the protected path before it writes anything.
 */
#include "usage/report_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace keldrun::usage {
namespace {

// Builds "path: reason" from an errno value; callers pass an errno they saved before later calls
// could change it.
std::string SystemError(const std::string& path, int error) {
  return std::string(path).append(": ").append(std::strerror(error));
}

}  // namespace

Status ReadWholeFile(const std::string& path, std::string* bytes) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + path +
                         " ist ein Verzeichnis.");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " + SystemError(path, errno));
  }
  // Cleared only after the open succeeds, so a failed open leaves the caller's bytes untouched.
  bytes->clear();
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (failed) {
    return Status::Error("Statistikdatei kann nicht gelesen werden: " +
                         SystemError(path, readError));
  }
  return Status::Ok();
}

Status WritePage(const std::string& path, const std::string& bytes,
                 const std::string& protectedPath) {
  std::error_code code;
  // exists is checked first because equivalent reports an error for a missing path, and a page
  // that does not exist yet cannot be the statistics file.
  if (std::filesystem::exists(path, code) &&
      std::filesystem::equivalent(path, protectedPath, code)) {
    return Status::Error(
        "Die Seite w\xC3\xBCrde die Statistikdatei \xC3\xBC"
        "berschreiben: " +
        path);
  }
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    return Status::Error("Seite kann nicht geschrieben werden: " + SystemError(temporary, errno));
  }
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Status failed = Status::Error("Seite kann nicht geschrieben werden: " +
                                  SystemError(temporary, written ? errno : writeError));
    std::remove(temporary.c_str());
    return failed;
  }
  // The temporary sits in the same directory as path, so the rename replaces the old page in one
  // step; if it fails, the temporary is removed and the old page stays.
  std::filesystem::rename(temporary, path, code);
  if (code) {
    std::remove(temporary.c_str());
    return Status::Error("Seite kann nicht geschrieben werden: " + path + ": " + code.message());
  }
  return Status::Ok();
}

}  // namespace keldrun::usage
