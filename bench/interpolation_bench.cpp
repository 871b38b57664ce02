/*
 * Times the interpolation, rounding and averaging kernels beside their plain twins, first on
 * single blocks and then on whole bands of sub-sample planes. The block kernels share one set of
 * random inputs. The band kernels share one object whose counter moves on with each run, so that
 * successive runs touch different memory.
 */
#include "kernels/interpolation.h"

#include <memory>

#include "kernels/interpolation_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc {
namespace {

using PixelBlock = test::TestBlock<std::uint8_t>;
using WordBlock = test::TestBlock<std::int16_t>;

struct Blocks {
  test::Random random{1};
  PixelBlock reference{80, 64, test::Fill::Random, random};
  WordBlock first{64, 64, test::Fill::Random, random, 0, 16320};
  WordBlock second{64, 64, test::Fill::Random, random, 0, 16320};
  PixelBlock pixels{80, 64};
};

void register_blocks(const std::shared_ptr<Blocks>& blocks, int size) {
  // Every kernel added here takes its own arguments first and then width and height, so one
  // wrapper can append the size twice. It holds the shared blocks because the arguments are views
  // into them.
  const auto add = [&](const std::string& name, auto kernel, auto plain, auto... arguments) {
    const auto call = [&](auto form) {
      return [blocks, form, size, arguments...] { form(arguments..., size, size); };
    };
    bench::register_twins(name, size, call(kernel), call(plain));
  };
  const ConstPixels ref = blocks->reference.view().at(5, 0);
  const Intermediates first = blocks->first.view();
  const Pixels pixels = blocks->pixels.view();

  const struct {
    std::string name;
    int fx;
    int fy;
  } phases[] = {{"_full", 0, 0}, {"_h", 1, 0}, {"_v", 0, 3}, {"_hv", 1, 2}};
  for (const auto& [name, fx, fy] : phases) {
    add("interp_luma" + name, interp_luma_block, twin::interp_luma_block, first, ref, fx, fy);
    add("luma_to_pixels" + name, interp_luma_to_pixels, twin::interp_luma_to_pixels, pixels, ref, fx, fy);
    // In 4:2:0 the chroma of a 64x64 block is 32x32, so larger chroma blocks are left out. The
    // luma kernels above are already registered for this phase.
    if (size > 32) continue;
    add("interp_chroma" + name, interp_chroma_block, twin::interp_chroma_block, first, ref, fx, fy);
    add("chroma_to_pixels" + name, interp_chroma_to_pixels, twin::interp_chroma_to_pixels, pixels, ref, fx,
        fy);
  }
  add("round_prediction", round_prediction_to_pixels, twin::round_prediction_to_pixels, pixels, first);
  add("average_predictions", average_predictions_to_pixels, twin::average_predictions_to_pixels, pixels,
      first, blocks->second.view());
  add("average_pixels", average_pixels, twin::average_pixels, pixels, ref, ref.at(2, 1));
}

// Hands out the bands of 64 rows of two padded 1920x1088 pictures in turn. Together the planes are larger
// than the caches, as in an encode.
class Bands {
 public:
  Bands() {
    for (Plane& plane : storage_) {
      plane = alloc_padded_plane(kWidth, kBands * 64, kLumaBorder, MemoryLabel::GetMem);
      std::fill_n(plane.storage.get(), (kBands * 64 + 2 * kLumaBorder) * plane.pixels.stride, 128);
    }
  }

  // The counter's remainder by 17 is the band and its quotient the picture. With 4 phases, run 20
  // is band 3 of picture 1: planes 4 to 7 from row 192. The index wraps round at the end of the
  // storage.
  void fill_next(void (*kernel)(const LumaPlanes&, Rect), int phases) {
    LumaPlanes planes{.stride = storage_[0].pixels.stride};
    for (int phase = 0; phase < phases; ++phase) {
      planes.origins[phase] = storage_[(band_ / kBands * phases + phase) % storage_.size()].pixels.data;
    }
    // The rectangle starts left of the picture and spans both side borders too, so the borders
    // must be allocated with the planes.
    kernel(planes, {-kLumaBorder, band_ % kBands * 64, kWidth + 2 * kLumaBorder, 64});
    ++band_;
  }

 private:
  static constexpr int kWidth = 1920;
  static constexpr int kBands = 17;

  std::array<Plane, 2 * kLumaPhases> storage_;
  int band_ = 0;
};

[[maybe_unused]] const bool kRegistered = [] {
  const auto blocks = std::make_shared<Blocks>();
  for (int size = 4; size <= 64; size *= 2) register_blocks(blocks, size);
  const auto bands = std::make_shared<Bands>();
  for (const int phases : {4, kLumaPhases}) {
    bench::register_twins(
        "subpel_planes_" + std::to_string(phases), 64,
        [=] { bands->fill_next(interpolate_subpel_planes, phases); },
        [=] { bands->fill_next(twin::interpolate_subpel_planes, phases); });
  }
  return true;
}();

}  // namespace
}  // namespace qxhevc
