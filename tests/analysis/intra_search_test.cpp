/*
 * Gives the intra luma search block sizes that it must refuse, with both settings of
 * fast_decisions, and checks that it reports no result and leaves its output buffers alone.
 */
#include "analysis/intra_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/test_block.h"

namespace qxhevc {
namespace {

using test::Fill;
using Block = test::TestBlock<std::uint8_t>;

// Intra blocks are 4x4 to 32x32. Any other size has no candidate, and the search must not touch the block.
TEST(IntraSearch, OtherSizesHaveNoCandidateAndWriteNothing) {
  SequenceContext seq;
  PictureContext picture(seq);
  auto workspace = std::make_unique<CtuWorkspace>();
  workspace->picture = &picture;
  test::Random random(1);
  // One row and one column more than twice the largest CTU, because the neighbourhood view starts
  // at (1, 1): the samples above and to the left then have coordinate -1 and still lie inside the
  // block.
  const Block around(2 * kMaxCtuSize + 1, 2 * kMaxCtuSize + 1, Fill::Random, random);
  const Block source(kMaxCtuSize, kMaxCtuSize, Fill::Random, random);
  const Block reconstruction(kMaxCtuSize, kMaxCtuSize);
  const Block untouched(kMaxCtuSize, kMaxCtuSize);
  std::array<std::int16_t, kMaxCtuSize * kMaxCtuSize> levels;
  // A recognisable pattern instead of zeros, so that a search that merely clears the levels is
  // caught too.
  levels.fill(0x5A5A);
  const auto unchanged = levels;

  for (const bool fast : {true, false}) {
    seq.settings.fast_decisions = fast;
    // These lie on both sides of the legal range of 2 to 5: 1 would be a 2x2 block and 6 a 64x64
    // one, while -1 is not even a valid shift count.
    for (const int log2_size : {-1, 0, 1, 6, 7}) {
      SCOPED_TRACE(testing::Message() << (fast ? "fast" : "full") << ", log2 size " << log2_size);
      const IntraLumaBlock block{.log2_size = log2_size,
                                 .available = {true, true, 2 * kMaxCtuSize, 2 * kMaxCtuSize},
                                 .mpm = {kIntraPlanar, kIntraDc, kIntraVertical},
                                 .source = source.view(),
                                 .neighbourhood = around.view().at(1, 1),
                                 .reconstruction = reconstruction.view(),
                                 .levels = levels.data()};
      EXPECT_FALSE(decide_intra_luma_mode(*workspace, CabacCoder{}, block, kNoPredictionCost));
      EXPECT_TRUE(reconstruction == untouched);
      EXPECT_EQ(levels, unchanged);
    }
  }
}

}  // namespace
}  // namespace qxhevc
