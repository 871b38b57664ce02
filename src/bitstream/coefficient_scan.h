// The scans of clauses 6.5.3 to 6.5.5, and vector code that reads a transform block in their order.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "common/coding_unit.h"
#include "kernels/simd.h"

namespace qxhevc {

enum Scan : int { kDiagonalScan, kHorizontalScan, kVerticalScan };  // scanIdx
inline constexpr int kScans = 3;

// Clause 7.4.9.11; the blocks of inter CUs are all scanned diagonally.
constexpr Scan intra_scan(int prediction_mode, int log2_size, bool chroma) {
  constexpr int kReach = 4;
  if (log2_size > (chroma ? 2 : 3)) return kDiagonalScan;
  const auto close_to = [=](int mode) {
    return prediction_mode >= mode - kReach && prediction_mode <= mode + kReach;
  };
  if (close_to(kIntraHorizontal)) return kVerticalScan;
  return close_to(kIntraVertical) ? kHorizontalScan : kDiagonalScan;
}

// Of a square with kSide places a side, by scan: the raster index of each place in turn.
template <int kSide>
inline constexpr auto kScanOrder = [] {
  std::array<std::array<std::uint8_t, kSide * kSide>, kScans> order{};
  int position = 0;
  for (int diagonal = 0; diagonal < 2 * kSide - 1; ++diagonal) {
    for (int y = std::min(diagonal, kSide - 1); y >= 0 && diagonal - y < kSide; --y) {
      order[kDiagonalScan][position++] = static_cast<std::uint8_t>(y * kSide + diagonal - y);
    }
  }
  for (int i = 0; i < kSide * kSide; ++i) {
    order[kHorizontalScan][i] = static_cast<std::uint8_t>(i);
    order[kVerticalScan][i] = static_cast<std::uint8_t>(i % kSide * kSide + i / kSide);
  }
  return order;
}();

// The inverse: the scan position of each raster index.
template <int kSide>
inline constexpr auto kScanPosition = [] {
  std::array<std::array<std::int32_t, kSide * kSide>, kScans> positions{};
  for (int scan = 0; scan < kScans; ++scan) {
    for (int i = 0; i < kSide * kSide; ++i) positions[scan][kScanOrder<kSide>[scan][i]] = i;
  }
  return positions;
}();

// Which 4x4 sub-blocks of a transform block hold a non-zero level.
struct CodedSubBlocks {
  std::uint64_t raster_mask = 1;
  int last = 0;  // in scan order
};

template <int kSize>
[[gnu::always_inline]] inline CodedSubBlocks coeff_scan_subblocks(const std::int16_t* levels, Scan scan) {
  if constexpr (kSize == 4) {
    return {};
  } else {
    constexpr int kSide = kSize / 4;
    // The four rows of two neighbouring sub-blocks, folded into one.
    const auto fold_pair = [levels](int first) {
      const std::int16_t* rows = levels + first / kSide * 4 * kSize + first % kSide * 4;
      return _mm_or_si128(
          _mm_or_si128(simd::load_aligned(rows), simd::load_aligned(rows + kSize)),
          _mm_or_si128(simd::load_aligned(rows + 2 * kSize), simd::load_aligned(rows + 3 * kSize)));
    };
    std::uint64_t mask = 0;
    __m128i last = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int first = 0; first < kSide * kSide; first += 4) {
      const __m128i folded = _mm_packs_epi16(fold_pair(first), fold_pair(first + 2));
      const __m128i empty = _mm_cmpeq_epi32(folded, _mm_setzero_si128());
      mask |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(empty)) ^ 0xF) << first;
      last = _mm_max_epi32(last, _mm_andnot_si128(empty, simd::load(&kScanPosition<kSide>[scan][first])));
    }
    last = _mm_max_epi32(last, _mm_shuffle_epi32(last, _MM_SHUFFLE(1, 0, 3, 2)));
    last = _mm_max_epi32(last, _mm_shuffle_epi32(last, _MM_SHUFFLE(2, 3, 0, 1)));
    return {mask, _mm_cvtsi128_si32(last)};
  }
}

// One sub-block of a transform block whose side is kSize.
template <int kSize>
struct SubBlock {
  [[gnu::always_inline]] SubBlock(const std::int16_t* block, Scan block_scan, int raster_index)
      : x(raster_index & (kSize / 4 - 1)),
        y(raster_index >> std::countr_zero(unsigned{kSize / 4})),
        corner(block + 4 * (y * kSize + x)),
        scan(block_scan),
        levels(_mm_shuffle_epi8(_mm_packs_epi16(two_rows(corner), two_rows(corner + 2 * kSize)),
                                simd::load(kScanOrder<4>[scan].data()))),
        significant(_mm_movemask_epi8(_mm_cmpeq_epi8(levels, _mm_setzero_si128())) ^ 0xFFFF) {}

  [[nodiscard]] int exact_level(int position) const {
    const int place = kScanOrder<4>[scan][position];
    return corner[(place >> 2) * kSize + (place & 3)];
  }

  int x;  // in sub-blocks
  int y;
  const std::int16_t* corner;
  Scan scan;
  __m128i levels;        // in scan order, saturated to signed bytes
  unsigned significant;  // bit i: the level at scan position i is not 0

 private:
  static __m128i two_rows(const std::int16_t* row) {
    if constexpr (kSize == 4) return simd::load_aligned(row);
    return _mm_unpacklo_epi64(simd::load<8>(row), simd::load<8>(row + kSize));
  }
};

// The positions of the bits that are set in a 16-bit mask, from the highest down.
// The lanes after them are -1, so that as a byte shuffle they gather the marked lanes and zero the rest.
struct SetBits {
  __m128i positions;
  int count;
};

[[gnu::always_inline]] inline SetBits find_set_bits(unsigned mask) {
  struct Tables {
    std::uint8_t positions[256][8];  // of one byte's bits, counted from 1
    std::uint8_t count[256];
    std::int8_t close_gap[9]
                         [16];  // by the upper byte's count: puts the lower byte's positions behind its own
  };
  static constexpr Tables kTables = [] {
    Tables tables{};
    for (int byte = 0; byte < 256; ++byte) {
      for (int bit = 7; bit >= 0; --bit) {
        if ((byte >> bit & 1) != 0)
          tables.positions[byte][tables.count[byte]++] = static_cast<std::uint8_t>(bit + 1);
      }
    }
    for (int upper = 0; upper <= 8; ++upper) {
      for (int lane = 0; lane < 16; ++lane) {
        const int source = lane < upper ? lane : lane + 8 - upper;
        tables.close_gap[upper][lane] = static_cast<std::int8_t>(source < 16 ? source : -1);
      }
    }
    return tables;
  }();

  const unsigned lower = mask & 0xFF;
  const unsigned upper = mask >> 8;
  const __m128i halves =
      _mm_unpacklo_epi64(_mm_add_epi8(simd::load<8>(kTables.positions[upper]), _mm_set1_epi8(8)),
                         simd::load<8>(kTables.positions[lower]));
  const __m128i joined = _mm_shuffle_epi8(halves, simd::load(kTables.close_gap[kTables.count[upper]]));
  return {_mm_sub_epi8(joined, _mm_set1_epi8(1)), kTables.count[lower] + kTables.count[upper]};
}

}  // namespace qxhevc
