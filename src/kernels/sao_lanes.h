// How the SAO kernels classify 16 samples at once.
#pragma once

#include "kernels/sao_block.h"
#include "kernels/simd.h"

namespace qxhevc::simd {

// Maps 0..255 to -128..127 and back, which gives samples signed comparison and saturation.
inline __m128i flip_sign_bits(__m128i bytes) { return _mm_xor_si128(bytes, _mm_set1_epi8(-128)); }

// All ones in the byte lanes first..end-1. The bounds may lie up to 64 beyond the vector.
inline __m128i lanes_between(int first, int end) {
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_andnot_si128(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(first)), lanes),
                          _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(end)), lanes));
}

// 1 for each of the 16 columns from x on that can get an edge offset, 0 for the others.
inline __m128i sao_edge_columns(const SaoBlock& block, SaoStep step, int x) {
  return _mm_abs_epi8(lanes_between(block.first_column(step) - x, block.end_column(step) - x));
}

// Sign(sample - a) + Sign(sample - b) of signed samples: -2, -1, 1 and 2 are the edge categories 1 to 4. It
// is 0 where `columns` is.
inline __m128i sao_edge_shape(__m128i sample, __m128i a, __m128i b, __m128i columns) {
  return _mm_add_epi8(_mm_sign_epi8(columns, _mm_subs_epi8(sample, a)),
                      _mm_sign_epi8(columns, _mm_subs_epi8(sample, b)));
}

inline __m128i sao_bands(__m128i samples) {
  return _mm_and_si128(_mm_srli_epi16(samples, kSaoBandShift), _mm_set1_epi8(kSaoBands - 1));
}

}  // namespace qxhevc::simd
