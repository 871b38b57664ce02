/*
 * Allocates the samples and motion data of a picture. Source pictures are dense, while planes that
 * are searched or predicted from get borders, so that vectors may point outside the picture. Views
 * and origins point into the storage allocated beside them and own nothing.
 */
#include "common/storable_picture.h"

#include <algorithm>

#include "common/arithmetic.h"

namespace qxhevc {

Plane alloc_padded_plane(int width, int height, int border, MemoryLabel label) {
  // Rounding the margin keeps the origin on a multiple of 16: a border of 80 gives 96 columns, and
  // a border of 1 gives 32.
  const int margin = round_up(border + kRowSlack, 16);
  const int stride = round_up(width, 16) + 2 * margin;
  Plane plane;
  plane.storage = get_mem2d<std::uint8_t>(height + 2 * border, stride, label);
  plane.pixels = Pixels{plane.storage.get(), stride}.at(margin, border);
  return plane;
}

DensePicture::DensePicture(int width, int height) {
  // Widening before the multiplication keeps the area, and the sizes derived from it, in 64 bits.
  const std::int64_t area = std::int64_t{width} * height;
  storage = get_mem1Dnew<std::uint8_t>(area * 3 / 2);
  bytes = static_cast<std::size_t>(area * 3 / 2);
  std::uint8_t* luma = storage.get();
  pixels = {{Pixels{luma, width}, Pixels{luma + area, width / 2}, Pixels{luma + area + area / 4, width / 2}}};
}

ReferencePlanes::ReferencePlanes(const SequenceContext& seq) {
  const int width = seq.settings.aligned_width();
  const int height = seq.settings.aligned_height();
  // The four phases kept otherwise are those with fy = 0, so the last origin stays null and
  // complete() returns false.
  const int kept_phases = seq.settings.all_subpel_planes ? kLumaPhases : 4;
  const int padded_height = height + 2 * kLumaBorder;
  // The allocation adds the outermost borders itself, so just the further phases bring their own.
  // At height 1088 the phases lie 1088 + 160 = 1248 rows apart.
  luma_storage = alloc_padded_plane(width, height + (kept_phases - 1) * padded_height, kLumaBorder,
                                    MemoryLabel::GetMem1Dnew);
  for (int phase = 0; phase < kept_phases; ++phase)
    luma.origins[phase] = luma_storage.pixels.row(phase * padded_height);
  luma.stride = luma_storage.pixels.stride;
  for (Plane& plane : chroma_storage)
    plane = alloc_padded_plane(width / 2, height / 2, kChromaBorder, MemoryLabel::GetMem);
  output = {{luma[0], chroma_storage[0].pixels, chroma_storage[1].pixels}};
}

StorablePicture::StorablePicture(const SequenceContext& seq)
    : source(seq.settings.aligned_width(), seq.settings.aligned_height()) {
  const int width = seq.settings.aligned_width();
  const int height = seq.settings.aligned_height();
  if (seq.settings.rate_control()) {
    p_low_y_buf = alloc_padded_plane(width / 2, height / 2, kLumaBorder, MemoryLabel::LowResolutionY);
  }

  motion_storage = new_aligned_array<Motion>(height / kUnitSize, width / kUnitSize);
  motion = {motion_storage.get(), width / kUnitSize};
  start_mvs = new_aligned_array<Mv>(1, seq.ctu_count());
  std::fill_n(start_mvs.get(), seq.ctu_count(), Mv{});
}

}  // namespace qxhevc
