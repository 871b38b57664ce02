// The transform matrices of clause 8.6.4.2, and what the forward and inverse kernels share in applying them.
#pragma once

#include <cstdint>

#include "kernels/simd.h"

namespace qxhevc {

// Basis function `frequency` of the DCT at sample `position`.
constexpr int dct_entry(int log2_size, int frequency, int position) {
  // The standard's integers for 64 * sqrt(2) * cos(i * pi / 64). Only the DC row has angle 0.
  constexpr int kCosine[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                               61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};
  int angle = (frequency << (5 - log2_size)) * (2 * position + 1) % 128;
  if (angle > 64) angle = 128 - angle;
  return angle > 32 ? -kCosine[64 - angle] : kCosine[angle];
}

constexpr int dst_entry(int frequency, int position) {
  constexpr int kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};
  return kDst[frequency][position];
}

// One operand of a multiply-add: neighbouring lanes weigh a pair of values, whose products are summed.
template <class T>
struct alignas(16) Weights {
  static constexpr int kLanes = 16 / sizeof(T);
  T lanes[kLanes];

  // weight(i, j) goes with value j of pair i.
  template <class Weight>
  static constexpr Weights from(Weight weight) {
    Weights weights{};
    for (int i = 0; i < kLanes; ++i) weights.lanes[i] = static_cast<T>(weight(i / 2, i % 2));
    return weights;
  }

  [[nodiscard]] __m128i load() const { return simd::load_aligned(lanes); }
};

// sum + pairs . weights in each 32-bit lane.
inline __m128i multiply_add(__m128i sum, __m128i pairs, const Weights<std::int16_t>& weights) {
  return _mm_add_epi32(sum, _mm_madd_epi16(pairs, weights.load()));
}

// Sums start from this, so that descale() rounds to nearest.
template <int kShift>
inline __m128i rounding_term() {
  return _mm_set1_epi32(1 << (kShift - 1));
}

// Eight 32-bit sums as saturated 16-bit values.
template <int kShift>
inline __m128i descale(__m128i low, __m128i high) {
  return _mm_packs_epi32(_mm_srai_epi32(low, kShift), _mm_srai_epi32(high, kShift));
}

constexpr int forward_shift1(int log2_size) { return log2_size - 1; }
constexpr int forward_shift2(int log2_size) { return log2_size + 6; }
inline constexpr int kInverseShift1 = 7;
inline constexpr int kInverseShift2 = 12;

}  // namespace qxhevc
