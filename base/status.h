#pragma once

#include <string>
#include <utility>

namespace keldrun {

// Outcome of an operation that can fail. A failed Status carries a complete,
// human-readable message (German, naming the path and the system's error text)
// that can be shown to the user as it is.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace keldrun
