/*
 * Checks the interpolation kernels in three groups: prediction blocks at fractional positions,
 * conversions from 16-bit predictions to pixels, and whole planes of fractional samples. Most
 * tests run a kernel and its twin on the same reference and compare the results; others use values
 * worked out by hand. The kernel often reads a tight copy that holds just the samples it is
 * allowed to touch, while the twin reads the full block. One reference block is built to
 * overshoot, so that saturation is tested too.
 */
#include "kernels/interpolation.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "kernels/interpolation_twins.h"
#include "support/test_block.h"
#include "support/tight_copy.h"

namespace qxhevc {
namespace {

using PixelBlock = test::TestBlock<std::uint8_t>;
using WordBlock = test::TestBlock<std::int16_t>;
using test::Fill;

// Every 8x8 tile drives the luma half-half filter at its sample (3, 3) to one end of its range: the top in
// the first row of tiles, the bottom in the next.
PixelBlock overshooting_block(int width, int height) {
  // The signs of the half-sample taps -1, 4, -11, 40, 40, -11, 4, -1.
  constexpr bool kPositiveTap[8] = {false, true, false, true, true, false, true, false};
  PixelBlock block(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A sample's weight in the two-way filter is the product of its column and row taps, so
      // equal signs mean a positive weight. In the first row of tiles those samples are 255 and
      // the others 0, which gives the largest sum; in the next row it is the reverse.
      block.view()(x, y) = (kPositiveTap[x % 8] == kPositiveTap[y % 8]) == (y % 16 < 8) ? 255 : 0;
    }
  }
  return block;
}

std::vector<PixelBlock> reference_blocks(int width, int height) {
  test::Random random(1);
  std::vector<PixelBlock> blocks;
  for (const Fill fill : test::kFills) blocks.emplace_back(width, height, fill, random);
  blocks.push_back(overshooting_block(width, height));
  return blocks;
}

// What a filter of `taps` taps may read around an area.
Rect readable_window(Rect area, int taps, bool filters_vertically) {
  // Eight taps reach 3 samples back and 4 ahead, four taps 1 back and 2 ahead.
  const int before = taps / 2 - 1;
  const int above = filters_vertically ? before : 0;
  const int below = filters_vertically ? taps / 2 : 0;
  // A 4x4 area with eight taps both ways gives 11 rows from -3, and 11 columns plus the slack that
  // a row may be read past its end. Without a vertical filter no other row may be read, but the
  // columns beside the area stay allowed at every fx.
  return {area.x - before, area.y - above, area.width + taps - 1 + kRowSlack, above + area.height + below};
}

template <class Sample>
using BlockKernel = void (*)(View<Sample>, ConstPixels, int fx, int fy, int width, int height);

// At every phase and width. The heights take turns, as they are only a loop count.
template <class Sample>
void expect_equal_blocks(BlockKernel<Sample> kernel, BlockKernel<Sample> plain, int taps,
                         const std::vector<int>& sizes) {
  // Luma, with eight taps, has quarter-sample positions, so 16 phases; chroma, with four, has
  // eighths, so 64.
  const int fractions = taps == 8 ? 4 : 8;
  std::size_t turn = 0;
  for (const PixelBlock& ref : reference_blocks(64, 64)) {
    // The extra step of turn shifts the heights by one at each phase. The inner loop alone goes
    // once round the list, so without it a width would meet the same height at every phase.
    for (int phase = 0; phase < fractions * fractions; ++phase, ++turn) {
      const int fx = phase % fractions;
      const int fy = phase / fractions;
      for (const int width : sizes) {
        const int height = sizes[turn++ % sizes.size()];
        // Only the kernel gets the tight copy. At fy 0 it has no rows above or below the area, so
        // a needless vertical read shows.
        test::TightCopy tight(ref.view(), readable_window({0, 0, width, height}, taps, fy != 0));
        const test::TestBlock<Sample> actual(width, height);
        const test::TestBlock<Sample> expected(width, height);
        kernel(actual.view(), tight.view(), fx, fy, width, height);
        plain(expected.view(), ref.view(), fx, fy, width, height);
        ASSERT_TRUE(actual == expected) << width << "x" << height << " at phase " << fx << "," << fy;
      }
    }
  }
}

TEST(Interpolation, LumaEqualsTwins) {
  std::vector<int> sizes;
  for (int size = 4; size <= 64; size += 4) sizes.push_back(size);
  expect_equal_blocks<std::int16_t>(interp_luma_block, twin::interp_luma_block, 8, sizes);
  expect_equal_blocks<std::uint8_t>(interp_luma_to_pixels, twin::interp_luma_to_pixels, 8, sizes);
}

TEST(Interpolation, ChromaEqualsTwins) {
  // With the unlisted 10 and 40, which have no horizontal filter and write nothing then.
  const std::vector<int> sizes = {2, 4, 6, 8, 10, 12, 16, 24, 32, 40};
  expect_equal_blocks<std::int16_t>(interp_chroma_block, twin::interp_chroma_block, 4, sizes);
  expect_equal_blocks<std::uint8_t>(interp_chroma_to_pixels, twin::interp_chroma_to_pixels, 4, sizes);
}

TEST(Interpolation, ChromaUnlistedWidthWritesNothing) {
  const PixelBlock ref(64, 64);
  for (const int width : {-2, 0, 1, 3, 10, 14, 20, 28, 40, 64}) {
    // Starts at 1 because the list of widths belongs to the horizontal filter, which fx 0 does not
    // use.
    for (int fx = 1; fx < 8; ++fx) {
      for (int fy = 0; fy < 8; ++fy) {
        const WordBlock block(64, 8);
        const PixelBlock pixels(64, 8);
        interp_chroma_block(block.view(), ref.view(), fx, fy, width, 8);
        interp_chroma_to_pixels(pixels.view(), ref.view(), fx, fy, width, 8);
        // A fresh block of the same size is the measure of untouched.
        ASSERT_TRUE(block == WordBlock(64, 8)) << width << " at phase " << fx << "," << fy;
        ASSERT_TRUE(pixels == PixelBlock(64, 8)) << width << " at phase " << fx << "," << fy;
      }
    }
  }
}

// The taps of every fraction add up to 64.
TEST(Interpolation, ConstantReferenceGivesSixtyFourTimesIt) {
  test::Random random(3);
  for (const int sample : {0, 1, 128, 255}) {
    // With High and an upper end of `sample`, the block is filled with that one value.
    const PixelBlock ref(16, 16, Fill::High, random, 0, sample);
    for (const int taps : {8, 4}) {
      const int fractions = taps == 8 ? 4 : 8;
      for (int phase = 0; phase < fractions * fractions; ++phase) {
        // Phase 0 must scale as well, or whole-sample and filtered predictions could not be
        // averaged together. With two filters the second result is shifted back by 6, so 255 gives
        // 16,320 at every phase.
        const WordBlock block(8, 8);
        (taps == 8 ? interp_luma_block : interp_chroma_block)(block.view(), ref.view(), phase % fractions,
                                                              phase / fractions, 8, 8);
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(block.view()(x, y), 64 * sample) << taps << " taps, " << phase;
        }
      }
    }
  }
}

// The positive taps add up to 88 and the negative ones to -24, so the peak is (88 * 88 + 24 * 24)
// * 255 >> 6 = 33,150, beyond the 16-bit maximum. A kernel that wrapped instead of saturating
// would give a negative value and a black pixel.
TEST(Interpolation, HalfHalfPhaseSaturates) {
  const PixelBlock ref = overshooting_block(8, 8);
  const WordBlock result(4, 4);
  // Only the result at (3, 3) has its whole 8x8 window, columns and rows 0 to 7, on the one tile.
  interp_luma_block(result.view(), ref.view(), 2, 2, 4, 4);
  EXPECT_EQ(result.view()(3, 3), 32767);
  const PixelBlock pixels(4, 4);
  round_prediction_to_pixels(pixels.view(), result.view(), 4, 4);
  EXPECT_EQ(pixels.view()(3, 3), 255);
  // The direct route to pixels must end at the same value as the two steps above.
  interp_luma_to_pixels(pixels.view(), ref.view(), 2, 2, 4, 4);
  EXPECT_EQ(pixels.view()(3, 3), 255);
}

// Each at every column of every width.
TEST(Interpolation, ConversionsOfBoundaryValues) {
  const auto expect_all = [](const PixelBlock& result, int width, int expected) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(result.view()(x, 0), expected) << x << " of " << width;
  };
  const auto words = [](int value) {
    test::Random random(4);
    return WordBlock(64, 1, Fill::High, random, 0, value);
  };
  const auto pixels = [](int value) {
    test::Random random(5);
    return PixelBlock(64, 1, Fill::High, random, 0, value);
  };
  // Each width from 1 to 64 exercises whatever remainder a vector loop leaves at the end of a row.
  for (int width = 1; width <= 64; ++width) {
    const PixelBlock result(width, 1);
    // Rounding is (value + 32) >> 6, then a clamp: 8191 gives 8223 >> 6 = 128. At 32,767 the added
    // 32 no longer fits in 16 bits, so a wrapping sum would turn white into black.
    for (const auto& [value, expected] : {std::pair{-1, 0}, {16320, 255}, {8191, 128}, {32767, 255}}) {
      round_prediction_to_pixels(result.view(), words(value).view(), width, 1);
      expect_all(result, width, expected);
    }
    // Here it is (a + b + 64) >> 7: 0 and 64 give exactly 1, and two full whites give 32,704 >> 7
    // = 255. A negative sum is clamped to 0.
    for (const auto& [a, b, expected] : {std::tuple{16320, 16320, 255}, {0, 64, 1}, {-8000, 100, 0}}) {
      average_predictions_to_pixels(result.view(), words(a).view(), words(b).view(), width, 1);
      expect_all(result, width, expected);
    }
    // A half is rounded up, and 254 + 255 + 1 needs more than 8 bits before it is halved.
    for (const auto& [a, b, expected] : {std::tuple{0, 1, 1}, {254, 255, 255}}) {
      average_pixels(result.view(), pixels(a).view(), pixels(b).view(), width, 1);
      expect_all(result, width, expected);
    }
  }
}

TEST(Interpolation, ConversionsEqualTwins) {
  test::Random random(2);
  for (const Fill fill : test::kFills) {
    // The full range of the type, and that of ordinary pixels.
    for (const auto& [low, high] : {std::pair{-32768, 32767}, std::pair{-200, 16500}}) {
      const WordBlock a(64, 5, fill, random, low, high);
      const WordBlock b(80, 5, fill, random, low, high);
      const PixelBlock p(64, 5, fill, random);
      const PixelBlock q(80, 5, Fill::Random, random);
      for (int width = 1; width <= 64; ++width) {
        // Runs a kernel and its twin into two new blocks. Writing starts at column 1, so the last
        // column lands just past the block's width, in its frame.
        const auto same = [&](auto kernel, auto plain, auto... sources) {
          const PixelBlock actual(width, 5);
          const PixelBlock expected(width, 5);
          kernel(actual.view().at(1, 0), sources..., width, 5);
          plain(expected.view().at(1, 0), sources..., width, 5);
          return actual == expected;
        };
        SCOPED_TRACE(width);
        ASSERT_TRUE(same(round_prediction_to_pixels, twin::round_prediction_to_pixels, a.view()));
        ASSERT_TRUE(
            same(average_predictions_to_pixels, twin::average_predictions_to_pixels, a.view(), b.view()));
        ASSERT_TRUE(same(average_pixels, twin::average_pixels, p.view().at(3, 0), q.view()));
      }
    }
  }
}

// Plane 0 and, of the others, those whose bit is set in `present`.
struct PlaneSet {
  // The samples of plane 0 stay the caller's and must outlive the set; the other planes are owned
  // by `blocks`. One stride serves them all, so the blocks must be made with the same row length
  // as `full_samples`.
  PlaneSet(Pixels full_samples, int width, int height, unsigned present) {
    planes.origins[0] = full_samples.data;
    planes.stride = full_samples.stride;
    for (int phase = 1; phase < kLumaPhases; ++phase) {
      if ((present >> phase & 1) != 0) planes.origins[phase] = blocks.emplace_back(width, height).view().data;
    }
  }

  std::vector<PixelBlock> blocks;
  LumaPlanes planes;
};

TEST(SubpelPlanes, EqualBlockInterpolation) {
  constexpr int kWidth = 592;  // more than one tile
  constexpr int kHeight = 70;
  constexpr unsigned kAll = 0xFFFF;
  constexpr unsigned kFirstFour = 0x000F;
  // With phases numbered fx + 4 * fy, as in the block tests, 2, 8 and 10 are half a sample across,
  // down and both ways. kFirstFour then has no vertical phase at all.
  constexpr unsigned kHalves = 1 << 2 | 1 << 8 | 1 << 10;
  // A single short row, an area that starts left of and above the plane and spans its full width,
  // and one that begins inside and ends at the last row, 3 + 67 = 70.
  constexpr Rect kAreas[] = {{0, 0, 16, 1}, {-16, -5, kWidth + 16, 18}, {32, 3, 80, 67}};
  for (const PixelBlock& ref : reference_blocks(kWidth, kHeight)) {
    for (const unsigned present : {kAll, kFirstFour, kHalves}) {
      for (const Rect area : kAreas) {
        // Whole rows, to keep the stride that all planes share.
        const int stride = static_cast<int>(ref.view().stride);
        // Three rows above the area and four below are all that the vertical filter may read.
        test::TightCopy tight(ref.view(), {-PixelBlock::kFrame, area.y - 3, stride, area.height + 7});
        const PlaneSet actual(tight.view(), kWidth, kHeight, present);
        const PlaneSet expected(ref.view(), kWidth, kHeight, present);
        interpolate_subpel_planes(actual.planes, area);
        twin::interpolate_subpel_planes(expected.planes, area);
        // Compares the blocks in full, so a write outside the area or into the wrong plane shows
        // too.
        ASSERT_TRUE(actual.blocks == expected.blocks)
            << area.width << "x" << area.height << ", planes " << present;
      }
    }
  }
}

}  // namespace
}  // namespace qxhevc
