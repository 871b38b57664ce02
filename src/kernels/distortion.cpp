#include "kernels/distortion.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kernels/distortion_inline.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

template <int kWidth, int kCount>
void sad_group_of_uneven_height(GroupCosts& costs, ConstPixels a, const BlockGroup& b,
                                std::ptrdiff_t stride_b, int height);

template <int kWidth, int kCount>
void sad_group(GroupCosts& costs, ConstPixels a, const BlockGroup& b, std::ptrdiff_t stride_b, int height) {
  __m128i sads[4] = {};
  // One vector's worth of rows at a time, so that every address is a pointer plus one running offset.
  constexpr int kRows = kWidth % 8 == 4 ? 4 : kWidth % 16 == 8 ? 2 : 1;
  if constexpr (kRows > 1) {
    if (!simd::fills_steps<kRows>(height)) [[unlikely]] {
      sad_group_of_uneven_height<kWidth, kCount>(costs, a, b, stride_b, height);
      return;
    }
    if (height <= 0) __builtin_unreachable();  // so that the loop does not test it again
  }
  std::ptrdiff_t offset = 0;
#pragma GCC unroll 2
  for (int rows = height; rows > 0; rows -= kRows, a = a.at(0, kRows), offset += kRows * stride_b) {
    simd::for_each_piece<kWidth, kRows>([&](auto fetch) {
      const __m128i source = fetch(a);
#pragma GCC unroll 4
      for (int i = 0; i < kCount; ++i) {
        const __m128i candidate = fetch(ConstPixels{b[i] + offset, stride_b});
        sads[i] = simd::pinned(_mm_add_epi32(sads[i], _mm_sad_epu8(candidate, source)));
      }
    });
  }
  // Lanes 1 and 3 of every sum are zero, so two sums fit in one vector.
  const __m128i first = _mm_or_si128(sads[0], _mm_slli_epi64(sads[1], 32));
  const __m128i second = _mm_or_si128(sads[2], _mm_slli_epi64(sads[3], 32));
  simd::store(costs.data(),
              _mm_add_epi32(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)));
}

// A height that the steps of sad_group do not fill: the steps, and then the rows that they leave, one block
// at a time. Out of line, so that the other heights pay nothing for it.
template <int kWidth, int kCount>
[[gnu::noinline, gnu::cold]] void sad_group_of_uneven_height(GroupCosts& costs, ConstPixels a,
                                                             const BlockGroup& b, std::ptrdiff_t stride_b,
                                                             int height) {
  const int steps = std::max(height, 0) / 4 * 4;  // sad_group steps by at most 4 rows
  costs = {};
  if (steps > 0) sad_group<kWidth, kCount>(costs, a, b, stride_b, steps);
  for (int i = 0; i < kCount; ++i)
    costs[i] += simd::sad<kWidth>(a.at(0, steps), {b[i] + steps * stride_b, stride_b}, height - steps);
}

// Widths 12, 24 and 48 come only in the asymmetric partitions 12x16, 24x32 and 48x64, and SATD measures that
// area whatever the height says. Other widths measure `height` rows.
template <int kWidth>
constexpr int satd_height(int height) {
  return kWidth == 12 ? 16 : kWidth == 24 ? 32 : kWidth == 48 ? 64 : height;
}

template <int kWidth>
std::uint32_t satd(ConstPixels a, ConstPixels b, int height) {
  return simd::satd<kWidth>(a, b, satd_height<kWidth>(height));
}

// The first stage of the transform of `a` serves the whole group.
template <int kWidth, int kCount>
void satd_group(GroupCosts& costs, ConstPixels a, const BlockGroup& b, std::ptrdiff_t stride_b, int height) {
  simd::Vectors<4> totals{};
  std::ptrdiff_t offset = 0;
  height = satd_height<kWidth>(height);
  for (int y = 0; y < height; y += 4, a = a.at(0, 4), offset += 4 * stride_b) {
    const simd::SatdBand<kWidth> band(a);
#pragma GCC unroll 1
    for (int i = 0; i < kCount; ++i)
      totals[i] = _mm_add_epi32(totals[i], band.against({b[i] + offset, stride_b}));
  }
  simd::store(costs.data(),
              _mm_hadd_epi32(_mm_hadd_epi32(totals[0], totals[1]), _mm_hadd_epi32(totals[2], totals[3])));
}

template <int kSize>
float variance(ConstPixels block) {
  constexpr std::uint32_t kCount = kSize * kSize;
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  __m128i squares = zero;
  for (int y = 0; y < kSize; y += 16 / kSize) {
    const __m128i samples = simd::gather_rows<kSize>(block.at(0, y));
    sums = _mm_add_epi32(sums, _mm_sad_epu8(samples, zero));
    squares = _mm_add_epi32(squares, simd::squared_differences(samples, zero));
  }
  const std::uint32_t sum = simd::sum_sad_halves(sums);  // its square needs all 32 bits
  const std::uint32_t spread = simd::sum_lanes32(squares) - sum * sum / kCount;
  return static_cast<float>(spread) * (1.0F / kCount);
}

struct WidthKernels {
  DistortionKernel sad;
  DistortionKernel satd;
  DistortionKernel sse;
  std::array<GroupKernel, 2> sad_groups;  // of three and of four
  std::array<GroupKernel, 2> satd_groups;
};

template <int kWidth>
constexpr WidthKernels kKernelsOfWidth = {simd::sad<kWidth>,
                                          satd<kWidth>,
                                          simd::sse<kWidth>,
                                          {sad_group<kWidth, 3>, sad_group<kWidth, 4>},
                                          {satd_group<kWidth, 3>, satd_group<kWidth, 4>}};

// Indexed by width / 4. A block of width 0 has no samples, so its kernels give 0 without a test; they serve
// every width that is not listed.
template <std::size_t... kIndices>
constexpr auto make_kernel_table(std::index_sequence<kIndices...> /*listed*/) {
  std::array<WidthKernels, 64 / 4 + 1> table{};
  table.fill(kKernelsOfWidth<0>);
  ((table[kListedWidths[kIndices] / 4] = kKernelsOfWidth<kListedWidths[kIndices]>), ...);
  return table;
}

constexpr auto kKernelTable = make_kernel_table(std::make_index_sequence<kListedWidths.size()>());

const WidthKernels& kernels_for(int width) {
  // The rotation turns a width that is negative or no multiple of 4 into a large index.
  const unsigned index = std::rotr(static_cast<unsigned>(width), 2);
  return kKernelTable[index < kKernelTable.size() ? index : 0];  // width 0
}

}  // namespace

std::uint32_t sad_block(ConstPixels a, ConstPixels b, int width, int height) {
  return kernels_for(width).sad(a, b, height);
}

std::uint32_t satd_block(ConstPixels a, ConstPixels b, int width, int height) {
  return kernels_for(width).satd(a, b, height);
}

std::uint32_t sse_block(ConstPixels a, ConstPixels b, int width, int height) {
  return kernels_for(width).sse(a, b, height);
}

DistortionKernel distortion_kernel(Metric metric, int width) {
  return metric == Metric::Sad ? kernels_for(width).sad : kernels_for(width).satd;
}

GroupKernel group_kernel(Metric metric, int width, int count) {
  const WidthKernels& kernels = kernels_for(width);
  return (metric == Metric::Sad ? kernels.sad_groups : kernels.satd_groups)[count - 3];
}

float variance_8x8(ConstPixels block) { return variance<8>(block); }

float variance_16x16(ConstPixels block) { return variance<16>(block); }

}  // namespace qxhevc
