/*
 * Checks SAD, SATD, SSE and variance in two ways: against plain twins over many sizes and fills,
 * and against values worked out by hand for extreme blocks. SAD and SATD are reached by three
 * routes, the direct function, the kernel looked up by width and the group kernel that measures
 * several references at once, and all must agree. Tight copies stand in for one operand at a time
 * to catch reads beyond the measured area.
 */
#include "kernels/distortion.h"

#include <gtest/gtest.h>

#include <bit>

#include "kernels/distortion_twins.h"
#include "support/test_block.h"
#include "support/tight_copy.h"

namespace qxhevc {
namespace {

using Block = test::TestBlock<std::uint8_t>;
using test::Fill;

constexpr int kWidths[] = {4, 8, 12, 16, 24, 32, 48, 64};

// SAD and SSE at any height.
void expect_sad_and_sse(ConstPixels a, ConstPixels b, int width, int height) {
  const std::uint32_t sad = twin::sad_block(a, b, width, height);
  EXPECT_EQ(sad_block(a, b, width, height), sad);
  EXPECT_EQ(distortion_kernel(Metric::Sad, width)(a, b, height), sad);
  EXPECT_EQ(sse_block(a, b, width, height), twin::sse_block(a, b, width, height));
}

// SATD at heights that are multiples of 4.
void expect_satd(ConstPixels a, ConstPixels b, int width, int height) {
  // The twin runs once and judges both the direct call and the looked-up kernel.
  const std::uint32_t satd = twin::satd_block(a, b, width, height);
  EXPECT_EQ(satd_block(a, b, width, height), satd);
  EXPECT_EQ(distortion_kernel(Metric::Satd, width)(a, b, height), satd);
}

void expect_group_results(Metric metric, ConstPixels a, ConstPixels b, int width, int height) {
  const auto plain = metric == Metric::Sad ? twin::sad_block : twin::satd_block;
  for (const int count : {3, 4}) {
    // The references lie at different offsets from b, some of them outside its area, and share its
    // stride. With a count of 3 the fourth is null, so a kernel for three must not read through
    // it.
    const BlockGroup group = {&b(1, -1), &b(-3, 0), &b(0, 0), count == 4 ? &b(7, 2) : nullptr};
    GroupCosts costs;
    group_kernel(metric, width, count)(costs, a, group, b.stride, height);
    for (int i = 0; i < count; ++i) EXPECT_EQ(costs[i], plain(a, {group[i], b.stride}, width, height));
  }
}

TEST(Distortion, EqualsTwinsAtEverySize) {
  test::Random random(1);
  for (const Fill fill_a : test::kFills) {
    for (const Fill fill_b : test::kFills) {
      const Block a(64, 64, fill_a, random);
      const Block b(80, 64, fill_b, random);
      for (const int width : kWidths) {
        for (int height = 1; height <= 64; ++height) {
          SCOPED_TRACE(testing::Message() << width << "x" << height);
          // An offset of up to 15 samples gives the kernels every alignment within 16 bytes; b is
          // 80 wide to leave room for it beside a width of 64.
          const ConstPixels unaligned = b.view().at(test::random_int(random, 0, 15), 0);
          // Exactly the area that the metric measures, so that a sample read beyond it shows.
          test::TightCopy tight(a.view(), {0, 0, width, height});
          expect_sad_and_sse(tight.view(), unaligned, width, height);
          // The operands change places, so that a read too far shows in either of them.
          expect_sad_and_sse(unaligned, tight.view(), width, height);
          expect_group_results(Metric::Sad, tight.view(), unaligned, width, height);
          if (height % 4 != 0) continue;
          // SATD may measure more rows than the height says: 12x4 needs 16 rows and 48x4 needs 64,
          // so the copy must hold them.
          test::TightCopy area(a.view(), {0, 0, width, twin::satd_height(width, height)});
          expect_satd(area.view(), unaligned, width, height);
          expect_satd(unaligned, area.view(), width, height);
          expect_group_results(Metric::Satd, area.view(), unaligned, width, height);
        }
      }
    }
  }
}

TEST(Distortion, EqualBlocksGiveZero) {
  test::Random random(4);
  const Block a(64, 64, Fill::Random, random);
  test::TightCopy b(a.view(), {0, 0, 64, 64});
  for (const int width : kWidths) {
    for (int height = 4; height <= 64; height += 4) {
      EXPECT_EQ(sad_block(a.view(), b.view(), width, height), 0U);
      EXPECT_EQ(satd_block(a.view(), b.view(), width, height), 0U);
      EXPECT_EQ(sse_block(a.view(), b.view(), width, height), 0U);
    }
  }
}

TEST(Distortion, OppositeExtremesOfA4x4Block) {
  test::Random random(5);
  const Block a(4, 4, Fill::High, random);
  const Block b(4, 4, Fill::Low, random);
  // Sixteen differences of 255 add up to 4080, and their squares, 65,025 each, to 1,040,400.
  EXPECT_EQ(sad_block(a.view(), b.view(), 4, 4), 4080U);
  EXPECT_EQ(sse_block(a.view(), b.view(), 4, 4), 1'040'400U);
  // The transform has one coefficient, 4080, and is halved.
  EXPECT_EQ(satd_block(a.view(), b.view(), 4, 4), 2040U);
}

// Differences of +255 and -255 push the transform to its limits. The first pattern makes all
// sixteen coefficients 1020 in size, 16,320 together and 8160 after halving, the most a 4x4 block
// can give. The checkerboard puts everything into one coefficient of 4080.
TEST(Distortion, SatdOfExtremePatternsIsExact) {
  const struct {
    const char* name;
    bool (*positive)(unsigned x, unsigned y);  // the sign of the difference
    std::uint32_t per_block;                   // the SATD of each 4x4 block
  } kPatterns[] = {
      {"spread evenly over all sixteen coefficients",
       [](unsigned x, unsigned y) { return std::popcount(x & y & 3U) % 2 == 0; }, 8160},
      {"checkerboard", [](unsigned x, unsigned y) { return (x + y) % 2 == 0; }, 2040},
  };
  for (const auto& pattern : kPatterns) {
    SCOPED_TRACE(pattern.name);
    const Block a(64, 64);
    const Block b(64, 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        a.view()(x, y) = pattern.positive(x, y) ? 255 : 0;
        // The complement makes each difference exactly 255 or -255.
        b.view()(x, y) = 255 - a.view()(x, y);
      }
    }
    for (const int width : kWidths) {
      for (const int height : {8, 64}) {
        // Runs from left to right: a width of 12 at height 8 gives 3 * 16 / 4 = 12 blocks.
        const std::uint32_t blocks = width / 4 * twin::satd_height(width, height) / 4;
        EXPECT_EQ(satd_block(a.view(), b.view(), width, height), pattern.per_block * blocks)
            << width << "x" << height;
      }
    }
    // These counts are written out, so they hold even if satd_height and the kernel were wrong in
    // the same way. The largest total is 8160 * 256 = 2,088,960, which needs more than 16 bits.
    EXPECT_EQ(satd_block(a.view(), b.view(), 12, 8), pattern.per_block * 12);  // 12x16
    EXPECT_EQ(satd_block(a.view(), b.view(), 64, 64), pattern.per_block * 256);
  }
}

// An unlisted width must give a harmless zero by every route, not a missing kernel. Low against
// High makes any sample that is measured after all show as a cost above zero.
TEST(Distortion, UnlistedWidthGivesZero) {
  test::Random random(2);
  const Block a(64, 4, Fill::Low, random);
  const Block b(64, 4, Fill::High, random);
  const BlockGroup group = {b.view().data, b.view().data, b.view().data, b.view().data};
  for (const int width : kWidths) EXPECT_TRUE(is_listed_width(width)) << width;
  for (const int width : {-4, 0, 2, 6, 17, 20, 68, 128}) {
    SCOPED_TRACE(width);
    EXPECT_FALSE(is_listed_width(width));
    for (const auto metric : {sad_block, satd_block, sse_block})
      EXPECT_EQ(metric(a.view(), b.view(), width, 4), 0U);
    for (const Metric metric : {Metric::Sad, Metric::Satd}) {
      EXPECT_EQ(distortion_kernel(metric, width)(a.view(), b.view(), 4), 0U);
      for (const int count : {3, 4}) {
        GroupCosts costs;
        // Starting at 1 proves that the kernel writes the zeros itself.
        costs.fill(1);
        group_kernel(metric, width, count)(costs, a.view(), group, b.view().stride, 4);
        for (int i = 0; i < count; ++i) EXPECT_EQ(costs[i], 0U);
      }
    }
  }
}

TEST(Distortion, VarianceEqualsTwin) {
  test::Random random(3);
  for (const Fill fill : test::kFills) {
    const Block block(32, 16, fill, random);
    // Shifts the view through sixteen alignments; the last 16x16 square ends at column 30 of 32.
    for (int x = 0; x < 16; ++x) {
      const ConstPixels view = block.view().at(x, 0);
      EXPECT_EQ(variance_8x8(view), twin::variance(view, 8));
      EXPECT_EQ(variance_16x16(view), twin::variance(view, 16));
    }
  }
  // Half the samples are 0 and half 255: the mean square 32,512.5 less the squared mean 127.5 *
  // 127.5 = 16,256.25.
  EXPECT_EQ(variance_8x8(Block(8, 8, Fill::Checkerboard, random).view()), 16256.25F);
  // The square of the sum, 4,261,478,400, needs all 32 bits.
  EXPECT_EQ(variance_16x16(Block(16, 16, Fill::High, random).view()), 0.0F);
  EXPECT_EQ(variance_8x8(Block(8, 8, Fill::High, random, 0, 97).view()), 0.0F);
}

}  // namespace
}  // namespace qxhevc
