// The forward DCT of 8x8 and larger. Both passes fold a line about its middle: the differences of mirrored
// values give the odd frequencies, and their sums are a line of half the length that gives the even ones. A
// line of eight is multiplied out.
//
// The horizontal pass transforms several rows at once and leaves the block transposed. The vertical pass
// takes one column at a time, so that it can leave out every column that is too weak to pass the dead zone.
#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>

#include "common/arithmetic.h"
#include "kernels/simd.h"
#include "kernels/transform.h"
#include "kernels/transform_matrix.h"

namespace qxhevc {
namespace {

using simd::Vectors;

// The kLength basis functions that a line folded down to kLength values is multiplied with: the odd
// frequencies of the line that it was folded from, or the even ones.
template <int kLog2Size, int kLength, bool kOdd>
struct Band {
  static constexpr int kCount = kLength;

  static constexpr int frequency(int index) {
    constexpr int kStep = (1 << kLog2Size) / kLength;
    return index * kStep + (kOdd ? kStep / 2 : 0);
  }
  static constexpr int entry(int index, int position) {
    return dct_entry(kLog2Size, frequency(index), position);
  }
};

// In the horizontal pass a vector holds one pair of neighbouring residuals from each of kRows rows.

// Any residual: 16-bit values and 32-bit sums.
template <int kLog2Size>
struct WideLanes {
  using Value = std::int16_t;
  using Sum = std::int32_t;
  static constexpr int kRows = 4;
  static constexpr int kBias = 0;
  static constexpr int kShift = forward_shift1(kLog2Size);

  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
  static __m128i subtract(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
  static __m128i swap_pairs(__m128i pairs) {
    return _mm_shuffle_epi8(pairs, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  static __m128i biased(__m128i pairs) { return pairs; }
  static __m128i accumulate(__m128i sum, __m128i pairs, const Weights<Value>& weights) {
    return multiply_add(sum, pairs, weights);
  }
  static void store(std::int16_t* to, __m128i sum) { simd::store<8>(to, descale<kShift>(sum, sum)); }
};

// Small residuals, in half the multiplications: 8-bit values and 16-bit sums. Up to kMaxResidual a folded
// value stays within +-63, so that with the bias it is unsigned, as the multiply-add wants it. Sums may wrap
// on their way, but end in range.
template <int kLog2Size>
struct NarrowLanes {
  using Value = std::int8_t;
  using Sum = std::int16_t;
  static constexpr int kRows = 8;
  static constexpr int kBias = 64;
  static constexpr int kShift = forward_shift1(kLog2Size);
  static constexpr int kMaxResidual = (512 >> kLog2Size) - 1;

  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
  static __m128i subtract(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
  static __m128i swap_pairs(__m128i pairs) {
    return _mm_shuffle_epi8(pairs, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }
  static __m128i biased(__m128i pairs) { return _mm_add_epi8(pairs, _mm_set1_epi8(kBias)); }
  static __m128i accumulate(__m128i sum, __m128i pairs, const Weights<Value>& weights) {
    return _mm_add_epi16(sum, _mm_maddubs_epi16(pairs, weights.load()));
  }
  static void store(std::int16_t* to, __m128i sum) { simd::store_aligned(to, _mm_srai_epi16(sum, kShift)); }
};

template <class Lanes, int kLength>
struct RowFunction {
  Weights<typename Lanes::Sum> start;  // rounds, and takes the bias out again
  std::array<Weights<typename Lanes::Value>, kLength / 2> weights;
};

template <class Lanes, class Functions>
constexpr auto kRowFunctions = [] {
  std::array<RowFunction<Lanes, Functions::kCount>, Functions::kCount> functions{};
  for (int index = 0; index < Functions::kCount; ++index) {
    int start = 1 << (Lanes::kShift - 1);
    for (int x = 0; x < Functions::kCount; ++x) start -= Lanes::kBias * Functions::entry(index, x);
    functions[index].start = Weights<typename Lanes::Sum>::from([&](int, int) { return start; });
    for (int pair = 0; pair < Functions::kCount / 2; ++pair) {
      functions[index].weights[pair] = Weights<typename Lanes::Value>::from(
          [&](int, int j) { return Functions::entry(index, 2 * pair + j); });
    }
  }
  return functions;
}();

template <class Lanes, class Functions, int kPairs>
inline void multiply_rows(Vectors<kPairs> pairs, View<std::int16_t> columns) {
  for (int i = 0; i < kPairs; ++i) pairs[i] = Lanes::biased(pairs[i]);
  for (int index = 0; index < Functions::kCount; ++index) {
    const auto& function = kRowFunctions<Lanes, Functions>[index];
    __m128i sum = function.start.load();
    for (int i = 0; i < kPairs; ++i) sum = Lanes::accumulate(sum, pairs[i], function.weights[i]);
    Lanes::store(columns.row(Functions::frequency(index)), sum);
  }
}

template <class Lanes, int kLog2Size, int kPairs>
inline void transform_rows(const Vectors<kPairs>& pairs, View<std::int16_t> columns) {
  if constexpr (kPairs == 4) {
    multiply_rows<Lanes, Band<kLog2Size, 8, false>>(pairs, columns);
  } else {
    Vectors<kPairs / 2> sums;
    Vectors<kPairs / 2> differences;
    for (int i = 0; i < kPairs / 2; ++i) {
      const __m128i mirrored = Lanes::swap_pairs(pairs[kPairs - 1 - i]);
      sums[i] = Lanes::add(pairs[i], mirrored);
      differences[i] = Lanes::subtract(pairs[i], mirrored);
    }
    multiply_rows<Lanes, Band<kLog2Size, kPairs, true>>(differences, columns);
    transform_rows<Lanes, kLog2Size>(sums, columns);
  }
}

// Four rows. Out of line, so that it takes no registers from the usual case.
template <int kLog2Size>
[[gnu::noinline]] void transform_wide_rows(ConstPixels source, ConstPixels prediction,
                                           View<std::int16_t> columns) {
  constexpr int kSize = 1 << kLog2Size;
  Vectors<kSize / 2> pairs;
  for (int x = 0; x < kSize; x += 8) {
    Vectors<4> tile;
    for (int y = 0; y < 4; ++y) {
      tile[y] =
          _mm_sub_epi16(simd::load_widened(source.row(y) + x), simd::load_widened(prediction.row(y) + x));
    }
    tile = simd::transposed_4x4_epi32(tile);
    for (int i = 0; i < 4; ++i) pairs[x / 2 + i] = tile[i];
  }
  transform_rows<WideLanes<kLog2Size>, kLog2Size>(pairs, columns);
}

// Eight rows, unless one of their residuals is too large.
template <int kLog2Size>
inline bool transform_narrow_rows(ConstPixels source, ConstPixels prediction, View<std::int16_t> columns) {
  using Lanes = NarrowLanes<kLog2Size>;
  constexpr int kSize = 1 << kLog2Size;
  constexpr int kStep = std::min(kSize, 16);
  Vectors<kSize / 2> pairs;
  __m128i largest = _mm_setzero_si128();
  for (int x = 0; x < kSize; x += kStep) {
    Vectors<8> tile;
    for (int y = 0; y < 8; ++y) {
      const __m128i a = simd::load<kStep>(source.row(y) + x);
      const __m128i b = simd::load<kStep>(prediction.row(y) + x);
      largest = _mm_max_epu8(largest, _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
      tile[y] = _mm_sub_epi8(a, b);
    }
    tile = simd::transposed_8x8_epi16(tile);
    for (int i = 0; i < kStep / 2; ++i) pairs[x / 2 + i] = tile[i];
  }
  // The limit is one below a power of two.
  if (!_mm_testz_si128(largest, _mm_set1_epi8(~Lanes::kMaxResidual))) return false;
  transform_rows<Lanes, kLog2Size>(pairs, columns);
  return true;
}

template <int kLog2Size>
inline void fdct_pass1(ConstPixels source, ConstPixels prediction, View<std::int16_t> columns) {
  for (int y = 0; y < 1 << kLog2Size; y += 8) {
    if (transform_narrow_rows<kLog2Size>(source.at(0, y), prediction.at(0, y), columns.at(y, 0))) continue;
    for (const int half : {y, y + 4}) {
      transform_wide_rows<kLog2Size>(source.at(0, half), prediction.at(0, half), columns.at(half, 0));
    }
  }
}

// In the vertical pass a vector holds eight neighbouring values of one column.

template <int kCount>
struct Folded {
  Vectors<kCount> sums;
  Vectors<kCount> differences;
};

// Raises the unsigned lanes of `peak` to the largest magnitude that a result would have if it did not
// saturate.
template <int kCount>
inline Folded<kCount / 2> fold(const Vectors<kCount>& line, __m128i& peak) {
  const __m128i reverse = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  Folded<kCount / 2> folded;
  for (int i = 0; i < kCount / 2; ++i) {
    const __m128i mirrored = _mm_shuffle_epi8(line[kCount - 1 - i], reverse);
    folded.sums[i] = _mm_adds_epi16(line[i], mirrored);
    folded.differences[i] = _mm_subs_epi16(line[i], mirrored);
    peak = _mm_max_epu16(peak, _mm_add_epi16(_mm_abs_epi16(line[i]), _mm_abs_epi16(mirrored)));
  }
  return folded;
}

// By pair of positions, then by index / 4.
template <class Functions>
constexpr auto kColumnWeights = [] {
  std::array<std::array<Weights<std::int16_t>, Functions::kCount / 4>, Functions::kCount / 2> weights{};
  for (int pair = 0; pair < Functions::kCount / 2; ++pair) {
    for (int group = 0; group < Functions::kCount / 4; ++group) {
      weights[pair][group] = Weights<std::int16_t>::from(
          [&](int i, int j) { return Functions::entry(4 * group + i, 2 * pair + j); });
    }
  }
  return weights;
}();

template <class Functions, int kShift, int kCount>
inline Vectors<kCount> multiply_column(const Vectors<kCount>& line) {
  const auto& weights = kColumnWeights<Functions>;
  Vectors<2 * kCount> sums;
  for (int group = 0; group < 2 * kCount; ++group) sums[group] = rounding_term<kShift>();
  for (int i = 0; i < kCount; ++i) {
    const Vectors<4> pairs = {{_mm_shuffle_epi32(line[i], 0x00), _mm_shuffle_epi32(line[i], 0x55),
                               _mm_shuffle_epi32(line[i], 0xAA), _mm_shuffle_epi32(line[i], 0xFF)}};
    for (int group = 0; group < 2 * kCount; ++group) {
      for (int j = 0; j < 4; ++j)
        sums[group] = multiply_add(sums[group], pairs[j], weights[4 * i + j][group]);
    }
  }
  Vectors<kCount> coeffs;
  for (int i = 0; i < kCount; ++i) coeffs[i] = descale<kShift>(sums[2 * i], sums[2 * i + 1]);
  return coeffs;
}

template <int kLog2Size, int kCount>
inline Vectors<kCount> transform_column(const Vectors<kCount>& line, __m128i& peak) {
  constexpr int kShift = forward_shift2(kLog2Size);
  if constexpr (kCount == 1) {
    return multiply_column<Band<kLog2Size, 8, false>, kShift>(line);
  } else {
    const auto folded = fold(line, peak);
    const auto even = transform_column<kLog2Size>(folded.sums, peak);
    const auto odd = multiply_column<Band<kLog2Size, 4 * kCount, true>, kShift>(folded.differences);
    Vectors<kCount> coeffs;
    for (int i = 0; i < kCount / 2; ++i) {
      coeffs[2 * i] = _mm_unpacklo_epi16(even[i], odd[i]);
      coeffs[2 * i + 1] = _mm_unpackhi_epi16(even[i], odd[i]);
    }
    return coeffs;
  }
}

// For the rare column that saturates when folded.
template <int kLog2Size, int kCount = (1 << kLog2Size) / 8>
[[gnu::noinline]] Vectors<kCount> transform_column_unfolded(const std::int16_t* column) {
  return multiply_column<Band<kLog2Size, 8 * kCount, false>, forward_shift2(kLog2Size)>(
      Vectors<kCount>::load_aligned(column));
}

constexpr int kEnergyCap = 1 << 27;

// Four lanes that add up to the sum of squares, or else to kEnergyCap or more.
template <int kCount>
inline __m128i energy(const Vectors<kCount>& line) {
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < kCount; ++i) {
    sum = _mm_add_epi32(sum, _mm_min_epu32(_mm_madd_epi16(line[i], line[i]), _mm_set1_epi32(kEnergyCap)));
  }
  return sum;
}

inline __m128i sum_each(const Vectors<4>& vectors) {
  const Vectors<4> lanes = simd::transposed_4x4_epi32(vectors);
  return _mm_add_epi32(_mm_add_epi32(lanes[0], lanes[1]), _mm_add_epi32(lanes[2], lanes[3]));
}

// The largest sum of squares of a basis function's first `length` entries.
constexpr int basis_energy(int log2_size, int length) {
  int largest = 0;
  for (int v = 0; v < 1 << log2_size; ++v) {
    int sum = 0;
    for (int y = 0; y < length; ++y) sum += dct_entry(log2_size, v, y) * dct_entry(log2_size, v, y);
    largest = std::max(largest, sum);
  }
  return largest;
}

// Bit u is clear if no coefficient of column u can pass the dead zone: the square of a dot product is at most
// the product of the two energies. Taking the halves of the folded column apart makes that bound twice as
// tight.
template <int kLog2Size>
inline std::uint32_t strong_columns(View<const std::int16_t> columns, int dead_zone) {
  constexpr int kSize = 1 << kLog2Size;
  constexpr int kShift = forward_shift2(kLog2Size);
  constexpr int kBasisEnergy = basis_energy(kLog2Size, std::max(kSize / 2, 8));
  const std::int64_t harmless_sum = (std::int64_t{2 * dead_zone + 1} << (kShift - 1)) - 1;
  const __m128i harmless_energy = _mm_set1_epi32(
      static_cast<int>(std::min<std::int64_t>(harmless_sum * harmless_sum / kBasisEnergy, kEnergyCap - 1)));

  std::uint32_t strong = 0;
  for (int u = 0; u < kSize; u += 4) {
    Vectors<4> even;
    Vectors<4> odd;
    for (int i = 0; i < 4; ++i) {
      const auto line = Vectors<kSize / 8>::load_aligned(columns.row(u + i));
      if constexpr (kSize == 8) {
        even[i] = odd[i] = energy(line);
      } else {
        __m128i unused = _mm_setzero_si128();  // a saturated value reaches the cap
        const auto folded = fold(line, unused);
        even[i] = energy(folded.sums);
        odd[i] = energy(folded.differences);
      }
    }
    const __m128i above = _mm_cmpgt_epi32(_mm_max_epi32(sum_each(even), sum_each(odd)), harmless_energy);
    strong |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(above))) << u;
  }
  return strong;
}

// Bit u or v is set where a coefficient passes the dead zone.
struct Survivors {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool exact = true;
};

// Transforms the columns in `selected`, each in its place.
template <int kLog2Size>
inline Survivors fdct_pass2(View<std::int16_t> columns, std::uint32_t selected, SecondPass pass,
                            int dead_zone) {
  constexpr int kCount = (1 << kLog2Size) / 8;
  const __m128i limit = _mm_set1_epi16(static_cast<std::int16_t>(dead_zone));
  Survivors survivors;
  for (; selected != 0; selected &= selected - 1) {
    const int u = std::countr_zero(selected);
    __m128i peak = _mm_setzero_si128();
    auto coeffs = transform_column<kLog2Size>(Vectors<kCount>::load_aligned(columns.row(u)), peak);
    if (!_mm_testz_si128(peak, _mm_set1_epi16(INT16_MIN))) [[unlikely]] {
      if (pass == SecondPass::Matrix) {
        coeffs = transform_column_unfolded<kLog2Size>(columns.row(u));
      } else {
        survivors.exact = false;
      }
    }
    coeffs.store_aligned(columns.row(u));

    const auto passes = [&](int i) {
      return i < kCount ? _mm_cmpgt_epi16(_mm_abs_epi16(coeffs[i]), limit) : _mm_setzero_si128();
    };
    std::uint32_t rows = 0;
    for (int i = 0; i < kCount; i += 2) {
      rows |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(passes(i), passes(i + 1))))
              << 8 * i;
    }
    survivors.rows |= rows;
    survivors.columns |= static_cast<std::uint32_t>(rows != 0) << u;
  }
  return survivors;
}

// Turns the columns in `kept` back into a dense block; the others become zero.
template <int kSize>
inline void write_coefficients(View<const std::int16_t> columns, std::uint32_t kept, Extent extent,
                               std::int16_t* coeffs) {
  const __m128i lane_bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  for (int u = 0; u < extent.columns; u += 8) {
    const __m128i bits = _mm_and_si128(_mm_set1_epi16(static_cast<std::int16_t>(kept >> u)), lane_bits);
    const __m128i keep = _mm_cmpeq_epi16(bits, lane_bits);
    for (int v = 0; v < extent.rows; v += 8) {
      Vectors<8> tile;
      for (int i = 0; i < 8; ++i) tile[i] = simd::load_aligned(columns.row(u + i) + v);
      tile = simd::transposed_8x8_epi16(tile);
      for (int i = 0; i < 8; ++i)
        simd::store_aligned(coeffs + (v + i) * kSize + u, _mm_and_si128(tile[i], keep));
    }
  }
}

}  // namespace

template <int kLog2Size>
ForwardResult fdct(ConstPixels source, ConstPixels prediction, SecondPass pass, int dead_zone,
                   std::int16_t* coeffs) {
  constexpr int kSize = 1 << kLog2Size;
  alignas(16) std::int16_t storage[kSize * kSize];
  const View<std::int16_t> columns{storage, kSize};  // row u holds the column of horizontal frequency u

  fdct_pass1<kLog2Size>(source, prediction, columns);
  const Survivors survivors =
      fdct_pass2<kLog2Size>(columns, strong_columns<kLog2Size>(columns, dead_zone), pass, dead_zone);
  const auto reach = [](std::uint32_t bits) { return round_up(static_cast<int>(std::bit_width(bits)), 4); };
  const Extent extent{reach(survivors.columns), reach(survivors.rows)};
  write_coefficients<kSize>(columns, survivors.columns, extent, coeffs);
  return {extent, survivors.exact};
}

template ForwardResult fdct<3>(ConstPixels, ConstPixels, SecondPass, int, std::int16_t*);
template ForwardResult fdct<4>(ConstPixels, ConstPixels, SecondPass, int, std::int16_t*);
template ForwardResult fdct<5>(ConstPixels, ConstPixels, SecondPass, int, std::int16_t*);

}  // namespace qxhevc
