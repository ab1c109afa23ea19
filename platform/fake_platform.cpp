/*
 * Simulates the platform in memory for tests. Files, directories and locks live in containers, and
 * each call first appends a line to trace. Per-path error maps are checked before anything else,
 * so a test can make a read, append or remove fail with its own message. Time moves only through
 * SleepMilliseconds, which adds to nowMs and then runs onSleep.
 */
#include "platform/fake_platform.h"

#include "base/text_lines.h"

namespace keldrun {
namespace {

// Errors read as "path: message", e.g. "a.txt: read-only".
Status Failure(const std::string& path, const std::string& error) {
  return Status::Error(path + ": " + error);
}

class FakeFileLock : public FileLock {
 public:
  FakeFileLock(std::set<std::string>& lockedFiles, std::string path)
      : lockedFiles_(lockedFiles), path_(std::move(path)) {}
  // Destroying the lock frees the path in the shared set, so LockFile on it succeeds again.
  ~FakeFileLock() override { lockedFiles_.erase(path_); }

 private:
  std::set<std::string>& lockedFiles_;
  std::string path_;
};

}  // namespace

bool FakePlatform::FileExists(const std::string& path) {
  trace.push_back("exists " + path + "@" + std::to_string(nowMs));
  return files.count(path) > 0;
}

// A forced error wins over a directory, and a directory wins over a missing file; on success *file
// points into files.
Status FakePlatform::FindReadable(const std::string& path, const File** file) {
  if (auto error = readErrors.find(path); error != readErrors.end()) {
    return Failure(path, error->second);
  }
  if (directories.count(path)) return Failure(path, "Is a directory");
  const auto found = files.find(path);
  if (found == files.end()) return Failure(path, "No such file or directory");
  *file = &found->second;
  return Status::Ok();
}

Status FakePlatform::ReadFile(const std::string& path, std::string* contents) {
  trace.push_back("read " + path);
  const File* file = nullptr;
  if (Status found = FindReadable(path, &file); !found.ok()) return found;
  *contents = file->bytes;
  return Status::Ok();
}

Status FakePlatform::CompareFile(const std::string& path, std::string_view bytes, bool* same) {
  trace.push_back("compare " + path);
  const File* file = nullptr;
  if (Status found = FindReadable(path, &file); !found.ok()) return found;
  *same = file->bytes == bytes;
  return Status::Ok();
}

Status FakePlatform::AppendToFile(const std::string& path, std::string_view bytes) {
  trace.push_back("append " + path);
  if (auto error = appendErrors.find(path); error != appendErrors.end()) {
    return Failure(path, error->second);
  }
  if (directories.count(path)) return Failure(path, "Is a directory");
  // operator[] creates a missing file, so appending to a new path starts it empty; readOnly is not
  // checked here.
  files[path].bytes.append(bytes);
  return Status::Ok();
}

Status FakePlatform::RemoveFile(const std::string& path) {
  trace.push_back("remove " + path);
  if (auto error = removeErrors.find(path); error != removeErrors.end()) {
    return Failure(path, error->second);
  }
  const auto file = files.find(path);
  if (file == files.end()) return Failure(path, "No such file or directory");
  if (file->second.readOnly) return Failure(path, "read-only");
  files.erase(file);
  return Status::Ok();
}

Status FakePlatform::LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) {
  trace.push_back("lock " + path);
  // insert fails for a path already held, so a second lock fails until the first is destroyed.
  if (!lockedFiles.insert(path).second) {
    return Failure(path, "wird schon von einem anderen laufenden Programm verwendet");
  }
  *lock = std::make_unique<FakeFileLock>(lockedFiles, path);
  return Status::Ok();
}

// Minute within the hour: nowMs 3,720,000 is 62 minutes, giving 2.
int FakePlatform::CurrentMinute() { return static_cast<int>(nowMs / 60000 % 60); }

void FakePlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  trace.push_back("sleep " + std::to_string(milliseconds));
  // Returns untimed, with no onSleep call.
  if (kind == SleepKind::kStoppable && StopRequested()) return;
  nowMs += milliseconds;
  if (onSleep) onSleep(*this, milliseconds, kind);
}

std::string FakePlatform::LowerLocation(std::string_view text) { return LowerAscii(text); }

}  // namespace keldrun
