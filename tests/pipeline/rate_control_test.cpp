#include "pipeline/rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "pipeline/sequence_setup.h"
#include "support/stream.h"
#include "support/test_block.h"

namespace qxhevc::test {
namespace {

using enum PictureType;

constexpr int kLowestQp = 10;

SequenceContext sequence_for(int bit_rate, float frame_rate = 25, int max_bit_rate = 0, int b_run = 2) {
  EncoderSettings settings;
  settings.width = 640;
  settings.height = 640;
  settings.bit_rate = bit_rate;
  settings.max_bit_rate = max_bit_rate;
  settings.frame_rate = frame_rate;
  settings.longest_b_run = b_run;
  return make_sequence_context(settings, nullptr).value();
}

// The model without an encoder. A picture has the same complexity in every row.
struct Model {
  explicit Model(SequenceContext sequence) : seq(std::move(sequence)), rc(seq, 1) {}

  void start(RcPicture& picture, PictureType type, int poc, int cost, const RcReferences& references = {}) {
    picture.type = type;
    picture.poc = poc;
    picture.cost = type == B ? 0 : cost;
    for (RcRow& row : picture.rows) row.cost = cost / seq.ctu_rows;
    rc_start_picture(rc, picture, references);
  }

  // Each CTU takes `weight` / qscale bits. Returns the QPs of the rows.
  std::vector<int> code(RcPicture& picture, double weight, const RcReferences& references = {}) {
    std::vector<int> qps;
    std::int64_t total = 0;
    for (int row = 0; row < seq.ctu_rows; ++row) {
      qps.push_back(picture.rows[row].qp = rc_clamp_ctu_qp(picture, picture.picture_qp));
      const auto bits = static_cast<int>(weight / (0.85 * std::exp2((qps.back() - 12) / 6.0)));
      for (int column = 0; column < seq.ctu_columns; ++column, total += bits) {
        rc_update_row(rc, picture, references, column, row, bits);
      }
    }
    rc_end_picture(rc, picture, references, total);
    return qps;
  }

  [[nodiscard]] RcPicture new_picture() const { return RcPicture(seq.ctu_rows); }

  SequenceContext seq;
  RateControl rc;
};

bool is_finite(const RateControl& rc) {
  std::vector<double> values = {
      rc.buffer_fill, rc.complexity_sum,    rc.wanted_bits_sum, rc.blurred_complexity,
      rc.last_qscale, rc.last_model_qscale, rc.anchor_qp_sum,   rc.b_predictor.coefficient};
  for (const RateControl::PerType& of_type : rc.by_type) {
    values.insert(values.end(), {of_type.last_qscale, of_type.picture_predictor.coefficient,
                                 of_type.row_predictor.coefficient});
  }
  return std::ranges::all_of(values, [](double value) { return std::isfinite(value); });
}

TEST(RateModel, BPicturesFollowTheirReferences) {
  // The references lie at POC 0 with QP 20 and at POC 4 with QP 32. A B picture is 2.27 QPs above a P
  // picture, and that is 2.91 above an I picture.
  const struct {
    PictureType earlier, later;
    int poc, qp;
  } kCases[] = {{I, P, 1, 34}, {P, I, 1, 22}, {I, I, 1, 31}, {P, P, 2, 28}, {P, P, 1, 31}, {B, P, 3, 25}};
  for (const auto& [earlier_type, later_type, poc, qp] : kCases) {
    Model model(sequence_for(1'000'000));
    RcPicture earlier = model.new_picture();
    RcPicture later = model.new_picture();
    earlier.type = earlier_type;
    earlier.qp = 20;
    later.type = later_type;
    later.qp = 32;
    later.poc = 4;
    RcPicture picture = model.new_picture();
    model.start(picture, B, poc, 0, {&earlier, &later});
    EXPECT_EQ(picture.picture_qp, qp);

    // Rows stay 2 above the coarser reference row, but never go below the picture's QP.
    earlier.rows[2].qp = 40;
    later.rows[2].qp = 38;
    later.rows[3].qp = 36;
    later.rows[5].qp = 51;
    EXPECT_EQ(model.code(picture, 1000, {&earlier, &later}),
              (std::vector{qp, qp, 42, 38, qp, std::min(51, qp + 25), qp, qp, qp, qp}));
  }
}

TEST(RateModel, RowQpKeepsToTheRangeOfTheDeltaAndSkipsStepsOfOne) {
  const struct {
    int planned, predictor, qp;
  } kCases[] = {{30, 30, 30}, {31, 30, 30}, {29, 30, 30}, {32, 30, 32}, {28, 30, 28},
                {51, 12, 37}, {10, 51, 25}, {4, 20, 10},  {4, 11, 11},  {60, 40, 51}};
  RcPicture picture(1);
  for (const auto& [planned, predictor, qp] : kCases) {
    picture.next_row_qp = planned;
    EXPECT_EQ(rc_clamp_ctu_qp(picture, predictor), qp) << planned << " after " << predictor;
  }
}

constexpr double kWeight = 2000;

// The row QPs of the picture that follows a hundred of the weight kWeight.
std::vector<int> rows_after_a_steady_run(double weight, PictureType type = P) {
  constexpr int kCost = 500'000;
  Model model(sequence_for(1'000'000));
  RcPicture picture = model.new_picture();
  for (int poc = 0; poc < 100; ++poc) {
    model.start(picture, poc == 0 ? I : P, poc, kCost);
    model.code(picture, kWeight);
  }
  model.start(picture, type, 100, kCost);
  return model.code(picture, weight);
}

TEST(RateModel, SettlesAtTheQpThatSpendsTheRateWithFinerIPictures) {
  // 100 CTUs share 40000 bits at a qscale of 5, which is QP 27.3.
  EXPECT_NEAR(rows_after_a_steady_run(kWeight, P)[0], 27.3, 1);
  EXPECT_NEAR(rows_after_a_steady_run(kWeight, I)[0], 27.3 - 2.91, 1);
}

TEST(RateModel, RowsReactToAPictureThatOutgrowsItsPlan) {
  const std::vector<int> steady = rows_after_a_steady_run(kWeight);
  EXPECT_EQ(steady, std::vector(10, steady[0]));
  EXPECT_EQ(rows_after_a_steady_run(kWeight / 10), steady);  // never below the picture's QP

  const std::vector<int> costly = rows_after_a_steady_run(8 * kWeight);
  EXPECT_EQ(costly[1], costly[0] + 4);
  EXPECT_EQ(costly[2], costly[0] + 8);
  // When the buffer would run empty, the step has no limit.
  EXPECT_GT(rows_after_a_steady_run(200 * kWeight)[1], steady[0] + 12);
}

TEST(RateModel, BufferLimitsTheFirstPictureOfAHardScene) {
  Model model(sequence_for(1'000'000));
  RcPicture picture = model.new_picture();
  for (int poc = 0; poc < 100; ++poc) {
    const int cost = poc < 50 ? 100'000 : 4'000'000;
    const double fill = model.rc.buffer_fill;
    model.start(picture, poc == 0 ? I : P, poc, cost);
    if (poc == 50) {
      EXPECT_NEAR(picture.planned_bits, fill / 2, 1);
    }
    // Until it ends, the picture's excess is missing from the buffer that later pictures see.
    ASSERT_DOUBLE_EQ(model.rc.buffer_fill, fill - std::max(0.0, picture.planned_bits - 40'000));
    model.code(picture, cost / 250.0);
    ASSERT_GT(model.rc.buffer_fill, 40'000) << poc;
  }
}

// Complexities and sizes jump between their extremes, with no regard for one another.
void expect_sane_under_abuse(Model& model, bool measurable) {
  constexpr int kCosts[] = {320, 100'000, std::numeric_limits<int>::max()};
  constexpr double kWeights[] = {0, 1000, 100'000};
  Random random(1);
  RcPicture pictures[] = {model.new_picture(), model.new_picture(), model.new_picture()};
  for (int number = 0; number < 400; ++number) {
    // Each odd picture is a B picture between the two latest anchors.
    const bool b_picture = model.rc.b_run > 0 && number > 2 && number % 2 == 1;
    RcPicture& picture = pictures[b_picture ? 2 : number / 2 % 2];
    const RcReferences references = {&pictures[0], &pictures[1]};
    const PictureType type = b_picture ? B : number % 20 == 0 ? I : P;
    model.start(picture, type, b_picture ? number - 2 : number, measurable ? kCosts[random() % 3] : 0,
                references);
    ASSERT_TRUE(std::isfinite(picture.planned_bits)) << number;
    ASSERT_TRUE(picture.picture_qp >= kLowestQp && picture.picture_qp <= kMaxQp) << picture.picture_qp;
    model.code(picture, kWeights[random() % 3], references);
    ASSERT_TRUE(is_finite(model.rc)) << number;
  }
}

TEST(RateModel, StaysFiniteAtAnySetting) {
  using Limits = std::numeric_limits<float>;
  for (const int bit_rate : {1, 1'000'000, 2'000'000'000}) {
    for (const int max_bit_rate : {0, 1, 2'000'000'000}) {
      for (const float frame_rate : {Limits::denorm_min(), 0.01F, 25.0F, Limits::max()}) {
        SCOPED_TRACE(testing::Message() << bit_rate << ", " << max_bit_rate << ", " << frame_rate);
        for (const int b_run : {0, 1}) {
          for (const bool measurable : {false, true}) {
            Model model(sequence_for(bit_rate, frame_rate, max_bit_rate, b_run));
            expect_sane_under_abuse(model, measurable);
          }
        }
      }
    }
  }
}

TEST(RateControlledStream, KeepsToItsBitRateAndBuffer) {
  const Clip clip = generate_clip({.width = 256, .height = 192, .length = 150});
  const StreamConfig kConfigs[] = {
      {.gop = "IBBPBBPBBPBBPBBPBBPBBPBB", .bit_rate = 100'000, .frame_rate = 15, .threads = 1},
      {.gop = "IPPPPPPPPPPPPPPPPPPPPPPP",
       .bit_rate = 400'000,
       .frame_rate = 15,
       .threads = 1,
       .ctu_size = 32},
      {.bit_rate = 200'000, .max_bit_rate = 400'000, .frame_rate = 15, .threads = 4},
  };
  for (const StreamConfig& config : kConfigs) {
    const Stream stream = encode(config, clip);
    SCOPED_TRACE(stream.origin);
    const double seconds = static_cast<double>(clip.length) / config.frame_rate;
    EXPECT_NEAR(8 * static_cast<double>(stream.bytes().size()) / seconds / config.bit_rate, 1, 0.1);

    const double size = std::max(config.bit_rate, config.max_bit_rate);
    double fill = 0.8 * size;
    for (const Packet& packet : stream.packets) {
      fill -= 8 * static_cast<double>(packet.bytes.size());
      ASSERT_GT(fill, 0) << "picture " << packet.timestamp;
      fill = std::min(fill + size / config.frame_rate, size);
    }
  }
}

// Of the CUs with residual; the others only inherit a QP.
std::set<int> coded_qps(const PictureContext& picture, int row) {
  std::set<int> qps;
  for (int column = 0; column < picture.seq.ctu_columns; ++column) {
    const CtuInfo& ctu = picture.ctu(column, row);
    for (const CodingUnit& cu : ctu.coding_units()) {
      if (cu.root_cbf()) qps.insert(ctu.qp_map[bordered_index(cu.x, cu.y)]);
    }
  }
  return qps;
}

TEST(RateControlledStream, DecodesExactlyWhileTheQpChangesBetweenRows) {
  const Clip clip = generate_clip({.width = 136, .height = 392, .length = 36, .content = Content::Cuts});
  const StreamConfig kConfigs[] = {
      {.bit_rate = 500'000, .threads = 1, .sao = true},
      {.gop = "IBBBPBBBPBBBP", .hierarchical_b = true, .bit_rate = 500'000, .threads = 4, .ctu_size = 16},
      {.bit_rate = 500'000, .wavefront = false, .sao = true, .ctu_size = 32},
  };
  for (const StreamConfig& config : kConfigs) {
    std::set<PictureType> types_with_changes;
    const Stream stream = encode(config, clip, [&](const PictureReport& report) {
      std::set<int> of_picture;
      for (int row = 0; row < report.context.seq.ctu_rows; ++row) {
        std::set<int> of_row = coded_qps(report.context, row);
        EXPECT_LE(of_row.size(), 1U);
        of_picture.merge(of_row);
      }
      if (of_picture.size() > 1) types_with_changes.insert(report.context.slice.type);
    });
    // With several threads, scheduling decides which rows a new plan still reaches.
    EXPECT_TRUE(config.threads == 1 ? types_with_changes.contains(B) : !types_with_changes.empty())
        << stream.origin;
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
  }
}

TEST(RateControlledStream, SettlesOnTheRightQpInExtremeCases) {
  constexpr int kHuge = 2'000'000'000;
  constexpr ClipRecipe kScene = {.length = 22};
  const struct {
    StreamConfig config;
    ClipRecipe clip;
    int last_p_qp;
  } kCases[] = {
      {{.bit_rate = 1}, kScene, kMaxQp},
      {{.bit_rate = kHuge}, kScene, kLowestQp},
      {{.bit_rate = kHuge, .max_bit_rate = 1}, kScene, kMaxQp},
      {{.bit_rate = 1'000'000, .frame_rate = 0.001F}, kScene, kLowestQp},
      {{.bit_rate = 1'000'000, .frame_rate = 1e6F}, kScene, kMaxQp},
      {{.bit_rate = 1'000'000}, {.length = 22, .content = Content::Flat}, kLowestQp},
      {{.gop = "IPPPP", .bit_rate = 1'000'000}, {.length = 22, .content = Content::Black}, kLowestQp},
      {{.gop = "IPPPP", .bit_rate = 1}, {.length = 22, .content = Content::Black}, kMaxQp},
      {{.bit_rate = 1, .ctu_size = 16}, {.width = 70, .height = 66, .length = 22}, kMaxQp},
      {{.bit_rate = kHuge, .ctu_size = 32}, {.width = 70, .height = 66, .length = 22}, kLowestQp},
      // Too small to be measured: the QP stays where it starts.
      {{.bit_rate = kHuge}, {.height = 128, .length = 22}, 26},
      {{.bit_rate = 1}, {.width = 128, .length = 22}, 26},
  };
  for (const auto& [config, clip, last_p_qp] : kCases) {
    const Stream stream = encode(config, generate_clip(clip));
    SCOPED_TRACE(stream.origin);
    int qp = -1;
    for (const PictureFacts& picture : stream.pictures) {
      EXPECT_TRUE(picture.slice.qp >= kLowestQp && picture.slice.qp <= kMaxQp) << picture.slice.qp;
      if (picture.slice.type == P) qp = picture.slice.qp;
    }
    EXPECT_EQ(qp, last_p_qp);
    EXPECT_TRUE(decodes_exactly(stream));
  }
}

}  // namespace
}  // namespace qxhevc::test
