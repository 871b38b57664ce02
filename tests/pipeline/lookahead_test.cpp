#include "pipeline/lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "pipeline/sequence_setup.h"
#include "support/test_block.h"

namespace qxhevc::test {
namespace {

SequenceContext sequence_for(int width, int height, int log2_ctu_size) {
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.bit_rate = 1'000'000;
  settings.tree.log2_ctu_size = log2_ctu_size;
  return make_sequence_context(settings, nullptr).value();
}

template <class Luma>
StorablePicture paint(const SequenceContext& seq, Luma luma) {
  StorablePicture picture(seq);
  for (int y = 0; y < seq.settings.aligned_height(); ++y) {
    for (int x = 0; x < seq.settings.aligned_width(); ++x) {
      picture.source.pixels[kY](x, y) = static_cast<std::uint8_t>(luma(x, y));
    }
  }
  build_lowres(seq, picture);
  return picture;
}

TEST(Lookahead, RowsCountEveryCtuAndThePictureOnlyTheInnerOnes) {
  for (const int log2_ctu_size : {4, 5, 6}) {
    const int size = 1 << log2_ctu_size;
    const SequenceContext seq = sequence_for(4 * size + 8, 3 * size + 8, log2_ctu_size);
    constexpr int kFlatCtu = 5;
    constexpr int kFlatRow = 5 * kFlatCtu;
    constexpr int kFlatPicture = 3 * 2 * kFlatCtu;
    std::vector<RcRow> rows(4);

    // Noise in one CTU, clear of the edges from which its neighbours predict.
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(testing::Message() << "CTU of " << size << " at " << column << ", " << row);
        Random random(1);
        const StorablePicture picture = paint(seq, [&](int x, int y) {
          const auto within = [&](int offset) { return offset >= 4 && offset < size - 4; };
          return within(x - column * size) && within(y - row * size) ? random_int(random, 0, 255) : 90;
        });
        const int cost = lookahead_frame_cost(seq, picture, rows);
        const int noise = rows[row].cost - kFlatRow;
        EXPECT_GT(noise, size * size);
        for (int other = 0; other < 4; ++other) EXPECT_EQ(rows[other].cost == kFlatRow, other != row);
        const bool inner = row > 0 && row < 3 && column > 0 && column < 4;
        EXPECT_EQ(cost, kFlatPicture + (inner ? noise : 0));
      }
    }
  }
}

TEST(Lookahead, StartVectorsFollowAPanToTheSample) {
  for (const int log2_ctu_size : {5, 6}) {
    const SequenceContext seq = sequence_for(330, 264, log2_ctu_size);
    // A funnel in the middle of each CTU's first 16x16 samples gives the search one clear minimum.
    const auto funnels = [&](int x, int y) {
      const auto offset = [&](int position) { return std::remainder(position - 7.5, seq.ctu_size()); };
      return std::min(255.0, 10 * std::hypot(offset(x), offset(y)));
    };
    StorablePicture picture = paint(seq, funnels);
    // In luma samples; an odd one is half a sample to the lookahead.
    for (const Mv pan : {Mv{0, 0}, Mv{10, -6}, Mv{-4, 12}, Mv{7, 0}, Mv{2, -5}}) {
      SCOPED_TRACE(testing::Message() << "CTU of " << seq.ctu_size() << ", pan " << pan.x << ", " << pan.y);
      const auto shift_at = [&](int x) { return x < 188 ? Mv{} : pan; };  // the left half stands still
      const StorablePicture reference =
          paint(seq, [&](int x, int y) { return funnels(x - shift_at(x).x, y - shift_at(x).y); });
      lookahead_start_vectors(seq, picture, reference);
      for (int row = 1; row < seq.ctu_rows; ++row) {
        for (int column = 0; column < seq.ctu_columns; ++column) {
          const Mv found = picture.start_mvs[row * seq.ctu_columns + column];
          const Mv shift = shift_at(column * seq.ctu_size());
          ASSERT_EQ(std::pair(+found.x, +found.y), std::pair(4 * shift.x, 4 * shift.y))
              << column << ", " << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qxhevc::test
