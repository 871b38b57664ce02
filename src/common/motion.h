// Motion vectors and the motion of a block.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace qxhevc {

// In quarter luma samples, y growing downwards.
struct alignas(4) Mv {
  std::int16_t x = 0;
  std::int16_t y = 0;

  friend constexpr bool operator==(Mv a, Mv b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }
};

// Each component wraps to 16 bits, as vector arithmetic does in the standard (clause 8.5.3.2.1).
// Put together in a register: a vector stored in halves could not be read back at once without a stall.
constexpr Mv make_mv(int x, int y) {
  return std::bit_cast<Mv>(static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(y) << 16);
}
constexpr Mv operator-(Mv mv) { return make_mv(-mv.x, -mv.y); }
constexpr Mv operator+(Mv a, Mv b) { return make_mv(a.x + b.x, a.y + b.y); }
constexpr Mv operator-(Mv a, Mv b) { return make_mv(a.x - b.x, a.y - b.y); }

enum RefList : int { kL0, kL1 };
inline constexpr int kRefLists = 2;

// The lists that a block predicts from, one bit each. Only reference index 0 of a list is ever used, and no
// picture is in both lists, so the list names the reference picture.
enum class InterDir : std::uint32_t { None = 0, L0 = 1, L1 = 2, Bi = 3 };

struct Motion {
  std::array<Mv, kRefLists> mv{};
  InterDir inter_dir = InterDir::None;  // None for intra blocks

  [[nodiscard]] constexpr bool inter() const { return inter_dir != InterDir::None; }
  [[nodiscard]] constexpr bool uses(int list) const { return (static_cast<int>(inter_dir) >> list & 1) != 0; }

  // With the vector of an unused list set to zero: the form in which the picture's motion map holds motion,
  // so that equal motion compares equal.
  [[nodiscard]] constexpr Motion normalised() const {
    return {{uses(kL0) ? mv[kL0] : Mv{}, uses(kL1) ? mv[kL1] : Mv{}}, inter_dir};
  }

  // In one step: field by field, the branches could not be predicted.
  friend constexpr bool operator==(const Motion& a, const Motion& b) {
    return ((std::bit_cast<std::uint64_t>(a.mv) ^ std::bit_cast<std::uint64_t>(b.mv)) |
            (static_cast<unsigned>(a.inter_dir) ^ static_cast<unsigned>(b.inter_dir))) == 0;
  }
};

}  // namespace qxhevc
