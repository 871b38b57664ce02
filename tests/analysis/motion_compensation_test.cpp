/*
 * Checks which prediction directions make motion compensation write samples. The fixture fills a
 * small reference picture with one flat value and enters it in both lists, and each check predicts
 * a block into fresh buffers and compares them with buffers that nobody has written to.
 */
#include "analysis/motion_compensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "support/test_block.h"

namespace qxhevc {
namespace {

using Block = test::TestBlock<std::uint8_t>;

constexpr int kSide = 64;
// The block lies well inside the 64x64 picture, so with zero vectors it needs no samples from the
// unfilled border.
constexpr Rect kArea{16, 16, 16, 16};
constexpr std::uint8_t kReferenceSample = 200;  // unlike the guard value of a TestBlock

SequenceContext small_sequence() {
  SequenceContext seq;
  seq.settings.width = seq.width = kSide;
  seq.settings.height = seq.height = kSide;
  seq.settings.all_subpel_planes = false;
  return seq;
}

// Chroma has half the luma size both ways: a 16x16 area gives one 16x16 block and two 8x8 blocks.
std::array<Block, kComponents> yuv_blocks(Rect area) {
  return {Block(area.width, area.height), Block(area.width / 2, area.height / 2),
          Block(area.width / 2, area.height / 2)};
}

// The prediction of a block, with both lists on one flat reference.
class MotionCompensation : public testing::Test {
 protected:
  MotionCompensation() {
    for (int component = 0; component < kComponents; ++component) {
      const int side = kSide >> subsampling_shift(component);
      for (int y = 0; y < side; ++y) std::fill_n(&planes_.output[component](0, y), side, kReferenceSample);
    }
    reference_.luma = planes_.luma;
    reference_.output = planes_.output;
    picture_.references = {&reference_, &reference_};
  }

  // Whether motion_compensate_pu wrote anything.
  bool predicts(InterDir direction) {
    // New buffers for each call, or the output of one direction would count as a write by the
    // next.
    const std::array<Block, kComponents> dst = yuv_blocks(kArea);
    const Motion motion{{Mv{}, Mv{}}, direction};
    motion_compensate_pu(picture_, motion, kArea, {{dst[kY].view(), dst[kCb].view(), dst[kCr].view()}});
    // A difference in a single component is enough to count as a prediction.
    return dst != yuv_blocks(kArea);
  }

  // The sequence has to stay the first member, since members are initialised in the order of
  // declaration and the other three are built from it.
  const SequenceContext seq_ = small_sequence();
  ReferencePlanes planes_{seq_};
  StorablePicture reference_{seq_};
  PictureContext picture_{seq_};
};

TEST_F(MotionCompensation, PredictsOnlyFromTheDirectionsThatExist) {
  for (const InterDir direction : {InterDir::L0, InterDir::L1, InterDir::Bi})
    EXPECT_TRUE(predicts(direction)) << static_cast<int>(direction);
  // Values beyond Bi include those whose low bits name a list.
  for (const int value : {0, 4, 5, 6, 7, 0xFF}) EXPECT_FALSE(predicts(static_cast<InterDir>(value))) << value;
}

}  // namespace
}  // namespace qxhevc
