#include "platform/platform.h"

namespace keldrun {

Status Platform::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  return ReadFileInPieces(path, LastLink::kFollow, [&](std::string_view piece) {
    contents->append(piece);
    return true;
  });
}

}  // namespace keldrun

namespace keldrun {

void Platform::LogEvent(EventSeverity, const std::string&) {}

}  // namespace keldrun
