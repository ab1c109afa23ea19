#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/text_lines.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

// A signal handler can only reach static storage. Set from the handler and
// from RequestStop; the pipe wakes a sleeping poll().
volatile sig_atomic_t g_stop_requested = 0;
int g_stop_pipe[2] = {-1, -1};
// The first stop's signal (0: none, or a RequestStop, whose reason is in
// g_stop_reason).
volatile sig_atomic_t g_stop_signal = 0;
const char* g_stop_reason = nullptr;

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (!g_stop_requested) g_stop_signal = signal_number;
  g_stop_requested = 1;
  const char byte = 's';
  [[maybe_unused]] ssize_t ignored = write(g_stop_pipe[1], &byte, 1);
  errno = saved_errno;
}

std::string ErrorText(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Release() { fd_ = -1; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr char kIsLink[] =
    "ist ein Link; Keldrun liest hier nur eine gew\xC3\xB6hnliche Datei, keinen Link";
constexpr char kNotOrdinary[] = "ist keine gew\xC3\xB6hnliche Datei";

Status NotOrdinary(const std::string& path, const char* what) {
  return Status::Error(path + ": " + what, Failure::kNotOrdinary);
}

// Refuses what `info` describes unless it is an ordinary file, saying what
// it is instead: the administrator has to find it to remove it.
Status CheckOrdinary(const std::string& path, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return Status::Ok();
  if (S_ISDIR(info.st_mode)) return Status::Error(ErrorText(path, EISDIR), Failure::kNotOrdinary);
  if (S_ISLNK(info.st_mode)) return NotOrdinary(path, kIsLink);
  const char* what = "sondern etwas anderes";
  if (S_ISFIFO(info.st_mode)) what = "sondern eine FIFO";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) what = "sondern ein Ger\xC3\xA4t";
  if (S_ISSOCK(info.st_mode)) what = "sondern ein Socket";
  return Status::Error(path + ": " + kNotOrdinary + ", " + what, Failure::kNotOrdinary);
}

// Opens the existing ordinary file at `path` for reading into `*fd` and
// fills `*info`. A look before the open keeps devices from being opened at
// all (opening some has effects, a tape rewinds); the fstat after it is
// what counts, as the name may be replaced in between. O_NONBLOCK keeps a
// FIFO without a writer from blocking the open, O_NOCTTY a terminal from
// becoming ours.
Status OpenForReading(const std::string& path, LastLink links, FileDescriptor* fd,
                      struct stat* info) {
  const bool refuse_link = links == LastLink::kRefuse;
  const int looked = refuse_link ? lstat(path.c_str(), info) : stat(path.c_str(), info);
  if (looked != 0) return Status::Error(ErrorText(path, errno));
  if (Status ordinary = CheckOrdinary(path, *info); !ordinary.ok()) return ordinary;
  fd->Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                   (refuse_link ? O_NOFOLLOW : 0)));
  if (fd->get() < 0) {
    const int error = errno;
    if (error == ELOOP && refuse_link) return NotOrdinary(path, kIsLink);
    return Status::Error(ErrorText(path, error));
  }
  if (fstat(fd->get(), info) != 0) return Status::Error(ErrorText(path, errno));
  return CheckOrdinary(path, *info);
}

// The directory that holds the file at `path`.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of `path`.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class LockFileLock : public FileLock {
 public:
  explicit LockFileLock(int fd) : fd_(fd) {}
  ~LockFileLock() override { close(fd_); }  // closing the last descriptor unlocks
  LockFileLock(const LockFileLock&) = delete;
  LockFileLock& operator=(const LockFileLock&) = delete;

 private:
  int fd_;
};

// The account's name, or its number where the system has no name for it.
std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The process that holds an flock on the file `info` describes, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; waiting
// requests carry "->" after the number); 0 when nobody can be found there.
pid_t FlockHolder(const struct stat& info) {
  std::ifstream locks("/proc/locks");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, kind, mode, pid, file;
    fields >> number >> type;
    if (type == "->") continue;
    fields >> kind >> mode >> pid >> file;
    if (type == "FLOCK" && file == device) return static_cast<pid_t>(std::atol(pid.c_str()));
  }
  return 0;
}

// "keldrun (PID 1234, Benutzer keldrun)" for the process `pid`, as far as
// /proc tells (hidden processes of other users give the number only).
std::string ProcessText(pid_t pid) {
  std::string name;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, name);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, user;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    unsigned long real = 0, effective = 0;
    if (ids >> real >> effective) user = UserName(static_cast<uid_t>(effective));
  }
  std::string text = name.empty() ? "einem anderen laufenden Programm" : name;
  text += " (PID " + std::to_string(pid);
  if (!user.empty()) text += ", Benutzer " + user;
  return text + ")";
}

// Why an existing lock file at `path` (described by `info`, in `directory`)
// is not ours to use, or an empty text. Only an account that may take the
// lock anyway may own it: this process's, or the directory's owner, who can
// replace whatever is in it. Anyone else can only have put it there because
// the directory lets others create files.
std::string ForeignLockFile(const struct stat& info, const struct stat& directory,
                            const std::string& directory_path) {
  if (!S_ISREG(info.st_mode)) return kNotOrdinary;
  if (info.st_uid == geteuid() || info.st_uid == directory.st_uid) return std::string();
  return "Sperrdatei geh\xC3\xB6rt " + UserName(info.st_uid) + ", nicht " + UserName(geteuid()) +
         "; wer das Verzeichnis " + directory_path +
         " beschreiben darf, kann Keldrun damit aufhalten. Das Verzeichnis der Statistikdatei "
         "sollte nur Keldruns Konto beschreiben d\xC3\xBCrfen";
}

LocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LocalTime{static_cast<std::int64_t>(now),
                   local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec};
}

}  // namespace

PosixPlatform::PosixPlatform() {
  if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("keldrun: pipe2");
    std::abort();
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A closed terminal or ssh session ends the run like SIGTERM, not like a
  // crash. Started with SIGHUP ignored (nohup), it stays ignored: whoever did
  // that wants Keldrun to outlive the terminal.
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
  // stderr may be a pipe to a log reader that goes away; losing a log line
  // must not end a collector that runs for months.
  signal(SIGPIPE, SIG_IGN);
}

PosixPlatform::~PosixPlatform() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  if (struct sigaction hangup {}; sigaction(SIGHUP, nullptr, &hangup) == 0 &&
                                  hangup.sa_handler == OnStopSignal) {
    signal(SIGHUP, SIG_DFL);
  }
  close(g_stop_pipe[0]);
  close(g_stop_pipe[1]);
  g_stop_pipe[0] = g_stop_pipe[1] = -1;
  g_stop_requested = 0;
  g_stop_signal = 0;
  g_stop_reason = nullptr;
}

std::string PosixPlatform::ApplicationDirectory() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return std::string();
  buffer.resize(static_cast<std::size_t>(length));
  const std::size_t slash = buffer.rfind('/');
  return slash == std::string::npos ? std::string() : buffer.substr(0, slash);
}

bool PosixPlatform::FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status PosixPlatform::ReadFileInPieces(const std::string& path, LastLink links,
                                       const PieceConsumer& consume) {
  struct stat info {};
  FileDescriptor fd(-1);
  if (Status opened = OpenForReading(path, links, &fd, &info); !opened.ok()) return opened;
  const auto read_some = [&](char* buffer, std::size_t capacity, std::size_t* got) {
    while (true) {
      const ssize_t count = read(fd.get(), buffer, capacity);
      if (count >= 0) {
        *got = static_cast<std::size_t>(count);
        return Status::Ok();
      }
      if (errno != EINTR) return Status::Error(ErrorText(path, errno));
    }
  };
  return ReadInPieces(read_some, consume);
}

Status PosixPlatform::AppendToFile(const std::string& path, std::string_view bytes) {
  // As for reading: a device is not even opened, and O_NONBLOCK makes a FIFO
  // put there meanwhile fail the open (no reader) or the fstat check,
  // instead of blocking the collector until someone reads it.
  if (struct stat seen {}; stat(path.c_str(), &seen) == 0) {
    if (Status ordinary = CheckOrdinary(path, seen); !ordinary.ok()) return ordinary;
  }
  FileDescriptor fd(
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (fd.get() < 0) return Status::Error(ErrorText(path, errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return Status::Error(ErrorText(path, errno));
  if (Status ordinary = CheckOrdinary(path, info); !ordinary.ok()) return ordinary;

  const auto fail_and_roll_back = [&](int error) {
    // The file is ours alone; cutting it back removes the partial line.
    [[maybe_unused]] int ignored = ftruncate(fd.get(), info.st_size);
    return Status::Error(ErrorText(path, error));
  };
  while (!bytes.empty()) {
    const ssize_t written = write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_and_roll_back(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fsync(fd.get()) != 0) return fail_and_roll_back(errno);
  return Status::Ok();
}

std::optional<FileStat> PosixPlatform::StatFile(const std::string& path, LastLink links) {
  struct stat info {};
  const int looked =
      links == LastLink::kRefuse ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
  if (looked != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileStat result;
  result.size = static_cast<std::uint64_t>(info.st_size);
  result.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       info.st_mtim.tv_nsec;
  result.volume = static_cast<std::uint64_t>(info.st_dev);
  result.index = static_cast<std::uint64_t>(info.st_ino);
  return result;
}

std::string PosixPlatform::FileBeside(const std::string& path, const FileStat& file) {
  const std::string directory = DirectoryOf(path);
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return std::string();
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    struct stat info {};
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == file.volume &&
        static_cast<std::uint64_t>(info.st_ino) == file.index) {
      found = (directory == "/" ? "" : directory) + "/" + entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

std::string PosixPlatform::ResolvePath(const std::string& path) {
  std::string current = path;
  if (current.empty() || current.front() != '/') {
    std::string cwd(PATH_MAX, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    current = cwd + "/" + current;
  }
  // realpath resolves every existing component but gives up on a dangling
  // last link, the normal state of a Stat link whose file is yet to come;
  // that link is followed by hand, as the kernel does (at most 40 hops).
  for (int hops = 0; hops <= 40; ++hops) {
    const std::string name = NameOf(current);
    if (name.empty() || name == "." || name == "..") {
      char* real = realpath(current.c_str(), nullptr);
      if (real == nullptr) return current;
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
    char* real_directory = realpath(DirectoryOf(current).c_str(), nullptr);
    if (real_directory == nullptr) return current;
    std::string directory(real_directory);
    std::free(real_directory);
    const std::string candidate = (directory == "/" ? "" : directory) + "/" + name;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(candidate.c_str(), target.data(), target.size());
    if (length < 0) return candidate;  // not a link (or nothing there)
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : directory + "/" + target;
  }
  return path;
}

bool PosixPlatform::SameFile(const std::string& a_as_given, const std::string& b_as_given) {
  if (a_as_given == b_as_given) return true;
  const std::string a = ResolvePath(a_as_given);
  const std::string b = ResolvePath(b_as_given);
  if (a == b) return true;
  struct stat info_a {
  }, info_b{};
  const bool has_a = stat(a.c_str(), &info_a) == 0;
  const bool has_b = stat(b.c_str(), &info_b) == 0;
  if (has_a && has_b) return SameIdentity(info_a, info_b);
  if (NameOf(a) != NameOf(b)) return false;
  // One of them is yet to be created: the same entry of the same directory?
  struct stat directory_a {
  }, directory_b{};
  return stat(DirectoryOf(a).c_str(), &directory_a) == 0 &&
         stat(DirectoryOf(b).c_str(), &directory_b) == 0 && SameIdentity(directory_a, directory_b);
}

Status PosixPlatform::FlushDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Status::Error(ErrorText(directory, errno));
  if (fsync(fd.get()) != 0) {
    const int error = errno;
    return Status::Error(ErrorText(directory, error),
                         error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP
                             ? Failure::kUnsupported
                             : Failure::kOther);
  }
  return Status::Ok();
}

Status PosixPlatform::CheckDirectoryOf(const std::string& path, bool writable) {
  const std::string directory = DirectoryOf(path);
  const auto failed = [&](int error) {
    return Status::Error(ErrorText(directory, error),
                         error == EACCES || error == EPERM || error == EROFS ? Failure::kDenied
                                                                             : Failure::kOther);
  };
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return failed(errno);
  if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
  if (writable && access(directory.c_str(), W_OK | X_OK) != 0) return failed(errno);
  return Status::Ok();
}

LocalTime PosixPlatform::Now() { return LocalNow(); }

Status PosixPlatform::RemoveFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Status::Error(ErrorText(path, errno));
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return Status::Error(path + ": Datei ist schreibgesch\xC3\xBCtzt");
  }
  if (unlink(path.c_str()) != 0) return Status::Error(ErrorText(path, errno));
  return Status::Ok();
}

Status PosixPlatform::LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) {
  const std::string lock_path = ResolvePath(path) + ".lock";
  const std::string directory_path = DirectoryOf(lock_path);
  struct stat directory {};
  if (stat(directory_path.c_str(), &directory) != 0) return Status::Error(ErrorText(lock_path, errno));
  // Mode 0600: a flock needs nothing but an open descriptor, so whoever can
  // open the file can hold the lock. O_NOFOLLOW and O_NONBLOCK: a link or a
  // FIFO planted at the name is neither followed nor waited for.
  FileDescriptor fd(open(lock_path.c_str(),
                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat info {};
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ELOOP) return NotOrdinary(lock_path, kIsLink);
    if (error == EACCES && lstat(lock_path.c_str(), &info) == 0) {
      if (std::string foreign = ForeignLockFile(info, directory, directory_path); !foreign.empty()) {
        return Status::Error(lock_path + ": " + foreign);
      }
    }
    return Status::Error(ErrorText(lock_path, error));
  }
  if (fstat(fd.get(), &info) != 0) return Status::Error(ErrorText(lock_path, errno));
  if (std::string foreign = ForeignLockFile(info, directory, directory_path); !foreign.empty()) {
    return Status::Error(lock_path + ": " + foreign,
                         S_ISREG(info.st_mode) ? Failure::kOther : Failure::kNotOrdinary);
  }
  // Root running Keldrun by hand on another account's statistics (the
  // service's) would otherwise leave a lock file that account cannot open.
  if (geteuid() == 0 && info.st_uid == 0 && directory.st_uid != 0) {
    if (fchown(fd.get(), directory.st_uid, directory.st_gid) != 0) {
      return Status::Error(ErrorText(lock_path, errno));
    }
    info.st_uid = directory.st_uid;
  }
  // Rights others got some other way (a chmod) are taken back before the
  // lock counts; only the owner or root can.
  const bool may_change = info.st_uid == geteuid() || geteuid() == 0;
  if ((info.st_mode & 077) != 0 && may_change && fchmod(fd.get(), 0600) != 0) {
    return Status::Error(ErrorText(lock_path, errno));
  }
  if ((info.st_mode & 077) != 0 && !may_change) {
    return Status::Error(lock_path + ": Sperrdatei d\xC3\xBCrfen auch andere \xC3\xB6" "ffnen "
                         "(Rechte " + std::to_string((info.st_mode >> 6) & 7) +
                         std::to_string((info.st_mode >> 3) & 7) + std::to_string(info.st_mode & 7) +
                         "); nur ihr Besitzer darf das");
  }
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return Status::Error(ErrorText(lock_path, error));
    const pid_t holder = FlockHolder(info);
    return Status::Error(lock_path + ": wird schon von " +
                             (holder > 0 ? ProcessText(holder)
                                         : std::string("einem anderen laufenden Programm")) +
                             " verwendet",
                         Failure::kHeld);
  }
  const int held = fd.get();
  fd.Release();
  *lock = std::make_unique<LockFileLock>(held);
  return Status::Ok();
}

int PosixPlatform::CurrentMinute() { return Now().minute; }

std::int64_t PosixPlatform::MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PosixPlatform::SleepMilliseconds(std::uint32_t milliseconds, SleepKind kind) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    if (kind == SleepKind::kStoppable && g_stop_requested) return;
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return;
    pollfd wake{g_stop_pipe[0], POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX))) > 0) {
      char drain[64];
      while (read(g_stop_pipe[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

bool PosixPlatform::StopRequested() { return g_stop_requested != 0; }

std::string PosixPlatform::LowerLocation(std::string_view text) { return LowerAscii(text); }

void PosixPlatform::ShowWindow() { WriteLog(status_window::kLabelText); }

void PosixPlatform::ShowStatus(const std::string& text) { WriteLog(text); }

void PosixPlatform::ShowWarning(const std::string& text) {
  if (text == warning_) return;
  warning_ = text;
  WriteLog(text.empty() ? std::string(status_window::kWarningCleared)
                        : status_window::WarningLine(text));
}

void PosixPlatform::ShowMessage(const std::string& text) { WriteLog(text); }

int PosixPlatform::StopFd() const { return g_stop_pipe[0]; }

void PosixPlatform::RequestStop(const char* reason) {
  if (!g_stop_requested) g_stop_reason = reason;
  OnStopSignal(0);
}

std::string PosixPlatform::StopReason() {
  if (!g_stop_requested) return std::string();
  if (g_stop_signal == SIGTERM) return "SIGTERM";
  if (g_stop_signal == SIGINT) return "SIGINT, Strg+C";
  if (g_stop_signal == SIGHUP) return "SIGHUP";
  return g_stop_reason != nullptr ? g_stop_reason : "Beenden angefordert";
}

std::string PosixPlatform::WriteLog(const std::string& text) {
  std::string line = DateTimeText(LocalNow()).append(" ").append(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return line;
}

Status PosixPlatform::WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  // O_NOFOLLOW: a link planted at the temporary name is refused, not written through.
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Status::Error(ErrorText(temporary, errno));
  const auto fail = [&](const std::string& name, int error) {
    unlink(temporary.c_str());
    return Status::Error(ErrorText(name, error));
  };
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return fail(temporary, error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // close reports write-back errors of network file systems.
  if (close(fd) != 0) return fail(temporary, errno);
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail(path, errno);
  return Status::Ok();
}

}  // namespace keldrun
