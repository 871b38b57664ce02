// Intra sample prediction (clause 8.4.4.2) for blocks of 4, 8, 16 and 32 samples.
#pragma once

#include <array>
#include <cstdint>

#include "common/coding_unit.h"
#include "common/limits.h"
#include "common/view.h"
#include "kernels/distortion.h"

namespace qxhevc {

// Intra blocks are 4x4 to 32x32. The gathering, smoothing, prediction and measurement below do nothing for
// any other size.
inline constexpr int kLog2MinIntraSize = 2;
inline constexpr int kLog2MaxIntraSize = 5;

// The samples around one block, raw and smoothed. Each is one line that runs up the left side, through the
// corner and along the top, with room at both ends for vector loads.
struct IntraReferences {
  static constexpr int kCorner = 2 * kMaxTuSize + 16;

  alignas(16) std::uint8_t raw[2 * kCorner]{};
  alignas(16) std::uint8_t smoothed[2 * kCorner]{};
};

// Gathers the raw references of the block at `block`, substituting those that are missing. The counts say how
// many samples (up to 2 * size) exist along each side; the corner exists when both sides do. No other sample
// is read.
void intra_build_ref_samples(IntraReferences& refs, ConstPixels block, int size, int left_count,
                             int above_count);

// Adds the smoothed references, which luma blocks above 4x4 need. Other sizes leave them as they are.
void intra_filter_references(IntraReferences& refs, int size, bool strong_smoothing_enabled);

// With the references and the edge filters that the standard gives the mode.
void intra_pred_luma(Pixels dst, const IntraReferences& refs, int size, int mode);
void intra_pred_chroma(Pixels dst, const IntraReferences& refs, int size, int mode);

using IntraModeSet = std::uint64_t;  // bit m stands for mode m
inline constexpr IntraModeSet kAllIntraModes = (IntraModeSet{1} << kIntraModes) - 1;
constexpr IntraModeSet mode_bit(int mode) { return IntraModeSet{1} << mode; }

// The luma modes that read the smoothed references: filterFlag of clause 8.4.4.2.3.
constexpr IntraModeSet smoothed_modes(int size) {
  if (size == 4) return 0;
  const int threshold = size == 8 ? 7 : size == 16 ? 1 : 0;
  IntraModeSet modes = mode_bit(kIntraPlanar);
  for (int mode = kIntraDc + 1; mode < kIntraModes; ++mode) {
    const int turn =
        mode - (2 * mode < kIntraHorizontal + kIntraVertical ? kIntraHorizontal : kIntraVertical);
    if (turn > threshold || -turn > threshold) modes |= mode_bit(mode);
  }
  return modes;
}

using IntraModeCosts = std::array<std::uint32_t, kIntraModes>;

// For each mode in the set, the distortion of its luma prediction against `source`; the other entries of
// `costs` are kept.
void intra_measure_modes(IntraModeCosts& costs, IntraModeSet modes, const IntraReferences& refs,
                         ConstPixels source, int size, Metric metric);

}  // namespace qxhevc
