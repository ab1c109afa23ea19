#include "base/fingerprint.h"

// Header-only use: the Windows build gets the same code without a library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace keldrun {

#ifdef KELDRUN_XXH3_AVX2
namespace fingerprint_avx2 {
void Update(XXH3_state_t* state, const void* bytes, size_t size);
}  // namespace fingerprint_avx2

namespace {
// The same digest, about twice as fast; the state is the same either way.
// Initialised before main: the processor model must be read first.
const bool kUseAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
}  // namespace
#endif

struct FingerprintBuilder::State {
  XXH3_state_t xxh3;
};

FingerprintBuilder::FingerprintBuilder() : state_(std::make_unique<State>()) {
  XXH3_128bits_reset(&state_->xxh3);
}

FingerprintBuilder::~FingerprintBuilder() = default;

void FingerprintBuilder::Add(std::string_view piece) {
#ifdef KELDRUN_XXH3_AVX2
  if (kUseAvx2) {
    fingerprint_avx2::Update(&state_->xxh3, piece.data(), piece.size());
    size_ += piece.size();
    return;
  }
#endif
  XXH3_128bits_update(&state_->xxh3, piece.data(), piece.size());
  size_ += piece.size();
}

Fingerprint FingerprintBuilder::Get() const {
  const XXH128_hash_t digest = XXH3_128bits_digest(&state_->xxh3);
  return Fingerprint{size_, digest.low64, digest.high64};
}

Fingerprint FingerprintOf(std::string_view bytes) {
  FingerprintBuilder builder;
  builder.Add(bytes);
  return builder.Get();
}

}  // namespace keldrun
