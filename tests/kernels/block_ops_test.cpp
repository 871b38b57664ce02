/*
 * Runs the copy and fill kernels beside their plain twins on equal blocks and compares the whole
 * blocks afterwards, so a sample written outside the rectangle shows as clearly as a wrong one
 * inside. Each destination starts at column 1, which leaves a column free on its left.
 */
#include "kernels/block_ops.h"

#include <gtest/gtest.h>

#include <set>

#include "kernels/block_ops_twins.h"
#include "support/test_block.h"

namespace qxhevc {
namespace {

using Block = test::TestBlock<std::uint8_t>;

TEST(BlockOps, CopiesExactlyTheRectangleOfAListedWidth) {
  const std::set<int> listed = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  test::Random random(1);
  const Block source(96, 64, test::Fill::Random, random);
  for (int width = 0; width <= 65; ++width) {
    for (const int height : {-1, 0, 1, 2, 5, 64}) {
      const Block actual(66, 64);
      const Block expected(66, 64);
      copy_block(actual.view().at(1, 0), source.view().at(3, 0), width, height);
      // At an unlisted width, such as 10 or 65, the expected block stays as it was made: the
      // kernel must write nothing.
      if (listed.contains(width))
        twin::copy_block(expected.view().at(1, 0), source.view().at(3, 0), width, height);
      EXPECT_TRUE(actual == expected) << width << "x" << height;
    }
  }
}

TEST(BlockOps, FillsExactlyTheRectangle) {
  for (int width = 0; width <= 33; ++width) {
    for (const int height : {0, 1, 3, width}) {
      const Block actual(34, 33);
      const Block expected(34, 33);
      if (height == width) {
        fill_square_u8(actual.view().at(1, 0), 0xC3, width);
      } else {
        fill_rect_u8(actual.view().at(1, 0), 0xC3, width, height);
      }
      twin::fill_rect_u8(expected.view().at(1, 0), 0xC3, width, height);
      EXPECT_TRUE(actual == expected) << width << "x" << height;
    }
  }
}

}  // namespace
}  // namespace qxhevc
