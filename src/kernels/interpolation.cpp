#include "kernels/interpolation.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/limits.h"
#include "kernels/interpolation_filters.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

using simd::kTapPairs;
using simd::kTapsBefore;
using simd::TapPairs;

// Blocks are cut into vertical strips whose width is a power of two, known at compile time. Calls
// strip(x, width) for each, widest first.
template <int kWidest, int kNarrowest, class Strip>
[[gnu::always_inline]] inline void for_each_strip(int width, Strip strip, int x = 0) {
  for (; width - x >= kWidest; x += kWidest) strip(x, std::integral_constant<int, kWidest>{});
  if constexpr (kWidest > kNarrowest) {
    if (x < width) for_each_strip<kWidest / 2, kNarrowest>(width, strip, x);
  }
}

// Up to sixteen neighbouring values in 16-bit lanes. `high` has no meaning in a strip of 8 or narrower.
struct Words {
  __m128i low;
  __m128i high;
};

template <int kWidth>
inline Words load_words(const std::int16_t* from) {
  if constexpr (kWidth > 8) {
    return {simd::load_aligned(from), simd::load_aligned(from + 8)};
  } else {
    const __m128i values = simd::load<2 * kWidth>(from);
    return {values, values};
  }
}

template <int kShift>
inline __m128i round_to_pixels(Words values) {
  return _mm_packus_epi16(simd::shift_rounded<kShift>(values.low), simd::shift_rounded<kShift>(values.high));
}

// A row of intermediates leaves a strip as it is or as pixels, by the type of the destination.
template <int kWidth>
inline void put(std::int16_t* to, Words values) {
  simd::store<2 * std::min(kWidth, 8)>(to, values.low);
  if constexpr (kWidth > 8) simd::store(to + 8, values.high);
}

template <int kWidth>
inline void put(std::uint8_t* to, Words values) {
  if constexpr (kWidth <= 8) values.high = values.low;
  simd::store<kWidth>(to, round_to_pixels<6>(values));
}

template <int kWidth, int kTaps>
[[gnu::always_inline]] inline Words filter_row(const std::uint8_t* samples,
                                               const TapPairs<std::int8_t, kTaps>& taps) {
  if constexpr (kWidth == 16) {
    const __m128i even = simd::filter_alternate_columns(samples, taps);
    const __m128i odd = simd::filter_alternate_columns(samples + 1, taps);
    return {_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)};
  } else {
    const __m128i window = simd::load(samples - kTapsBefore<kTaps>);
    const __m128i first_pairs = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
    const __m128i sums = taps.apply([=](int k) {
      return _mm_shuffle_epi8(window, _mm_add_epi8(first_pairs, _mm_set1_epi8(static_cast<char>(2 * k))));
    });
    return {sums, sums};
  }
}

// Runs a vertical filter down a strip. Each row is interleaved with the one above it only once:
// interleave(y, pairs) makes the kVectors vectors of rows y - 1 and y, and emit(y, sums) takes the filter's
// results for them.
template <int kVectors, class Tap, int kTaps, class Interleave, class Emit>
[[gnu::always_inline]] inline void filter_down(const TapPairs<Tap, kTaps>& taps, int height,
                                               Interleave interleave, Emit emit) {
  constexpr int kLead = kTaps - 2;
  __m128i pairs[kMaxCtuSize + kLead][kVectors];
#pragma GCC unroll 1
  for (int i = 0; i < kLead; ++i) interleave(i + 1 - kTapsBefore<kTaps>, pairs[i]);
  for (int y = 0; y < height; ++y) {
    auto* window = pairs + y;
    // Hides that the windows overlap. GCC would carry them from row to row in registers that it does not
    // have.
    asm("" : "+r"(window));
    interleave(y + kTaps / 2, window[kLead]);
    __m128i sums[4] = {};
#pragma GCC unroll 4
    for (int i = 0; i < kVectors; ++i) {
      sums[i] = simd::pinned(taps.apply([&](int k) { return window[2 * k][i]; }));
    }
    emit(y, sums);
  }
}

template <int kTaps, int kWidth, class Sample>
void filter_horizontally(View<Sample> dst, ConstPixels ref, int fx, int height) {
  const auto taps = kTapPairs<std::int8_t, kTaps>[fx];
  for (int y = 0; y < height; ++y) put<kWidth>(dst.row(y), filter_row<kWidth>(ref.row(y), taps));
}

template <int kTaps, int kWidth, class Sample>
void filter_vertically(View<Sample> dst, ConstPixels ref, int fy, int height) {
  constexpr int kVectors = kWidth > 8 ? 2 : 1;
  const auto taps = kTapPairs<std::int8_t, kTaps>[fy];
  __m128i above = simd::load<8 * kVectors>(ref.row(-kTapsBefore<kTaps>));
  const auto interleave = [&](int y, __m128i* pairs) {
    const __m128i row = simd::load<8 * kVectors>(ref.row(y));
    pairs[0] = _mm_unpacklo_epi8(above, row);
    if constexpr (kVectors > 1) pairs[1] = _mm_unpackhi_epi8(above, row);
    above = row;
  };
  filter_down<kVectors>(taps, height, interleave, [&](int y, const __m128i* sums) {
    put<kWidth>(dst.row(y), {sums[0], sums[1]});
  });
}

// Only the luma half-half phase can exceed 16 bits. It saturates, far above the value of the brightest pixel.
inline __m128i narrow_sums(__m128i low, __m128i high) {
  return _mm_packs_epi32(_mm_srai_epi32(low, 6), _mm_srai_epi32(high, 6));
}

template <int kTaps, int kWidth, class Sample>
void filter_both_ways(View<Sample> dst, ConstPixels ref, int fx, int fy, int height) {
  constexpr int kVectors = std::max(kWidth / 4, 1);
  const auto row_taps = kTapPairs<std::int8_t, kTaps>[fx];
  const auto column_taps = kTapPairs<std::int16_t, kTaps>[fy];
  Words above = filter_row<kWidth>(ref.row(-kTapsBefore<kTaps>), row_taps);
  const auto interleave = [&](int y, __m128i* pairs) {
    const Words row = filter_row<kWidth>(ref.row(y), row_taps);
    pairs[0] = _mm_unpacklo_epi16(above.low, row.low);
    if constexpr (kVectors > 1) pairs[1] = _mm_unpackhi_epi16(above.low, row.low);
    if constexpr (kVectors > 2) {
      pairs[2] = _mm_unpacklo_epi16(above.high, row.high);
      pairs[3] = _mm_unpackhi_epi16(above.high, row.high);
    }
    above = row;
  };
  filter_down<kVectors>(column_taps, height, interleave, [&](int y, const __m128i* sums) {
    put<kWidth>(dst.row(y), {narrow_sums(sums[0], sums[1]), narrow_sums(sums[2], sums[3])});
  });
}

// Calls segment(x, y, width) over a block, at most sixteen samples at a time. The strips are wide, because
// this is for work so light that the loop over the rows would otherwise cost as much.
template <int kNarrowest, class Segment>
[[gnu::always_inline]] inline void for_each_segment(int width, int height, Segment segment) {
  for_each_strip<64, kNarrowest>(width, [=](int left, auto strip_width) {
    constexpr int kStrip = decltype(strip_width)::value;
    constexpr int kSegment = std::min(kStrip, 16);
    for (int y = 0; y < height; ++y) {
#pragma GCC unroll 4
      for (int x = 0; x < kStrip; x += kSegment)
        segment(left + x, y, std::integral_constant<int, kSegment>{});
    }
  });
}

void take_full_samples(Pixels dst, ConstPixels ref, int width, int height) {
  for_each_segment<2>(width, height,
                      [=](int x, int y, auto n) { simd::store<n>(&dst(x, y), simd::load<n>(&ref(x, y))); });
}

void take_full_samples(Intermediates dst, ConstPixels ref, int width, int height) {
  for_each_segment<2>(width, height, [=](int x, int y, auto n) {
    const __m128i samples = simd::load<n>(&ref(x, y));
    put<n>(&dst(x, y), {_mm_slli_epi16(_mm_cvtepu8_epi16(samples), 6),
                        _mm_slli_epi16(_mm_unpackhi_epi8(samples, _mm_setzero_si128()), 6)});
  });
}

// Whether a chroma block at horizontal fraction fx and of this width can be filtered: the horizontal filter
// exists for the widths of 4:2:0 chroma prediction blocks only. A block of another width is left as it is.
constexpr bool can_filter_chroma(int fx, int width) {
  constexpr std::uint64_t kWidths = [] {
    std::uint64_t bits = 0;
    for (const int listed : {2, 4, 6, 8, 12, 16, 24, 32}) bits |= std::uint64_t{1} << listed;
    return bits;
  }();
  return fx == 0 || (static_cast<unsigned>(width) < 64 && (kWidths >> width & 1) != 0);
}

template <int kTaps, class Sample>
void interpolate(View<Sample> dst, ConstPixels ref, int fx, int fy, int width, int height) {
  if (kTaps == 4 && !can_filter_chroma(fx, width)) return;
  if (fx == 0 && fy == 0) {
    take_full_samples(dst, ref, width, height);
    return;
  }
  constexpr int kNarrowest = kTaps == 8 ? 4 : 2;
  for_each_strip<16, kNarrowest>(width, [=](int x, auto n) {
    if (fy == 0) {
      filter_horizontally<kTaps, n>(dst.at(x, 0), ref.at(x, 0), fx, height);
    } else if (fx == 0) {
      filter_vertically<kTaps, n>(dst.at(x, 0), ref.at(x, 0), fy, height);
    } else {
      filter_both_ways<kTaps, n>(dst.at(x, 0), ref.at(x, 0), fx, fy, height);
    }
  });
}

}  // namespace

void interp_luma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate<8>(dst, ref, fx, fy, width, height);
}

void interp_chroma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate<4>(dst, ref, fx, fy, width, height);
}

void interp_luma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate<8>(dst, ref, fx, fy, width, height);
}

void interp_chroma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate<4>(dst, ref, fx, fy, width, height);
}

void round_prediction_to_pixels(Pixels dst, ConstIntermediates src, int width, int height) {
  for_each_segment<1>(width, height,
                      [=](int x, int y, auto n) { put<n>(&dst(x, y), load_words<n>(&src(x, y))); });
}

void average_predictions_to_pixels(Pixels dst, ConstIntermediates a, ConstIntermediates b, int width,
                                   int height) {
  for_each_segment<1>(width, height, [=](int x, int y, auto n) {
    const Words p = load_words<n>(&a(x, y));
    const Words q = load_words<n>(&b(x, y));
    // A sum that saturates lies outside the range of pixels either way.
    const Words sum = {_mm_adds_epi16(p.low, q.low), _mm_adds_epi16(p.high, q.high)};
    simd::store<n>(&dst(x, y), round_to_pixels<7>(sum));
  });
}

void average_pixels(Pixels dst, ConstPixels a, ConstPixels b, int width, int height) {
  for_each_segment<1>(width, height, [=](int x, int y, auto n) {
    simd::store<n>(&dst(x, y), _mm_avg_epu8(simd::load<n>(&a(x, y)), simd::load<n>(&b(x, y))));
  });
}

}  // namespace qxhevc
