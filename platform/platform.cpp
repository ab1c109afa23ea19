/*
 * Builds FileSystem::ReadFile on piecewise reading, and defines StatusDisplay::LogEvent, which
 * ignores every event.
 */
#include "platform/platform.h"

namespace keldrun {

Status FileSystem::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  return ReadFileInPieces(path, LastLink::kFollow, [&](std::string_view piece) {
    contents->append(piece);
    return true;
  });
}

}  // namespace keldrun

namespace keldrun {

void StatusDisplay::LogEvent(EventSeverity, const std::string&) {}

}  // namespace keldrun
