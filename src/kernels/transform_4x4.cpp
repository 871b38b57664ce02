// A 4x4 block fits two vectors, so all four of its transforms are two plain matrix products.
#include <array>

#include "kernels/simd.h"
#include "kernels/transform.h"
#include "kernels/transform_matrix.h"

namespace qxhevc {
namespace {

struct Block {
  __m128i top;     // rows 0 and 1
  __m128i bottom;  // rows 2 and 3
};

// By output, the weights of the first and of the second pair of inputs.
using Matrix = std::array<std::array<Weights<std::int16_t>, 2>, 4>;

// The lambda ignores its pair index, so each vector repeats the same two weights and serves four
// lines at once. Output 0 of kForwardDst, for example, is 29, 55 four times over, then 74, 84 four
// times over.
template <class Entry>
constexpr Matrix make_matrix(Entry entry) {
  Matrix matrix{};
  for (int out = 0; out < 4; ++out) {
    for (int pair = 0; pair < 2; ++pair) {
      matrix[out][pair] = Weights<std::int16_t>::from([&](int, int j) { return entry(out, 2 * pair + j); });
    }
  }
  return matrix;
}

// The entry functions take the frequency first. Forward, that is the output; the inverses swap the
// arguments and so apply the transposed matrix.
constexpr Matrix kForwardDst = make_matrix([](int out, int in) { return dst_entry(out, in); });
constexpr Matrix kInverseDst = make_matrix([](int out, int in) { return dst_entry(in, out); });
constexpr Matrix kForwardDct = make_matrix([](int out, int in) { return dct_entry(2, out, in); });
constexpr Matrix kInverseDct = make_matrix([](int out, int in) { return dct_entry(2, in, out); });

// Transforms four lines, given as their first and their second pairs. Line i becomes column i.
template <int kShift>
inline Block transform_lines(const Matrix& matrix, __m128i first, __m128i second) {
  // Lane i holds output `out` of line i, hence the turn from lines to columns.
  const auto row = [&](int out) {
    return multiply_add(multiply_add(rounding_term<kShift>(), first, matrix[out][0]), second, matrix[out][1]);
  };
  return {descale<kShift>(row(0), row(1)), descale<kShift>(row(2), row(3))};
}

template <int kShift>
inline Block transform_rows(const Matrix& matrix, Block block) {
  const __m128 top = _mm_castsi128_ps(block.top);
  const __m128 bottom = _mm_castsi128_ps(block.bottom);
  // As 32-bit lanes, `top` holds both pairs of row 0, then both of row 1. So the even lanes of the
  // two vectors are the first pairs of rows 0 to 3, and the odd lanes the second pairs. The casts
  // change no bits.
  return transform_lines<kShift>(matrix,
                                 _mm_castps_si128(_mm_shuffle_ps(top, bottom, _MM_SHUFFLE(2, 0, 2, 0))),
                                 _mm_castps_si128(_mm_shuffle_ps(top, bottom, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Puts each value of the first row next to the one below it, which forms the pairs of a vertical
// pass or half of a transposition.
inline __m128i interleave_halves(__m128i rows) { return _mm_unpacklo_epi16(rows, _mm_srli_si128(rows, 8)); }

// Rows y and y + 1 as 16-bit lanes.
inline __m128i load_two_rows(ConstPixels block, int y) {
  return _mm_cvtepu8_epi16(_mm_unpacklo_epi32(simd::load<4>(block.row(y)), simd::load<4>(block.row(y + 1))));
}

inline void forward(const Matrix& matrix, ConstPixels source, ConstPixels prediction, std::int16_t* coeffs) {
  Block block = {_mm_sub_epi16(load_two_rows(source, 0), load_two_rows(prediction, 0)),
                 _mm_sub_epi16(load_two_rows(source, 2), load_two_rows(prediction, 2))};
  // Each pass transposes, so the second works on the columns and restores the orientation.
  // Differences reach 255 and a row's weights add up to at most 256 in magnitude, so after the
  // shift by 1 no value exceeds 32640 and the pack clips nothing.
  block = transform_rows<forward_shift1(2)>(matrix, block);
  block = transform_rows<forward_shift2(2)>(matrix, block);
  simd::store_aligned(coeffs, block.top);
  simd::store_aligned(coeffs + 8, block.bottom);
}

inline void inverse(const Matrix& matrix, const std::int16_t* coeffs, ConstPixels prediction,
                    Pixels reconstruction) {
  // The vertical pass comes first. Its lines are columns, so its result is upright.
  Block block = transform_lines<kInverseShift1>(matrix, interleave_halves(simd::load_aligned(coeffs)),
                                                interleave_halves(simd::load_aligned(coeffs + 8)));
  block = transform_rows<kInverseShift2>(matrix, block);

  // The residual has come out transposed.
  const __m128i left = interleave_halves(block.top);
  const __m128i right = interleave_halves(block.bottom);
  __m128i samples =
      _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi32(left, right), load_two_rows(prediction, 0)),
                       _mm_add_epi16(_mm_unpackhi_epi32(left, right), load_two_rows(prediction, 2)));
  // Both rows of prediction loads are done by now, so storing over the prediction is harmless.
  for (int y = 0; y < 4; ++y) {
    simd::store<4>(reconstruction.row(y), samples);
    samples = _mm_srli_si128(samples, 4);
  }
}

}  // namespace

void fdst_4x4(ConstPixels source, ConstPixels prediction, std::int16_t* coeffs) {
  forward(kForwardDst, source, prediction, coeffs);
}

void fdct_4x4(ConstPixels source, ConstPixels prediction, std::int16_t* coeffs) {
  forward(kForwardDct, source, prediction, coeffs);
}

void idst_4x4_add(const std::int16_t* coeffs, ConstPixels prediction, Pixels reconstruction) {
  inverse(kInverseDst, coeffs, prediction, reconstruction);
}

void idct_4x4_add(const std::int16_t* coeffs, ConstPixels prediction, Pixels reconstruction) {
  inverse(kInverseDct, coeffs, prediction, reconstruction);
}

}  // namespace qxhevc
