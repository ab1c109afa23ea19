#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace keldrun {

// What Keldrun keeps of a file instead of its bytes: its size and a 128-bit
// XXH3 digest of its bytes. Two files with equal fingerprints are taken to be
// the same; XXH3-128 makes an accidental match of two different reports
// practically impossible (it is no defence against a file crafted to match,
// which a report writer has no reason to do).
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Builds the Fingerprint of bytes that arrive in pieces. The digest depends
// only on the bytes, not on how they were cut into pieces.
class FingerprintBuilder {
 public:
  FingerprintBuilder();
  ~FingerprintBuilder();
  FingerprintBuilder(const FingerprintBuilder&) = delete;
  FingerprintBuilder& operator=(const FingerprintBuilder&) = delete;

  void Add(std::string_view piece);
  // The fingerprint of every byte added so far.
  Fingerprint Get() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// The fingerprint of `bytes`.
Fingerprint FingerprintOf(std::string_view bytes);

}  // namespace keldrun
