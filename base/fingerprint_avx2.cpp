// XXH3's update compiled for AVX2, used by FingerprintBuilder where the
// processor has it. Nothing else is in this file: every inline function it
// defined would be compiled for AVX2 too, and the linker could keep that copy
// for the whole program.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace keldrun::fingerprint_avx2 {

void Update(XXH3_state_t* state, const void* bytes, size_t size) {
  XXH3_128bits_update(state, bytes, size);
}

}  // namespace keldrun::fingerprint_avx2
