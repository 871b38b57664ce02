#include "common/mv_cost_tables.h"

#include <array>
#include <cmath>

#include "common/limits.h"

namespace qxhevc {
namespace {

constexpr std::array<std::uint8_t, kMaxQp + 1> me_lambda_table = {
    1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
    5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

// QPs with the same lambda share a table.
constexpr auto kTableOfQp = [] {
  std::array<int, kMaxQp + 1> table{};
  for (int qp = 1; qp <= kMaxQp; ++qp) {
    table[qp] = table[qp - 1] + (me_lambda_table[qp] != me_lambda_table[qp - 1] ? 1 : 0);
  }
  return table;
}();

constexpr int kTableCount = kTableOfQp.back() + 1;
constexpr int kMagnitudes = MvCosts::kMaxDifference + 1;
constexpr int kTableSize = 2 * MvCosts::kMaxDifference + 1;

constexpr int centre_of_table(int qp) { return kTableOfQp[qp] * kTableSize + MvCosts::kMaxDifference; }

// A smooth stand-in for the length of the Exp-Golomb code and its sign.
float difference_bits(int magnitude) {
  constexpr float kZeroBits = 0.718F;
  constexpr float kLn2 = 0.6931472F;
  if (magnitude == 0) return kZeroBits;
  // Rounded from the double result, which every platform's library agrees on.
  const auto logarithm = static_cast<float>(std::log(magnitude + 1.0));
  return 2.0F * logarithm / kLn2 + kZeroBits + 1.0F;
}

}  // namespace

MvCosts MvCostTables::for_qp(int qp) const { return {&costs[centre_of_table(qp)]}; }

// The tables are the sequence's, as the quantisation tables are, and no labelled allocator serves them: a
// shortage throws std::bad_alloc.
MvCostTables build_mv_cost_tables() {
  const auto bits = new_aligned_array<float>(1, kMagnitudes);
  for (int i = 0; i < kMagnitudes; ++i) bits[i] = difference_bits(i);

  MvCostTables tables{new_aligned_array<std::int16_t>(kTableCount, kTableSize)};
  for (int qp = 0; qp <= kMaxQp; ++qp) {
    if (qp > 0 && kTableOfQp[qp] == kTableOfQp[qp - 1]) continue;
    const float lambda = me_lambda_table[qp];
    std::int16_t* table = &tables.costs[centre_of_table(qp)];
    for (int i = 0; i < kMagnitudes; ++i) {
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative
      table[-i] = table[i] = static_cast<std::int16_t>(bits[i] * lambda + 0.5F);
    }
  }
  return tables;
}

}  // namespace qxhevc
