// interpolate_subpel_planes of interpolation.h.
//
// An area is worked in tiles a few hundred columns wide. Within a tile, each horizontal phase takes one walk
// down the rows and yields its four planes: every row is filtered and interleaved with its upper neighbour
// once, into a ring that stays in the first-level cache, and the three vertical phases are taken from the
// ring together. So at most four planes are written at a time, each in runs of whole cache lines.
#include <algorithm>
#include <utility>

#include "common/limits.h"
#include "kernels/interpolation.h"
#include "kernels/interpolation_filters.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

using simd::kLumaFilters;
using simd::kTapPairs;
using simd::TapPairs;

constexpr int kTileWidth = 512;
constexpr int kGroupWidth = 16;  // columns that are filtered at once
constexpr int kTileGroups = kTileWidth / kGroupWidth;

// The vertical filter of row y reads rows y - 3 to y + 4.
constexpr int kRowsAbove = 3;
constexpr int kRowsBelow = 4;

// The last eight rows of a tile, by row number.
template <class Group>
class RowRing {
 public:
  Group* operator[](int y) { return rows_[y & 7]; }

 private:
  alignas(64) Group rows_[8][kTileGroups];
};

// A tile of the planes.
struct Tile {
  const LumaPlanes& planes;
  Rect area;

  // y counts from the top of the tile.
  [[nodiscard]] std::uint8_t* row(int fx, int fy, int y) const {
    return &planes[4 * fy + fx](area.x, area.y + y);
  }
};

// The hardware does not foresee the step to a tile's next row, so each store asks for the line below it.
inline void store_group(std::uint8_t* to, std::ptrdiff_t stride, __m128i pixels) {
  __builtin_prefetch(to + stride);
  simd::store(to, pixels);
}

// Horizontal phase 0: the vertical filters work on the bytes themselves.
void fill_full_columns(Tile tile) {
  struct BytePairs {
    __m128i halves[2];
  };
  RowRing<BytePairs> ring;  // row y holds rows y - 1 and y
  const std::ptrdiff_t stride = tile.planes.stride;
  const int groups = tile.area.width / kGroupWidth;

  for (int y = 1 - kRowsAbove; y < tile.area.height + kRowsBelow; ++y) {
    const std::uint8_t* source = tile.row(0, 0, y);
    for (int group = 0; group < groups; ++group, source += kGroupWidth) {
      const __m128i above = simd::load(source - stride);
      const __m128i row = simd::load(source);
      ring[y][group] = {{_mm_unpacklo_epi8(above, row), _mm_unpackhi_epi8(above, row)}};
    }

    const int ready = y - kRowsBelow;
    if (ready < 0) continue;
    std::uint8_t* const out[] = {tile.row(0, 1, ready), tile.row(0, 2, ready), tile.row(0, 3, ready)};
    for (int group = 0; group < groups; ++group) {
      const BytePairs window[] = {ring[y - 6][group], ring[y - 4][group], ring[y - 2][group], ring[y][group]};
#pragma GCC unroll 3
      for (int fy = 1; fy < 4; ++fy) {
        const auto half = [&](int i) {
          return simd::shift_rounded<6>(
              kTapPairs<std::int8_t, 8>[fy].apply([&](int k) { return window[k].halves[i]; }));
        };
        store_group(out[fy - 1] + group * kGroupWidth, stride, _mm_packus_epi16(half(0), half(1)));
      }
    }
  }
}

// Sixteen horizontally filtered samples, plus kBias.
struct Filtered {
  __m128i even;
  __m128i odd;
};

// The 32 is the rounding of both the one-stage and the two-stage shift, because the taps add up to 64. The
// rest centres the values on zero, so that the sum of two still fits in 16 bits; it leaves every pixel 128
// too low, which a signed pack and a flip of the top bit put right.
constexpr int kBias = 32 - 64 * 128;

inline Filtered filter_group(const std::uint8_t* samples, const TapPairs<std::int8_t, 8>& taps) {
  const __m128i bias = _mm_set1_epi16(kBias);
  return {_mm_add_epi16(simd::filter_alternate_columns(samples, taps), bias),
          _mm_add_epi16(simd::filter_alternate_columns(samples + 1, taps), bias)};
}

inline __m128i pack_centred(__m128i low, __m128i high) {
  return _mm_xor_si128(_mm_packs_epi16(low, high), _mm_set1_epi8(-128));
}

// From eight even columns followed by eight odd ones.
inline __m128i to_column_order(__m128i pixels) {
  return _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

inline __m128i to_pixels(Filtered row) {
  return to_column_order(pack_centred(_mm_srai_epi16(row.even, 6), _mm_srai_epi16(row.odd, 6)));
}

// Two rows side by side, in four quads of columns: 0 2 4 6, 1 3 5 7, 8 10 12 14 and 9 11 13 15.
struct WordPairs {
  __m128i quads[4];
};

inline WordPairs interleave(Filtered first, Filtered second) {
  return {{_mm_unpacklo_epi16(first.even, second.even), _mm_unpacklo_epi16(first.odd, second.odd),
           _mm_unpackhi_epi16(first.even, second.even), _mm_unpackhi_epi16(first.odd, second.odd)}};
}

// The half filter is symmetric and the two quarter filters mirror each other. So all three follow from the
// sums and the differences of mirrored rows, with half the multiplications. These are the four taps for
// (filter a + sign * filter b) / 2, times 16 so that the pixel lands in the upper half of its 32-bit lane.
constexpr TapPairs<std::int16_t, 4> folded_taps(int a, int b, int sign) {
  simd::Filter<4> taps{};
  for (int k = 0; k < 4; ++k) taps[k] = 8 * (kLumaFilters[a][k] + sign * kLumaFilters[b][k]);
  return TapPairs<std::int16_t, 4>(taps);
}
constexpr auto kHalfTaps = folded_taps(2, 2, 1);
constexpr auto kQuarterSumTaps = folded_taps(1, 3, 1);
constexpr auto kQuarterDifferenceTaps = folded_taps(1, 3, -1);

// One vector for each of the vertical phases 1, 2 and 3.
struct Phases {
  __m128i of[3];
};

// The arguments pair the filter's rows (0, 1), (2, 3), (5, 4) and (7, 6).
inline Phases filter_quad(__m128i top, __m128i upper, __m128i lower, __m128i bottom) {
  const __m128i sums[] = {_mm_add_epi16(top, bottom), _mm_add_epi16(upper, lower)};
  const __m128i differences[] = {_mm_sub_epi16(top, bottom), _mm_sub_epi16(upper, lower)};
  const __m128i half = kHalfTaps.apply([&](int k) { return sums[k]; });
  const __m128i shared = kQuarterSumTaps.apply([&](int k) { return sums[k]; });
  const __m128i opposed = kQuarterDifferenceTaps.apply([&](int k) { return differences[k]; });
  return {{_mm_add_epi32(shared, opposed), half, _mm_sub_epi32(shared, opposed)}};
}

// The upper halves of the lanes of a quad of even columns and a quad of odd ones, in column order.
inline Phases merge_quads(Phases even, Phases odd) {
  Phases merged;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) merged.of[i] = _mm_blend_epi16(_mm_srli_epi32(even.of[i], 16), odd.of[i], 0xAA);
  return merged;
}

// One of the horizontal phases 1 to 3, with all four vertical phases.
void fill_fractional_columns(Tile tile, int fx) {
  const auto taps = kTapPairs<std::int8_t, 8>[fx];
  const std::ptrdiff_t stride = tile.planes.stride;
  const int groups = tile.area.width / kGroupWidth;
  Filtered latest[kTileGroups] = {};
  RowRing<WordPairs> downward;  // row y holds rows y - 1 and y
  RowRing<WordPairs> upward;    // row y holds rows y and y - 1

  for (int y = -kRowsAbove; y < tile.area.height + kRowsBelow; ++y) {
    const std::uint8_t* source = tile.row(0, 0, y);
    std::uint8_t* const unshifted = y >= 0 && y < tile.area.height ? tile.row(fx, 0, y) : nullptr;
    for (int group = 0; group < groups; ++group) {
      const Filtered row = filter_group(source + group * kGroupWidth, taps);
      if (unshifted != nullptr) store_group(unshifted + group * kGroupWidth, stride, to_pixels(row));
      const Filtered above = std::exchange(latest[group], row);
      downward[y][group] = interleave(above, row);
      upward[y][group] = interleave(row, above);
    }

    const int ready = y - kRowsBelow;
    if (ready < 0) continue;
    std::uint8_t* const out[] = {tile.row(fx, 1, ready), tile.row(fx, 2, ready), tile.row(fx, 3, ready)};
    for (int group = 0; group < groups; ++group) {
      const auto quad = [&](int i) {
        return filter_quad(downward[y - 6][group].quads[i], downward[y - 4][group].quads[i],
                           upward[y - 2][group].quads[i], upward[y][group].quads[i]);
      };
      const Phases low = merge_quads(quad(0), quad(1));
      const Phases high = merge_quads(quad(2), quad(3));
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        store_group(out[i] + group * kGroupWidth, stride, pack_centred(low.of[i], high.of[i]));
      }
    }
  }
}

void fill_all_planes(const LumaPlanes& planes, Rect area) {
  for (int x = 0; x < area.width; x += kTileWidth) {
    const Tile tile = {planes, {area.x + x, area.y, std::min(kTileWidth, area.width - x), area.height}};
    fill_full_columns(tile);
    for (int fx = 1; fx < 4; ++fx) fill_fractional_columns(tile, fx);
  }
}

// Planes 1 to 3. All are filtered before any is stored, so that they share their loads and equal products.
void fill_first_planes(Tile tile) {
  for (int y = 0; y < tile.area.height; ++y) {
    const std::uint8_t* source = tile.row(0, 0, y);
    std::uint8_t* const out[] = {tile.row(1, 0, y), tile.row(2, 0, y), tile.row(3, 0, y)};
    for (int x = 0; x < tile.area.width; x += kGroupWidth) {
      const auto filter = [&](int fx) {
        const auto half = [&](int first) {
          return simd::shift_rounded<6>(
              simd::filter_alternate_columns(source + first, kTapPairs<std::int8_t, 8>[fx]));
        };
        return to_column_order(_mm_packus_epi16(half(x), half(x + 1)));
      };
      const __m128i pixels[] = {filter(1), filter(2), filter(3)};
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) simd::store(out[i] + x, pixels[i]);
    }
  }
}

// Any plane by itself, block by block.
void fill_one_plane(const LumaPlanes& planes, int phase, Rect area) {
  const int right = area.x + area.width;
  const int bottom = area.y + area.height;
  for (int y = area.y; y < bottom; y += kMaxCtuSize) {
    for (int x = area.x; x < right; x += kMaxCtuSize) {
      interp_luma_to_pixels(planes[phase].at(x, y), planes[0].at(x, y), phase % 4, phase / 4,
                            std::min(kMaxCtuSize, right - x), std::min(kMaxCtuSize, bottom - y));
    }
  }
}

}  // namespace

void interpolate_subpel_planes(const LumaPlanes& planes, Rect area) {
  const auto first_absent = std::ranges::find(planes.origins, nullptr) - planes.origins.begin();
  if (first_absent == kLumaPhases) {
    fill_all_planes(planes, area);
    return;
  }
  int phase = 1;
  if (first_absent >= 4) {
    fill_first_planes({planes, area});
    phase = 4;
  }
  for (; phase < kLumaPhases; ++phase) {
    if (planes.origins[phase] != nullptr) fill_one_plane(planes, phase, area);
  }
}

}  // namespace qxhevc
