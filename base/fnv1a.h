#pragma once

#include <cstdint>

namespace keldrun {

// 64-bit FNV-1a: a fast, non-cryptographic hash for table slots and short
// names. Not for anything an adversary may choose to collide.
inline constexpr std::uint64_t kFnv1aBasis = 14695981039346656037ULL;

// The hash after one more unit `unit` (a byte, or a UTF-16 code unit).
constexpr std::uint64_t Fnv1aStep(std::uint64_t hash, std::uint64_t unit) {
  return (hash ^ unit) * 1099511628211ULL;
}

}  // namespace keldrun
