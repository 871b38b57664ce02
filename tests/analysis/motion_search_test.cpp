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

  // The block that `truth` points to.
  [[nodiscard]] test::TestBlock<std::uint8_t> source(Mv truth, Rect block = kBlock) const {
    test::TestBlock<std::uint8_t> samples(block.width, block.height);
    interp_luma_to_pixels(samples.view(),
                          plane_.pixels.at(block.x + (truth.x >> 2), block.y + (truth.y >> 2)), truth.x & 3,
                          truth.y & 3, block.width, block.height);
    return samples;
  }

  // Of a whole-sample vector.
  [[nodiscard]] int sad(Mv truth, Mv mv, Rect block = kBlock) const {
    return static_cast<int>(sad_block(source(truth, block).view(),
                                      plane_.pixels.at(block.x + (mv.x >> 2), block.y + (mv.y >> 2)),
                                      block.width, block.height));
  }

  // The source is that of `measured`, which may be wider than the block.
  MotionSearchResult search(Mv truth, std::vector<Mv> candidates, SearchEffort effort = kEffort,
                            SearchRange range = {64, 64, 64}, Rect block = kBlock, Rect measured = kBlock) {
    const MotionSearchState state{effort, search_window(effort, range, block, kSide, kSide),
                                  tables_.for_qp(0), Metric::Satd};
    return motion_search(state, {{plane_.pixels.data}, plane_.pixels.stride}, source(truth, measured).view(),
                         block, candidates);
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

// Missing predictors are (0, 0), and an empty list starts the walk at (0, 0) at its measured cost. A list of
// one is searched as the same list with (0, 0) added wherever that does not win at once.
TEST_F(MotionSearch, ShortListsAreSearchedAsIfZeroFilledThem) {
  const struct {
    Mv truth;
    std::vector<Mv> candidates;
  } cases[] = {{{0, 0}, {}}, {{21, -14}, {}}, {{0, 0}, {{8, 0}}}, {{21, -14}, {{20, -16}}}};
  for (const auto& [truth, candidates] : cases) {
    std::vector<Mv> filled = candidates;
    filled.resize(2);
    // Without refinement a walk from a wrong start is not put right.
    for (const SearchEffort effort : {kEffort, SearchEffort{.hex_steps = 1}}) {
      SCOPED_TRACE(testing::Message() << candidates.size() << " candidates, truth " << truth.x << ", "
                                      << truth.y << ", " << effort.hex_steps << " hexagon steps");
      const MotionSearchResult found = search(truth, candidates, effort);
      const MotionSearchResult expected = search(truth, filled, effort);
      EXPECT_EQ(found.mv, expected.mv) << found.mv.x << ", " << found.mv.y;
      EXPECT_EQ(found.cost, expected.cost);
      EXPECT_EQ(found.mv_cost, expected.mv_cost);
      EXPECT_EQ(found.mvp_index, expected.mvp_index);
    }
  }
}

TEST_F(MotionSearch, PricesAgainstTheCheaperPredictorAndKeepsTheFirstOnATie) {
  constexpr Mv kTruth{21, -14};
  EXPECT_EQ(search(kTruth, {{}, kTruth}).mvp_index, 1);
  EXPECT_EQ(search(kTruth, {kTruth + Mv{1, 0}, kTruth - Mv{1, 0}}).mvp_index, 0);
  EXPECT_EQ(search(kTruth, {{-32768, 32767}, {32767, -32768}, kTruth}).mv_cost, 2 * 28);
}

TEST_F(MotionSearch, StopsAtItsEffortAndItsRange) {
  const MotionSearchResult first_ring = search({40, 0}, {{}, {}}, {.hex_steps = 1});
  EXPECT_LE(first_ring.mv.x, 4 * 3);
  // Without refinement the cost stays the SAD, although the quarter-sample stage would take the SATD.
  EXPECT_EQ(first_ring.cost, sad({40, 0}, first_ring.mv) + first_ring.mv_cost);
  EXPECT_LE(search({0, 80}, {{0, 80}, {}}, kEffort, {64, 64, 8}).mv.y, 4 * 8);
}

// The kernels give 0 for a width that they do not list, and the search measures such a block over 64
// columns instead. No caller makes one.
TEST_F(MotionSearch, MeasuresAnUnlistedWidthOver64Columns) {
  constexpr Rect kNarrow{40, 48, 20, 16};
  constexpr Rect kMeasured{40, 48, 64, 16};
  for (const auto& [truth, hex_steps] : {std::pair{Mv{32, -16}, 28}, {Mv{-40, 24}, 1}}) {
    SCOPED_TRACE(testing::Message() << "truth " << truth.x << ", " << truth.y << ", " << hex_steps
                                    << " hexagon steps");
    const MotionSearchResult found =
        search(truth, {{}, {}}, {.hex_steps = hex_steps}, {64, 64, 64}, kNarrow, kMeasured);
    const int distortion = sad(truth, found.mv, kMeasured);
    EXPECT_EQ(found.cost, distortion + found.mv_cost);
    // Whole samples only: the walk finds the vector, or stops short of it after one ring.
    EXPECT_EQ(found.mv == truth, distortion == 0) << found.mv.x << ", " << found.mv.y;
    EXPECT_EQ(found.mv == truth, hex_steps > 1);
  }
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
