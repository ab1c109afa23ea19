#include "testsupport/fake_platform.h"

#include <algorithm>

#include "base/text_lines.h"

namespace keldrun {
namespace {

Status Failure(const std::string& path, const std::string& error) {
  return Status::Error(path + ": " + error);
}

constexpr char kNoSuchFile[] = "No such file or directory";

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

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
  if (found == files.end()) return Failure(path, kNoSuchFile);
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
  if (DirectoryMissing(path)) return Failure(path, kNoSuchFile);
  File& file = files[path];
  if (file.read_only) return Failure(path, "Permission denied");
  file.bytes.append(bytes);
  return Status::Ok();
}

Status FakePlatform::RemoveFile(const std::string& path) {
  trace.push_back("remove " + path);
  if (auto error = remove_errors.find(path); error != remove_errors.end()) {
    return Failure(path, error->second);
  }
  const auto file = files.find(path);
  if (file == files.end()) return Failure(path, kNoSuchFile);
  if (file->second.read_only) return Failure(path, "Datei ist schreibgesch\xC3\xBCtzt");
  files.erase(file);
  return Status::Ok();
}

std::string FakePlatform::Normal(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t begin = 0; begin <= path.size();) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, end - begin);
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string normal = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) normal += (i ? "/" : "") + parts[i];
  return normal.empty() ? "." : normal;
}

std::string FakePlatform::Resolved(const std::string& path) const {
  const std::string normal = Normal(path);
  const auto link = links.find(path);
  if (link != links.end()) return Normal(link->second);
  const auto normal_link = links.find(normal);
  return normal_link == links.end() ? normal : Normal(normal_link->second);
}

bool FakePlatform::DirectoryMissing(const std::string& path) const {
  return missing_directories.count(DirectoryOf(path)) > 0;
}

bool FakePlatform::SameFile(const std::string& a, const std::string& b) {
  return Resolved(a) == Resolved(b);
}

Status FakePlatform::FlushDirectoryOf(const std::string& path) {
  trace.push_back("flush-directory " + path);
  return Status::Ok();
}

Status FakePlatform::CheckDirectoryOf(const std::string& path, bool writable) {
  const std::string directory = DirectoryOf(path);
  if (missing_directories.count(directory)) return Failure(directory, kNoSuchFile);
  if (files.count(directory)) return Failure(directory, "Not a directory");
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
  if (DirectoryMissing(path)) return Failure(path, kNoSuchFile);
  const std::string resolved = Resolved(path);
  if (!locked_files.insert(resolved).second) {
    return Failure(path, "wird schon von einem anderen laufenden Programm verwendet");
  }
  *lock = std::make_unique<FakeFileLock>(locked_files, resolved);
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

Status FakePlatform::WriteFileAtomically(const std::string& path, std::string_view bytes) {
  trace.push_back("replace " + path);
  if (auto error = replace_errors.find(path); error != replace_errors.end()) {
    return Failure(path, error->second);
  }
  if (Status directory = CheckDirectoryOf(path, true); !directory.ok()) return directory;
  if (directories.count(path)) return Failure(path, "Is a directory");
  files[path] = File{std::string(bytes)};
  return Status::Ok();
}

}  // namespace keldrun
