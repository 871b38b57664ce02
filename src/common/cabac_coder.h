// The adaptive state of CABAC, small enough for mode decision to copy with every candidate.
#pragma once

#include <array>
#include <cstdint>

namespace qxhevc {

inline constexpr int kContextCount = 154;

// One byte per context; bitstream/ gives them their meaning.
using CabacContexts = std::array<std::uint8_t, kContextCount>;

// A rate estimator: the contexts that a writer would have, and the bits that it would have spent.
struct CabacCoder {
  static constexpr int kFractionBits = 15;

  CabacContexts contexts{};
  std::uint64_t bits_q15 = 0;  // in 1/32768 bit

  // Costs are differences of two such readings, so a fraction carries over to the next estimate.
  [[nodiscard]] std::int64_t whole_bits() const {
    return static_cast<std::int64_t>(bits_q15 >> kFractionBits);
  }
  void drop_whole_bits() { bits_q15 &= (1U << kFractionBits) - 1; }
};

}  // namespace qxhevc
