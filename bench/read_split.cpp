// The floor for keldrun-report's time: reads a file in pieces of 1 MiB, the
// way keldrun-report does, splits it into lines and each line into its ";"
// cells, and prints the number of lines and cells. No parsing beyond that.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: read_split FILE\n", stderr);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr std::size_t kPiece = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  std::string carry;
  unsigned long long lines = 0, cells = 0;
  const auto line = [&](std::string_view text) {
    ++lines;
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
  std::printf("%llu lines, %llu cells\n", lines, cells);
  return 0;
}
