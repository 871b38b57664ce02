#include "kernels/sao_statistics.h"

#include <algorithm>

#include "common/arithmetic.h"
#include "common/limits.h"
#include "kernels/sao_lanes.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

constexpr int kStripWidth = 16;
constexpr int kErrorBias = 128;

// Sixteen columns of a block, one vector a row, laid out for the many passes over them. Samples have their
// sign bits flipped.
struct Strip {
  __m128i deblocked[kMaxCtuSize + 2][3];  // [1 + y][1 + dx]: the samples dx columns to the right
  __m128i source[kMaxCtuSize];
  __m128i bands[kMaxCtuSize];   // -1 beyond the block's width
  __m128i errors[kMaxCtuSize];  // source minus deblocked plus kErrorBias, if small_errors
  bool small_errors;            // all of them fit a byte, as they do in all but the coarsest pictures
  int first_band;               // the range that occurs
  int last_band;

  [[nodiscard]] __m128i sample(int dx, int y) const { return deblocked[1 + y][1 + dx]; }
};

int smallest_byte(__m128i bytes) {
  return _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu8(bytes, _mm_srli_epi16(bytes, 8)))) & 0xFF;
}

__m128i inverted(__m128i bits) { return _mm_xor_si128(bits, _mm_set1_epi8(-1)); }

void load_strip(Strip& strip, const SaoBlock& block, ConstPixels source, int x) {
  const ConstPixels deblocked = block.deblocked.at(x, 0);
  const int height = block.height;
  for (int y = -1; y <= height; ++y) {
    for (int dx = -1; dx <= 1; ++dx)
      strip.deblocked[1 + y][1 + dx] = simd::flip_sign_bits(simd::load(deblocked.row(y) + dx));
  }

  const bool narrow = block.width - x <= kStripWidth / 2;
  const __m128i outside = inverted(simd::lanes_between(0, block.width - x));
  __m128i lowest = _mm_set1_epi8(-1);
  __m128i highest = _mm_setzero_si128();
  __m128i overflow = _mm_setzero_si128();
  for (int y = 0; y < height; ++y) {
    const __m128i sample = strip.sample(0, y);
    const __m128i band = _mm_or_si128(simd::sao_bands(simd::flip_sign_bits(sample)), outside);
    lowest = _mm_min_epu8(lowest, band);
    highest = _mm_max_epi8(highest, band);
    strip.bands[y] = band;

    const __m128i wanted =
        simd::flip_sign_bits(narrow ? simd::load<8>(&source(x, y)) : simd::load(&source(x, y)));
    const __m128i error = _mm_sub_epi8(wanted, sample);
    overflow = _mm_or_si128(overflow, _mm_xor_si128(error, _mm_subs_epi8(wanted, sample)));
    strip.source[y] = wanted;
    strip.errors[y] = simd::flip_sign_bits(error);
  }
  strip.small_errors = _mm_testc_si128(outside, overflow) != 0;
  strip.first_band = smallest_byte(lowest);
  strip.last_band = 255 - smallest_byte(inverted(highest));
}

// Adds up the samples of a strip that a mask picks from each row. With at most 64 rows the count of a column
// fits 8 bits and the sum of two columns 16.
template <bool kSmallErrors>
class Accumulator {
 public:
  void add(const Strip& strip, int y, __m128i picked) {
    counts_ -= Bytes(picked);
    // A picked lane is -1, so the products are negative.
    if constexpr (kSmallErrors) {
      sums_ -= Words(_mm_maddubs_epi16(strip.errors[y], picked));
    } else {
      sums_ -= Words(_mm_maddubs_epi16(simd::flip_sign_bits(strip.source[y]), picked));
      sums_ += Words(_mm_maddubs_epi16(simd::flip_sign_bits(strip.sample(0, y)), picked));
    }
  }

  void add_to(SaoTally& tally) const {
    const __m128i halves = _mm_sad_epu8(__m128i(counts_), _mm_setzero_si128());
    const int count = _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
    const int sum = static_cast<int>(simd::sum_lanes32(_mm_madd_epi16(__m128i(sums_), _mm_set1_epi16(1))));
    tally.count += count;
    tally.sum += kSmallErrors ? sum - kErrorBias * count : sum;
  }

 private:
  // Typed by their lanes: of an __m128i GCC carries a second copy through the loop and runs out of registers.
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Words = std::uint16_t __attribute__((vector_size(16)));

  Bytes counts_{};
  Words sums_{};
};

// One pass: tallies[i] gains the samples of the given rows that `classify` gives the value keys[i].
template <bool kSmallErrors, class Classify>
void tally_four(SaoTally* tallies, const Strip& strip, int first_row, int end_row, std::array<int, 4> keys,
                Classify classify) {
  std::array<Accumulator<kSmallErrors>, 4> accumulators;
  for (int y = first_row; y < end_row; ++y) {
    const __m128i classes = classify(y);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      accumulators[i].add(strip, y, _mm_cmpeq_epi8(classes, _mm_set1_epi8(static_cast<char>(keys[i]))));
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) accumulators[i].add_to(tallies[i]);
}

template <bool kSmallErrors>
void tally_strip(SaoStatistics& statistics, const Strip& strip, const SaoBlock& block, int x) {
  for (int eo_class = 0; eo_class < kSaoEdgeClasses; ++eo_class) {
    const SaoStep step = kSaoSteps[eo_class];
    const __m128i columns = simd::sao_edge_columns(block, step, x);
    tally_four<kSmallErrors>(statistics.edges[eo_class].data(), strip, block.first_row(step),
                             block.end_row(step), {-2, -1, 1, 2}, [&](int y) {
                               return simd::sao_edge_shape(strip.sample(0, y),
                                                           strip.sample(-step.x, y - step.y),
                                                           strip.sample(step.x, y + step.y), columns);
                             });
  }
  // Passes start at the first band that occurs, or early enough for the last one to end inside the table.
  const int passes = ceil_div(strip.last_band - strip.first_band + 1, 4);
  int band = std::min(strip.first_band, kSaoBands - 4 * passes);
  for (; band <= strip.last_band; band += 4) {
    tally_four<kSmallErrors>(&statistics.bands[band], strip, 0, block.height,
                             {band, band + 1, band + 2, band + 3}, [&](int y) { return strip.bands[y]; });
  }
}

}  // namespace

SaoStatistics sao_gather_statistics(const SaoBlock& block, ConstPixels source) {
  SaoStatistics statistics;
  Strip strip;
  for (int x = 0; x < block.width; x += kStripWidth) {
    load_strip(strip, block, source, x);
    if (strip.small_errors) {
      tally_strip<true>(statistics, strip, block, x);
    } else {
      tally_strip<false>(statistics, strip, block, x);
    }
  }
  return statistics;
}

}  // namespace qxhevc
