#pragma once

#include <string>
#include <utility>

namespace keldrun {

// What kind of failure a failed Status reports, where a caller acts on it.
enum class Failure {
  kOther,
  // Another program holds the file so that it cannot be written now (on
  // Windows a sharing or lock violation); it may be writable again later.
  kHeld,
  // The file system does not offer the operation at all (e.g. fsync of a
  // directory giving EINVAL or ENOTSUP).
  kUnsupported,
  // The path names something other than an ordinary file: a directory, a
  // FIFO, a device, a socket, or a link where links are refused. Trying
  // again does not help until someone puts a file there.
  kNotOrdinary,
  // This process is refused the access (permission denied, a read-only file
  // system). It stays so until someone changes the rights or the mount:
  // waiting does not help.
  kDenied,
};

// Outcome of an operation that can fail. A failed Status carries a complete,
// human-readable message (German, naming the path and the system's error text)
// that can be shown to the user as it is.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message, Failure failure = Failure::kOther) {
    return Status(std::move(message), failure);
  }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  // Meaningful only when !ok().
  Failure failure() const { return failure_; }

 private:
  Status() = default;
  Status(std::string message, Failure failure)
      : failed_(true), failure_(failure), message_(std::move(message)) {}

  bool failed_ = false;
  Failure failure_ = Failure::kOther;
  std::string message_;
};

}  // namespace keldrun
