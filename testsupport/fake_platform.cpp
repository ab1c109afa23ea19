#include "testsupport/fake_platform.h"

#include <algorithm>

#include "base/text_lines.h"

namespace keldrun {
namespace {

Status Failure(const std::string& path, const std::string& error) {
  return Status::Error(path + ": " + error);
}

class FakeFileLock : public FileLock {
 public:
  FakeFileLock(std::set<std::string>& locked_files, std::string path)
      : locked_files_(locked_files), path_(std::move(path)) {}
  ~FakeFileLock() override { locked_files_.erase(path_); }

 private:
  std::set<std::string>& locked_files_;
  std::string path_;
};

}  // namespace

bool FakePlatform::FileExists(const std::string& path) {
  trace.push_back("exists " + path + "@" + std::to_string(now_ms));
  return files.count(path) > 0;
}

Status FakePlatform::FindReadable(const std::string& path, const File** file) {
  if (auto error = read_errors.find(path); error != read_errors.end()) {
    return Failure(path, error->second);
  }
  if (directories.count(path)) return Failure(path, "Is a directory");
  const auto found = files.find(path);
  if (found == files.end()) return Failure(path, "No such file or directory");
  *file = &found->second;
  return Status::Ok();
}

Status FakePlatform::ReadFileInPieces(const std::string& path, const PieceConsumer& consume) {
  trace.push_back("read " + path);
  const File* file = nullptr;
  if (Status found = FindReadable(path, &file); !found.ok()) return found;
  std::string_view rest = file->bytes;
  for (std::size_t turn = 0; !rest.empty(); ++turn) {
    const std::size_t size = std::min(rest.size(), piece_sizes[turn % piece_sizes.size()]);
    if (!consume(rest.substr(0, size))) break;
    rest.remove_prefix(size);
  }
  return Status::Ok();
}

Status FakePlatform::AppendToFile(const std::string& path, std::string_view bytes) {
  trace.push_back("append " + path);
  if (auto error = append_errors.find(path); error != append_errors.end()) {
    return Failure(path, error->second);
  }
  if (directories.count(path)) return Failure(path, "Is a directory");
  files[path].bytes.append(bytes);
  return Status::Ok();
}

Status FakePlatform::RemoveFile(const std::string& path) {
  trace.push_back("remove " + path);
  if (auto error = remove_errors.find(path); error != remove_errors.end()) {
    return Failure(path, error->second);
  }
  const auto file = files.find(path);
  if (file == files.end()) return Failure(path, "No such file or directory");
  if (file->second.read_only) return Failure(path, "read-only");
  files.erase(file);
  return Status::Ok();
}

bool FakePlatform::SameFile(const std::string& a, const std::string& b) {
  const auto resolved = [&](const std::string& path) {
    const auto link = links.find(path);
    return link == links.end() ? path : link->second;
  };
  return resolved(a) == resolved(b);
}

Status FakePlatform::FlushDirectoryOf(const std::string& path) {
  trace.push_back("flush-directory " + path);
  return Status::Ok();
}

Status FakePlatform::CheckDirectoryOf(const std::string& path, bool writable) {
  const std::string directory = path.substr(0, path.rfind('/'));
  if (missing_directories.count(directory)) return Failure(directory, "No such file or directory");
  if (writable && unwritable_directories.count(directory)) {
    return Failure(directory, "Permission denied");
  }
  return Status::Ok();
}

LocalTime FakePlatform::Now() {
  const std::int64_t seconds = now_ms / 1000;
  return LocalTime{1209513600 + seconds,
                   2008,
                   4,
                   30 + static_cast<int>(seconds / 86400),
                   static_cast<int>(seconds / 3600 % 24),
                   static_cast<int>(seconds / 60 % 60),
                   static_cast<int>(seconds % 60)};
}

Status FakePlatform::LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) {
  trace.push_back("lock " + path);
  if (!locked_files.insert(path).second) {
    return Failure(path, "wird schon von einem anderen laufenden Programm verwendet");
  }
  *lock = std::make_unique<FakeFileLock>(locked_files, path);
  return Status::Ok();
}

int FakePlatform::CurrentMinute() { return static_cast<int>(now_ms / 60000 % 60); }

void FakePlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  trace.push_back("sleep " + std::to_string(milliseconds));
  if (kind == SleepKind::kStoppable && StopRequested()) return;
  now_ms += milliseconds;
  if (on_sleep) on_sleep(*this, milliseconds, kind);
}

std::string FakePlatform::LowerLocation(std::string_view text) { return LowerAscii(text); }

}  // namespace keldrun
