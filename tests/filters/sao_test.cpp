/*
 * Tests sample adaptive offset in three stages: choosing offsets from given statistics, deciding
 * parameters for a picture, and applying them. The decision tests start with a source equal to the
 * deblocked picture, change the source with known offsets, and expect sao_decide_ctu_row() to find
 * those offsets again. The application test gives each CTU random parameters and compares
 * sao_apply_ctu_row() with a simple filter run over the whole slice or picture.
 */
#include "filters/sao.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bitstream/cabac_contexts.h"
#include "filters/filter_picture.h"
#include "filters/sao_offset_search.h"
#include "kernels/plane_ops.h"
#include "kernels/sao_twins.h"

namespace qxhevc::test {
namespace {

using Offsets = std::array<std::int8_t, 4>;

// An offset o changes the squared error by count * o * o - 2 * o * sum, and each further step of o
// costs one more bit times lambda. For {100, 250} both 2 and 3 give -600, so the cheaper 2 wins.
// For {10, 30} going from 2 to 3 gains 10, which pays for a bit at lambda 10 but not at 11.
TEST(SaoOffsetSearch, EdgeOffsetsTradeErrorAgainstBits) {
  const struct {
    const char* what;
    SaoTally dip;  // the peaks get its mirror image
    double lambda;
    int offset;
  } cases[] = {
      {"no samples", {0, 0}, 1, 0},
      {"wrong sign", {100, -300}, 1, 0},
      {"the mean", {100, 300}, 1, 3},
      {"limited", {100, 2000}, 1, 5},
      {"half way costs a bit for nothing", {100, 250}, 1, 2},
      {"a tie keeps the larger", {10, 30}, 10, 3},
      {"dear bits shrink it", {10, 30}, 11, 2},
      {"a tie with zero keeps zero", {10, 10}, 10, 0},
  };
  for (const auto& [what, dip, lambda, offset] : cases) {
    SaoStatistics statistics;
    // Negating the sum mirrors the error, so peaks must get the same offset downwards.
    const SaoTally peak{dip.count, -dip.sum};
    statistics.edges[2] = {dip, dip, peak, peak};
    const SaoComponent sao = sao_offsets_for_type(statistics, 2, lambda);
    const auto up = static_cast<std::int8_t>(offset), down = static_cast<std::int8_t>(-offset);
    EXPECT_EQ(sao.offsets, (Offsets{up, up, down, down})) << what;
  }
}

TEST(SaoOffsetSearch, BandPositionIsTheFirstOfTheBest) {
  SaoStatistics statistics;
  statistics.bands[10] = {100, -200};
  statistics.bands[11] = {100, 100};
  SaoComponent sao = sao_offsets_for_type(statistics, kSaoBandClass, 1);
  // Bands 10 and 11 both fit into the windows starting at 8, 9 and 10, which are equally good, so
  // the first is taken.
  EXPECT_EQ(sao.band_position, 8);
  EXPECT_EQ(sao.offsets, (Offsets{0, 0, -2, 1}));
  // Offset -2 on band 10 gives 400 - 800 = -400 and offset 1 on band 11 gives 100 - 200 = -100.
  // Bits are not part of this figure.
  EXPECT_EQ(sao_distortion_change(statistics, sao), -500);

  statistics.bands[31] = {100, 400};
  sao = sao_offsets_for_type(statistics, kSaoBandClass, 1);
  // Band 31 alone gains 1600 - 3200 = -1600, more than the other two together, and 28 is the first
  // window of four to reach it.
  EXPECT_EQ(sao.band_position, 28);
  EXPECT_EQ(sao.offsets, (Offsets{0, 0, 0, 4}));
}

// Three columns and three rows of CTUs, the last of each cut short; the third row is a slice of its own.
class SaoDecision : public testing::Test {
 protected:
  SaoDecision() {
    // The source starts as a copy of the deblocked samples, so a component that no test changes
    // has no error to repair.
    picture_.context.lambda_factor = 1;
    fill_blocky_picture(picture_.context.deblocked, *seq_, 0);
    for (int component = 0; component < kComponents; ++component) {
      const int shift = subsampling_shift(component);
      copy_plane_rows(source()[component], picture_.context.deblocked[component], seq_->width >> shift,
                      seq_->height >> shift);
    }
  }

  [[nodiscard]] YuvPixels source() const { return picture_.stored.source.pixels; }

  // Makes `sao` the exact repair of a component.
  void spoil(int component, const SaoComponent& sao) const {
    const int shift = subsampling_shift(component);
    const SaoBlock plane{picture_.context.deblocked[component],
                         seq_->width >> shift,
                         seq_->height >> shift,
                         false,
                         false,
                         false,
                         false};
    twin::sao_add_offsets(source()[component], plane, sao);
  }

  void decide(int qp) {
    for (CtuInfo& ctu : picture_.context.ctus) {
      ctu.qp_map[bordered_index(0, 0)] = qp;
      // These stale flags and offsets must be overwritten; a decision that left them in place
      // would fail the comparisons.
      ctu.sao = {true, true, {{{SaoType::Edge, 1, 1, {1, 1, 0, 0}}}}};  // left by an earlier picture
    }
    // The rows go from top to bottom, so the row above is decided before a CTU may merge with it.
    for (int row = 0; row < seq_->ctu_rows; ++row)
      sao_decide_ctu_row(picture_.context, cabac_init_contexts(PictureType::P, qp), row);
  }

  // Merged CTUs are compared as well, so a merge has to leave the neighbour's full parameters in
  // the CTU and not just set a flag.
  void expect_everywhere(int component, const SaoComponent& expected) const {
    for (const CtuInfo& ctu : picture_.context.ctus) {
      const SaoComponent& sao = ctu.sao.components[component];
      EXPECT_EQ(std::tie(sao.type, sao.eo_class, sao.band_position, sao.offsets),
                std::tie(expected.type, expected.eo_class, expected.band_position, expected.offsets))
          << "component " << component << " at " << ctu.x << "," << ctu.y;
    }
  }

  // Declared before picture_, which is built from it. The columns are 64, 64 and 40 samples wide
  // and the rows 64, 64 and 24 high.
  std::unique_ptr<SequenceContext> seq_ = filter_sequence(168, 152, 6, 2);
  FilterPicture picture_{*seq_};
};

TEST_F(SaoDecision, LeavesAnExactPictureAlone) {
  decide(22);
  for (int component = 0; component < kComponents; ++component) expect_everywhere(component, {});
}

TEST_F(SaoDecision, FindsEachEdgeClassAndMergesInsideTheSlice) {
  for (std::uint8_t eo_class = 0; eo_class < 4; ++eo_class) {
    // 3 - eo_class never equals eo_class, so luma and chroma always need different classes, while
    // Cb and Cr share one and differ in their offsets.
    const auto chroma_class = static_cast<std::uint8_t>(3 - eo_class);
    const SaoComponent wanted[] = {{SaoType::Edge, eo_class, 0, {4, 2, -1, -5}},
                                   {SaoType::Edge, chroma_class, 0, {3, 0, -2, -3}},
                                   {SaoType::Edge, chroma_class, 0, {2, 2, 0, -4}}};
    for (int component = 0; component < kComponents; ++component) spoil(component, wanted[component]);
    decide(17);
    for (int component = 0; component < kComponents; ++component)
      expect_everywhere(component, wanted[component]);
    for (const CtuInfo& ctu : picture_.context.ctus) {
      // Left is preferred when both neighbours would do. CTU (1, 1) merges left, (0, 1) merges up,
      // and (0, 0) has to carry its own parameters.
      EXPECT_EQ(ctu.sao.merge_left, ctu.has_left);
      EXPECT_EQ(ctu.sao.merge_up, !ctu.has_left && ctu.has_above);
    }
  }
}

TEST_F(SaoDecision, GivesCbAndCrTheirOwnBands) {
  // Each plane has a single band to repair, 12 + 3 = 15 for Cb and 13 + 3 = 16 for Cr. The first
  // window that reaches a lone band holds it in its last place, hence the three zeros.
  const SaoComponent cb{SaoType::Band, 0, 12, {0, 0, 0, -3}}, cr{SaoType::Band, 0, 13, {0, 0, 0, 2}};
  spoil(kCb, cb);
  spoil(kCr, cr);
  decide(22);
  expect_everywhere(kY, {});
  expect_everywhere(kCb, cb);
  expect_everywhere(kCr, cr);
}

TEST_F(SaoDecision, SpendsBitsOnlyWhereTheyPay) {
  const SaoComponent slight{SaoType::Edge, 0, 0, {1, 0, 0, -1}};
  spoil(kY, slight);
  decide(22);
  expect_everywhere(kY, slight);
  // The samples and the possible gain are the same as before; the higher QP alone makes the bits
  // too dear.
  decide(51);
  expect_everywhere(kY, {});
}

TEST_F(SaoDecision, TakesTheBetterNeighbourOrNeither) {
  const SaoComponent middle{SaoType::Edge, 1, 0, {5, 5, -5, -5}};
  // Changes the middle column in the two upper CTU rows, 64 x 128 samples. CTU (1, 0) has an
  // untouched left neighbour and nothing above, so it codes its own offsets; (1, 1) finds them
  // above; (2, 0) needs none despite its left neighbour.
  twin::sao_add_offsets(source()[kY].at(64, 0),
                        {picture_.context.deblocked[kY].at(64, 0), 64, 128, true, true, false, true}, middle);
  decide(22);
  const SaoParams& first = picture_.context.ctu(1, 0).sao;
  EXPECT_FALSE(first.merge_left || first.merge_up);
  EXPECT_EQ(first.components[kY].offsets, middle.offsets);
  EXPECT_TRUE(picture_.context.ctu(1, 1).sao.merge_up);
  EXPECT_FALSE(picture_.context.ctu(1, 1).sao.merge_left);
  EXPECT_EQ(picture_.context.ctu(2, 0).sao.components[kY].type, SaoType::Off);
}

SaoComponent random_component(Random& random) {
  SaoComponent sao{.type = static_cast<SaoType>(random() % 3)};
  sao.eo_class = random() % 4;
  // Windows from 12 to 17 reach bands 12 to 20, the 8-bit values 96 to 167, which surround the 128
  // that the pictures are filled around.
  sao.band_position = random_int(random, 12, 17);
  for (std::int8_t& offset : sao.offsets) offset = random_int(random, -7, 7);
  return sao;
}

// Filters the luma rows top..bottom-1 as a picture of their own with one CTU's parameters, and keeps that
// CTU.
void expect_ctu(YuvPixels expected, const PictureContext& picture, const CtuInfo& ctu, int top, int bottom) {
  const SequenceContext& seq = picture.seq;
  const GuardedPlanes whole(seq);
  for (int component = 0; component < kComponents; ++component) {
    const int shift = subsampling_shift(component);
    // Rows outside top..bottom-1 are not part of the area, so a closed slice boundary behaves like
    // the picture's border.
    const SaoBlock area{picture.deblocked.at(0, top)[component],
                        seq.width >> shift,
                        (bottom - top) >> shift,
                        false,
                        false,
                        false,
                        false};
    const Pixels filtered = whole.view().at(0, top)[component];
    copy_plane_rows(filtered, area.deblocked, area.width, area.height);
    twin::sao_add_offsets(filtered, area, ctu.sao.components[component]);
    // The other CTUs were filtered with the wrong parameters and are dropped; the minimum shortens
    // the last column and row.
    copy_plane_rows(expected.at(ctu.x, ctu.y)[component], whole.view().at(ctu.x, ctu.y)[component],
                    std::min(seq.ctu_size(), seq.width - ctu.x) >> shift,
                    std::min(seq.ctu_size(), seq.height - ctu.y) >> shift);
  }
}

TEST(SaoApplication, WritesItsOwnRowAndStopsAtPictureAndClosedSliceBoundaries) {
  for (int seed = 0; seed < 60; ++seed) {
    Random random(seed);
    const int width = 8 * random_int(random, 1, 18);
    // At least 72 rows, so even CTUs of 64 give a second row for the second slice to start in.
    const auto seq = filter_sequence(width, 8 * random_int(random, 9, 18), 4 + seed % 3, 1);
    const bool across = seq->sets.pps.pps_loop_filter_across_slices_enabled_flag = seed % 2 == 0;
    FilterPicture picture(*seq);
    fill_blocky_picture(picture.context.deblocked, *seq, seed);

    const GuardedPlanes actual(*seq), expected(*seq);
    for (int row = 0; row < seq->ctu_rows; ++row) {
      for (int column = 0; column < seq->ctu_columns; ++column) {
        CtuInfo& ctu = picture.context.ctu(column, row);
        for (SaoComponent& sao : ctu.sao.components) sao = random_component(random);
        // With closed slices, row 0 is a picture of its own and the rows from 1 on form another;
        // with open ones the whole height is used.
        expect_ctu(expected.view(), picture.context, ctu, across || row == 0 ? 0 : seq->ctu_size(),
                   across || row > 0 ? seq->height : seq->ctu_size());
      }
      sao_apply_ctu_row(picture.context, actual.view(), row);
      // Compared after each row, while later rows are still unwritten in both, so output outside
      // the current row shows up at once.
      ASSERT_TRUE(actual == expected) << "seed " << seed << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace qxhevc::test
