// Transforms and quantisation on blocks that allow no shortcut, and the residual path on blocks that do.
#include <memory>

#include "kernels/block_ops.h"
#include "kernels/quantisation.h"
#include "kernels/transform_twins.h"
#include "support/dense_block.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc::bench {
namespace {

// The quantiser matrices depend on the remainder by 6, here 3.
constexpr int kQp = 27;

// Two blocks of noise whose samples differ by up to `amplitude`.
struct Scene {
  // Members are initialised in the order of their declaration: generator, noise blocks, views,
  // tables, then matrices. Only then can the body set the QP state from the tables and transform
  // the difference of the two blocks into the coefficients in `input`.
  Scene(int log2_size, int amplitude)
      : source_block(32, 32, test::Fill::Random, random, 0, amplitude),
        prediction_block(32, 32, test::Fill::Random, random, 0, amplitude),
        matrices(tables.matrices(log2_size, false, kQp % 6)) {
    set_qp_state(qp, tables, kQp, 0, PictureType::P, 1.0);
    twin::forward_transform({log2_size}, SecondPass::Matrix, source, prediction, input.data());
  }

  test::Random random{1};
  test::TestBlock<std::uint8_t> source_block;
  test::TestBlock<std::uint8_t> prediction_block;
  test::TestBlock<std::uint8_t> reconstruction_block{32, 32};
  // The views point into blocks of the same object, so a copied scene would still refer to the
  // first one. The callables share a scene by pointer instead.
  ConstPixels source = source_block.view();
  ConstPixels prediction = prediction_block.view();
  Pixels reconstruction = reconstruction_block.view();
  QuantTables tables = init_quant_tables(false);
  QuantMatrices matrices;
  QpState qp;
  test::DenseBlock input;
  test::DenseBlock output;
};

template <int kLog2Size>
void register_size() {
  constexpr int kSize = 1 << kLog2Size;
  // Covers all coefficients, so the kernels cannot skip any as known zeros. Being static, it can
  // be used in the lambdas without a capture.
  static constexpr Extent kWhole{kSize, kSize};
  const auto s = std::make_shared<Scene>(kLog2Size, 255);

  register_twins(
      "fdct", kSize,
      [s] {
        // The 4x4 transforms are functions of their own, while the larger sizes are instances of a
        // template; the twins take the size as an argument.
        if constexpr (kSize == 4) {
          fdct_4x4(s->source, s->prediction, s->output.data());
        } else {
          fdct<kLog2Size>(s->source, s->prediction, SecondPass::Matrix, 0, s->output.data());
        }
      },
      [s] {
        twin::forward_transform({kLog2Size}, SecondPass::Butterfly, s->source, s->prediction,
                                s->output.data());
      });
  register_twins(
      "idct_add", kSize,
      [s] {
        if constexpr (kSize == 4) {
          idct_4x4_add(s->input.data(), s->prediction, s->reconstruction);
        } else {
          idct_add<kLog2Size>(s->input.data(), kWhole, s->prediction, s->reconstruction);
        }
      },
      [s] { twin::inverse_transform_add({kLog2Size}, s->input.data(), s->prediction, s->reconstruction); });
  register_twins(
      "quant", kSize,
      [s] {
        // Building the quantiser is part of the measured time, as the twin also starts from the
        // plain matrices, QP and rounding.
        const Quantiser quantiser = make_quantiser(s->matrices, kLog2Size, s->qp.qp, s->qp.rounding);
        benchmark::DoNotOptimize(quant<kLog2Size>(s->input.data(), kWhole, quantiser, s->output.data()));
      },
      [s] {
        twin::quant(kLog2Size, s->input.data(), s->matrices.quant_coeff, s->qp.qp, s->qp.rounding,
                    s->output.data());
      });
  register_twins(
      "dequant", kSize,
      [s] {
        dequant<kLog2Size>(s->input.data(), kWhole, s->matrices.dequant_scale, s->qp.qp, s->output.data());
      },
      [s] {
        twin::dequant(kLog2Size, s->input.data(), s->matrices.dequant_scale, s->qp.qp, s->output.data());
      });

  // At QP 27 the quantiser step is about 14. Differences of at most 3 lie far below it, and
  // differences of up to 255 far above.
  for (const auto& [name, amplitude] : {std::pair{"tu_residual_uncoded", 3}, {"tu_residual_dense", 255}}) {
    const auto t = std::make_shared<Scene>(kLog2Size, amplitude);
    register_twins(
        name, kSize,
        [t] {
          // The kernel finds the prediction in the reconstruction block and overwrites it, so each
          // run has to put it back first. The twin takes the prediction separately and needs no
          // copy; the copy counts towards the vector time.
          copy_block(t->reconstruction, t->prediction, kSize, kSize);
          tu_residual(t->qp, TuKind::LumaInter, SecondPass::Butterfly, kLog2Size, t->source,
                      t->reconstruction, t->output.data());
        },
        [t] {
          twin::tu_residual(TuKind::LumaInter, SecondPass::Butterfly, t->qp, kLog2Size, t->source,
                            t->prediction, t->reconstruction, t->output.data());
        });
  }
}

// The argument is the base-2 logarithm of the size, so these are 4, 8, 16 and 32.
[[maybe_unused]] const bool kRegistered = [] {
  register_size<2>();
  register_size<3>();
  register_size<4>();
  register_size<5>();
  return true;
}();

}  // namespace
}  // namespace qxhevc::bench
