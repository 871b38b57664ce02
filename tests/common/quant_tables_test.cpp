/*
 * Recomputes the quantiser and QP tables from short formulas and compares them entry by entry. The
 * matrices follow from one scale per QP remainder and one factor per position, which is 16 or
 * comes from the default lists through diagonal_scan_index(). The lambda and chroma weight tables
 * are checked over QP 0 to 51.
 */
#include "common/quant_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/qp_tables.h"

namespace qxhevc {
namespace {

// The two scales are near inverses: 26214 * 40 and 16384 * 64 both come to about 2^20.
constexpr int kQuantScale[] = {26214, 23302, 20560, 18396, 16384, 14564};
constexpr int kLevelScale[] = {40, 45, 51, 57, 64, 72};

// Table 7-6 as the standard prints it, along the up-right diagonal scan: inter, then intra.
constexpr int kDefaultLists[2][64] = {
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
     20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
     28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
     19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
     31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115}};

// Counts the cells of an 8x8 block scanned before (x, y): those on earlier diagonals, then those
// on the same diagonal with a smaller x. For (1, 0) these are (0, 0) and (0, 1), so the index is
// 2.
int diagonal_scan_index(int x, int y) {
  int index = 0;
  for (int i = 0; i < 64; ++i) index += i % 8 + i / 8 < x + y || (i % 8 + i / 8 == x + y && i % 8 < x);
  return index;
}

TEST(QuantTables, AreFlatOrFollowTheDefaultLists) {
  for (const bool lists_on : {false, true}) {
    const QuantTables tables = init_quant_tables(lists_on);
    for (int log2_size = 2; log2_size <= 5; ++log2_size) {
      const int size = 1 << log2_size;
      for (int i = 0; i < size * size; ++i) {
        // Scales the position down to the 8x8 list: in a 32x32 block column 31 becomes 31 * 8 / 32
        // = 7, so one list entry covers 4x4 coefficients.
        const int scan_index = diagonal_scan_index(i % size * 8 / size, i / size * 8 / size);
        for (const bool intra : {false, true}) {
          // 4x4 blocks stay flat at 16 even with the lists on.
          const int factor = lists_on && size > 4 ? kDefaultLists[intra][scan_index] : 16;
          for (int qp_mod6 = 0; qp_mod6 < 6; ++qp_mod6) {
            const QuantMatrices matrices = tables.matrices(log2_size, intra, qp_mod6);
            // The division truncates: the last intra factor, 115, with scale 26214 gives 419424 /
            // 115 = 3647, and its dequantiser entry is 40 * 115 = 4600.
            ASSERT_EQ(matrices.quant_coeff[i], kQuantScale[qp_mod6] * 16 / factor) << size << ", " << i;
            ASSERT_EQ(matrices.dequant_scale[i], kLevelScale[qp_mod6] * factor) << size << ", " << i;
          }
        }
      }
    }
  }
}

TEST(QpTables, LambdaHasThreeDecimals) {
  for (int qp = 0; qp <= kMaxQp; ++qp) {
    // 570 is 0.57 in thousandths, so rounding comes before the division: QP 0 gives 35.625, then
    // 36, then 0.036.
    EXPECT_EQ(lambda_table[qp], std::round(570 * std::exp2((qp - 12) / 3.0)) / 1000) << qp;
  }
  EXPECT_EQ(lambda_table[0], 0.036);
  EXPECT_EQ(lambda_table[12], 0.57);
  EXPECT_EQ(lambda_table[22], 5.745);
  EXPECT_EQ(lambda_table[51], 4669.44);
}

TEST(QpTables, ChromaWeightRisesInSteps) {
  const struct {
    int last_qp;
    double weight;
  } steps[] = {{29, 1.0}, {34, 1.26}, {36, 1.587}, {38, 2.0}, {40, 2.52}, {42, 3.175}, {51, 4.0}};
  // Not reset between steps, so each step starts one QP after the last; 1.26 covers 30 to 34.
  int qp = 0;
  for (const auto& step : steps) {
    for (; qp <= step.last_qp; ++qp) EXPECT_EQ(chroma_distortion_weights[qp], step.weight) << qp;
  }
}

}  // namespace
}  // namespace qxhevc
