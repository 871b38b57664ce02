#include "kernels/tu_residual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernels/distortion_twins.h"
#include "kernels/transform_matrix.h"
#include "kernels/transform_twins.h"
#include "support/dense_block.h"
#include "support/test_block.h"

namespace qxhevc {
namespace {

using test::DenseBlock;
using test::Fill;
using test::random_int;
using SampleBlock = test::TestBlock<std::uint8_t>;

// The prediction plus an offset, a wave and noise, each of any strength up to `amplitude`.
void make_source(test::Random& random, int size, int amplitude, ConstPixels prediction, Pixels source) {
  const int offset = random_int(random, -amplitude, amplitude);
  const int wave = random_int(random, 0, amplitude);
  const int noise = random_int(random, 0, amplitude);
  const double across = random_int(random, 0, 30) / 10.0;
  const double down = random_int(random, 0, 30) / 10.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int residual = offset + static_cast<int>(wave * std::cos(across * x) * std::cos(down * y)) +
                           random_int(random, -noise, noise);
      source(x, y) = static_cast<std::uint8_t>(std::clamp(prediction(x, y) + residual, 0, 255));
    }
  }
}

TEST(TuResidual, EqualsThePlainPathWhicheverShortcutItTakes) {
  test::Random random(1);
  const QuantTables tables[] = {init_quant_tables(false), init_quant_tables(true)};
  int uncoded = 0;
  int dc_only = 0;
  int inexact = 0;
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    const auto kind = static_cast<TuKind>(round % 4);
    const SecondPass asked = round % 8 < 4 ? SecondPass::Matrix : SecondPass::Butterfly;
    const int log2_size = random_int(random, 2, 5);
    const int size = 1 << log2_size;
    QpState qp;
    set_qp_state(qp, tables[random() % 2], random_int(random, 0, 51), random_int(random, -12, 12),
                 random() % 2 != 0 ? PictureType::I : PictureType::B, 1.0);

    const int amplitude = (1 << random_int(random, 0, 8)) - 1;
    const SampleBlock prediction(size, size, Fill::Random, random);
    const SampleBlock source(size, size);
    make_source(random, size, amplitude, prediction.view(), source.view());

    const SampleBlock actual(size, size);
    for (int y = 0; y < size; ++y) std::copy_n(prediction.view().row(y), size, actual.view().row(y));
    DenseBlock levels;
    const TuResult result =
        tu_residual(qp, kind, asked, log2_size, source.view(), actual.view(), levels.data());
    ASSERT_EQ(result.sse, twin::sse_block(source.view(), actual.view(), size, size));

    for (const SecondPass pass : {asked, result.exact ? SecondPass::Matrix : asked}) {
      const SampleBlock expected(size, size);
      DenseBlock expected_levels;
      ASSERT_EQ(result.level_sum,
                twin::tu_residual(kind, pass, qp, log2_size, source.view(), prediction.view(),
                                  expected.view(), expected_levels.data()));
      ASSERT_TRUE(actual == expected);
      ASSERT_TRUE(!result.cbf() || levels == expected_levels);
    }
    ASSERT_TRUE(result.exact || (asked == SecondPass::Butterfly && amplitude > 31));

    uncoded += !result.cbf();
    dc_only += result.cbf() && static_cast<int>(result.level_sum) == std::abs(levels[0]);
    inexact += !result.exact;
  }
  EXPECT_GT(std::min({uncoded, dc_only, inexact}), 20);
}

// The worst shape for the shortcut by prediction error is a single basis function.
TEST(TuResidual, CodesEveryBasisFunctionThatPassesTheDeadZone) {
  const QuantTables tables = init_quant_tables(false);
  test::Random random(2);
  for (int round = 0; round < 300; ++round) {
    const int log2_size = random_int(random, 2, 5);
    const int size = 1 << log2_size;
    const int u = random_int(random, 0, size - 1);
    const int v = random_int(random, 0, size - 1);
    QpState qp;
    set_qp_state(qp, tables, random_int(random, 20, 45), 0, PictureType::P, 1.0);
    const double threshold =
        qp.blocks[static_cast<int>(TuKind::LumaInter)][log2_size - 2].dead_zone / 128.0 / 4096;
    for (const double strength : {0.98, 1.0, 1.02, 1.04}) {
      const SampleBlock samples(size, size, Fill::Low, random, 128);
      const SampleBlock source(size, size);
      for (int i = 0; i < size * size; ++i) {
        const int basis = dct_entry(log2_size, u, i % size) * dct_entry(log2_size, v, i / size);
        source.view()(i % size, i / size) =
            static_cast<std::uint8_t>(std::lround(128 + strength * threshold * basis));
      }
      DenseBlock levels;
      const std::uint32_t expected =
          twin::tu_residual(TuKind::LumaInter, SecondPass::Matrix, qp, log2_size, source.view(),
                            samples.view(), SampleBlock(size, size).view(), levels.data());
      EXPECT_EQ(tu_residual(qp, TuKind::LumaInter, SecondPass::Matrix, log2_size, source.view(),
                            samples.view(), levels.data())
                    .level_sum,
                expected)
          << round;
    }
  }
}

TEST(QpState, FollowsQpOffsetAndSliceType) {
  const QuantTables tables = init_quant_tables(false);
  QpState state;
  const struct {
    int qp, offset, chroma_qp;
  } cases[] = {{29, 0, 29}, {30, 0, 29}, {43, 0, 37}, {51, 0, 45}, {3, -12, 0}, {51, 12, 51}};
  for (const auto& c : cases) {
    set_qp_state(state, tables, c.qp, c.offset, PictureType::P, 1.0);
    EXPECT_EQ(state.chroma_qp, c.chroma_qp) << c.qp << " + " << c.offset;
  }
  EXPECT_EQ(state.rounding, 85);

  set_qp_state(state, tables, 26, -4, PictureType::I, 0.5);
  EXPECT_EQ(state.rounding, 171);
  EXPECT_EQ(state.lambda, 0.5 * 14.477);
  EXPECT_EQ(state.chroma_lambda, 0.5 * 5.745);
  EXPECT_NEAR(state.variance_threshold, 114.146, 0.001);
}

}  // namespace
}  // namespace qxhevc
