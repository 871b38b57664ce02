// The inverse DCT of 8x8 and larger. Few coefficients survive quantisation, so each pass adds up only the
// basis functions within the extent, four at a time, and over half a line: the other half is its mirror
// image.
#include <array>

#include "kernels/simd.h"
#include "kernels/transform.h"
#include "kernels/transform_matrix.h"

namespace qxhevc {
namespace {

// Basis functions 4k to 4k + 3 at four neighbouring positions.
struct BasisQuad {
  // Functions 4k and 4k + 2, which are symmetric about the middle of the line.
  Weights<std::int16_t> even;
  // Functions 4k + 1 and 4k + 3, which change sign about the middle. Keeping the two kinds apart
  // lets inverse_line compute only half the positions.
  Weights<std::int16_t> odd;
};

// By k, then by position / 4.
template <int kLog2Size>
constexpr auto kBasis = [] {
  constexpr int kSize = 1 << kLog2Size;
  std::array<std::array<BasisQuad, kSize / 8>, kSize / 4> basis{};
  for (int k = 0; k < kSize / 4; ++k) {
    for (int group = 0; group < kSize / 8; ++group) {
      const auto functions = [&](int first) {
        return Weights<std::int16_t>::from(
            [&](int i, int j) { return dct_entry(kLog2Size, first + 2 * j, 4 * group + i); });
      };
      basis[k][group] = {functions(4 * k), functions(4 * k + 1)};
    }
  }
  return basis;
}();

// The input of one pass: for every line, its coefficients in fours, each ordered 0, 2, 1, 3.
template <int kSize>
struct Lines {
  // This order puts coefficients 0 and 2 in the first 32 bits and 1 and 3 in the next, so that one
  // shuffle can repeat either pair across a vector.
  alignas(16) std::int16_t quads[kSize / 4][kSize][4];

  // The lines are the first `count` columns of the dense `block`, and `length` long.
  void gather(const std::int16_t* block, int count, int length) {
    for (int k = 0; k < length / 4; ++k) {
      for (int line = 0; line < count; line += 8) {
        const auto row = [&](int i) { return simd::load_aligned(block + (4 * k + i) * kSize + line); };
        const auto put = [&](int first, __m128i even, __m128i odd) {
          simd::store_aligned(quads[k][first], _mm_unpacklo_epi32(even, odd));
          simd::store_aligned(quads[k][first + 2], _mm_unpackhi_epi32(even, odd));
        };
        put(line, _mm_unpacklo_epi16(row(0), row(2)), _mm_unpacklo_epi16(row(1), row(3)));
        put(line + 4, _mm_unpackhi_epi16(row(0), row(2)), _mm_unpackhi_epi16(row(1), row(3)));
      }
    }
  }
};

// Yields the kSize samples of one line, 16 bits each. Coefficients from length on count as zero
// and are not read.
template <int kLog2Size, int kShift, int kSize = 1 << kLog2Size>
inline simd::Vectors<kSize / 8> inverse_line(const Lines<kSize>& lines, int line, int length) {
  constexpr int kGroups = kSize / 8;
  simd::Vectors<kGroups> even;
  simd::Vectors<kGroups> odd;
  for (int group = 0; group < kGroups; ++group) {
    // Rounding goes into the even half alone, so that even + odd and even - odd each contain it
    // exactly once.
    even[group] = rounding_term<kShift>();
    odd[group] = _mm_setzero_si128();
  }
  for (int k = 0; k < length / 4; ++k) {
    const __m128i quad = simd::load<8>(lines.quads[k][line]);
    const __m128i even_pair = _mm_shuffle_epi32(quad, 0x00);
    const __m128i odd_pair = _mm_shuffle_epi32(quad, 0x55);
    for (int group = 0; group < kGroups; ++group) {
      even[group] = multiply_add(even[group], even_pair, kBasis<kLog2Size>[k][group].even);
      odd[group] = multiply_add(odd[group], odd_pair, kBasis<kLog2Size>[k][group].odd);
    }
  }

  simd::Vectors<2 * kGroups> sums;
  // At position kSize - 1 - n the odd functions have the opposite sign, so the difference gives
  // the far half. With kSize 8, sums[0] covers positions 0 to 3, and the differences stand for 7,
  // 6, 5, 4 until the shuffle reverses them for sums[1].
  for (int group = 0; group < kGroups; ++group) {
    sums[group] = _mm_add_epi32(even[group], odd[group]);
    sums[2 * kGroups - 1 - group] =
        _mm_shuffle_epi32(_mm_sub_epi32(even[group], odd[group]), _MM_SHUFFLE(0, 1, 2, 3));
  }
  simd::Vectors<kGroups> values;
  for (int i = 0; i < kGroups; ++i) values[i] = descale<kShift>(sums[2 * i], sums[2 * i + 1]);
  return values;
}

template <int kCount>
inline void add_row(const simd::Vectors<kCount>& residual, const std::uint8_t* prediction,
                    std::uint8_t* reconstruction) {
  // The saturating addition keeps a large residual from wrapping; the pack then clamps to 0..255.
  const auto sum = [&](int i) { return _mm_adds_epi16(residual[i], simd::load_widened(prediction + 8 * i)); };
  if constexpr (kCount == 1) {
    simd::store<8>(reconstruction, _mm_packus_epi16(sum(0), sum(0)));
  } else {
    for (int i = 0; i < kCount; i += 2)
      simd::store(reconstruction + 8 * i, _mm_packus_epi16(sum(i), sum(i + 1)));
  }
}

}  // namespace

// Each transformed column is stored as a row of columns, so the second gather finds coefficient u
// of line y at row u, column y, without a separate transpose. A 16x16 block with an extent of 4
// columns and 8 rows takes 4 lines of 8 coefficients, then 16 lines of 4.
template <int kLog2Size>
void idct_add(const std::int16_t* coeffs, Extent extent, ConstPixels prediction, Pixels reconstruction) {
  constexpr int kSize = 1 << kLog2Size;
  Lines<kSize> lines;
  alignas(16) std::int16_t columns[kSize * kSize];  // after the vertical pass, one after another

  lines.gather(coeffs, extent.columns, extent.rows);
  for (int u = 0; u < extent.columns; ++u) {
    inverse_line<kLog2Size, kInverseShift1>(lines, u, extent.rows).store_aligned(columns + u * kSize);
  }
  // Only the first extent.columns rows of columns have been written, and the length passed here
  // keeps the rest unread.
  lines.gather(columns, kSize, extent.columns);
  for (int y = 0; y < kSize; ++y) {
    add_row(inverse_line<kLog2Size, kInverseShift2>(lines, y, extent.columns), prediction.row(y),
            reconstruction.row(y));
  }
}

// With the DC coefficient alone every sample has the same residual, so both passes shrink to
// scalar arithmetic. With HEVC's factor 64 and its 8-bit shifts 7 and 12, a dc of 64 gives 32 and
// then 1.
template <int kLog2Size>
void idct_dc_add(int dc, ConstPixels prediction, Pixels reconstruction) {
  constexpr int kSize = 1 << kLog2Size;
  constexpr int kStep = kSize == 8 ? 8 : 16;
  const auto pass = [](int value, int shift) {
    return (dct_entry(kLog2Size, 0, 0) * value + (1 << (shift - 1))) >> shift;
  };
  const int residual = pass(pass(dc, kInverseShift1), kInverseShift2);

  // One of the two is zero.
  const auto clipped = [](int value) {
    // The pack turns negatives into 0 and caps at 255, so a residual of -5 makes up 0 and down 5.
    const __m128i words = _mm_set1_epi16(static_cast<std::int16_t>(value));
    return _mm_packus_epi16(words, words);
  };
  const __m128i up = clipped(residual);
  const __m128i down = clipped(-residual);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; x += kStep) {
      const __m128i predicted = simd::load<kStep>(prediction.row(y) + x);
      simd::store<kStep>(reconstruction.row(y) + x, _mm_subs_epu8(_mm_adds_epu8(predicted, up), down));
    }
  }
}

// The templates are defined in this source file, so other callers can link only the sizes
// instantiated here.
template void idct_add<3>(const std::int16_t*, Extent, ConstPixels, Pixels);
template void idct_add<4>(const std::int16_t*, Extent, ConstPixels, Pixels);
template void idct_add<5>(const std::int16_t*, Extent, ConstPixels, Pixels);
template void idct_dc_add<3>(int, ConstPixels, Pixels);
template void idct_dc_add<4>(int, ConstPixels, Pixels);
template void idct_dc_add<5>(int, ConstPixels, Pixels);

}  // namespace qxhevc
