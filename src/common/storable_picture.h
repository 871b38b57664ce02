// The samples and motion of one picture, kept for as long as it is coded or predicted from.
#pragma once

#include <array>
#include <cstdint>

#include "common/memory.h"
#include "common/motion.h"
#include "common/sequence_context.h"
#include "common/view.h"

namespace qxhevc {

// Samples that a vector may reach beyond the 64-aligned picture, filter taps included.
inline constexpr int kLumaBorder = 80;
inline constexpr int kChromaBorder = kLumaBorder / 2;
// Further columns on both sides of a padded plane, which vector loads may read.
inline constexpr int kRowSlack = 16;

// One owned plane. Its origin and stride are multiples of 16 bytes.
struct Plane {
  AlignedArray<std::uint8_t> storage;
  Pixels pixels;  // at sample (0, 0)
};

// With `border` rows above and below, and at least border + kRowSlack columns left and right.
Plane alloc_padded_plane(int width, int height, int border, MemoryLabel label);

// An unpadded picture in the layout of the host's pictures: luma, Cb, Cr, each dense.
struct DensePicture {
  DensePicture() = default;
  DensePicture(int width, int height);

  AlignedArray<std::uint8_t> storage;
  std::size_t bytes = 0;
  YuvPixels pixels;
};

// Entry (fy << 2) | fx holds the luma samples at quarter-sample phase (fx, fy). All have one stride. An
// absent plane is null; its samples are interpolated from plane 0 when they are needed.
inline constexpr int kLumaPhases = 16;
constexpr int luma_phase(int mv_x, int mv_y) { return (mv_y & 3) << 2 | (mv_x & 3); }

struct LumaPlanes {
  std::array<std::uint8_t*, kLumaPhases> origins{};
  std::ptrdiff_t stride = 0;

  Pixels operator[](int phase) const { return {origins[phase], stride}; }
  [[nodiscard]] bool complete() const { return origins.back() != nullptr; }  // the kept phases start at 0
};

// The filtered reconstruction of a picture that others predict from, padded.
struct ReferencePlanes {
  explicit ReferencePlanes(const SequenceContext& seq);

  Plane luma_storage;  // all phases, one below the other with their borders between them
  std::array<Plane, 2> chroma_storage;
  LumaPlanes luma;
  YuvPixels output;  // luma phase 0 and the chroma planes
};

struct StorablePicture {
  explicit StorablePicture(const SequenceContext& seq);

  DensePicture source;
  Plane p_low_y_buf;  // half-resolution source luma, padded; kept only for rate control

  // Those of the ReferencePlanes that it has on loan; only for a picture that others predict from.
  LumaPlanes luma;
  YuvPixels output;

  AlignedArray<Motion> motion_storage;
  View<Motion> motion;         // per 4x4 unit, normalised; an I picture leaves it unwritten
  AlignedArray<Mv> start_mvs;  // per CTU, where the search of a P picture starts; the lookahead's or zero

  PictureType type = PictureType::I;
  int poc = 0;
  std::array<int, kRefLists> poc_distance{};  // own POC minus that of each list's first reference
};

}  // namespace qxhevc
