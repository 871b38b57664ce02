#include "analysis/motion_search.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/mv_prediction.h"
#include "kernels/interpolation.h"
#include "support/test_block.h"

namespace qxhevc {
namespace {

constexpr int kSide = 128;
constexpr Rect kBlock{48, 48, 16, 16};
constexpr SearchEffort kEffort{.hex_steps = 28, .half_iters = 2, .quarter_iters = 2};

// The reference is one smooth hill, so that every step towards the true vector is an improvement.
class MotionSearch : public testing::Test {
 protected:
  MotionSearch() {
    for (int y = -kLumaBorder; y < kSide + kLumaBorder; ++y) {
      for (int x = -kLumaBorder - kRowSlack; x < kSide + kLumaBorder + kRowSlack; ++x) {
        plane_.pixels(x, y) = static_cast<std::uint8_t>(std::max(0.0, 255 - 6 * std::hypot(x - 60, y - 52)));
      }
    }
  }

  MotionSearchResult search(Mv truth, std::vector<Mv> candidates, SearchEffort effort = kEffort,
                            SearchRange range = {64, 64, 64}) {
    const test::TestBlock<std::uint8_t> source(kBlock.width, kBlock.height);
    interp_luma_to_pixels(source.view(),
                          plane_.pixels.at(kBlock.x + (truth.x >> 2), kBlock.y + (truth.y >> 2)), truth.x & 3,
                          truth.y & 3, kBlock.width, kBlock.height);
    const MotionSearchState state{effort, search_window(effort, range, kBlock, kSide, kSide),
                                  tables_.for_qp(0), Metric::Satd};
    return motion_search(state, {{plane_.pixels.data}, plane_.pixels.stride}, source.view(), kBlock,
                         candidates);
  }

  const MvCostTables tables_ = build_mv_cost_tables();
  const Plane plane_ = alloc_padded_plane(kSide, kSide, kLumaBorder, MemoryLabel::GetMem);
};

TEST_F(MotionSearch, WalksToAQuarterSampleVector) {
  for (const Mv truth : {Mv{0, 0}, Mv{21, -14}, Mv{18, -19}, Mv{-3, 1}}) {
    const MotionSearchResult found = search(truth, {{}, {}});
    EXPECT_EQ(found.mv, truth) << found.mv.x << ", " << found.mv.y;
    EXPECT_EQ(found.cost, found.mv_cost);
  }
}

TEST_F(MotionSearch, PricesAgainstTheCheaperPredictorAndKeepsTheFirstOnATie) {
  constexpr Mv kTruth{21, -14};
  EXPECT_EQ(search(kTruth, {{}, kTruth}).mvp_index, 1);
  EXPECT_EQ(search(kTruth, {kTruth + Mv{1, 0}, kTruth - Mv{1, 0}}).mvp_index, 0);
  EXPECT_EQ(search(kTruth, {{-32768, 32767}, {32767, -32768}, kTruth}).mv_cost, 2 * 28);
}

TEST_F(MotionSearch, StopsAtItsEffortAndItsRange) {
  EXPECT_LE(search({40, 0}, {{}, {}}, {.hex_steps = 1}).mv.x, 4 * 3);
  EXPECT_LE(search({0, 80}, {{0, 80}, {}}, kEffort, {64, 64, 8}).mv.y, 4 * 8);
}

TEST(MvCosts, FollowTheLogarithmOfTheDifference) {
  const MvCostTables tables = build_mv_cost_tables();
  const auto costs = [&](int qp) {
    const std::int16_t* table = tables.for_qp(qp).by_difference;
    return std::array<int, 4>{table[0], table[-1], table[8], table[16384]};
  };
  EXPECT_EQ(costs(15), (std::array{1, 4, 8, 30}));
  EXPECT_EQ(costs(34), (std::array{9, 48, 105, 386}));
  EXPECT_EQ(costs(51), (std::array{65, 338, 733, 2704}));
}

TEST(ScaleMv, RoundsSymmetricallyAndSaturates) {
  EXPECT_EQ(scale_mv({5, -5}, 1, 2), (Mv{2, -2}));
  EXPECT_EQ(scale_mv({9, -30}, -2, 3), (Mv{-6, 20}));
  EXPECT_EQ(scale_mv({8000, -8000}, 15, 1), (Mv{32767, -32768}));
}

}  // namespace
}  // namespace qxhevc
