// Inter prediction samples for a block with given motion. `area` is the block's place in the picture.
#pragma once

#include <array>
#include <cstdint>

#include "common/limits.h"
#include "common/picture_context.h"
#include "kernels/distortion.h"

namespace qxhevc {

// Room for one luma prediction block.
struct alignas(16) LumaScratch {
  std::array<std::uint8_t, kMaxCtuSize * kMaxCtuSize> samples;

  Pixels pixels() { return {samples.data(), kMaxCtuSize}; }
};

// The block of a reference at whole-sample position (x, y) and the fraction of `mv`: in place where that
// phase has a plane, else interpolated into `scratch`.
ConstPixels fetch_luma(const LumaPlanes& planes, int x, int y, Mv mv, int width, int height,
                       LumaScratch& scratch);

// Exactly a decoder's prediction, into `dst` at the block's corner. Motion without an inter direction (L0, L1
// or Bi) leaves `dst` as it is.
void motion_compensate_pu(const PictureContext& picture, const Motion& motion, Rect area,
                          const YuvPixels& dst);

// The luma distortion of a prediction. Two lists are averaged after rounding, which is close enough to choose
// by and lets the precomputed planes serve.
int estimate_inter_cost(const PictureContext& picture, const Motion& motion, Rect area, ConstPixels source,
                        Metric metric);

}  // namespace qxhevc
