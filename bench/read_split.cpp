// The floor for keldrun-report's time: reads a file in pieces of 1 MiB, the
// way keldrun-report does, splits it into lines and prints their number and
// their longest. With --cells it also splits each line into its ";" cells.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  const bool splitCells = argc == 3 && std::string_view(argv[1]) == "--cells";
  if (argc != 2 && !splitCells) {
    std::fputs("usage: read_split [--cells] FILE\n", stderr);
    return 2;
  }
  const char* path = argv[argc - 1];
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  constexpr std::size_t kPiece = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  std::string carry;
  unsigned long long lines = 0, cells = 0, longest = 0;
  const auto line = [&](std::string_view text) {
    ++lines;
    if (text.size() > longest) longest = text.size();
    if (!splitCells) return;
    for (std::size_t at = 0;; ++at) {
      ++cells;
      at = text.find(';', at);
      if (at == std::string_view::npos) break;
    }
  };
  std::size_t got;
  while ((got = std::fread(buffer.get(), 1, kPiece, file)) > 0) {
    std::string_view piece(buffer.get(), got);
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
      if (carry.empty()) {
        line(piece.substr(0, end));
      } else {
        carry.append(piece.substr(0, end));
        line(carry);
        carry.clear();
      }
      piece.remove_prefix(end + 1);
    }
    carry.append(piece);
  }
  std::fclose(file);
  std::printf("%llu lines, longest %llu bytes, %llu cells\n", lines, longest, cells);
  return 0;
}
