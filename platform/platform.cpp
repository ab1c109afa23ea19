#include "platform/platform.h"

namespace keldrun {

Status Platform::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  return ReadFileInPieces(path, [&](std::string_view piece) {
    contents->append(piece);
    return true;
  });
}

Status Platform::CompareFile(const std::string& path, std::string_view bytes, bool* same) {
  bool differs = false;
  Status read = ReadFileInPieces(path, [&](std::string_view piece) {
    differs = !bytes.starts_with(piece);
    if (!differs) bytes.remove_prefix(piece.size());
    return !differs;
  });
  *same = !differs && bytes.empty();
  return read;
}

}  // namespace keldrun
