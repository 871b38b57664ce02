// The filter taps and the multiply-add steps that block interpolation and the sub-sample planes share.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/simd.h"

namespace qxhevc::simd {

template <int kTaps>
using Filter = std::array<int, kTaps>;

// By fraction (clauses 8.5.3.3.3.1 and 8.5.3.3.3.2). Fraction 0 needs no filter; its row keeps the index
// plain.
inline constexpr std::array<Filter<8>, 4> kLumaFilters = {{{0, 0, 0, 64, 0, 0, 0, 0},
                                                           {-1, 4, -10, 58, 17, -5, 1, 0},
                                                           {-1, 4, -11, 40, 40, -11, 4, -1},
                                                           {0, 1, -5, 17, 58, -10, 4, -1}}};
inline constexpr std::array<Filter<4>, 8> kChromaFilters = {{{0, 64, 0, 0},
                                                             {-2, 58, 10, -2},
                                                             {-4, 54, 16, -2},
                                                             {-6, 46, 28, -4},
                                                             {-4, 36, 36, -4},
                                                             {-4, 28, 46, -6},
                                                             {-2, 16, 54, -4},
                                                             {-2, 10, 58, -2}}};

// A filter as the multiply-add instructions want it: taps 2k and 2k + 1 repeated across vector k. Tap is
// int8_t for filtering pixels and int16_t for filtering intermediates.
template <class Tap, int kTaps>
struct TapPairs {
  static constexpr int kPairs = kTaps / 2;
  static constexpr int kLanes = 16 / sizeof(Tap);

  constexpr TapPairs() = default;
  constexpr explicit TapPairs(const Filter<kTaps>& filter) {
    for (int k = 0; k < kPairs; ++k) {
      for (int lane = 0; lane < kLanes; ++lane) lanes[k][lane] = static_cast<Tap>(filter[2 * k + lane % 2]);
    }
  }

  // The filter's sums, where pairs(k) holds the inputs of taps 2k and 2k + 1 side by side: eight 16-bit sums
  // of pixels or four 32-bit sums of intermediates. Neither can overflow.
  template <class Pairs>
  [[gnu::always_inline]] __m128i apply(Pairs pairs) const {
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int k = 0; k < kPairs; ++k) {
      if constexpr (sizeof(Tap) == 1) {
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(pairs(k), load_aligned(lanes[k])));
      } else {
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs(k), load_aligned(lanes[k])));
      }
    }
    return sum;
  }

  alignas(16) Tap lanes[kPairs][kLanes] = {};
};

template <class Tap, int kTaps, std::size_t kFractions>
constexpr auto make_tap_pairs(const std::array<Filter<kTaps>, kFractions>& filters) {
  std::array<TapPairs<Tap, kTaps>, kFractions> table;
  for (std::size_t i = 0; i < kFractions; ++i) table[i] = TapPairs<Tap, kTaps>(filters[i]);
  return table;
}

template <class Tap, int kTaps>
inline constexpr auto kTapPairs = make_tap_pairs<Tap, 8>(kLumaFilters);
template <class Tap>
inline constexpr auto kTapPairs<Tap, 4> = make_tap_pairs<Tap, 4>(kChromaFilters);

// Rows above, or columns left of, a sample that its filter reads.
template <int kTaps>
inline constexpr int kTapsBefore = kTaps / 2 - 1;

// The horizontal filter at samples 0, 2, ..., 14. Their tap pairs already lie side by side in memory, so this
// needs no shuffle.
template <int kTaps>
[[gnu::always_inline]] inline __m128i filter_alternate_columns(const std::uint8_t* samples,
                                                               const TapPairs<std::int8_t, kTaps>& taps) {
  return taps.apply([=](int k) { return load(samples - kTapsBefore<kTaps> + 2 * k); });
}

// (value + half) >> kShift in every 16-bit lane, without overflow.
template <int kShift>
inline __m128i shift_rounded(__m128i value) {
  return _mm_mulhrs_epi16(value, _mm_set1_epi16(1 << (15 - kShift)));
}

}  // namespace qxhevc::simd
