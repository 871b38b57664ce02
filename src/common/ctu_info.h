// The decisions of one CTU, as the syntax, the filters and neighbouring blocks read them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/coding_unit.h"
#include "common/limits.h"
#include "common/sao_params.h"

namespace qxhevc {

// A map has one byte per 4x4 luma unit, with a border around the CTU's own units so that a neighbour is one
// subtraction away: row 0 is the row above, column 15 the column to the left, and one more row lies below.
// The unit right of a 64x64 CTU wraps into the unused column 0 of the next row.
inline constexpr int kMapStride = 32;

// x and y are luma samples from the CTU's corner, -1 to the CTU size.
constexpr int bordered_index(int x, int y) { return kMapStride * ((y >> 2) + 1) + 16 + (x >> 2); }
constexpr int bordered_map_size(int ctu_size) { return kMapStride * (ctu_size / kUnitSize + 2); }

// Values of pred_mode_map.
inline constexpr std::uint8_t kInter = 0;
inline constexpr std::uint8_t kIntraOrUnavailable = 1;

// The storage belongs to the PictureContext.
struct CtuInfo {
  int x = 0;  // luma position in the picture
  int y = 0;
  bool has_left = false;  // the neighbour lies in the picture and in the same slice
  bool has_above = false;

  // The borders of these four hold the neighbours' values where the standard makes them available, and
  // otherwise what it infers: depth 0, not skipped, unavailable, DC.
  std::uint8_t* depth_map = nullptr;
  std::uint8_t* skip_map = nullptr;
  std::uint8_t* pred_mode_map = nullptr;   // units not yet decided are unavailable
  std::uint8_t* intra_mode_map = nullptr;  // DC for inter units
  // Only the deblocking filter looks across CTUs in these two; their borders are not filled.
  std::uint8_t* cbf_y_map = nullptr;
  std::uint8_t* qp_map = nullptr;  // QpY as a decoder derives it

  CodingUnit* cus = nullptr;  // those inside the picture, in coding order
  int cu_count = 0;
  std::array<std::int16_t*, kComponents> levels{};  // every CU's levels at its place in the z-scan
  SaoParams sao;

  [[nodiscard]] std::span<CodingUnit> coding_units() const {
    return {cus, static_cast<std::size_t>(cu_count)};
  }

  [[nodiscard]] std::int16_t* levels_at(const CodingUnit& cu, int component) const {
    const int luma_offset = z_scan_index(cu.x / kUnitSize, cu.y / kUnitSize) * kUnitSize * kUnitSize;
    return levels[component] + (luma_offset >> 2 * subsampling_shift(component));
  }

  // For prediction block `block` of an intra CU; the CU need not be in the maps yet.
  [[nodiscard]] MostProbableModes most_probable_modes(const CodingUnit& cu, int block) const {
    const int half = cu.size() / 2;
    const std::uint8_t* unit =
        intra_mode_map + bordered_index(cu.x + (block & 1) * half, cu.y + (block >> 1) * half);
    return intra_derive_mpm((block & 1) != 0 ? cu.intra_luma_modes[block - 1] : unit[-1],
                            (block & 2) != 0 ? cu.intra_luma_modes[block - 2] : unit[-kMapStride]);
  }
};

}  // namespace qxhevc
