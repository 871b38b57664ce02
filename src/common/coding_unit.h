// How one coding unit is coded: everything that its syntax says, but for the levels.
#pragma once

#include <array>
#include <cstdint>

#include "common/motion.h"
#include "common/view.h"

namespace qxhevc {

// The values of part_mode in an inter CU (Table 7-10). NxN is used for intra CUs only.
enum class PartMode : std::uint8_t { k2Nx2N, k2NxN, kNx2N, kNxN, k2NxnU, k2NxnD, knLx2N, knRx2N };

// Whether the mode has two prediction units, one above the other.
constexpr bool is_stacked(PartMode mode) {
  return mode == PartMode::k2NxN || mode == PartMode::k2NxnU || mode == PartMode::k2NxnD;
}

// Prediction unit `index` of an inter CU of side `size`, relative to the CU.
constexpr Rect pu_rect(PartMode mode, int size, int index) {
  // The first unit's size in quarters of the CU; the second takes the rest.
  constexpr int kFirstWidth[] = {4, 4, 2, 2, 4, 4, 1, 3};
  constexpr int kFirstHeight[] = {4, 2, 4, 2, 1, 3, 4, 4};
  const int width = kFirstWidth[static_cast<int>(mode)] * size / 4;
  const int height = kFirstHeight[static_cast<int>(mode)] * size / 4;
  if (index == 0) return {0, 0, width, height};
  return width == size ? Rect{0, height, size, size - height} : Rect{width, 0, size - width, size};
}

// 8x4 and 4x8 units may use one list only (clause 7.4.9.6).
constexpr bool allows_bi_prediction(Rect pu) { return pu.width + pu.height != 12; }

struct PredictionUnit {
  Motion motion;                    // the vector of an unused list means nothing to the syntax
  std::array<Mv, kRefLists> mvp{};  // the predictors that mvp_idx selects
  std::array<std::uint8_t, kRefLists> mvp_idx{};
  bool merge_flag = false;
  std::uint8_t merge_idx = 0;
};

inline constexpr int kIntraPlanar = 0;
inline constexpr int kIntraDc = 1;
inline constexpr int kIntraHorizontal = 10;
inline constexpr int kIntraVertical = 26;
inline constexpr int kIntraLastAngular = 34;
inline constexpr int kIntraModes = 35;

// The prediction modes that intra_chroma_pred_mode 0..3 name; 4 takes the luma mode (Table 8-2).
inline constexpr std::array<int, 4> kListedChromaModes = {kIntraPlanar, kIntraVertical, kIntraHorizontal,
                                                          kIntraDc};
inline constexpr int kChromaFromLuma = 4;

constexpr int chroma_prediction_mode(int intra_chroma_pred_mode, int luma_mode) {
  if (intra_chroma_pred_mode == kChromaFromLuma) return luma_mode;
  const int listed = kListedChromaModes[intra_chroma_pred_mode];
  return listed == luma_mode ? kIntraLastAngular : listed;
}

using MostProbableModes = std::array<std::uint8_t, 3>;

// candModeList of clause 8.4.2, from the modes of the left and the above neighbour.
constexpr MostProbableModes intra_derive_mpm(int left, int above) {
  const auto list = [](int a, int b, int c) {
    return MostProbableModes{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                             static_cast<std::uint8_t>(c)};
  };
  if (left == above) {
    if (left <= kIntraDc) return list(kIntraPlanar, kIntraDc, kIntraVertical);
    return list(left, 2 + (left + 29) % 32, 2 + (left - 1) % 32);
  }
  if (left != kIntraPlanar && above != kIntraPlanar) return list(left, above, kIntraPlanar);
  return list(left, above, left != kIntraDc && above != kIntraDc ? kIntraDc : kIntraVertical);
}

// Position of block `index` in the z-scan of a square of up to 16x16 blocks, and back.
constexpr int z_scan_x(int index) {
  return (index & 1) | (index >> 1 & 2) | (index >> 2 & 4) | (index >> 3 & 8);
}
constexpr int z_scan_y(int index) { return z_scan_x(index >> 1); }
constexpr int z_scan_index(int x, int y) {
  const auto spread = [](int v) { return (v & 1) | (v & 2) << 1 | (v & 4) << 2 | (v & 8) << 3; };
  return spread(x) | spread(y) << 1;
}

struct CodingUnit {
  std::uint8_t x = 0;  // luma samples from the CTU's corner
  std::uint8_t y = 0;
  std::uint8_t log2_size = 0;

  bool intra = false;
  PartMode part_mode = PartMode::k2Nx2N;
  std::array<std::uint8_t, 4> intra_luma_modes{};  // in z-order; only the first unless NxN
  std::uint8_t intra_chroma_pred_mode = 0;

  // The transform tree is not searched: all of a CU's 1, 4 or 16 luma blocks have one size. Each has a block
  // of half that size in both chroma planes, except that four 4x4 luma blocks share one 4x4 block.
  std::uint8_t log2_tu_size = 0;
  std::array<std::uint16_t, kComponents> cbf{};  // bit i: block i in z-order has a non-zero level

  // Set once the whole CTU is decided, for the first CU with residual in each quantisation group.
  bool codes_qp_delta = false;
  std::int8_t qp_delta = 0;

  std::array<PredictionUnit, 2> pu{};

  [[nodiscard]] constexpr int size() const { return 1 << log2_size; }
  [[nodiscard]] constexpr int pu_count() const {
    return part_mode == PartMode::k2Nx2N ? 1 : 2;
  }  // inter only
  [[nodiscard]] constexpr bool root_cbf() const { return (cbf[kY] | cbf[kCb] | cbf[kCr]) != 0; }
  [[nodiscard]] constexpr bool skip() const {
    return !intra && part_mode == PartMode::k2Nx2N && pu[0].merge_flag && !root_cbf();
  }
  [[nodiscard]] constexpr int log2_block_size(int component) const {
    return component == kY || log2_tu_size == 2 ? log2_tu_size : log2_tu_size - 1;
  }
  [[nodiscard]] constexpr int block_count(int component) const {
    return 1 << 2 * (log2_size - subsampling_shift(component) - log2_block_size(component));
  }
};

// The quantised levels of a CU, per component: its transform blocks one after another in z-order, each dense
// (row = vertical frequency) and 16-byte aligned. The levels of a block whose cbf is 0 are undefined.
using CuLevels = std::array<const std::int16_t*, kComponents>;

}  // namespace qxhevc
