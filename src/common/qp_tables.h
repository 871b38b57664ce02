// Values that follow from a QP alone.
#pragma once

#include <array>
#include <cstdint>

#include "common/limits.h"

namespace qxhevc {

// QpC of Table 8-10, for any qPi.
constexpr int chroma_qp_for(int qpi) {
  constexpr int kFrom30[] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
  if (qpi < 30) return qpi;
  return qpi > 43 ? qpi - 6 : kFrom30[qpi - 30];
}

// factor * 2^(thirds / 3), rounded to three decimals.
constexpr double scaled_by_cube_roots_of_two(double factor, int thirds) {
  constexpr double kPowers[] = {1.0, 1.2599210498948732, 1.5874010519681994};
  const double exact = factor * kPowers[thirds % 3] * (1 << (thirds / 3));
  return static_cast<double>((static_cast<std::int64_t>(exact * 2000) + 1) >> 1) / 1000;
}

// 0.57 * 2^((QP - 12) / 3): what a bit is worth in squared error, before the picture's own factor.
inline constexpr auto lambda_table = [] {
  std::array<double, kMaxQp + 1> table{};
  for (int qp = 0; qp <= kMaxQp; ++qp) table[qp] = scaled_by_cube_roots_of_two(0.57 / 16, qp);
  return table;
}();

// 2^((QP - QpC) / 3): makes up for the finer quantisation of chroma when distortions are added.
inline constexpr auto chroma_distortion_weights = [] {
  std::array<double, kMaxQp + 1> table{};
  for (int qp = 0; qp <= kMaxQp; ++qp) table[qp] = scaled_by_cube_roots_of_two(1.0, qp - chroma_qp_for(qp));
  return table;
}();

}  // namespace qxhevc
