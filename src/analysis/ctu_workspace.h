// What one thread needs to decide a CTU.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/cabac_coder.h"
#include "common/coding_unit.h"
#include "common/limits.h"
#include "common/picture_context.h"
#include "kernels/cu_residual.h"
#include "kernels/qp_state.h"

namespace qxhevc {

// The cost of an alternative that is impossible or forbidden.
inline constexpr double kNoCandidate = 2147483647.0;

// Which samples around a square block are already reconstructed.
struct Availability {
  bool left = false;
  bool above = false;
  int ref_width = 0;   // how far the row above reaches to the right, if it exists
  int ref_height = 0;  // how far the left column reaches down

  [[nodiscard]] int left_count() const { return left ? ref_height : 0; }
  [[nodiscard]] int above_count() const { return above ? ref_width : 0; }
  [[nodiscard]] Availability for_chroma() const { return {left, above, ref_width / 2, ref_height / 2}; }
};

// For one quadrant (0..3 in z-order) of a block of side `size`.
inline Availability derive_sub_cu_availability(const Availability& parent, int size, int quadrant) {
  const int half = size / 2;
  const bool right = (quadrant & 1) != 0;
  const bool lower = (quadrant & 2) != 0;
  // A right quadrant's below-left comes later in z-order, and so does the last quadrant's above-right.
  return {.left = parent.left || right,
          .above = parent.above || lower,
          .ref_width = std::min(parent.ref_width - (right ? half : 0), right && lower ? half : size),
          .ref_height = std::min(parent.ref_height - (lower ? half : 0), right ? half : size)};
}

// A node of the coding quadtree.
struct CuSite {
  int x = 0;  // luma samples from the CTU's corner
  int y = 0;
  int log2_size = 0;
  int depth = 0;
  Availability available;
  ConstYuvPixels source;     // both at the node's corner
  YuvPixels reconstruction;  // the picture's

  [[nodiscard]] int size() const { return 1 << log2_size; }
};

// One way of coding a CU, with its outcome. The picture sees none of it until it is stored, so a candidate
// outlives the trial of its rivals and is never coded twice.
struct CuCandidate {
  static constexpr int kLumaArea = kMaxCtuSize * kMaxCtuSize;

  CodingUnit cu;
  CuSse sse{};
  double cost = kNoCandidate;  // distortion + lambda * bits
  CabacCoder coder;            // the rate estimator after this CU

  // The prediction, until coding the residual turns it into the reconstruction. Dense, so that a small CU
  // touches few cache lines.
  YuvPixels samples() {
    const int size = cu.size();
    std::uint8_t* luma = sample_storage.data();
    return {{Pixels{luma, size}, Pixels{luma + size * size, size / 2},
             Pixels{luma + size * size * 5 / 4, size / 2}}};
  }

  std::array<std::int16_t*, kComponents> levels() {
    const int area = cu.size() * cu.size();
    std::int16_t* luma = level_storage.data();
    return {luma, luma + area, luma + area * 5 / 4};
  }

  alignas(kAlignment) std::array<std::uint8_t, kLumaArea * 3 / 2> sample_storage;
  alignas(kAlignment) std::array<std::int16_t, kLumaArea * 3 / 2> level_storage;
};

struct CtuWorkspace {
  CtuWorkspace() {
    for (int depth = 0; depth <= kMaxCuDepth; ++depth) best[depth] = &candidates[depth];
  }
  CtuWorkspace(const CtuWorkspace&) = delete;
  CtuWorkspace& operator=(const CtuWorkspace&) = delete;

  // Bound for each CTU.
  PictureContext* picture = nullptr;
  CtuInfo* ctu = nullptr;
  QpState qp;

  std::array<CuCandidate, kMaxCuDepth + 2> candidates;
  // Per depth, the best coding so far of the CU being decided. Before its search, the first prediction
  // unit holds the vectors that the search starts from.
  std::array<CuCandidate*, kMaxCuDepth + 1> best{};
  CuCandidate* work = &candidates.back();  // the rival on trial

  [[nodiscard]] const SequenceContext& seq() const { return picture->seq; }
  [[nodiscard]] bool fast() const { return seq().settings.fast_decisions; }
  [[nodiscard]] PictureType slice_type() const { return picture->slice.type; }

  // The rival becomes the best of its depth; the loser's buffers serve the next rival.
  void accept_work(int depth) { std::swap(best[depth], work); }
};

}  // namespace qxhevc
