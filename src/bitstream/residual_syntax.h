// residual_coding() of clause 7.3.8.11, without transform skip and sign data hiding.
//
// Mode decision prices far more levels than are ever written, and on such data most branches are guesses. So
// tables cut each group of flags into a fixed number of bin runs, some of them empty.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "bitstream/coefficient_scan.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace residual {

// One coordinate of the last significant level (clauses 9.3.3.9 and 9.3.4.2.3).
template <int kLog2Size, bool kChroma>
struct LastCoordinate {
  static constexpr int kLargestPrefix = 2 * kLog2Size - 1;
  static constexpr int kCtxOffset = kChroma ? 15 : 3 * (kLog2Size - 2) + ((kLog2Size - 1) >> 2);
  static constexpr int kCtxShift = kChroma ? kLog2Size - 2 : (kLog2Size + 1) >> 2;
  static constexpr int kContexts = ((kLargestPrefix - 1) >> kCtxShift) + 1;

  std::array<std::uint8_t, kContexts> prefix_runs;
  std::uint8_t suffix_length;  // the suffix is the coordinate's low bits
};

template <int kLog2Size, bool kChroma>
inline constexpr auto kLastCoordinates = [] {
  using Code = LastCoordinate<kLog2Size, kChroma>;
  std::array<Code, 1 << kLog2Size> codes{};
  for (int coordinate = 0; coordinate < 1 << kLog2Size; ++coordinate) {
    Code& code = codes[coordinate];
    code.suffix_length = static_cast<std::uint8_t>(coordinate < 4 ? 0 : highest_bit(coordinate) - 1);
    code.prefix_runs.fill(kNoBins);
    const int prefix = 2 * code.suffix_length + (coordinate >> code.suffix_length);
    for (int i = 0; i < std::min(prefix + 1, Code::kLargestPrefix); ++i) {
      std::uint8_t& run = code.prefix_runs[i >> Code::kCtxShift];
      run = static_cast<std::uint8_t>(append_bin(run, i < prefix));
    }
  }
  return codes;
}();

template <int kLog2Size, bool kChroma, BinSink Sink>
[[gnu::always_inline]] inline void code_last_position(Sink& sink, int x, int y) {
  using Code = LastCoordinate<kLog2Size, kChroma>;
  const Code& x_code = kLastCoordinates<kLog2Size, kChroma>[x];
  const Code& y_code = kLastCoordinates<kLog2Size, kChroma>[y];
#pragma GCC unroll 5
  for (int i = 0; i < Code::kContexts; ++i) {
    sink.bin_run(ctx::kLastSigCoeffXPrefix + Code::kCtxOffset + i, x_code.prefix_runs[i]);
  }
#pragma GCC unroll 5
  for (int i = 0; i < Code::kContexts; ++i) {
    sink.bin_run(ctx::kLastSigCoeffYPrefix + Code::kCtxOffset + i, y_code.prefix_runs[i]);
  }
  if constexpr (kLog2Size > 2) {
    sink.bypass(
        (x & low_bits(x_code.suffix_length)) << y_code.suffix_length | (y & low_bits(y_code.suffix_length)),
        x_code.suffix_length + y_code.suffix_length);
  }
}

// The contexts of a sub-block's sig_coeff_flags follow one of five patterns (clause 9.3.4.2.5): 0 to 3 by the
// coded neighbours (1 to the right, 2 below), and one for the only sub-block of a 4x4 block.
inline constexpr int kPatternOf4x4 = 4;

constexpr int sig_ctx_in_pattern(int pattern, int x, int y) {
  constexpr int kCtxIdxMap[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
  switch (pattern) {
    case 0:
      return (x + y == 0 ? 1 : 0) + (x + y < 3 ? 1 : 0);
    case 1:
      return std::max(2 - y, 0);
    case 2:
      return std::max(2 - x, 0);
    case 3:
      return 2;
    default:
      return kCtxIdxMap[4 * y + x];
  }
}

struct alignas(16) SigPattern {
  static constexpr int kMostRuns = 8;

  std::array<std::uint8_t, 16> context;  // by scan position
  // Positions 15 to 1 sorted into runs. A run has four lanes: the position of its last flag, then those of
  // the earlier ones, then -1.
  std::array<std::int8_t, kMostRuns * kMaxBinRun> run_lanes;
  std::array<std::uint8_t, kMostRuns> run_context;
  int runs;
};

constexpr SigPattern make_sig_pattern(int scan, int pattern) {
  SigPattern result{};
  for (int position = 0; position < 16; ++position) {
    const int place = kScanOrder<4>[scan][position];
    result.context[position] = static_cast<std::uint8_t>(sig_ctx_in_pattern(pattern, place & 3, place >> 2));
  }
  result.run_lanes.fill(-1);
  for (std::uint8_t context = 0; context <= 8; ++context) {
    int length = kMaxBinRun;
    for (std::int8_t position = 15; position > 0; --position) {
      if (result.context[position] != context) continue;
      if (length == kMaxBinRun) {
        result.run_context[result.runs++] = context;
        length = 0;
      }
      std::int8_t* lanes = &result.run_lanes[(result.runs - 1) * kMaxBinRun];
      std::copy_backward(lanes, lanes + length, lanes + length + 1);
      lanes[0] = position;
      ++length;
    }
  }
  return result;
}

inline constexpr auto kSigPatterns = [] {
  std::array<std::array<SigPattern, kPatternOf4x4 + 1>, kScans> patterns{};
  for (int scan = 0; scan < kScans; ++scan) {
    for (int pattern = 0; pattern <= kPatternOf4x4; ++pattern)
      patterns[scan][pattern] = make_sig_pattern(scan, pattern);
  }
  return patterns;
}();

// The flags of positions `count` - 1 down to 1. Where their order does not matter they go context by context.
template <int kSize, BinSink Sink>
[[gnu::always_inline]] inline void code_sig_coeff_flags(Sink& sink, const SubBlock<kSize>& sub_block,
                                                        int count, const SigPattern& pattern,
                                                        int first_context) {
  if constexpr (!Sink::kEstimates) {
    for (int position = count - 1; position > 0; --position) {
      sink.bin(first_context + pattern.context[position], (sub_block.significant >> position & 1) != 0);
    }
  } else {
    // A run is 1 + the sum of (1 + flag) * 2^lane over the flags that are coded.
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i coded = _mm_cmplt_epi8(positions, _mm_set1_epi8(static_cast<char>(count)));
    const __m128i zero = _mm_cmpeq_epi8(sub_block.levels, _mm_setzero_si128());
    const __m128i terms = _mm_and_si128(coded, _mm_add_epi8(zero, _mm_set1_epi8(2)));
    const auto half_sums = [&](int first_lane) {
      return _mm_maddubs_epi16(_mm_shuffle_epi8(terms, simd::load_aligned(&pattern.run_lanes[first_lane])),
                               _mm_set1_epi32(0x08040201));
    };
    alignas(16) std::uint16_t runs[SigPattern::kMostRuns];
    simd::store_aligned(runs,
                        _mm_add_epi16(_mm_hadd_epi16(half_sums(0), half_sums(16)), _mm_set1_epi16(kNoBins)));

    // Of the patterns of larger blocks, the one without coded neighbours has the most runs.
    constexpr int kRuns = kSigPatterns[kDiagonalScan][kSize == 4 ? kPatternOf4x4 : 0].runs;
#pragma GCC unroll 8
    for (int i = 0; i < kRuns; ++i) sink.bin_run(first_context + pattern.run_context[i], runs[i]);
  }
}

// A sub-block's greater1 flags take greater1Ctx 1, 2, 3, 3, ... up to the first flag that is set, and 0 after
// it (clause 9.3.4.2.6). Of eight flags that makes at most these six runs.
inline constexpr int kMostGreater1Flags = 8;
inline constexpr std::array<int, 6> kGreater1RunContexts = {1, 2, 3, 3, 0, 0};

struct Greater1Flags {
  std::array<std::uint8_t, kGreater1RunContexts.size()> runs;
  std::uint16_t first_set;  // the bit of the first flag that is set, if any
};

// By the flags, from bit 0 upwards, with a marker 1 above the last.
inline constexpr auto kGreater1Flags = [] {
  std::array<Greater1Flags, 2 << kMostGreater1Flags> table{};
  for (unsigned flags = 1; flags < table.size(); ++flags) {
    Greater1Flags& entry = table[flags];
    entry.runs.fill(kNoBins);
    const int count = highest_bit(flags);
    int run = 0;
    for (int i = 0; i < count; ++i) {
      const int context = entry.first_set != 0 ? 0 : std::min(i + 1, 3);
      while (kGreater1RunContexts[run] != context || highest_bit(entry.runs[run]) == kMaxBinRun) ++run;
      const bool flag = (flags >> i & 1) != 0;
      entry.runs[run] = static_cast<std::uint8_t>(append_bin(entry.runs[run], flag));
      if (flag && entry.first_set == 0) entry.first_set = static_cast<std::uint16_t>(1 << i);
    }
  }
  return table;
}();

// Clause 9.3.3.11: a Rice code that turns into an Exp-Golomb code from the quotient 4 on.
template <BinSink Sink>
[[gnu::always_inline]] inline void code_coeff_abs_level_remaining(Sink& sink, int value, int rice) {
  const int quotient = value >> rice;
  const int excess = quotient - 2;
  const int escape = highest_bit((excess & ~(excess >> 31)) | 1);  // of max(excess, 1), without a branch
  code_prefixed_bypass(sink, std::min(quotient, 3) + escape, value - (2 << rice), rice + escape);
}

// All that follows a sub-block's sig_coeff_flags. Returns whether a greater1 flag was set.
template <bool kChroma, int kSize, BinSink Sink>
[[gnu::always_inline]] inline bool code_levels(Sink& sink, const SubBlock<kSize>& sub_block,
                                               int context_set) {
  // The non-zero levels in coding order, one in each lane and in each bit of the masks.
  const auto [positions, count] = find_set_bits(sub_block.significant);
  const __m128i levels = _mm_shuffle_epi8(sub_block.levels, positions);
  const __m128i magnitudes = _mm_abs_epi8(levels);
  // The sums reach the sign bit for magnitudes above 1 and above 2.
  const unsigned above1 = _mm_movemask_epi8(_mm_adds_epu8(magnitudes, _mm_set1_epi8(127 - 1)));
  const unsigned above2 = _mm_movemask_epi8(_mm_adds_epu8(magnitudes, _mm_set1_epi8(127 - 2)));

  constexpr unsigned kFlagged = low_bits(kMostGreater1Flags);
  const Greater1Flags& greater1 =
      kGreater1Flags[(above1 & kFlagged) | 1U << std::min(count, kMostGreater1Flags)];
  const unsigned first_above1 = greater1.first_set;
  const int greater1_context = ctx::kGreater1Flag + (kChroma ? 16 : 0) + 4 * context_set;
#pragma GCC unroll 6
  for (std::size_t i = 0; i < greater1.runs.size(); ++i) {
    sink.bin_run(greater1_context + kGreater1RunContexts[i], greater1.runs[i]);
  }
  sink.bin_run(ctx::kGreater2Flag + (kChroma ? 4 : 0) + context_set,
               bin_if(first_above1 != 0, (first_above1 & above2) != 0));

  const __m128i reversed = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const unsigned signs = _mm_movemask_epi8(_mm_shuffle_epi8(levels, reversed));
  sink.bypass(signs >> (16 - count), count);

  // The levels that the flags leave open: those whose flags were all set, and all after the eighth.
  unsigned open = (above1 & ~first_above1) | above2 | (low_bits(count) & ~kFlagged);
  alignas(16) std::uint8_t position_of_lane[16];
  simd::store_aligned(position_of_lane, positions);
  for (int rice = 0; open != 0; open &= open - 1) {
    const int lane = std::countr_zero(open);
    const int base = 2 - (lane >> 3) + static_cast<int>(first_above1 >> lane & 1);
    const int magnitude = std::abs(sub_block.exact_level(position_of_lane[lane]));
    code_coeff_abs_level_remaining(sink, magnitude - base, rice);
    rice += static_cast<int>(magnitude > 3 << rice) & static_cast<int>(rice < 4);
  }
  return first_above1 != 0;
}

// What clause 9.3.4.2.5 adds to a pattern's contexts.
template <int kLog2Size, bool kChroma>
constexpr int sig_ctx_offset(Scan scan, bool first_sub_block) {
  if (kLog2Size == 2) return 0;
  if (kChroma) return kLog2Size == 3 ? 9 : 12;
  const int offset_in_8x8 = scan == kDiagonalScan ? 9 : 15;
  return (kLog2Size == 3 ? offset_in_8x8 : 21) + (first_sub_block ? 0 : 3);
}

template <int kLog2Size, bool kChroma, BinSink Sink>
[[gnu::noinline]] Sink code_block(Sink sink, const std::int16_t* levels, Scan scan) {
  constexpr int kSize = 1 << kLog2Size;
  constexpr int kSide = kSize / 4;
  constexpr int kSigContexts = ctx::kSigCoeffFlag + (kChroma ? 27 : 0);
  const auto& sub_block_order = kScanOrder<kSide>[scan];
  const auto [coded, last] = coeff_scan_subblocks<kSize>(levels, scan);

  const SubBlock<kSize> last_sub_block(levels, scan, sub_block_order[last]);
  const int last_position = highest_bit(last_sub_block.significant);
  const int x = 4 * last_sub_block.x + (kScanOrder<4>[scan][last_position] & 3);
  const int y = 4 * last_sub_block.y + (kScanOrder<4>[scan][last_position] >> 2);
  const bool swap = scan == kVerticalScan;
  code_last_position<kLog2Size, kChroma>(sink, swap ? y : x, swap ? x : y);

  constexpr std::uint64_t kLeftColumn = ~std::uint64_t{0} / low_bits(kSide);
  const std::uint64_t coded_right = (coded & ~kLeftColumn) >> 1;
  const std::uint64_t coded_below = coded >> kSide;
  bool previous_had_greater1 = false;
  for (int i = last; i >= 0; --i) {
    const int place = sub_block_order[i];
    const auto neighbours = static_cast<int>((coded_right >> place & 1) + 2 * (coded_below >> place & 1));
    const bool has_flag = i != last && i != 0;
    if (has_flag) {
      const bool flag = (coded >> place & 1) != 0;
      sink.bin(ctx::kCodedSubBlockFlag + (kChroma ? 2 : 0) + (neighbours != 0 ? 1 : 0), flag);
      if (!flag) continue;
    }

    const SubBlock<kSize> sub_block(levels, scan, place);
    const SigPattern& pattern = kSigPatterns[scan][kSize == 4 ? kPatternOf4x4 : neighbours];
    const int first_context = kSigContexts + sig_ctx_offset<kLog2Size, kChroma>(scan, i == 0);
    const int count = i == last ? last_position : 16;
    code_sig_coeff_flags(sink, sub_block, count, pattern, first_context);
    // Position 0: the DC level has a context of its own, and the only level of a flagged sub-block is
    // implied.
    const bool implied = count == 0 || (has_flag && sub_block.significant == 1);
    sink.bin_run(i == 0 ? kSigContexts : first_context + pattern.context[0],
                 bin_if(!implied, (sub_block.significant & 1) != 0));

    const int context_set = (kChroma || i == 0 ? 0 : 2) + (previous_had_greater1 ? 1 : 0);
    previous_had_greater1 = code_levels<kChroma>(sink, sub_block, context_set);
  }
  return sink;
}

}  // namespace residual

// `levels` is dense and 16-byte aligned, and holds a non-zero level. Chroma blocks are at most 16x16.
template <bool kChroma, BinSink Sink>
void code_residual(Sink& sink, const std::int16_t* levels, int log2_size, Scan scan) {
  if (log2_size == 2) {
    sink = residual::code_block<2, kChroma>(sink, levels, scan);
  } else if (log2_size == 3) {
    sink = residual::code_block<3, kChroma>(sink, levels, scan);
  } else if (kChroma || log2_size == 4) {
    sink = residual::code_block<4, kChroma>(sink, levels, scan);
  } else {
    sink = residual::code_block<5, false>(sink, levels, scan);
  }
}

}  // namespace qxhevc
