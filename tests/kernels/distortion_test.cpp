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

void expect_twin_results(ConstPixels a, ConstPixels b, int width, int height) {
  const std::uint32_t sad = twin::sad_block(a, b, width, height);
  const std::uint32_t satd = twin::satd_block(a, b, width, height);
  EXPECT_EQ(sad_block(a, b, width, height), sad);
  EXPECT_EQ(distortion_kernel(Metric::Sad, width)(a, b, height), sad);
  EXPECT_EQ(satd_block(a, b, width, height), satd);
  EXPECT_EQ(distortion_kernel(Metric::Satd, width)(a, b, height), satd);
  EXPECT_EQ(sse_block(a, b, width, height), twin::sse_block(a, b, width, height));
}

void expect_group_results(ConstPixels a, ConstPixels b, int width, int height) {
  for (const int count : {3, 4}) {
    const BlockGroup group = {&b(1, -1), &b(-3, 0), &b(0, 0), count == 4 ? &b(7, 2) : nullptr};
    GroupCosts sads;
    group_kernel(Metric::Sad, width, count)(sads, a, group, b.stride, height);
    GroupCosts satds;
    group_kernel(Metric::Satd, width, count)(satds, a, group, b.stride, height);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(sads[i], twin::sad_block(a, {group[i], b.stride}, width, height));
      EXPECT_EQ(satds[i], twin::satd_block(a, {group[i], b.stride}, width, height));
    }
  }
}

TEST(Distortion, EqualsTwinsAtEverySize) {
  test::Random random(1);
  for (const Fill fill_a : test::kFills) {
    for (const Fill fill_b : test::kFills) {
      const Block a(64, 64, fill_a, random);
      const Block b(80, 64, fill_b, random);
      for (const int width : kWidths) {
        for (int height = 4; height <= 64; height += 4) {
          SCOPED_TRACE(testing::Message() << width << "x" << height);
          test::TightCopy tight(a.view(), {0, 0, width, height});
          const ConstPixels unaligned = b.view().at(test::random_int(random, 0, 15), 0);
          expect_twin_results(tight.view(), unaligned, width, height);
          expect_twin_results(unaligned, tight.view(), width, height);
          expect_group_results(tight.view(), unaligned, width, height);
        }
      }
    }
  }
}

TEST(Distortion, LargestSatdIsExact) {
  // Differences of 255 with these signs spread evenly over all sixteen coefficients.
  const Block a(64, 64);
  const Block b(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      a.view()(x, y) = std::popcount(x & y & 3U) % 2 == 0 ? 255 : 0;
      b.view()(x, y) = 255 - a.view()(x, y);
    }
  }
  for (const int width : kWidths)
    EXPECT_EQ(satd_block(a.view(), b.view(), width, 64), 8160U * width / 4 * 16);
}

TEST(Distortion, UnlistedWidthGivesZero) {
  test::Random random(2);
  const Block a(64, 4, Fill::Low, random);
  const Block b(64, 4, Fill::High, random);
  for (const int width : {-4, 0, 2, 6, 17, 20, 68, 128}) {
    for (const auto metric : {sad_block, satd_block, sse_block}) {
      EXPECT_EQ(metric(a.view(), b.view(), width, 4), 0U) << width;
    }
  }
}

TEST(Distortion, VarianceEqualsTwin) {
  test::Random random(3);
  for (const Fill fill : test::kFills) {
    const Block block(32, 16, fill, random);
    for (int x = 0; x < 16; ++x) {
      const ConstPixels view = block.view().at(x, 0);
      EXPECT_EQ(variance_8x8(view), twin::variance(view, 8));
      EXPECT_EQ(variance_16x16(view), twin::variance(view, 16));
    }
  }
  EXPECT_EQ(variance_8x8(Block(8, 8, Fill::Checkerboard, random).view()), 16256.25F);
}

}  // namespace
}  // namespace qxhevc
