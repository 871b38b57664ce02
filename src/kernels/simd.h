// The few vector idioms that all kernels share. The instruction set is SSE4.1 and below.
#pragma once

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

namespace qxhevc::simd {

// Exactly kBytes (1, 2, 4, 8 or 16) from any address, into the low end of a vector; the rest is zero.
template <int kBytes = 16>
inline __m128i load(const void* from) {
  if constexpr (kBytes == 16) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
  } else if constexpr (kBytes == 8) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(from));
  } else {
    static_assert(kBytes == 1 || kBytes == 2 || kBytes == 4);
    int word = 0;
    std::memcpy(&word, from, kBytes);
    return _mm_cvtsi32_si128(word);
  }
}

// Exactly the low kBytes (1, 2, 4, 8 or 16) to any address.
template <int kBytes = 16>
inline void store(void* to, __m128i value) {
  if constexpr (kBytes == 16) {
    _mm_storeu_si128(static_cast<__m128i*>(to), value);
  } else if constexpr (kBytes == 8) {
    _mm_storel_epi64(static_cast<__m128i*>(to), value);
  } else {
    static_assert(kBytes == 1 || kBytes == 2 || kBytes == 4);
    const int word = _mm_cvtsi128_si32(value);
    std::memcpy(to, &word, kBytes);
  }
}

inline __m128i load_aligned(const void* from) { return _mm_load_si128(static_cast<const __m128i*>(from)); }
inline void store_aligned(void* to, __m128i value) { _mm_store_si128(static_cast<__m128i*>(to), value); }

// Eight samples as 16-bit lanes.
inline __m128i load_widened(const std::uint8_t* from) { return _mm_cvtepu8_epi16(load<8>(from)); }

// The sum of the four 32-bit lanes.
inline std::uint32_t sum_lanes32(__m128i value) {
  value = _mm_add_epi32(value, _mm_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2)));
  value = _mm_add_epi32(value, _mm_shuffle_epi32(value, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(value));
}

// An array of vectors that can be passed and returned by value. (std::array would drop __m128i's attributes.)
template <int kCount>
struct Vectors {
  __m128i vectors[kCount];

  __m128i& operator[](int i) { return vectors[i]; }
  const __m128i& operator[](int i) const { return vectors[i]; }

  static Vectors load_aligned(const std::int16_t* from) {
    Vectors loaded;
    for (int i = 0; i < kCount; ++i) loaded[i] = simd::load_aligned(from + 8 * i);
    return loaded;
  }
  void store_aligned(std::int16_t* to) const {
    for (int i = 0; i < kCount; ++i) simd::store_aligned(to + 8 * i, vectors[i]);
  }
};

inline Vectors<4> transposed_4x4_epi32(const Vectors<4>& rows) {
  const __m128i top_left = _mm_unpacklo_epi32(rows[0], rows[1]);
  const __m128i top_right = _mm_unpackhi_epi32(rows[0], rows[1]);
  const __m128i bottom_left = _mm_unpacklo_epi32(rows[2], rows[3]);
  const __m128i bottom_right = _mm_unpackhi_epi32(rows[2], rows[3]);
  return {{_mm_unpacklo_epi64(top_left, bottom_left), _mm_unpackhi_epi64(top_left, bottom_left),
           _mm_unpacklo_epi64(top_right, bottom_right), _mm_unpackhi_epi64(top_right, bottom_right)}};
}

inline Vectors<8> transposed_8x8_epi16(const Vectors<8>& rows) {
  Vectors<4> left;
  Vectors<4> right;
  for (int i = 0; i < 4; ++i) {
    left[i] = _mm_unpacklo_epi16(rows[2 * i], rows[2 * i + 1]);
    right[i] = _mm_unpackhi_epi16(rows[2 * i], rows[2 * i + 1]);
  }
  left = transposed_4x4_epi32(left);
  right = transposed_4x4_epi32(right);
  return {{left[0], left[1], left[2], left[3], right[0], right[1], right[2], right[3]}};
}

// The value itself, at no cost, but the compiler must form it here. Left alone, GCC regroups chains of vector
// additions into forms that need more operations or more registers.
inline __m128i pinned(__m128i value) {
  asm("" : "+x"(value));
  return value;
}

}  // namespace qxhevc::simd
