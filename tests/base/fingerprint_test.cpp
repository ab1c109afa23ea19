#include "base/fingerprint.h"

#include <gtest/gtest.h>

#include <string>

// The reference: XXH3-128 in one call, compiled here for the baseline
// instruction set, whichever variant FingerprintBuilder picks at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace keldrun {
namespace {

TEST(FingerprintTest, IsSizeAndXxh3DigestWhateverThePieces) {
  // Sizes across XXH3's cases: empty, short, mid-size, and long inputs that
  // take the striped loop and the internal buffer of the streaming state.
  for (std::size_t size : {0, 3, 16, 17, 128, 129, 240, 241, 1000, 100000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    const XXH128_hash_t expected = XXH3_128bits(bytes.data(), bytes.size());
    for (std::size_t piece : {1, 7, 64, 4096, 1 << 20}) {
      FingerprintBuilder builder;
      for (std::size_t at = 0; at < size; at += piece) {
        builder.Add(std::string_view(bytes).substr(at, piece));
      }
      const Fingerprint got = builder.Get();
      EXPECT_EQ(got, (Fingerprint{size, expected.low64, expected.high64}))
          << size << " bytes in pieces of " << piece;
    }
    if (size > 0) {
      std::string changed = bytes;
      changed[size / 2] ^= 1;
      EXPECT_NE(FingerprintOf(changed), FingerprintOf(bytes)) << size;
    }
  }
}

}  // namespace
}  // namespace keldrun
