/*
 * Times the gathering of intra reference samples, the prediction modes and the measuring of mode
 * costs beside their plain twins, for sizes 4 to 32. Each size has one scene, whose constructor
 * gathers the references in both the kernels' and the twins' form. The prediction and measuring
 * callables then read those, so they do not pay for the gathering.
 */
#include <memory>

#include "kernels/intra_prediction.h"
#include "kernels/intra_prediction_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc {
namespace {

// The size comes first because the initialisers of both blocks below use it, and the generator
// comes before the picture it fills.
struct Scene {
  int size;
  test::Random random{1};
  test::TestBlock<std::uint8_t> picture{2 * size, 2 * size, test::Fill::Random, random};
  test::TestBlock<std::uint8_t> prediction{size, size};
  IntraReferences refs;
  twin::IntraNeighbours raw;
  twin::IntraNeighbours filtered;
  IntraModeCosts costs{};

  explicit Scene(int block_size) : size(block_size) {
    gather();
    gather_plainly();
  }

  // The filter works on the references just built, so the order matters. Repeated runs give the
  // same values, since predictions go to a separate block and the picture stays as it is.
  void gather() {
    intra_build_ref_samples(refs, picture.view(), size, size, 2 * size);
    intra_filter_references(refs, size, true);
  }

  void gather_plainly() {
    raw = twin::intra_neighbours(picture.view(), size, size, 2 * size);
    filtered = twin::intra_filtered(raw, true);
  }
};

// One run predicts each of the modes once.
void register_prediction(const char* name, const std::shared_ptr<Scene>& s, int first, int last) {
  bench::register_twins(
      name, s->size,
      [=] {
        for (int mode = first; mode <= last; ++mode)
          intra_pred_luma(s->prediction.view(), s->refs, s->size, mode);
      },
      [=] {
        for (int mode = first; mode <= last; ++mode) {
          twin::intra_pred_luma(s->prediction.view(), s->raw, s->filtered, mode);
        }
      });
}

void register_measure(const char* name, const std::shared_ptr<Scene>& s, IntraModeSet modes, Metric metric) {
  bench::register_twins(
      name, s->size,
      [=] { intra_measure_modes(s->costs, modes, s->refs, s->picture.view(), s->size, metric); },
      [=] { twin::intra_measure_modes(s->costs, modes, s->raw, s->filtered, s->picture.view(), metric); });
}

const bool kRegistered = [] {
  // Bit n stands for mode n: the final 7 sets bits 0, 1 and 2, and the 4s set bits 10, 18, 26 and
  // 34.
  constexpr IntraModeSet kAnchors = 0x404040407;  // planar, DC, 2, 10, 18, 26 and 34
  for (const int size : {4, 8, 16, 32}) {
    const auto s = std::make_shared<Scene>(size);
    bench::register_twins(
        "intra_references", size, [=] { s->gather(); }, [=] { s->gather_plainly(); });
    register_prediction("intra_planar", s, kIntraPlanar, kIntraPlanar);
    register_prediction("intra_dc", s, kIntraDc, kIntraDc);
    register_prediction("intra_angular_2_to_17", s, 2, 17);
    register_prediction("intra_angular_18_to_34", s, 18, 34);
    // With SAD, sizes 4 and 8 measure just the seven anchors, and 16 and 32 measure the full set.
    register_measure("intra_measure_sad", s, size <= 8 ? kAnchors : kAllIntraModes, Metric::Sad);
    register_measure("intra_measure_satd", s, kAllIntraModes, Metric::Satd);
  }
  return true;
}();

}  // namespace
}  // namespace qxhevc
