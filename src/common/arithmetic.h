// Small integer formulas.
#pragma once

#include <bit>

namespace qxhevc {

// Bits needed to code the values 0..n-1.
constexpr int ceil_log2(int n) { return static_cast<int>(std::bit_width(static_cast<unsigned>(n) - 1U)); }

constexpr int ceil_div(int value, int divisor) { return (value + divisor - 1) / divisor; }

constexpr int round_up(int value, int multiple) { return ceil_div(value, multiple) * multiple; }

}  // namespace qxhevc
