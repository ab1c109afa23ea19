/*
 * Carries out the Platform operations for tests on the public maps and sets of FakePlatform. Each
 * file operation first writes a line to `trace`. It then checks any error a test injected for the
 * path, then what kind of thing is at the path, and only after that reads or changes `files`.
 * Links are resolved through Normal and ResolvePath, and Target decides whether a read or stat
 * follows them. FakeFileLock records each lock it hands out in own_locks_ and locked_files and
 * removes it again when destroyed, which lets LockFile tell a lock on the current file from one on
 * a file that has since been replaced. Time moves only through SleepMilliseconds, which advances
 * now_ms and monotonic_ms together.
 */
#include "testsupport/fake_platform.h"

#include <algorithm>

#include "base/text_lines.h"

namespace keldrun {
namespace {

// Builds the "<path>: <text>" message that injected errors use; the one-argument Status::Error
// leaves the failure kind at its default.
Status Failed(const std::string& path, const std::string& error) {
  return Status::Error(path + ": " + error);
}

constexpr char kNoSuchFile[] = "No such file or directory";
// This text is appended directly to the path, so it carries its own leading colon.
constexpr char kNotOrdinaryText[] =
    ": ist keine gew\xC3\xB6hnliche Datei, sondern ein Ger\xC3\xA4t oder eine FIFO";

// Returns the text before the last '/': "/a/b" gives "/a" and "/b" gives "". A path without '/'
// makes rfind return npos, so the whole path is returned.
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

class FakeFileLock : public FileLock {
 public:
  FakeFileLock(FakePlatform& platform, std::string path, std::uint64_t identity)
      : platform_(platform), path_(std::move(path)), identity_(identity) {
    platform_.own_locks_.emplace(path_, identity_);
    platform_.locked_files.insert(path_);
  }
  ~FakeFileLock() override {
    // The multimap may hold several locks on one path with different identities, so only the entry
    // carrying this lock's identity is erased; the break is needed because erase invalidates the
    // iterator.
    auto [begin, end] = platform_.own_locks_.equal_range(path_);
    for (auto it = begin; it != end; ++it) {
      if (it->second == identity_) {
        platform_.own_locks_.erase(it);
        break;
      }
    }
    // The path leaves locked_files only once none of this fake's locks on it remain, and that also
    // removes a path a test had put there itself.
    if (!platform_.own_locks_.count(path_)) platform_.locked_files.erase(path_);
  }
  FakeFileLock(const FakeFileLock&) = delete;
  FakeFileLock& operator=(const FakeFileLock&) = delete;

 private:
  FakePlatform& platform_;
  std::string path_;
  std::uint64_t identity_;
};

bool FakePlatform::FileExists(const std::string& path) {
  // The clock is part of the trace entry, so tests can see when the program polled.
  trace.push_back("exists " + path + "@" + std::to_string(now_ms));
  return files.count(path) > 0;
}

std::optional<std::string> FakePlatform::Target(const std::string& path, LastLink link_rule) {
  // Only a link at the whole path counts here. A path that is not itself a link comes back
  // unchanged, without normalizing and with any directory links in it left unfollowed.
  if (!links.count(Normal(path))) return path;
  if (link_rule == LastLink::kRefuse) return std::nullopt;
  return ResolvePath(path);
}

std::optional<FileStat> FakePlatform::StatFile(const std::string& path, LastLink link_rule) {
  trace.push_back("stat " + path);
  const std::optional<std::string> target = Target(path, link_rule);
  // A device at the target is reported as no file, even when `files` has an entry for it.
  if (!target || devices.count(*target)) return std::nullopt;
  const auto found = files.find(*target);
  if (found == files.end()) return std::nullopt;
  FileStat stat;
  stat.size = found->second.bytes.size();
  stat.modified_ns = found->second.modified_ns;
  stat.index = found->second.identity;
  return stat;
}

std::string FakePlatform::FileBeside(const std::string& path, const FileStat& file) {
  trace.push_back("beside " + path);
  const std::string directory = DirectoryOf(path);
  if (missing_directories.count(directory)) return std::string();
  for (const auto& [name, found] : files) {
    // `files` is ordered, so when several names in the directory share the identity, the first
    // name in sort order is returned.
    if (DirectoryOf(name) == directory && !devices.count(name) && found.identity == file.index) {
      return name;
    }
  }
  return std::string();
}

std::string FakePlatform::ResolvePath(const std::string& path) {
  std::string resolved = Normal(path);
  // At most 40 rounds are made. A chain of links that is still being followed after that, such as
  // a cycle, gives the normalized path unresolved.
  for (int hops = 0; hops < 40; ++hops) {
    bool followed = false;
    // The longest prefix that is a link, the whole path included.
    for (std::size_t end = resolved.size(); end != std::string::npos && end > 0;
         end = resolved.rfind('/', end - 1)) {
      const auto link = links.find(resolved.substr(0, end));
      if (link == links.end()) continue;
      resolved = Normal(link->second + resolved.substr(end));
      followed = true;
      break;
    }
    if (!followed) return resolved;
  }
  return Normal(path);
}

Status FakePlatform::FindReadable(const std::string& path, LastLink link_rule,
                                  const File** file) {
  // The injected error is looked up by the path as given, before any link is followed, so it takes
  // effect even when nothing exists there.
  if (auto error = read_errors.find(path); error != read_errors.end()) {
    return Failed(path, error->second);
  }
  const std::optional<std::string> target = Target(path, link_rule);
  if (!target) {
    return Status::Error(path + ": ist ein Link; Keldrun liest hier nur eine gew\xC3\xB6hnliche "
                         "Datei, keinen Link",
                         Failure::kNotOrdinary);
  }
  if (directories.count(*target)) {
    return Status::Error(path + ": Is a directory", Failure::kNotOrdinary);
  }
  if (devices.count(*target)) {
    return Status::Error(path + kNotOrdinaryText, Failure::kNotOrdinary);
  }
  const auto found = files.find(*target);
  if (found == files.end()) return Failed(path, kNoSuchFile);
  *file = &found->second;
  return Status::Ok();
}

Status FakePlatform::ReadFileInPieces(const std::string& path, LastLink link_rule,
                                      const PieceConsumer& consume) {
  trace.push_back("read " + path);
  const File* file = nullptr;
  if (Status found = FindReadable(path, link_rule, &file); !found.ok()) return found;
  // A copy: on_piece may replace the file.
  const std::string bytes = file->bytes;
  std::string_view rest = bytes;
  for (std::size_t turn = 0; !rest.empty(); ++turn) {
    // Piece sizes are used in turn: sizes {3, 5} on 10 bytes give 3, 5 and 2. The modulo needs
    // piece_sizes to be non-empty.
    const std::size_t size = std::min(rest.size(), piece_sizes[turn % piece_sizes.size()]);
    // When the consumer stops early, the read still returns Ok and on_read still runs; on_piece
    // does not run for the piece that stopped it.
    if (!consume(rest.substr(0, size))) break;
    rest.remove_prefix(size);
    if (on_piece) on_piece(*this);
  }
  if (on_read) on_read(*this, path);
  return Status::Ok();
}

Status FakePlatform::AppendToFile(const std::string& path, std::string_view bytes) {
  trace.push_back("append " + path);
  if (auto error = append_errors.find(path); error != append_errors.end()) {
    return Failed(path, error->second);
  }
  if (held_files.count(path)) {
    return Status::Error(path + ": held by another program", Failure::kHeld);
  }
  if (directories.count(path)) return Failed(path, "Is a directory");
  if (devices.count(path)) {
    return Status::Error(path + kNotOrdinaryText, Failure::kNotOrdinary);
  }
  if (DirectoryMissing(path)) return Failed(path, kNoSuchFile);
  // Appending creates a missing file with an identity of its own. No links are followed, so the
  // append lands at the literal path.
  auto [file, created] = files.try_emplace(path);
  if (created) file->second.identity = ++last_identity_;
  if (file->second.read_only) return Failed(path, "Permission denied");
  file->second.bytes.append(bytes);
  // now_ms is converted from milliseconds to nanoseconds.
  file->second.modified_ns = now_ms * 1000000;
  return Status::Ok();
}

Status FakePlatform::RemoveFile(const std::string& path) {
  trace.push_back("remove " + path);
  if (auto error = remove_errors.find(path); error != remove_errors.end()) {
    return Failed(path, error->second);
  }
  const auto file = files.find(path);
  if (file == files.end()) return Failed(path, kNoSuchFile);
  if (file->second.read_only) return Failed(path, "Datei ist schreibgesch\xC3\xBCtzt");
  files.erase(file);
  return Status::Ok();
}

std::string FakePlatform::Normal(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t begin = 0; begin <= path.size();) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, end - begin);
    // ".." removes the preceding component unless there is none or that one is itself "..":
    // "a/./b//../c" gives "a/c", and "/../a" keeps its "..".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string normal = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) normal += (i ? "/" : "") + parts[i];
  // An empty relative result becomes "."; "/" stays "/".
  return normal.empty() ? "." : normal;
}

bool FakePlatform::DirectoryMissing(const std::string& path) const {
  return missing_directories.count(DirectoryOf(path)) > 0;
}

bool FakePlatform::SameFile(const std::string& a, const std::string& b) {
  // Compares only the resolved names, so two paths that both lead to a file that does not exist
  // still count as the same.
  return ResolvePath(a) == ResolvePath(b);
}

Status FakePlatform::FlushDirectoryOf(const std::string& path) {
  trace.push_back("flush-directory " + path);
  if (auto error = flush_errors.find(path); error != flush_errors.end()) {
    // The error is keyed by the file path, but the message names its directory and carries the
    // failure kind the test chose.
    return Status::Error(DirectoryOf(path) + ": " + error->second.first, error->second.second);
  }
  return Status::Ok();
}

Status FakePlatform::CheckDirectoryOf(const std::string& path, bool writable) {
  const std::string directory = DirectoryOf(path);
  if (missing_directories.count(directory)) return Failed(directory, kNoSuchFile);
  // A file standing where the directory should be is reported before any writability check.
  if (files.count(directory)) return Failed(directory, "Not a directory");
  if (writable && unwritable_directories.count(directory)) {
    return Status::Error(directory + ": Permission denied", Failure::kDenied);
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
  // The lock file belongs to the resolved path, so different link names for one statistics file
  // share a single lock.
  const std::string lock_path = ResolvePath(path) + ".lock";
  if (DirectoryMissing(lock_path)) return Failed(lock_path, kNoSuchFile);
  if (unwritable_directories.count(DirectoryOf(lock_path))) {
    return Failed(lock_path, "Permission denied");
  }
  if (devices.count(lock_path) || links.count(lock_path)) {
    return Status::Error(lock_path + kNotOrdinaryText, Failure::kNotOrdinary);
  }
  auto [file, created] = files.try_emplace(lock_path);
  if (created) file->second.identity = ++last_identity_;
  const std::uint64_t identity = file->second.identity;
  // A lock this fake handed out holds only the file it was taken on; a path
  // a test put into locked_files is held whatever file is there.
  auto [begin, end] = own_locks_.equal_range(lock_path);
  // When this fake has locks on the path, only a lock on the file with the current identity holds
  // it, and locked_files is not consulted; when it has none, locked_files decides.
  const bool held = begin == end ? locked_files.count(lock_path) > 0
                                 : std::any_of(begin, end, [&](const auto& own) {
                                     return own.second == identity;
                                   });
  if (held) {
    return Status::Error(lock_path + ": wird schon von einem anderen laufenden Programm verwendet",
                         Failure::kHeld);
  }
  *lock = std::make_unique<FakeFileLock>(*this, lock_path, identity);
  return Status::Ok();
}

int FakePlatform::CurrentMinute() { return static_cast<int>(now_ms / 60000 % 60); }

void FakePlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  trace.push_back("sleep " + std::to_string(milliseconds));
  // The trace records the requested length. A stoppable sleep that begins after a stop moves
  // neither clock.
  if (kind == SleepKind::kStoppable && StopRequested()) return;
  // A stop due during a stoppable sleep ends it then, as on the real
  // platforms.
  if (kind == SleepKind::kStoppable && stop_at_ms - now_ms < milliseconds) {
    // The sleep is shortened so that now_ms lands exactly on stop_at_ms; a sleep that is not
    // stoppable always runs its full length.
    milliseconds = static_cast<std::uint32_t>(stop_at_ms - now_ms);
  }
  now_ms += milliseconds;
  monotonic_ms += milliseconds;
  if (on_sleep) on_sleep(*this, milliseconds, kind);
}

std::string FakePlatform::LowerLocation(std::string_view text) { return LowerAscii(text); }

Status FakePlatform::WriteFileAtomically(const std::string& path, std::string_view bytes) {
  trace.push_back("replace " + path);
  if (auto error = replace_errors.find(path); error != replace_errors.end()) {
    return Failed(path, error->second);
  }
  if (Status directory = CheckDirectoryOf(path, true); !directory.ok()) {
    return Failed(path, directory.message());
  }
  if (directories.count(path)) return Failed(path, "Is a directory");
  // The entry is replaced whole, so read_only is reset to false and the file receives a new
  // identity, as a replaced file would.
  File& file = files[path] = File{std::string(bytes)};
  file.modified_ns = now_ms * 1000000;
  file.identity = ++last_identity_;
  return Status::Ok();
}

}  // namespace keldrun
