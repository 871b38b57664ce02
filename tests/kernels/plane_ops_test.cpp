/*
 * Checks row copying, border padding and 2:1 downscaling against plain versions on small blocks.
 * Kernel and reference results go to separate blocks that are compared afterwards.
 */
#include "kernels/plane_ops.h"

#include <gtest/gtest.h>

#include "kernels/plane_ops_twins.h"
#include "support/test_block.h"
#include "support/tight_copy.h"

namespace qxhevc {
namespace {

using Block = test::TestBlock<std::uint8_t>;

TEST(PlaneOps, CopiedAndPaddedRowsEqualTwin) {
  // Includes uneven margins, zeros on single sides and no margin at all.
  constexpr Margins kMargins[] = {{24, 24, 24, 24}, {8, 31, 0, 5}, {3, 0, 7, 0}, {}};
  test::Random random(1);
  const Block source(80, 9, test::Fill::Random, random);
  for (const Margins margins : kMargins) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{37, 9}}) {
      const Block actual(width, height);
      copy_plane_rows(actual.view(), source.view(), width, height);
      // Padding repeats the edge samples of the area, so the copy has to come first.
      pad_plane_borders(actual.view(), width, height, margins);

      const Block expected(width, height);
      for (int y = 0; y < height; ++y) std::copy_n(source.view().row(y), width, expected.view().row(y));
      twin::pad_plane_borders(expected.view(), width, height, margins);
      EXPECT_TRUE(actual == expected) << width << "x" << height << ", left margin " << margins.left;
    }
  }
}

TEST(PlaneOps, DownscaleEqualsTwin) {
  test::Random random(2);
  for (const test::Fill fill : test::kFills) {
    for (const int width : {16, 48}) {
      // Seven output rows consume exactly 14 input rows, and each output column two input columns,
      // so the copy is limited to what may be read.
      test::TightCopy source(Block(2 * width, 14, fill, random).view(), {0, 0, 2 * width, 14});
      const Block actual(width, 7);
      const Block expected(width, 7);
      downscale_luma_2to1(actual.view(), source.view(), width, 7);
      twin::downscale_luma_2to1(expected.view(), source.view(), width, 7);
      EXPECT_TRUE(actual == expected) << width;
    }
  }
}

}  // namespace
}  // namespace qxhevc
