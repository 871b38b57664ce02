// The distortion of many intra modes at once. Wherever it pays, a prediction is measured in the registers
// that it is computed in. Both metrics are blind to transposition, so a horizontal mode can be measured as
// its vertical mirror image against the transposed source.
#include <algorithm>
#include <array>
#include <bit>

#include "kernels/distortion_inline.h"
#include "kernels/intra_prediction.h"
#include "kernels/intra_predictors.h"

namespace qxhevc {
namespace intra {
namespace {

template <class Visit>
inline void for_each_mode(IntraModeSet modes, Visit visit) {
  for (; modes != 0; modes &= modes - 1) visit(std::countr_zero(modes));
}

template <int kSize>
struct Source {
  DenseBlock<kSize> upright;
  DenseBlock<kSize> transposed;  // from 16x16 up

  explicit Source(ConstPixels block) {
    for_each_tile<kSize>(
        [&](int x, int y) { upright(x, y, simd::gather_rows<std::min(kSize, 16)>(block.at(x, y))); });
    if constexpr (kSize >= 16) transpose<kSize>(block, transposed);
  }

  // What predict()'s output is to be compared with.
  [[nodiscard]] const DenseBlock<kSize>& facing(int mode) const {
    return is_transposed<kSize>(mode) ? transposed : upright;
  }
};

template <int kSize>
[[gnu::flatten, gnu::noinline]] void measure_sad(IntraModeCosts& costs, IntraModeSet modes,
                                                 const IntraReferences& refs, ConstPixels block) {
  const Source<kSize> source(block);
  const auto measure = [&](int mode, auto predict_into) {
    const DenseBlock<kSize>& target = source.facing(mode);
    __m128i total = _mm_setzero_si128();
    auto add_sad = [&](int x, int y, __m128i tile) {
      total = _mm_add_epi32(total, _mm_sad_epu8(tile, target.tile(x, y)));
    };
    predict_into(add_sad);
    costs[mode] = simd::sum_sad_halves(total);
  };
  if constexpr (kSize >= 16) {
    // All are prepared first, because a load that straddles two fresh stores stalls until they are done.
    RowPredictor<kSize> rows[kIntraModes];
    for_each_mode(modes & kFractionalModes,
                  [&](int mode) { rows[mode].prepare(luma_line<kSize>(refs, mode), mode); });
    for_each_mode(modes & kFractionalModes,
                  [&](int mode) { measure(mode, [&](auto& sink) { rows[mode].predict(sink); }); });
    modes &= ~kFractionalModes;
  }
  for_each_mode(
      modes, [&](int mode) { measure(mode, [&](auto& sink) { predict<kSize, true>(refs, mode, sink); }); });
}

// The bulk of the angular modes is measured with a different 4x4 block in each 16-bit lane. The Hadamard
// transform then needs no shuffle.

inline void butterfly(__m128i& a, __m128i& b) {
  const __m128i sum = _mm_add_epi16(a, b);
  b = _mm_sub_epi16(a, b);
  a = sum;
}

// Lane by lane, the SATD of the 4x4 block difference(x, y). That is at most 8160, so eight of them fit in an
// unsigned lane. The last stage is folded into the halving: |p + q| + |p - q| = 2 max(|p|, |q|).
template <class Difference>
inline __m128i satd_by_lane(Difference difference) {
  __m128i rows[4][4];
#pragma GCC unroll 4
  for (int y = 0; y < 4; ++y) {
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) rows[y][x] = difference(x, y);
    butterfly(rows[y][0], rows[y][1]);
    butterfly(rows[y][2], rows[y][3]);
    butterfly(rows[y][0], rows[y][2]);
    butterfly(rows[y][1], rows[y][3]);
  }
  __m128i total = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int x = 0; x < 4; ++x) {
    butterfly(rows[0][x], rows[1][x]);
    butterfly(rows[2][x], rows[3][x]);
    total = _mm_add_epi16(total, _mm_max_epi16(_mm_abs_epi16(rows[0][x]), _mm_abs_epi16(rows[2][x])));
    total = _mm_add_epi16(total, _mm_max_epi16(_mm_abs_epi16(rows[1][x]), _mm_abs_epi16(rows[3][x])));
  }
  return total;
}

// Up to 8x8 the lanes are eight modes: 18..25, 27..34, or their mirror images.

// For each 4x4 block in raster order, one vector per sample.
template <int kSize, int kFirstMode>
constexpr auto kLaneTaps = [] {
  constexpr int kAcross = kSize / 4;
  std::array<Taps<16>, kAcross * kAcross> table{};
  for (int block = 0; block < kAcross * kAcross; ++block) {
    table[block] = make_taps<16>([&](int i, int lane) {
      return ModeSample{kFirstMode + lane, block % kAcross * 4 + i % 4, block / kAcross * 4 + i / 4};
    });
  }
  return table;
}();

// source[y][x] holds that sample in every lane.
template <int kSize, int kFirstMode, bool kMirrored>
inline void measure_eight_modes(IntraModeCosts& costs, Line<kMirrored> line,
                                const __m128i (&source)[kSize][kSize]) {
  __m128i total = _mm_setzero_si128();
#pragma GCC unroll 1
  for (int block = 0; block < kSize * kSize / 16; ++block) {
    const int x0 = block % (kSize / 4) * 4;
    const int y0 = block / (kSize / 4) * 4;
    const Taps<16>& taps = kLaneTaps<kSize, kFirstMode>[block];
    const __m128i window = line.load(taps.window);
    const auto difference = [&](int x, int y) {
      return _mm_sub_epi16(taps.predict(window, 4 * y + x),
                           kMirrored ? source[x0 + x][y0 + y] : source[y0 + y][x0 + x]);
    };
    total = _mm_add_epi16(total, satd_by_lane(difference));
  }
  // Mirror images count downwards, so their lanes are reversed.
  if constexpr (kMirrored) total = _mm_shuffle_epi8(total, bytes_of([](int i) { return i ^ 14; }));
  std::uint32_t* first_cost = &costs[kMirrored ? mirrored(kFirstMode + 7) : kFirstMode];
  simd::store(first_cost, _mm_cvtepu16_epi32(total));
  simd::store(first_cost + 4, _mm_unpackhi_epi16(total, _mm_setzero_si128()));
}

// Returns the modes that it has measured.
template <int kSize>
IntraModeSet measure_angles_by_eights(IntraModeCosts& costs, const IntraReferences& refs,
                                      const Source<kSize>& source) {
  __m128i samples[kSize][kSize];
  for_each_tile<kSize>([&](int /*x*/, int y) {
    const __m128i tile = source.upright.tile(0, y);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      samples[y + i / kSize][i % kSize] = _mm_shuffle_epi8(tile, broadcast16(0xFF00 | i));
    }
  });
  const Line<> line = raw_line(refs);
  measure_eight_modes<kSize, kDiagonal>(costs, line, samples);
  measure_eight_modes<kSize, kDiagonal>(costs, line.mirror(), samples);
  measure_eight_modes<kSize, kIntraVertical + 1>(costs, line, samples);
  measure_eight_modes<kSize, kIntraVertical + 1>(costs, line.mirror(), samples);
  return mode_range(kFirstAngular, kIntraLastAngular) &
         ~(mode_bit(kIntraHorizontal) | mode_bit(kIntraVertical) | smoothed_modes(kSize));
}

// From 16x16 up the even lanes are four blocks side by side in a vertical mode, and the odd lanes the same
// blocks in its mirror image.

// Vector p holds byte pairs p, p + 4, p + 8 and p + 12 of each chunk.
struct LanePhases {
  __m128i phase[4];
};

inline LanePhases spread_over_lanes(RefChunk even, RefChunk odd) {
  const auto by_phase = [](__m128i samples) {
    return _mm_shuffle_epi8(samples, bytes_of([](int i) { return i % 4 * 4 + i / 4; }));
  };
  even = {by_phase(even.samples), by_phase(even.next)};
  odd = {by_phase(odd.samples), by_phase(odd.next)};
  const __m128i even01 = _mm_unpacklo_epi8(even.samples, even.next);
  const __m128i even23 = _mm_unpackhi_epi8(even.samples, even.next);
  const __m128i odd01 = _mm_unpacklo_epi8(odd.samples, odd.next);
  const __m128i odd23 = _mm_unpackhi_epi8(odd.samples, odd.next);
  return {{_mm_unpacklo_epi16(even01, odd01), _mm_unpackhi_epi16(even01, odd01),
           _mm_unpacklo_epi16(even23, odd23), _mm_unpackhi_epi16(even23, odd23)}};
}

// Both sides' ref[] in that layout: entry i holds the pairs at i, i + 4, i + 8 and i + 12.
template <int kSize>
class LaneReferences {
 public:
  explicit LaneReferences(Line<> line) : line_(line) {
    // The last chunk's upper entries would reach past the line; no row reads them.
    std::fill_n(entries_ + 3 * kSize, 4, _mm_setzero_si128());
    for (int index = 2 * kSize - 16; index >= 0; index -= 16) {
      prepend(index, main_chunk(line, index), main_chunk(line.mirror(), index));
    }
  }

  // Sets the entries below 0, for a mode with a negative angle.
  void project(int vertical_mode) {
    RefChunk above = main_chunk(line_, 0);
    RefChunk left = main_chunk(line_.mirror(), 0);
    for (int index = -16; index >= -kSize; index -= 16) {
      above = projected_chunk<kSize>(line_, vertical_mode, index, above);
      left = projected_chunk<kSize>(line_.mirror(), vertical_mode, index, left);
      prepend(index, above, left);
    }
  }

  [[nodiscard]] const __m128i* at(int index) const { return entries_ + kSize + index; }

 private:
  void prepend(int index, RefChunk above, RefChunk left) {
    const LanePhases chunk = spread_over_lanes(above, left);
    __m128i* to = entries_ + kSize + index;
    for (int p = 0; p < 4; ++p) {
      const __m128i following = to[p + 16];
      to[p] = chunk.phase[p];
      to[p + 4] = _mm_alignr_epi8(following, chunk.phase[p], 4);
      to[p + 8] = _mm_alignr_epi8(following, chunk.phase[p], 8);
      to[p + 12] = _mm_alignr_epi8(following, chunk.phase[p], 12);
    }
  }

  Line<> line_;
  __m128i entries_[3 * kSize + 4];
};

// By strip of 16 columns and by row.
template <int kSize>
using LaneSource = LanePhases[kSize / 16][kSize];

template <int kSize>
inline void measure_mirror_pair(IntraModeCosts& costs, int vertical_mode, const LaneReferences<kSize>& refs,
                                const LaneSource<kSize>& source) {
  const RowPlan* rows = kRowPlans[vertical_mode - kDiagonal].data();
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  for (int strip = 0; strip < kSize / 16; ++strip) {
    __m128i total = _mm_setzero_si128();
#pragma GCC unroll 1
    for (int y0 = 0; y0 < kSize; y0 += 4) {
      const auto difference = [&](int x, int y) {
        const RowPlan& row = rows[y0 + y];
        const __m128i predicted = interpolate(refs.at(16 * strip + row.index)[x], row.weights());
        return _mm_sub_epi16(predicted, source[strip][y0 + y].phase[x]);
      };
      total = _mm_add_epi16(total, satd_by_lane(difference));
    }
    even = _mm_add_epi32(even, _mm_blend_epi16(total, _mm_setzero_si128(), 0xAA));
    odd = _mm_add_epi32(odd, _mm_srli_epi32(total, 16));
  }
  costs[vertical_mode] = simd::sum_lanes32(even);
  costs[mirrored(vertical_mode)] = simd::sum_lanes32(odd);
}

// Returns the modes that it has measured.
template <int kSize>
IntraModeSet measure_angles_by_pairs(IntraModeCosts& costs, const IntraReferences& refs,
                                     const Source<kSize>& source) {
  LaneSource<kSize> samples;
  for_each_tile<kSize>([&](int x, int y) {
    samples[x / 16][y] = spread_over_lanes({source.upright.tile(x, y), _mm_setzero_si128()},
                                           {source.transposed.tile(x, y), _mm_setzero_si128()});
  });
  constexpr IntraModeSet kVertical = mode_range(kDiagonal + 1, kIntraLastAngular) & ~mode_bit(kIntraVertical);
  for (const IntraModeSet modes : {kVertical & smoothed_modes(kSize), kVertical & ~smoothed_modes(kSize)}) {
    if (modes == 0) continue;
    LaneReferences<kSize> lanes(luma_line<kSize>(refs, std::countr_zero(modes)));
    for_each_mode(modes, [&](int mode) {
      if (mode < kIntraVertical) lanes.project(mode);
      measure_mirror_pair<kSize>(costs, mode, lanes, samples);
    });
  }
  return kVertical | (mode_range(kFirstAngular, kDiagonal - 1) & ~mode_bit(kIntraHorizontal));
}

template <int kSize>
[[gnu::flatten, gnu::noinline]] void measure_satd(IntraModeCosts& costs, IntraModeSet modes,
                                                  const IntraReferences& refs, ConstPixels block) {
  const Source<kSize> source(block);
  if (modes == kAllIntraModes) {
    if constexpr (kSize <= 8) {
      modes &= ~measure_angles_by_eights(costs, refs, source);
    } else {
      modes &= ~measure_angles_by_pairs(costs, refs, source);
    }
  }
  for_each_mode(modes, [&](int mode) {
    DenseBlock<kSize> prediction;
    predict<kSize, true>(refs, mode, prediction);
    costs[mode] = simd::satd<kSize>(prediction.view(), source.facing(mode).view(), kSize);
  });
}

}  // namespace
}  // namespace intra

void intra_measure_modes(IntraModeCosts& costs, IntraModeSet modes, const IntraReferences& refs,
                         ConstPixels source, int size, Metric metric) {
  intra::with_size(size, [&]<int kSize>() {
    if (metric == Metric::Sad) {
      intra::measure_sad<kSize>(costs, modes, refs, source);
    } else {
      intra::measure_satd<kSize>(costs, modes, refs, source);
    }
  });
}

}  // namespace qxhevc
