/*
 * Smooths block edges eight lines at a time: eight of a luma edge, or four each of Cb and Cr.
 * Horizontal edges load their rows directly, while vertical ones are transposed on the way in and
 * out, so both directions share filter_luma and filter_chroma. Each half of a vector has its own
 * tc. As both halves go through the same instructions, decisions are masks that turn limits to 0,
 * which leaves the samples of those lines as they were.
 */
#include "kernels/deblocking_filters.h"

#include <cstdint>
#include <cstring>

#include "kernels/simd.h"

// Throughout, a vector has one 16-bit lane for each of eight lines that cross the edge.

namespace qxhevc {
namespace {

// The samples on one side of the edge, the nearest first: p0..p3 or q0..q3.
struct Side {
  __m128i s0, s1, s2, s3;
};

inline __m128i splat(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Takes the low 16 bits of each value: {6, 2} gives four lanes of 6 and then four of 2.
inline __m128i splat_halves(TcPair pair) {
  return _mm_shuffle_epi8(simd::load<8>(pair.data()),
                          _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
}

inline __m128i widen_low(__m128i bytes) { return _mm_cvtepu8_epi16(bytes); }
inline __m128i widen_high(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

inline __m128i distance(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }

// Clip3(-limit, limit, value). A limit of 0 is how a line is left out of a filter.
inline __m128i clip_to(__m128i value, __m128i limit) {
  return _mm_min_epi16(_mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), limit)), limit);
}

// (value + half) >> kShift
template <int kShift>
inline __m128i round_shift(__m128i value) {
  // mulhrs gives (value * 2^(15 - kShift) + 2^14) >> 15, which is the same: for 20 and a shift of
  // 3, 98304 >> 15 = 3 = (20 + 4) >> 3.
  return _mm_mulhrs_epi16(value, splat(1 << (15 - kShift)));
}

// The first or the last line of each segment, in all four of its lanes.
inline __m128i line0(__m128i value) {
  return _mm_shuffle_epi8(value, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9));
}
inline __m128i line3(__m128i value) {
  return _mm_shuffle_epi8(value, _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
}

// |s0 - 2 * s1 + s2| on each line: 0 for a straight ramp, 10 for the samples 10, 20, 40.
inline __m128i curvature(const Side& side) {
  return distance(_mm_add_epi16(side.s0, side.s2), _mm_add_epi16(side.s1, side.s1));
}

// Clause 8.7.2.5.6, on both deciding lines of each segment.
inline __m128i is_flat(const Side& p, const Side& q, __m128i dpq, __m128i beta, __m128i tc) {
  const __m128i slope = _mm_add_epi16(distance(p.s3, p.s0), distance(q.s0, q.s3));
  // The average of 4 * tc and tc, rounded up, is (5 * tc + 1) >> 1: 8 for a tc of 3.
  const __m128i step_limit = _mm_avg_epu16(_mm_slli_epi16(tc, 2), tc);
  __m128i flat = _mm_cmpgt_epi16(_mm_srli_epi16(beta, 2), _mm_add_epi16(dpq, dpq));
  flat = _mm_and_si128(flat, _mm_cmpgt_epi16(_mm_srli_epi16(beta, 3), slope));
  flat = _mm_and_si128(flat, _mm_cmpgt_epi16(step_limit, distance(p.s0, q.s0)));
  // Both deciding lines must pass, and the answer fills all four lanes, so a segment is strong as
  // a whole or not at all.
  return _mm_and_si128(line0(flat), line3(flat));
}

// The strong filter of clause 8.7.2.5.7 for the side `own`.
inline Side strongly_filtered(const Side& own, const Side& other, __m128i limit) {
  const auto towards = [limit](__m128i sample, __m128i target) {
    return _mm_add_epi16(sample, clip_to(_mm_sub_epi16(target, sample), limit));
  };
  const __m128i three = _mm_add_epi16(own.s1, _mm_add_epi16(own.s0, other.s0));
  const __m128i four = _mm_add_epi16(three, own.s2);
  const __m128i outer = _mm_add_epi16(own.s2, own.s3);
  // The weights add up to 8, 4 and 8. Flat sides of 100 and 108 become 101, 102, 103 and 105, 106,
  // 107 if the limit is at least 3.
  return {towards(own.s0, round_shift<3>(_mm_add_epi16(_mm_add_epi16(three, four), other.s1))),
          towards(own.s1, round_shift<2>(four)),
          towards(own.s2, round_shift<3>(_mm_add_epi16(_mm_add_epi16(outer, outer), four))), own.s3};
}

// One side's share of the normal filter, which moves s0 by `delta`.
inline void shift_side(Side& side, __m128i delta, __m128i second_limit) {
  // How far s1 lies below the average of its neighbours. It needs the old s0, which is therefore
  // moved last.
  const __m128i bend = _mm_sub_epi16(_mm_avg_epu16(side.s2, side.s0), side.s1);
  side.s1 = _mm_add_epi16(side.s1, clip_to(_mm_srai_epi16(_mm_add_epi16(bend, delta), 1), second_limit));
  side.s0 = _mm_add_epi16(side.s0, delta);
}

// The normal filter of clause 8.7.2.5.7. The masks are dEp and dEq.
inline void filter_normally(Side& p, Side& q, __m128i tc, __m128i second_p, __m128i second_q) {
  // (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4: flat sides of 100 and 108 give (72 - 24 + 8) >> 4 =
  // 3.
  const __m128i step = round_shift<4>(_mm_sub_epi16(_mm_mullo_epi16(_mm_sub_epi16(q.s0, p.s0), splat(9)),
                                                    _mm_mullo_epi16(_mm_sub_epi16(q.s1, p.s1), splat(3))));
  // A step of 10 * tc or more cancels the filter on its line: with a tc of 2, 19 passes and 20
  // does not.
  const __m128i limit =
      _mm_and_si128(tc, _mm_cmpgt_epi16(_mm_mullo_epi16(tc, splat(10)), _mm_abs_epi16(step)));
  const __m128i delta = clip_to(step, limit);
  const __m128i half_limit = _mm_srli_epi16(limit, 1);
  shift_side(p, delta, _mm_and_si128(half_limit, second_p));
  shift_side(q, _mm_sub_epi16(_mm_setzero_si128(), delta), _mm_and_si128(half_limit, second_q));
}

// Clause 8.7.2.5.3 and the filters it chooses. False when neither segment is filtered. The results still have
// to be clipped to 8 bits.
[[gnu::always_inline]] inline bool filter_luma(Side& p, Side& q, int beta_value, TcPair tc_values) {
  const __m128i beta = splat(beta_value);
  const __m128i dp_lines = curvature(p);
  const __m128i dq_lines = curvature(q);
  const __m128i dp = _mm_add_epi16(line0(dp_lines), line3(dp_lines));
  const __m128i dq = _mm_add_epi16(line0(dq_lines), line3(dq_lines));
  // A segment whose curvature reaches beta gets a tc of 0, so from here on tc also tells which
  // segments are filtered.
  const __m128i tc = _mm_and_si128(splat_halves(tc_values), _mm_cmpgt_epi16(beta, _mm_add_epi16(dp, dq)));
  if (_mm_testz_si128(tc, tc) != 0) return false;

  const __m128i strong = is_flat(p, q, _mm_add_epi16(dp_lines, dq_lines), beta, tc);
  if (_mm_testz_si128(strong, tc) == 0) {
    const __m128i limit = _mm_and_si128(_mm_add_epi16(tc, tc), strong);
    // The new p is held back because the filter for q reads the old one.
    const Side new_p = strongly_filtered(p, q, limit);
    q = strongly_filtered(q, p, limit);
    p = new_p;
  }
  // testc gives 0 when a filtered segment is not strong. The strong ones then take part with a tc
  // of 0 and pass unchanged.
  if (_mm_testc_si128(strong, tc) == 0) {
    // For a beta of 38 this is 57 >> 3 = 7, so s1 moves only on a side whose curvature sum is
    // below 7.
    const __m128i side_limit = splat((beta_value + (beta_value >> 1)) >> 3);
    filter_normally(p, q, _mm_andnot_si128(strong, tc), _mm_cmpgt_epi16(side_limit, dp),
                    _mm_cmpgt_epi16(side_limit, dq));
  }
  return true;
}

// Clause 8.7.2.5.5: the new p0 as bytes in the low half, the new q0 in the high half.
inline __m128i filter_chroma(__m128i p1, __m128i p0, __m128i q0, __m128i q1, TcPair tc) {
  // The samples 100, 100 | 108, 108 give (32 - 8 + 4) >> 3 = 3, so p0 and q0 become 103 and 105 if
  // tc allows it.
  const __m128i step = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  const __m128i delta = clip_to(round_shift<3>(step), splat_halves(tc));
  // Packing with unsigned saturation does the clip to 0..255.
  return _mm_packus_epi16(_mm_add_epi16(p0, delta), _mm_sub_epi16(q0, delta));
}

// An 8x8 block of bytes, two rows in each vector.
struct Block8x8 {
  __m128i rows01, rows23, rows45, rows67;
};

// Each argument has the bytes of two rows in turn.
inline Block8x8 transposed(__m128i woven01, __m128i woven23, __m128i woven45, __m128i woven67) {
  // Pairs of rows merge into fours and then eights, so each half of a result holds one former
  // column, in order from 0 to 7.
  const __m128i top_left = _mm_unpacklo_epi16(woven01, woven23);
  const __m128i top_right = _mm_unpackhi_epi16(woven01, woven23);
  const __m128i bottom_left = _mm_unpacklo_epi16(woven45, woven67);
  const __m128i bottom_right = _mm_unpackhi_epi16(woven45, woven67);
  return {_mm_unpacklo_epi32(top_left, bottom_left), _mm_unpackhi_epi32(top_left, bottom_left),
          _mm_unpacklo_epi32(top_right, bottom_right), _mm_unpackhi_epi32(top_right, bottom_right)};
}

// The bytes of rows a and b come as a0 b0 a1 b1 and so on, the form that transposed() takes.
template <int kBytes>
inline __m128i load_woven(ConstPixels from, int y) {
  return _mm_unpacklo_epi8(simd::load<kBytes>(from.row(y)), simd::load<kBytes>(from.row(y + 1)));
}

// The packing does the clip to 8 bits that filter_luma leaves to its caller; the shuffle then
// weaves the two halves for transposed().
inline __m128i clipped_and_woven(__m128i a, __m128i b) {
  return _mm_shuffle_epi8(_mm_packus_epi16(a, b),
                          _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

inline void store_two_rows(Pixels to, int y, __m128i rows) {
  simd::store<8>(to.row(y), rows);
  _mm_storeh_pi(reinterpret_cast<__m64*>(to.row(y + 1)), _mm_castsi128_ps(rows));
}

// Bytes 0 to 3 are column 0, the next four column 1, and so on.
inline __m128i load_4x4_transposed(ConstPixels from) {
  return _mm_unpacklo_epi16(load_woven<4>(from, 0), load_woven<4>(from, 2));
}

// Four 16-bit lanes from kFirst on, one to a row.
template <int kFirst>
inline void store_2x4(Pixels to, __m128i pairs) {
  const auto store = [to](int y, std::uint16_t pair) { std::memcpy(to.row(y), &pair, sizeof pair); };
  store(0, _mm_extract_epi16(pairs, kFirst));
  store(1, _mm_extract_epi16(pairs, kFirst + 1));
  store(2, _mm_extract_epi16(pairs, kFirst + 2));
  store(3, _mm_extract_epi16(pairs, kFirst + 3));
}

}  // namespace

template <EdgeDir kDir>
void deblock_luma_edge(Pixels edge, int beta, TcPair tc) {
  if constexpr (kDir == EdgeDir::Horizontal) {
    const auto row = [edge](int y) { return simd::load_widened(edge.row(y)); };
    Side p{row(-1), row(-2), row(-3), row(-4)};
    Side q{row(0), row(1), row(2), row(3)};
    if (!filter_luma(p, q, beta, tc)) return;
    // The filters reach three samples deep, so rows -4 and 3 are only read.
    store_two_rows(edge, -3, _mm_packus_epi16(p.s2, p.s1));
    store_two_rows(edge, -1, _mm_packus_epi16(p.s0, q.s0));
    store_two_rows(edge, 1, _mm_packus_epi16(q.s1, q.s2));
  } else {
    // Starts four samples left of the edge, so the transposed rows are p3, p2, p1, p0, q0, q1, q2,
    // q3.
    const Pixels block = edge.at(-4, 0);
    const Block8x8 in = transposed(load_woven<8>(block, 0), load_woven<8>(block, 2), load_woven<8>(block, 4),
                                   load_woven<8>(block, 6));
    Side p{widen_high(in.rows23), widen_low(in.rows23), widen_high(in.rows01), widen_low(in.rows01)};
    Side q{widen_low(in.rows45), widen_high(in.rows45), widen_low(in.rows67), widen_high(in.rows67)};
    if (!filter_luma(p, q, beta, tc)) return;
    const Block8x8 out = transposed(clipped_and_woven(p.s3, p.s2), clipped_and_woven(p.s1, p.s0),
                                    clipped_and_woven(q.s0, q.s1), clipped_and_woven(q.s2, q.s3));
    store_two_rows(block, 0, out.rows01);
    store_two_rows(block, 2, out.rows23);
    store_two_rows(block, 4, out.rows45);
    store_two_rows(block, 6, out.rows67);
  }
}

template <EdgeDir kDir>
void deblock_chroma_edge(Pixels cb, Pixels cr, TcPair tc) {
  if constexpr (kDir == EdgeDir::Horizontal) {
    const auto row = [cb, cr](int y) {
      // Cb fills the first four lanes and Cr the last four, so the first value of tc is for Cb and
      // the second for Cr.
      return widen_low(_mm_unpacklo_epi32(simd::load<4>(cb.row(y)), simd::load<4>(cr.row(y))));
    };
    const __m128i out = filter_chroma(row(-2), row(-1), row(0), row(1), tc);
    simd::store<4>(cb.row(-1), out);
    simd::store<4>(cr.row(-1), _mm_srli_si128(out, 4));
    simd::store<4>(cb.row(0), _mm_srli_si128(out, 8));
    simd::store<4>(cr.row(0), _mm_srli_si128(out, 12));
  } else {
    const __m128i cb_columns = load_4x4_transposed(cb.at(-2, 0));
    const __m128i cr_columns = load_4x4_transposed(cr.at(-2, 0));
    const __m128i p = _mm_unpacklo_epi32(cb_columns, cr_columns);
    const __m128i q = _mm_unpackhi_epi32(cb_columns, cr_columns);
    const __m128i out = filter_chroma(widen_low(p), widen_high(p), widen_low(q), widen_high(q), tc);
    // Each 16-bit lane now holds p0 and q0 of one line, with p0 in the low byte and so stored on
    // the left. Lanes 0 to 3 are Cb, 4 to 7 Cr.
    const __m128i pairs = _mm_unpacklo_epi8(out, _mm_srli_si128(out, 8));
    store_2x4<0>(cb.at(-1, 0), pairs);
    store_2x4<4>(cr.at(-1, 0), pairs);
  }
}

template void deblock_luma_edge<EdgeDir::Vertical>(Pixels, int, TcPair);
template void deblock_luma_edge<EdgeDir::Horizontal>(Pixels, int, TcPair);
template void deblock_chroma_edge<EdgeDir::Vertical>(Pixels, Pixels, TcPair);
template void deblock_chroma_edge<EdgeDir::Horizontal>(Pixels, Pixels, TcPair);

}  // namespace qxhevc
