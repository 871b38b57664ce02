// The bodies of the distortion metrics, for kernels that know their block width at compile time or hold
// their samples in registers. Everyone else calls distortion.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "common/view.h"
#include "kernels/simd.h"

namespace qxhevc::simd {

// Sixteen samples in raster order: the first kRows rows of a block 4, 8 or 16 wide, by default as many as
// fill the vector. Lanes past them are zero.
template <int kWidth, int kRows = 16 / kWidth>
inline __m128i gather_rows(ConstPixels block) {
  static_assert(kRows >= 1 && kWidth * kRows <= 16);
  if constexpr (kWidth == 16) {
    return load(block.data);
  } else if constexpr (kWidth == 8) {
    if constexpr (kRows == 1) return load<8>(block.row(0));
    return _mm_unpacklo_epi64(load<8>(block.row(0)), load<8>(block.row(1)));
  } else {
    static_assert(kWidth == 4);
    // Rows y and y + 1, or row y alone.
    const auto pair = [=](int y, int count) {
      const __m128i first = load<4>(block.row(y));
      return count > 1 ? _mm_unpacklo_epi32(first, load<4>(block.row(y + 1))) : first;
    };
    if constexpr (kRows <= 2) return pair(0, kRows);
    return _mm_unpacklo_epi64(pair(0, 2), pair(2, kRows - 2));
  }
}

// Cuts a band of kWidth x kRows samples (kRows at most 4) into pieces of sixteen and calls visit(fetch) for
// each; fetch(band) loads that piece of any band.
template <int kWidth, int kRows = 4, class Visit>
[[gnu::always_inline]] inline void for_each_piece(Visit visit) {
  static_assert(kRows >= 1 && kRows <= 4);
#pragma GCC unroll 4
  for (int y = 0; y < kRows; ++y) {
#pragma GCC unroll 4
    for (int x = 0; x + 16 <= kWidth; x += 16) {
      visit([=](ConstPixels band) { return gather_rows<16>(band.at(x, y)); });
    }
    if (kWidth % 16 >= 8 && y % 2 == 0 && y + 1 < kRows) {
      visit([=](ConstPixels band) { return gather_rows<8>(band.at(kWidth / 16 * 16, y)); });
    }
  }
  if constexpr (kWidth % 16 >= 8 && kRows % 2 != 0) {
    visit([](ConstPixels band) { return gather_rows<8, 1>(band.at(kWidth / 16 * 16, kRows - 1)); });
  }
  if constexpr (kWidth % 8 == 4) {
    visit([](ConstPixels band) { return gather_rows<4, kRows>(band.at(kWidth - 4, 0)); });
  }
}

// The sum of the two halves that _mm_sad_epu8 leaves.
inline std::uint32_t sum_sad_halves(__m128i sads) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sads, _mm_unpackhi_epi64(sads, sads))));
}

// Four 32-bit lanes that add up to the squared differences of sixteen samples.
inline __m128i squared_differences(__m128i a, __m128i b) {
  const __m128i plus_minus = _mm_setr_epi8(1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1);
  const __m128i low = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), plus_minus);
  const __m128i high = _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), plus_minus);
  return _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
}

// The metrics that add up over pieces of sixteen samples: piece(a, b) gives 32-bit lanes, which total(lanes)
// adds up.
struct AbsoluteDifferences {
  static __m128i piece(__m128i a, __m128i b) { return _mm_sad_epu8(a, b); }
  static std::uint32_t total(__m128i lanes) { return sum_sad_halves(lanes); }
};

struct SquaredDifferences {
  static __m128i piece(__m128i a, __m128i b) { return squared_differences(a, b); }
  static std::uint32_t total(__m128i lanes) { return sum_lanes32(lanes); }
};

// The lanes of a metric over a band of kWidth x kRows samples.
template <int kWidth, int kRows, class Metric>
[[gnu::always_inline]] inline __m128i sum_over_band(ConstPixels a, ConstPixels b) {
  __m128i band = _mm_setzero_si128();
  for_each_piece<kWidth, kRows>(
      [&](auto fetch) { band = _mm_add_epi32(band, Metric::piece(fetch(a), fetch(b))); });
  return band;
}

// The same over kWidth x height samples, where height is a multiple of 4.
template <int kWidth, class Metric>
[[gnu::always_inline]] inline __m128i sum_over_bands(ConstPixels a, ConstPixels b, int height) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y < height; y += 4, a = a.at(0, 4), b = b.at(0, 4)) {
    // Each band apart from the total, so that the bands overlap in time.
    total = _mm_add_epi32(total, sum_over_band<kWidth, 4, Metric>(a, b));
  }
  return total;
}

// A metric where height is no multiple of 4, or not positive: the bands, and then the one to three rows that
// they leave.
template <int kWidth, class Metric>
[[gnu::noinline, gnu::cold]] std::uint32_t measure_uneven_height(ConstPixels a, ConstPixels b, int height) {
  if (height < 0) return 0;
  const int bands = height / 4 * 4;
  __m128i total = sum_over_bands<kWidth, Metric>(a, b, bands);
  a = a.at(0, bands);
  b = b.at(0, bands);
  if (height - bands >= 2) {
    total = _mm_add_epi32(total, sum_over_band<kWidth, 2, Metric>(a, b));
    a = a.at(0, 2);
    b = b.at(0, 2);
  }
  if (height % 2 != 0) total = _mm_add_epi32(total, sum_over_band<kWidth, 1, Metric>(a, b));
  return Metric::total(total);
}

// Whether height is a positive multiple of kStep, a power of two, in one test that takes the place of the
// test for an empty block: height - kStep is then neither negative nor off the steps.
template <int kStep>
constexpr bool fills_steps(int height) {
  return ((static_cast<unsigned>(height) - kStep) & (0x8000'0000U | (kStep - 1))) == 0;
}

// A metric at any height. The heights that do not fill bands are out of line, so that the others pay nothing
// for them.
template <int kWidth, class Metric>
[[gnu::always_inline]] inline std::uint32_t measure(ConstPixels a, ConstPixels b, int height) {
  if (!fills_steps<4>(height)) [[unlikely]] {
    return measure_uneven_height<kWidth, Metric>(a, b, height);
  }
  if (height <= 0) __builtin_unreachable();  // so that the loop does not test it again
  return Metric::total(sum_over_bands<kWidth, Metric>(a, b, height));
}

template <int kWidth>
inline std::uint32_t sad(ConstPixels a, ConstPixels b, int height) {
  return measure<kWidth, AbsoluteDifferences>(a, b, height);
}

template <int kWidth>
inline std::uint32_t sse(ConstPixels a, ConstPixels b, int height) {
  return measure<kWidth, SquaredDifferences>(a, b, height);
}

// SATD. The transform is linear, so its first horizontal stage is a byte multiply-add on each block before
// the subtraction. Its last stage is never formed, because |p + q| + |p - q| = 2 max(|p|, |q|), which also
// supplies the halving. No intermediate exceeds 2040 in magnitude.

// From the low eight samples: their four pair sums, then their four pair differences.
inline __m128i hadamard_pairs(__m128i samples) {
  const __m128i hadamard_signs_8 = _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1);
  return _mm_maddubs_epi16(_mm_castpd_si128(_mm_movedup_pd(_mm_castsi128_pd(samples))), hadamard_signs_8);
}

// The last vertical stage, between u and v, and the folded horizontal one, between neighbouring lanes.
inline __m128i hadamard_finish(__m128i u, __m128i v) {
  const __m128i swap_neighbours = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  u = pinned(u);
  v = pinned(v);
  const __m128i sum = _mm_abs_epi16(_mm_add_epi16(u, v));
  const __m128i difference = _mm_abs_epi16(_mm_sub_epi16(u, v));
  return _mm_max_epi16(_mm_blend_epi16(sum, difference, 0xAA),
                       _mm_shuffle_epi8(_mm_blend_epi16(sum, difference, 0x55), swap_neighbours));
}

// 16-bit lanes of at most 4080 that add up to the SATD of an 8x4 block. Each argument is one row's
// hadamard_pairs(a) - hadamard_pairs(b).
inline __m128i satd_lanes_8x4(__m128i row0, __m128i row1, __m128i row2, __m128i row3) {
  return _mm_add_epi16(hadamard_finish(_mm_add_epi16(row0, row1), _mm_add_epi16(row2, row3)),
                       hadamard_finish(_mm_sub_epi16(row0, row1), _mm_sub_epi16(row2, row3)));
}

// The same for a 4x4 block, with two rows in each argument; the lanes are at most 2040.
inline __m128i satd_lanes_4x4(__m128i rows01, __m128i rows23) {
  const __m128 sum = _mm_castsi128_ps(_mm_add_epi16(rows01, rows23));
  const __m128 difference = _mm_castsi128_ps(_mm_sub_epi16(rows01, rows23));
  return hadamard_finish(_mm_castps_si128(_mm_shuffle_ps(sum, difference, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(sum, difference, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen columns need fewer shuffles. The first stage is taken twice, on the samples as they are and with
// their pairs swapped, so that the partners of the last stage meet in the same lane of two vectors.
inline __m128i hadamard_alternating(__m128i samples, bool swapped) {
  const __m128i swap_pairs = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m128i hadamard_signs_4 = _mm_setr_epi8(1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 1, -1);
  return _mm_maddubs_epi16(swapped ? _mm_shuffle_epi8(samples, swap_pairs) : samples, hadamard_signs_4);
}

// 16-bit lanes that add up to the SATD of a 16x4 block. difference(i) is that of row i / 2 after
// hadamard_alternating, swapped for odd i.
template <class Difference>
[[gnu::always_inline]] inline __m128i satd_lanes_16x4(Difference difference) {
  __m128i stage[8];
#pragma GCC unroll 4
  for (const int i : {0, 1, 4, 5}) {
    const __m128i upper = difference(i);
    const __m128i lower = difference(i + 2);
    stage[i] = pinned(_mm_add_epi16(upper, lower));
    stage[i + 2] = pinned(_mm_sub_epi16(upper, lower));
  }
  __m128i lanes = _mm_setzero_si128();
#pragma GCC unroll 2
  for (int i = 0; i < 4; i += 2) {
    const auto sum = [&](int k) { return _mm_abs_epi16(_mm_add_epi16(stage[k], stage[k + 4])); };
    const auto gap = [&](int k) { return _mm_abs_epi16(_mm_sub_epi16(stage[k], stage[k + 4])); };
    lanes = _mm_add_epi16(
        lanes, _mm_add_epi16(_mm_max_epi16(sum(i), sum(i + 1)), _mm_max_epi16(gap(i), gap(i + 1))));
  }
  return lanes;
}

// Four rows of one block after the first stage, to be measured against any number of others.
template <int kWidth>
class SatdBand {
 public:
  [[gnu::always_inline]] explicit SatdBand(ConstPixels band) {
#pragma GCC unroll 32
    for (int i = 0; i < kVectors; ++i) pairs_[i] = pairs(band, i);
  }

  // In 32-bit lanes that are still to be added up.
  [[gnu::always_inline]] [[nodiscard]] __m128i against(ConstPixels band) const {
    static_assert(kWidth <= 64, "a band must fit in signed 16-bit lanes");
    const auto difference = [&](int i) { return pinned(_mm_sub_epi16(pairs(band, i), pairs_[i])); };
    __m128i lanes = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int first = 0; first < kWideVectors; first += 8) {
      lanes = pinned(_mm_add_epi16(lanes, satd_lanes_16x4([&](int i) { return difference(first + i); })));
    }
    if constexpr (kWidth % 16 >= 8) {
      const auto row = [&](int y) { return difference(kWideVectors + y); };
      lanes = _mm_add_epi16(lanes, satd_lanes_8x4(row(0), row(1), row(2), row(3)));
    }
    if constexpr (kWidth % 8 == 4) {
      lanes = _mm_add_epi16(lanes, satd_lanes_4x4(difference(kVectors - 2), difference(kVectors - 1)));
    }
    return _mm_madd_epi16(lanes, _mm_set1_epi16(1));
  }

 private:
  // Eight for every sixteen columns, then four for eight columns left over, then two for four.
  static constexpr int kVectors = kWidth / 2;
  static constexpr int kWideVectors = kWidth / 16 * 8;

  [[gnu::always_inline]] static __m128i pairs(ConstPixels band, int index) {
    if (index < kWideVectors)
      return hadamard_alternating(load(&band(index / 8 * 16, index / 2 % 4)), index % 2 != 0);
    const int x = index / 4 * 8;
    const int y = index % 4;
    if (x + 8 <= kWidth) return hadamard_pairs(load<8>(&band(x, y)));
    return hadamard_pairs(_mm_unpacklo_epi32(load<4>(&band(x, 2 * y)), load<4>(&band(x, 2 * y + 1))));
  }

  __m128i pairs_[std::max(kVectors, 1)];  // a band of width 0 has none, but an array needs one
};

template <int kWidth>
inline std::uint32_t satd(ConstPixels a, ConstPixels b, int height) {
  __m128i total = _mm_setzero_si128();
  for (int y = 0; y < height; y += 4, a = a.at(0, 4), b = b.at(0, 4)) {
    total = _mm_add_epi32(total, SatdBand<kWidth>(a).against(b));
  }
  return sum_lanes32(total);
}

}  // namespace qxhevc::simd
