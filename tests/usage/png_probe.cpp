// png_probe FILE [RRGGBB...]: reads a PNG and prints
//   size WIDTHxHEIGHT
//   not-white PIXELS
//   colours DISTINCT
// and for every RRGGBB given the number of pixels of exactly that colour, as
//   RRGGBB PIXELS
// Lets the end-to-end test tell a rendered chart from a blank screenshot.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_probe FILE [RRGGBB...]\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "png_probe: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_probe: %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::vector<unsigned> wanted;
  for (int i = 2; i < argc; ++i)
    wanted.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 16)));
  std::vector<std::size_t> counts(wanted.size(), 0);
  std::unordered_set<unsigned> distinct;
  std::size_t not_white = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const unsigned rgb = static_cast<unsigned>(pixels[i]) << 16 |
                         static_cast<unsigned>(pixels[i + 1]) << 8 | pixels[i + 2];
    distinct.insert(rgb);
    if (rgb != 0xFFFFFF) ++not_white;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (rgb == wanted[w]) ++counts[w];
    }
  }
  std::printf("size %ux%u\nnot-white %zu\ncolours %zu\n", image.width, image.height, not_white,
              distinct.size());
  for (std::size_t w = 0; w < wanted.size(); ++w) std::printf("%06x %zu\n", wanted[w], counts[w]);
  return 0;
}
