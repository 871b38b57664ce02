#include "kernels/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "kernels/quantisation.h"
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

constexpr twin::Transform kTransforms[] = {{2, true}, {2, false}, {3, false}, {4, false}, {5, false}};

bool inside(Extent extent, int size, int position) {
  return position % size < extent.columns && position / size < extent.rows;
}

// The kernel's coefficients, with zeros outside the extent that it reports.
DenseBlock forward(twin::Transform transform, SecondPass pass, int dead_zone, ConstPixels source,
                   ConstPixels prediction) {
  const int size = 1 << transform.log2_size;
  DenseBlock coeffs;
  if (size == 4) {
    (transform.dst ? fdst_4x4 : fdct_4x4)(source, prediction, coeffs.data());
    return coeffs;
  }
  const auto kernel = std::array{fdct<3>, fdct<4>, fdct<5>}[transform.log2_size - 3];
  const Extent extent = kernel(source, prediction, pass, dead_zone, coeffs.data()).extent;
  for (int i = 0; i < size * size; ++i) {
    if (!inside(extent, size, i)) coeffs[i] = 0;
  }
  return coeffs;
}

void inverse(twin::Transform transform, const DenseBlock& coeffs, Extent extent, ConstPixels prediction,
             Pixels reconstruction) {
  if (transform.log2_size == 2) {
    (transform.dst ? idst_4x4_add : idct_4x4_add)(coeffs.data(), prediction, reconstruction);
  } else {
    const auto kernel = std::array{idct_add<3>, idct_add<4>, idct_add<5>}[transform.log2_size - 3];
    kernel(coeffs.data(), extent, prediction, reconstruction);
  }
}

Extent random_extent(test::Random& random, int size) {
  return {4 * random_int(random, 1, size / 4), 4 * random_int(random, 1, size / 4)};
}

// Values up to +-amplitude within the extent, half of them at the ends of that range; zeros elsewhere.
DenseBlock random_coefficients(test::Random& random, int size, Extent extent, int amplitude) {
  DenseBlock block;
  for (int i = 0; i < size * size; ++i) {
    const int value =
        std::clamp(random_int(random, -2 * amplitude, 2 * amplitude), -amplitude - 1, amplitude);
    block[i] = static_cast<std::int16_t>(inside(extent, size, i) ? value : 0);
  }
  return block;
}

// What a kernel must not read becomes the guard value.
DenseBlock undefined_outside(DenseBlock block, int size, Extent extent) {
  for (int i = 0; i < size * size; ++i) {
    if (!inside({round_up(extent.columns, 8), extent.rows}, size, i)) block[i] = DenseBlock::kGuard;
  }
  return block;
}

// The twins share the matrix with the kernels.
TEST(Transform, MatrixIsTheStandards) {
  constexpr int kRow1[] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
  constexpr int kRow30[] = {9, -25, 43, -57, 70, -80, 87, -90, 90, -87, 80, -70, 57, -43, 25, -9};
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(dct_entry(5, 1, x), kRow1[x]);
    EXPECT_EQ(dct_entry(5, 30, x), kRow30[x]);
  }
  for (int k = 1; k < 32; ++k) {
    for (int x = 0; x < 32; ++x) {
      const double ideal = 64 * std::numbers::sqrt2 * std::cos(k * (2 * x + 1) * std::numbers::pi / 64);
      EXPECT_NEAR(dct_entry(5, k, x), ideal, 1.5);
    }
  }
}

TEST(Transform, ForwardEqualsTwin) {
  test::Random random(1);
  for (const auto transform : kTransforms) {
    const int size = 1 << transform.log2_size;
    // On both sides of the limits of 8-bit arithmetic.
    for (const int amplitude : {1, 15, 16, 31, 32, 63, 64, 130, 255}) {
      for (const Fill source_fill : test::kFills) {
        for (const Fill prediction_fill : test::kFills) {
          const SampleBlock source(size, size, source_fill, random, 0, amplitude);
          const SampleBlock prediction(size, size, prediction_fill, random, 0, amplitude);
          for (const SecondPass pass : {SecondPass::Matrix, SecondPass::Butterfly}) {
            DenseBlock expected;
            twin::forward_transform(transform, pass, source.view().at(1, 0), prediction.view(),
                                    expected.data());
            ASSERT_TRUE(forward(transform, pass, 0, source.view().at(1, 0), prediction.view()) == expected)
                << "size " << size << ", amplitude " << amplitude;
          }
        }
      }
    }
  }
}

// A lone basis function is the worst case for the energy bound, and its signs for the 16-bit sums.
TEST(Transform, ForwardKeepsACoefficientJustOutsideTheDeadZone) {
  test::Random random(2);
  for (const int log2_size : {3, 4, 5}) {
    const int size = 1 << log2_size;
    const SampleBlock prediction(size, size, Fill::High, random, 0, 128);
    const SampleBlock source(size, size);
    for (int i = 0; i < size * size; ++i) {
      for (const bool signs_only : {false, true}) {
        const int amplitude = signs_only ? 512 / size - 1 : random_int(random, 2, 120);
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            const double basis =
                dct_entry(log2_size, i / size, y) * dct_entry(log2_size, i % size, x) / 8100.0;
            source.view()(x, y) =
                128 + std::lround(amplitude * (signs_only ? std::copysign(1, basis) : basis));
          }
        }
        DenseBlock expected;
        twin::forward_transform({log2_size}, SecondPass::Matrix, source.view(), prediction.view(),
                                expected.data());
        const DenseBlock coeffs =
            forward({log2_size}, SecondPass::Matrix, expected[i] - 1, source.view(), prediction.view());
        ASSERT_EQ(coeffs[i], expected[i]) << "size " << size << ", position " << i;
      }
    }
  }
}

TEST(Transform, OnlyTheButterflyFormSaturates) {
  test::Random random(3);
  const SampleBlock white(32, 32, Fill::High, random);
  const SampleBlock black(32, 32, Fill::Low, random);
  for (const auto& [log2_size, butterfly_dc] : {std::pair{3, 32640}, {4, 16384}, {5, 8192}}) {
    EXPECT_EQ(forward({log2_size}, SecondPass::Matrix, 0, white.view(), black.view())[0], 32640);
    EXPECT_EQ(forward({log2_size}, SecondPass::Butterfly, 0, white.view(), black.view())[0], butterfly_dc);
    EXPECT_EQ(forward({log2_size}, SecondPass::Butterfly, 0, black.view(), white.view())[0], -butterfly_dc);
  }
}

TEST(Transform, InverseEqualsTwin) {
  test::Random random(4);
  for (const auto transform : kTransforms) {
    const int size = 1 << transform.log2_size;
    for (int round = 0; round < 300; ++round) {
      const Extent extent = round < 30 ? Extent{size, size} : random_extent(random, size);
      const DenseBlock coeffs =
          random_coefficients(random, size, extent, std::array{60, 2000, 32767}[round % 3]);
      const SampleBlock prediction(size, size, test::kFills[round % 5], random);
      const SampleBlock actual(size, size);
      const SampleBlock expected(size, size);
      inverse(transform, undefined_outside(coeffs, size, extent), extent, prediction.view(),
              actual.view().at(1, 0));
      twin::inverse_transform_add(transform, coeffs.data(), prediction.view(), expected.view().at(1, 0));
      ASSERT_TRUE(actual == expected) << "size " << size << ", round " << round;
    }
  }
}

TEST(Transform, InverseOfDcEqualsTwin) {
  test::Random random(5);
  for (const int log2_size : {3, 4, 5}) {
    const int size = 1 << log2_size;
    const SampleBlock prediction(size, size, Fill::Random, random);
    for (const int dc : {-32768, -5000, -66, -65, -1, 62, 63, 191, 5000, 32767}) {
      const SampleBlock actual(size, size);
      const SampleBlock expected(size, size);
      DenseBlock coeffs = random_coefficients(random, size, {}, 0);
      coeffs[0] = static_cast<std::int16_t>(dc);
      std::array{idct_dc_add<3>, idct_dc_add<4>, idct_dc_add<5>}[log2_size - 3](dc, prediction.view(),
                                                                                actual.view());
      twin::inverse_transform_add({log2_size}, coeffs.data(), prediction.view(), expected.view());
      ASSERT_TRUE(actual == expected) << "size " << size << ", DC " << dc;
    }
  }
}

TEST(Quantisation, BothWaysEqualTheirTwins) {
  test::Random random(6);
  const QuantTables tables[] = {init_quant_tables(false), init_quant_tables(true)};
  for (int log2_size = 2; log2_size <= 5; ++log2_size) {
    const int size = 1 << log2_size;
    const auto quant_kernel = std::array{quant<2>, quant<3>, quant<4>, quant<5>}[log2_size - 2];
    const auto dequant_kernel = std::array{dequant<2>, dequant<3>, dequant<4>, dequant<5>}[log2_size - 2];
    for (int qp = 0; qp <= 51; ++qp) {
      for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", QP " << qp << ", round " << round);
        const QuantMatrices matrices = tables[round & 1].matrices(log2_size, (round & 2) != 0, qp % 6);
        const int rounding = (round & 4) != 0 ? 171 : 85;
        const Quantiser quantiser = make_quantiser(matrices, log2_size, qp, rounding);
        const Extent extent = round < 4 ? Extent{size, size} : random_extent(random, size);
        DenseBlock input = random_coefficients(random, size, extent, round < 8 ? 32767 : 300);
        input[0] = static_cast<std::int16_t>(quantiser.dead_zone() + 1);
        input[1] = static_cast<std::int16_t>(quantiser.dead_zone());
        const DenseBlock partial = undefined_outside(input, size, extent);

        DenseBlock actual;
        DenseBlock expected;
        ASSERT_EQ(quant_kernel(partial.data(), extent, quantiser, actual.data()),
                  twin::quant(log2_size, input.data(), matrices.quant_coeff, qp, rounding, expected.data()));
        ASSERT_TRUE(actual == expected);
        ASSERT_EQ(actual[0], 1);
        ASSERT_EQ(actual[1], 0);

        dequant_kernel(partial.data(), extent, matrices.dequant_scale, qp, actual.data());
        twin::dequant(log2_size, input.data(), matrices.dequant_scale, qp, expected.data());
        ASSERT_TRUE(undefined_outside(actual, size, extent) == undefined_outside(expected, size, extent));
      }
    }
  }
}

}  // namespace
}  // namespace qxhevc
