/*
 * Makes inter prediction samples, either the full prediction of all three components or a quicker
 * luma estimate for comparing motions. Both start by turning a motion and a block into a clamped
 * position in a list's reference picture. With two lists the full path averages 16-bit
 * intermediates, while the estimate averages pixels that are already rounded. Luma for a single
 * list or for the estimate comes from a plane computed ahead where its phase has one, and is
 * interpolated otherwise.
 */
#include "analysis/motion_compensation.h"

#include <algorithm>

#include "kernels/block_ops.h"
#include "kernels/interpolation.h"

namespace qxhevc {
namespace {

// One list's block in its reference, in whole luma samples.
struct ReferenceBlock {
  const StorablePicture& picture;
  Mv mv;
  int x;
  int y;

  // In the component's own fraction: quarters for luma, eighths for chroma.
  [[nodiscard]] int fraction_x(int component) const {
    // An odd whole luma position lies halfway between two chroma samples, which is 4 eighths. A
    // block at x 16 with mv.x 7 starts at luma 17 with fraction 3, so at chroma 8 with fraction 4
    // | 3 = 7.
    return (component == kY ? 0 : (x & 1) << 2) | (mv.x & 3);
  }
  [[nodiscard]] int fraction_y(int component) const {
    return (component == kY ? 0 : (y & 1) << 2) | (mv.y & 3);
  }
  [[nodiscard]] bool fractional(int component) const {
    return (fraction_x(component) | fraction_y(component)) != 0;
  }
  [[nodiscard]] ConstPixels samples(int component) const {
    const int shift = subsampling_shift(component);
    return picture.output[component].at(x >> shift, y >> shift);
  }
  ConstPixels luma(Rect area, LumaScratch& scratch) const {
    return fetch_luma(picture.luma, x, y, mv, area.width, area.height, scratch);
  }
};

// A merged vector can point anywhere. A block beyond the padding is moved to its rim, where it still lies
// wholly in repeated edge samples and so predicts the same.
ReferenceBlock locate_reference(const PictureContext& picture, const Motion& motion, int list, Rect area) {
  constexpr int kReach = kLumaBorder - 4;  // the filter taps take the rest
  const SequenceContext& seq = picture.seq;
  const Mv mv = motion.mv[list];
  // The shift rounds down, so it agrees with the masked fraction for negative vectors too: -5
  // gives -2 whole samples and 3 quarters. The upper bounds allow for a block as large as a CTU,
  // whatever the size of this one.
  return {*picture.references[list], mv,
          std::clamp(area.x + (mv.x >> 2), -kReach, seq.settings.aligned_width() - seq.ctu_size() + kReach),
          std::clamp(area.y + (mv.y >> 2), -kReach, seq.settings.aligned_height() - seq.ctu_size() + kReach)};
}

int only_list(const Motion& motion) { return motion.uses(kL0) ? kL0 : kL1; }

void predict_from_one_list(const ReferenceBlock& ref, Rect area, const YuvPixels& dst) {
  const Pixels plane = ref.picture.luma[luma_phase(ref.mv.x, ref.mv.y)];
  if (plane.data != nullptr) {
    copy_block(dst[kY], plane.at(ref.x, ref.y), area.width, area.height);
  } else {
    interp_luma_to_pixels(dst[kY], ref.samples(kY), ref.fraction_x(kY), ref.fraction_y(kY), area.width,
                          area.height);
  }
  for (const int component : {kCb, kCr}) {
    interp_chroma_to_pixels(dst[component], ref.samples(component), ref.fraction_x(component),
                            ref.fraction_y(component), area.width / 2, area.height / 2);
  }
}

void predict_from_both_lists(const std::array<ReferenceBlock, kRefLists>& refs, Rect area,
                             const YuvPixels& dst) {
  alignas(16) std::int16_t storage[kRefLists][kMaxCtuSize * kMaxCtuSize];
  for (int component = 0; component < kComponents; ++component) {
    const int width = area.width >> subsampling_shift(component);
    const int height = area.height >> subsampling_shift(component);
    // In 8-bit HEVC a whole-sample intermediate is the pixel times 64, and (64a + 64b + 64) >> 7
    // equals (a + b + 1) >> 1, so the pixels can be averaged directly. One fractional list is
    // enough to need intermediates for both.
    if (!refs[kL0].fractional(component) && !refs[kL1].fractional(component)) {
      average_pixels(dst[component], refs[kL0].samples(component), refs[kL1].samples(component), width,
                     height);
      continue;
    }
    const auto interpolate = component == kY ? interp_luma_block : interp_chroma_block;
    // Eight 16-bit values fill 16 bytes, so each row starts as aligned as the storage; a width of
    // 12 gets a stride of 16.
    const int stride = round_up(width, 8);
    const std::array<Intermediates, kRefLists> halves = {{{storage[kL0], stride}, {storage[kL1], stride}}};
    for (const int list : {kL0, kL1}) {
      const ReferenceBlock& ref = refs[list];
      interpolate(halves[list], ref.samples(component), ref.fraction_x(component), ref.fraction_y(component),
                  width, height);
    }
    average_predictions_to_pixels(dst[component], halves[kL0], halves[kL1], width, height);
  }
}

}  // namespace

ConstPixels fetch_luma(const LumaPlanes& planes, int x, int y, Mv mv, int width, int height,
                       LumaScratch& scratch) {
  const Pixels plane = planes[luma_phase(mv.x, mv.y)];
  // The result points either into the reference or into the scratch, so a second fetch needs its
  // own scratch while the first result is still in use.
  if (plane.data != nullptr) return plane.at(x, y);
  interp_luma_to_pixels(scratch.pixels(), planes[0].at(x, y), mv.x & 3, mv.y & 3, width, height);
  return scratch.pixels();
}

void motion_compensate_pu(const PictureContext& picture, const Motion& motion, Rect area,
                          const YuvPixels& dst) {
  switch (motion.inter_dir) {
    case InterDir::L0:
    case InterDir::L1:
      predict_from_one_list(locate_reference(picture, motion, only_list(motion), area), area, dst);
      return;
    case InterDir::Bi:
      predict_from_both_lists(
          {locate_reference(picture, motion, kL0, area), locate_reference(picture, motion, kL1, area)}, area,
          dst);
      return;
    default:  // None, or a value outside the enumeration: nothing to predict from
      return;
  }
}

int estimate_inter_cost(const PictureContext& picture, const Motion& motion, Rect area, ConstPixels source,
                        Metric metric) {
  std::array<LumaScratch, 3> scratch;
  // For two lists this is the list 0 half, because only_list prefers list 0.
  ConstPixels prediction = locate_reference(picture, motion, only_list(motion), area).luma(area, scratch[0]);
  if (motion.inter_dir == InterDir::Bi) {
    const ConstPixels second = locate_reference(picture, motion, kL1, area).luma(area, scratch[1]);
    average_pixels(scratch[2].pixels(), prediction, second, area.width, area.height);
    prediction = scratch[2].pixels();
  }
  return static_cast<int>(distortion_kernel(metric, area.width)(source, prediction, area.height));
}

}  // namespace qxhevc
