// Internal to the intra kernels: the line of reference samples, and how the angular modes read it.
//
// As in clause 8.4.4.2.6, ref[] is the main side of a mode (the top for modes 18..34, else the left side):
// ref[0] is the corner, ref[1..] the side itself and ref[..-1] the samples projected from the other side.
// A horizontal mode is the transpose of its mirror image among the vertical ones, so "rows" run along the
// main side.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "kernels/intra_prediction.h"
#include "kernels/simd.h"

namespace qxhevc::intra {

// Calls body.operator()<size>(); a size that no intra block has does nothing.
template <class Body>
inline void with_size(int size, Body body) {
  if (size == 4) {
    body.template operator()<4>();
  } else if (size == 8) {
    body.template operator()<8>();
  } else if (size == 16) {
    body.template operator()<16>();
  } else if (size == 32) {
    body.template operator()<32>();
  }
}

inline constexpr int kFirstAngular = 2;
inline constexpr int kDiagonal = 18;  // down and to the right; its own mirror image

constexpr IntraModeSet mode_range(int first, int last) { return 2 * mode_bit(last) - mode_bit(first); }

constexpr int mirrored(int mode) { return 2 * kDiagonal - mode; }
constexpr bool is_horizontal(int mode) { return mode < kDiagonal; }

// intraPredAngle (Table 8-4).
inline constexpr auto kAngles = [] {
  constexpr std::int8_t kMagnitudes[] = {0, 2, 5, 9, 13, 17, 21, 26, 32};
  std::array<std::int8_t, kIntraModes> angles{};
  for (int mode = kFirstAngular; mode < kIntraModes; ++mode) {
    const int turn = std::max(mode, mirrored(mode)) - kIntraVertical;
    angles[mode] = turn < 0 ? -kMagnitudes[-turn] : kMagnitudes[turn];
  }
  return angles;
}();

// For a negative angle and index, ref[index] is the sample this far from the corner on the other side.
constexpr int projected_distance(int angle, int index) {
  const int inverse_angle = (256 * 32 + -angle / 2) / angle;  // Table 8-5
  return (index * inverse_angle + 128) >> 8;
}

// Sample x of a row is ((32 - weight) * ref[x + index] + weight * ref[x + index + 1] + 16) >> 5. The weight
// is 1..32, not the standard's 0..31, so that no row reaches past ref[2 * size].
struct RowStep {
  int index;
  int weight;
};

constexpr RowStep row_step(int angle, int row) {
  const int position = (row + 1) * angle + 31;
  return {position >> 5, (position & 31) + 1};
}

// Eight predicted samples as 16-bit lanes, from byte pairs of samples and of their weights.
inline __m128i interpolate(__m128i pairs, __m128i weights) {
  return _mm_mulhrs_epi16(_mm_maddubs_epi16(pairs, weights), _mm_set1_epi16(1 << 10));
}

inline __m128i reversed(__m128i samples) {
  return _mm_shuffle_epi8(samples, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// The reference line as the vertical modes see it or, mirrored, as the horizontal ones do.
template <bool kMirrored = false>
struct Line {
  const std::uint8_t* corner;

  // Positive positions lie on the main side, negative ones on the other.
  int operator[](int position) const { return corner[kMirrored ? -position : position]; }
  // Sixteen samples from `position` upwards.
  [[nodiscard]] __m128i load(int position) const {
    return kMirrored ? reversed(simd::load(corner - position - 15)) : simd::load(corner + position);
  }
  [[nodiscard]] Line<!kMirrored> mirror() const { return {corner}; }
};

inline Line<> raw_line(const IntraReferences& refs) { return {refs.raw + IntraReferences::kCorner}; }

template <int kSize>
inline Line<> luma_line(const IntraReferences& refs, int mode) {
  constexpr IntraModeSet kSmoothed = smoothed_modes(kSize);
  return {((kSmoothed & mode_bit(mode)) != 0 ? refs.smoothed : refs.raw) + IntraReferences::kCorner};
}

// Small blocks: any samples of any modes whose references lie within 16 positions of the line are predicted
// by shuffling that window, with no projection step and no transposition.

struct ModeSample {
  int mode;
  int x;
  int y;
};

template <int kVectors>
struct Taps {
  alignas(16) std::int8_t select[kVectors][16];
  alignas(16) std::int8_t weights[kVectors][16];
  int window;  // its first position

  [[nodiscard]] __m128i predict(__m128i window_samples, int vector) const {
    return interpolate(_mm_shuffle_epi8(window_samples, simd::load_aligned(select[vector])),
                       simd::load_aligned(weights[vector]));
  }
};

// sample_of(vector, lane) is the ModeSample that the lane is to hold.
template <int kVectors, class SampleOf>
constexpr Taps<kVectors> make_taps(SampleOf sample_of) {
  Taps<kVectors> taps{};
  taps.window = 2 * kMaxTuSize;
  for (int vector = 0; vector < kVectors; ++vector) {
    for (int tap = 0; tap < 16; ++tap) {
      const auto [mode, x, y] = sample_of(vector, tap / 2);
      const int angle = kAngles[mode];
      const RowStep step = row_step(angle, is_horizontal(mode) ? x : y);
      const bool first = tap % 2 == 0;
      // A first tap without weight reads the second's sample, which keeps the window narrow.
      const int index = (is_horizontal(mode) ? y : x) + step.index + (first && step.weight < 32 ? 0 : 1);
      const int along = index < 0 ? -projected_distance(angle, index) : index;
      const int position = is_horizontal(mode) ? -along : along;
      taps.select[vector][tap] = position;
      taps.weights[vector][tap] = first ? 32 - step.weight : step.weight;
      taps.window = std::min(taps.window, position);
    }
  }
  for (auto& select : taps.select) {
    for (std::int8_t& position : select) position -= taps.window;
  }
  return taps;
}

// Large blocks: ref[] is laid out in memory as pairs of neighbours, and each row is a load from it.

// For each weight 1..32, eight pairs (32 - weight, weight).
alignas(16) inline constexpr auto kWeightPairs = [] {
  std::array<std::uint8_t, 32 * 16> table{};
  for (int i = 0; i < 32 * 16; ++i) table[i] = i % 2 == 0 ? 31 - i / 16 : 1 + i / 16;
  return table;
}();

// A RowStep in the form that costs the inner loops least.
struct RowPlan {
  std::int16_t index;
  std::uint16_t weight_offset;

  [[nodiscard]] __m128i weights() const { return simd::load_aligned(&kWeightPairs[weight_offset]); }
};

// For modes 18..34, by row.
inline constexpr auto kRowPlans = [] {
  std::array<std::array<RowPlan, kMaxTuSize>, kIntraModes - kDiagonal> table{};
  for (int mode = kDiagonal; mode < kIntraModes; ++mode) {
    for (int row = 0; row < kMaxTuSize; ++row) {
      const RowStep step = row_step(kAngles[mode], row);
      table[mode - kDiagonal][row] = {static_cast<std::int16_t>(step.index),
                                      static_cast<std::uint16_t>(16 * (step.weight - 1))};
    }
  }
  return table;
}();

// For modes 18..25, where ref[-32..-1] lie among the 32 samples of the other side. Entries that no row reads
// are merely kept in range.
inline constexpr auto kProjections = [] {
  std::array<std::array<std::uint8_t, kMaxTuSize>, kIntraVertical - kDiagonal> table{};
  for (int mode = kDiagonal; mode < kIntraVertical; ++mode) {
    for (int index = -kMaxTuSize; index < 0; ++index) {
      table[mode - kDiagonal][kMaxTuSize + index] =
          std::min(projected_distance(kAngles[mode], index), kMaxTuSize) - 1;
    }
  }
  return table;
}();

// Sixteen entries of ref[] and the entries that follow each of them.
struct RefChunk {
  __m128i samples;
  __m128i next;
};

template <bool kMirrored>
inline RefChunk main_chunk(Line<kMirrored> line, int index) {
  return {line.load(index), line.load(index + 1)};
}

// The chunk at a negative index, for a vertical mode or its mirror image. `following` is the chunk after it.
template <int kSize, bool kMirrored>
inline RefChunk projected_chunk(Line<kMirrored> line, int vertical_mode, int index, RefChunk following) {
  const __m128i select = simd::load(&kProjections[vertical_mode - kDiagonal][kMaxTuSize + index]);
  __m128i samples = _mm_shuffle_epi8(line.mirror().load(1), select);
  if constexpr (kSize == 32) {
    samples = _mm_blendv_epi8(samples, _mm_shuffle_epi8(line.mirror().load(17), select),
                              _mm_cmpgt_epi8(select, _mm_set1_epi8(15)));
  }
  return {samples, _mm_alignr_epi8(following.samples, samples, 1)};
}

}  // namespace qxhevc::intra
