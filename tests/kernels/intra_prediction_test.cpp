/*
 * Compares the intra prediction kernels with their plain twins. A Neighbourhood prepares the
 * reference samples of one block in both forms, and its expect methods then run kernel and twin on
 * them and compare predictions or mode costs. The tests vary block size, content and the number of
 * neighbours present, and also cover extreme costs, the limits of strong smoothing and sizes that
 * the kernels must ignore. Random seeds are fixed, so a failure can be repeated.
 */
#include "kernels/intra_prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "kernels/intra_prediction_twins.h"
#include "support/test_block.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
// Without the sanitizer header the markers expand to nothing, and the test still compares values.
#define ASAN_POISON_MEMORY_REGION(address, size)
#define ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif

namespace qxhevc {
namespace {

using test::Fill;
using Block = test::TestBlock<std::uint8_t>;

constexpr int kSizes[] = {4, 8, 16, 32};

// One block's references, for the kernels and for their twins.
struct Neighbourhood {
  // Must stay declared before raw and filtered: members are initialised in declaration order, raw
  // is built from size and filtered from raw.
  int size;
  IntraReferences refs;
  twin::IntraNeighbours raw;
  twin::IntraNeighbours filtered;

  Neighbourhood(ConstPixels block, int block_size, int left_count, int above_count, bool strong = true)
      : size(block_size),
        raw(twin::intra_neighbours(block, size, left_count, above_count)),
        filtered(twin::intra_filtered(raw, strong)) {
    // The filter works on what the build step has stored in refs, so the order matters.
    intra_build_ref_samples(refs, block, size, left_count, above_count);
    intra_filter_references(refs, size, strong);
  }

  void expect_predictions(std::initializer_list<int> modes) const {
    for (const int mode : modes) {
      // The extra column puts the destination one byte off the start of the row, and a stray write
      // into column 0 makes the blocks differ.
      const Block actual(size + 1, size);
      const Block expected(size + 1, size);
      intra_pred_luma(actual.view().at(1, 0), refs, size, mode);
      twin::intra_pred_luma(expected.view().at(1, 0), raw, filtered, mode);
      EXPECT_TRUE(actual == expected) << "luma mode " << mode;
      intra_pred_chroma(actual.view().at(1, 0), refs, size, mode);
      twin::intra_pred_chroma(expected.view().at(1, 0), raw, mode);
      EXPECT_TRUE(actual == expected) << "chroma mode " << mode;
    }
  }

  // Between them the diagonal modes show every reference sample.
  void expect_references() const { expect_predictions({2, 18, 34, kIntraHorizontal, kIntraVertical}); }

  void expect_costs(IntraModeSet modes, ConstPixels source) const {
    for (const Metric metric : {Metric::Sad, Metric::Satd}) {
      IntraModeCosts actual;
      // The marker value stays in the entry of a mode that was not asked for, so a kernel that
      // writes outside the set is caught.
      actual.fill(123456789);
      IntraModeCosts expected = actual;
      intra_measure_modes(actual, modes, refs, source, size, metric);
      twin::intra_measure_modes(expected, modes, raw, filtered, source, metric);
      EXPECT_EQ(actual, expected) << (metric == Metric::Sad ? "SAD" : "SATD") << " of modes " << modes;
    }
  }
};

template <class Check>
void for_each_neighbourhood(test::Random& random, Check check) {
  for (const int size : kSizes) {
    for (int round = 0; round < 3; ++round) {
      for (const Fill fill : test::kFills) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", fill " << static_cast<int>(fill));
        // The references lie at x = -1 and y = -1, in the frame around the picture, and run for 2
        // * size samples along each side.
        const Block picture(2 * size, 2 * size, fill, random);
        // Strong smoothing is enabled in the first round and off in the other two.
        check(Neighbourhood(picture.view(), size, 2 * size, 2 * size, round == 0));
      }
    }
  }
}

TEST(IntraPrediction, EveryModeEqualsTheStandard) {
  test::Random random(1);
  for_each_neighbourhood(random, [](const Neighbourhood& around) {
    for (int mode = 0; mode < kIntraModes; ++mode) around.expect_predictions({mode});
  });
}

TEST(IntraPrediction, CostsEqualTheDistortionOfEachPrediction) {
  test::Random random(2);
  for_each_neighbourhood(random, [&](const Neighbourhood& around) {
    const Block source(around.size + 1, around.size, Fill::Random, random);
    // The shift binds tighter than the xor, so one draw moves up three bits and is mixed with a
    // second. The mask drops bits that stand for no mode.
    const IntraModeSet some = (IntraModeSet{random()} << 3 ^ random()) & kAllIntraModes;
    // The random set and its complement together ask for each mode once, so a mode is measured
    // among varying companions.
    for (const IntraModeSet modes : {kAllIntraModes, some, kAllIntraModes & ~some}) {
      around.expect_costs(modes, source.view().at(1, 0));
    }
    // The temporary block lives until the end of this statement, so its view stays valid during
    // the call.
    around.expect_costs(kAllIntraModes, Block(around.size, around.size, Fill::High, random).view());
  });
}

// A difference of +-255 in a pattern whose Hadamard transform is flat has the highest SATD there is.
TEST(IntraPrediction, TheHighestCostsDoNotOverflow) {
  test::Random random(3);
  for (const int size : kSizes) {
    for (const int mode : {3, 12, 25, 34}) {
      const Block picture(2 * size, 2 * size, Fill::Extremes, random);
      const Block black(2 * size, 2 * size, Fill::Low, random);
      for (const Block* references : {&picture, &black}) {
        const Neighbourhood around(references->view(), size, 2 * size, 2 * size);
        const Block source(size, size);
        // The prediction is written into source itself, and the loop below reads each sample
        // before replacing it.
        twin::intra_pred_luma(source.view(), around.raw, around.filtered, mode);
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            // The parity of the common bits of x and y is the sign pattern of a 4x4 Hadamard
            // matrix, repeated over the block.
            const bool opposite = std::popcount(static_cast<unsigned>(x & y & 3)) % 2 == 0;
            source.view()(x, y) = (source.view()(x, y) < 128) == opposite ? 255 : 0;
          }
        }
        around.expect_costs(kAllIntraModes, source.view());
      }
    }
  }
}

TEST(IntraPrediction, SubstitutesMissingNeighboursWithoutReadingThem) {
  test::Random random(4);
  for (const int size : kSizes) {
    const Block picture(2 * size, 2 * size, Fill::Random, random);
    const Pixels block = picture.view();
    // Covers no neighbours, a single one, both sides of the block's corner and the full length.
    // For size 4, size + 4 is already 2 * size.
    const int counts[] = {0, 1, size - 1, size, size + 4, 2 * size - 1, 2 * size};
    for (const int left : counts) {
      for (const int above : counts) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", left " << left << ", above " << above);
        // The address sanitizer traps a read of what other threads may be writing.
        const std::uint8_t* first = &block(-Block::kFrame, -1);
        // Rows -1 to 2 * size, which is one row past the last possible left neighbour.
        const std::size_t bytes = (2 * size + 2) * block.stride;
        ASAN_POISON_MEMORY_REGION(first, bytes);
        ASAN_UNPOISON_MEMORY_REGION(&block(0, -1), above);
        // The corner sample counts as present only when both sides have neighbours, so the loop
        // starts at row -1 just in that case.
        for (int y = above > 0 && left > 0 ? -1 : 0; y < left; ++y)
          ASAN_UNPOISON_MEMORY_REGION(&block(-1, y), 1);
        const Neighbourhood around(block, size, left, above);
        // The references are copied by now. The marks must go before the next pair of counts sets
        // its own and before the picture is released.
        ASAN_UNPOISON_MEMORY_REGION(first, bytes);
        around.expect_references();
      }
    }
  }
}

TEST(IntraPrediction, StrongSmoothingNeedsBothSidesFlat) {
  test::Random random(5);
  for (const int above_bend : {-8, -7, 0, 7, 8}) {
    for (const int left_bend : {-8, -7, 7, 8}) {
      SCOPED_TRACE(testing::Message() << "bends " << above_bend << " and " << left_bend);
      const Block picture(64, 64, Fill::Random, random);
      const Pixels p = picture.view();
      // Each side is a straight line apart from its bend: 120 + 240 - 2 * 180 = 0 above and 120 +
      // 10 - 2 * 65 = 0 on the left. The bend is therefore the very value that is compared with 8,
      // so 7 passes on either side of zero and 8 fails.
      p(-1, -1) = 120;
      p(31, -1) = 180;
      p(63, -1) = 240 + above_bend;
      p(-1, 31) = 65;
      p(-1, 63) = 10 + left_bend;
      for (const bool enabled : {false, true}) Neighbourhood(p, 32, 64, 64, enabled).expect_references();
    }
  }
}

bool operator==(const IntraReferences& a, const IntraReferences& b) {
  return std::ranges::equal(a.raw, b.raw) && std::ranges::equal(a.smoothed, b.smoothed);
}

// 4x4 blocks are never smoothed, and no intra block has a size outside 4 to 32: calls for them leave the
// references, the destination and the costs as they are.
TEST(IntraPrediction, OtherSizesChangeNothing) {
  test::Random random(6);
  const Block picture(128, 128, Fill::Random, random);
  const Neighbourhood around(picture.view(), 32, 64, 64);
  for (const int size : {4, -8, 0, 2, 12, 64, 128}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    // A fresh copy for each size, so that a change made for one size cannot hide in the next.
    IntraReferences refs = around.refs;
    intra_filter_references(refs, size, false);
    intra_filter_references(refs, size, true);
    EXPECT_TRUE(refs == around.refs);
    // Size 4 is exempt from smoothing alone; building, predicting and measuring do work for it.
    if (size == 4) continue;

    intra_build_ref_samples(refs, picture.view(), size, 2 * size, 2 * size);
    EXPECT_TRUE(refs == around.refs);
    // Both blocks start out equal, so a single written sample shows in the comparison.
    const Block untouched(kMaxTuSize, kMaxTuSize);
    const Block dst(kMaxTuSize, kMaxTuSize);
    for (const int mode : {kIntraPlanar, kIntraDc, 2, 14, 26, 34}) {
      intra_pred_luma(dst.view(), refs, size, mode);
      intra_pred_chroma(dst.view(), refs, size, mode);
    }
    EXPECT_TRUE(dst == untouched);
    IntraModeCosts costs;
    costs.fill(123456789);
    const IntraModeCosts before = costs;
    for (const Metric metric : {Metric::Sad, Metric::Satd})
      intra_measure_modes(costs, kAllIntraModes, refs, picture.view(), size, metric);
    EXPECT_EQ(costs, before);
  }
}

}  // namespace
}  // namespace qxhevc
