// keldrun_make_report FILE MEGABYTES FEATURES: writes a generated status
// report of about MEGABYTES MiB with FEATURES features (feature00000,
// feature00001, ...; locations muc, ham, ber, fra) to FILE, quickly and in
// little memory, for tests and measurements of big reports.
#include <cstdio>
#include <cstdlib>

#include "testsupport/report_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE MEGABYTES FEATURES\n", argv[0]);
    return 2;
  }
  const std::size_t megabytes = std::strtoull(argv[2], nullptr, 10);
  const std::size_t features = std::strtoull(argv[3], nullptr, 10);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || features == 0) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = keldrun::testsupport::WriteReportOfSize(out, features, megabytes << 20) &&
                       std::fclose(out) == 0;
  if (!written) std::perror(argv[1]);
  return written ? 0 : 1;
}
