#pragma once

#include <cstddef>
#include <string_view>

#include "base/status.h"

namespace keldrun {

// Size of the one buffer a piecewise read uses: large enough that a read
// costs little per byte, small enough to live on the stack.
inline constexpr std::size_t kReadPieceBytes = std::size_t{1} << 16;

// The read loop every platform shares. Calls `read(buffer, capacity, &got)`
// (a Status; got == 0 means the end) until the end, handing each piece read
// to `consume`, which returns false to stop early. Returns the first failed
// read's Status, or Ok at the end or after an early stop. The pieces are
// views into a buffer of kReadPieceBytes on the stack, valid during the call
// to `consume` only.
template <typename Read, typename Consume>
Status ReadInPieces(Read&& read, Consume&& consume) {
  char buffer[kReadPieceBytes];
  while (true) {
    std::size_t got = 0;
    if (Status status = read(buffer, sizeof buffer, &got); !status.ok()) return status;
    if (got == 0) return Status::Ok();
    if (!consume(std::string_view(buffer, got))) return Status::Ok();
  }
}

}  // namespace keldrun
