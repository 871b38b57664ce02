// Gathering and smoothing the samples around an intra block (clauses 8.4.4.2.2 and 8.4.4.2.3).
#include <cstdlib>
#include <cstring>

#include "kernels/intra_line.h"
#include "kernels/intra_prediction.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

constexpr std::uint8_t kMidGrey = 128;

// Copies `count` (at least 1) samples of one side, away from the corner, and repeats the last up to 2 *
// kSize. kDirection is the side's direction in the line, `step` its direction in the picture.
template <int kSize, int kDirection>
inline void gather_side(std::uint8_t* corner, const std::uint8_t* from, std::ptrdiff_t step, int count) {
  constexpr int kRun = kDirection > 0 ? kSize : sizeof(std::uint32_t);  // samples per store
  for (int start = 0; start < 2 * kSize; start += kRun) {
    std::uint8_t* run = kDirection > 0 ? corner + 1 + start : corner - start - kRun;
    if (start + kRun > count) {
      std::memset(run, from[(count - 1) * step], kRun);
      for (int i = start; i < count; ++i) corner[kDirection * (1 + i)] = from[i * step];
    } else if constexpr (kDirection > 0) {
      std::memcpy(run, from + start, kRun);
    } else {
      std::uint32_t word = 0;
      for (int i = start; i < start + kRun; ++i) word = word << 8 | from[i * step];
      std::memcpy(run, &word, kRun);
    }
  }
}

template <int kSize>
void gather(std::uint8_t* corner, ConstPixels block, int left_count, int above_count) {
  if (left_count > 0) gather_side<kSize, -1>(corner, &block(-1, 0), block.stride, left_count);
  if (above_count > 0) gather_side<kSize, 1>(corner, &block(0, -1), 1, above_count);

  if (left_count > 0 && above_count > 0) {
    *corner = block(-1, -1);
  } else if (left_count > 0) {
    std::memset(corner, block(-1, 0), 2 * kSize + 1);
  } else if (above_count > 0) {
    std::memset(corner - 2 * kSize, block(0, -1), 2 * kSize + 1);
  } else {
    std::memset(corner - 2 * kSize, kMidGrey, 4 * kSize + 1);
  }
}

// The [1 2 1] filter over the line from -reach to reach, whose two ends stay as they are.
void smooth_121(std::uint8_t* smoothed, const std::uint8_t* raw, int reach) {
  for (int i = -reach; i < reach; i += 16) {
    const __m128i before = simd::load(raw + i - 1);
    const __m128i after = simd::load(raw + i + 1);
    // The outer pair's mean rounded down, so that only the second average rounds up.
    const __m128i odd = _mm_and_si128(_mm_xor_si128(before, after), _mm_set1_epi8(1));
    const __m128i outer = _mm_sub_epi8(_mm_avg_epu8(before, after), odd);
    simd::store_aligned(smoothed + i, _mm_avg_epu8(outer, simd::load_aligned(raw + i)));
  }
  smoothed[-reach] = raw[-reach];
  smoothed[reach] = raw[reach];
}

// Sample k of 64 is ((64 - k) * first + k * end + 32) >> 6.
void draw_ramp(std::uint8_t* to, int first, int end) {
  const __m128i slope = _mm_set1_epi16(static_cast<std::int16_t>(end - first));
  const __m128i step = _mm_slli_epi16(slope, 3);
  __m128i sum = _mm_add_epi16(_mm_set1_epi16(static_cast<std::int16_t>(64 * first + 32)),
                              _mm_mullo_epi16(slope, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
  for (int k = 0; k < 64; k += 16) {
    const __m128i next = _mm_add_epi16(sum, step);
    simd::store_aligned(to + k, _mm_packus_epi16(_mm_srli_epi16(sum, 6), _mm_srli_epi16(next, 6)));
    sum = _mm_add_epi16(next, step);
  }
}

// Whether the side of a 32x32 block that ends at corner[end] is close to a straight line.
bool is_flat(const std::uint8_t* corner, int end) {
  return std::abs(corner[0] + corner[end] - 2 * corner[end / 2]) < 8;
}

}  // namespace

void intra_build_ref_samples(IntraReferences& refs, ConstPixels block, int size, int left_count,
                             int above_count) {
  intra::with_size(size, [&]<int kSize>() {
    gather<kSize>(refs.raw + IntraReferences::kCorner, block, left_count, above_count);
  });
}

void intra_filter_references(IntraReferences& refs, int size, bool strong_smoothing_enabled) {
  // 4x4 blocks never read smoothed samples (clause 8.4.4.2.3), and no block has another size; a larger one
  // would run past the arrays.
  if (size != 8 && size != 16 && size != 32) return;
  const std::uint8_t* raw = refs.raw + IntraReferences::kCorner;
  std::uint8_t* smoothed = refs.smoothed + IntraReferences::kCorner;
  const int reach = 2 * size;
  if (size == 32 && strong_smoothing_enabled && is_flat(raw, -reach) && is_flat(raw, reach)) {
    draw_ramp(smoothed - reach, raw[-reach], raw[0]);
    draw_ramp(smoothed, raw[0], raw[reach]);
    smoothed[reach] = raw[reach];
  } else {
    smooth_121(smoothed, raw, reach);
  }
}

}  // namespace qxhevc
