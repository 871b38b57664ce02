#include "kernels/distortion.h"

#include <bit>

#include "kernels/distortion_inline.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

// Four 32-bit lanes that add up to the squared differences of sixteen samples.
inline __m128i squared_differences(__m128i a, __m128i b) {
  const __m128i plus_minus = _mm_setr_epi8(1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1);
  const __m128i low = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), plus_minus);
  const __m128i high = _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), plus_minus);
  return _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
}

template <int kWidth>
std::uint32_t sse(ConstPixels a, ConstPixels b, int height) {
  return simd::sum_lanes32(simd::sum_over_pieces<kWidth>(a, b, height, squared_differences));
}

template <int kWidth>
std::array<std::uint32_t, 4> sad_x4(ConstPixels a, const std::array<const std::uint8_t*, 4>& b,
                                    std::ptrdiff_t stride_b, int height) {
  __m128i sads[4] = {};
  for (int y = 0; y < height; y += 4) {
    simd::for_each_piece<kWidth>([&](auto fetch) {
      const __m128i source = fetch(a.at(0, y));
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m128i candidate = fetch(ConstPixels{b[i], stride_b}.at(0, y));
        sads[i] = simd::pinned(_mm_add_epi32(sads[i], _mm_sad_epu8(candidate, source)));
      }
    });
  }
  // Lanes 1 and 3 of every sum are zero, so two sums fit in one vector.
  const __m128i first = _mm_or_si128(sads[0], _mm_slli_epi64(sads[1], 32));
  const __m128i second = _mm_or_si128(sads[2], _mm_slli_epi64(sads[3], 32));
  std::array<std::uint32_t, 4> result;
  simd::store(result.data(),
              _mm_add_epi32(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)));
  return result;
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
    squares = _mm_add_epi32(squares, squared_differences(samples, zero));
  }
  const std::uint32_t sum = simd::sum_sad_halves(sums);  // its square needs all 32 bits
  const std::uint32_t spread = simd::sum_lanes32(squares) - sum * sum / kCount;
  return static_cast<float>(spread) * (1.0F / kCount);
}

std::uint32_t no_distortion(ConstPixels /*a*/, ConstPixels /*b*/, int /*height*/) { return 0; }

struct WidthKernels {
  DistortionKernel sad = no_distortion;
  DistortionKernel satd = no_distortion;
  DistortionKernel sse = no_distortion;
  SadX4Kernel sad_x4 = nullptr;
};

template <int... kWidths>
constexpr auto make_kernel_table() {
  std::array<WidthKernels, 64 / 4 + 1> table{};
  ((table[kWidths / 4] = {simd::sad<kWidths>, simd::satd<kWidths>, sse<kWidths>, sad_x4<kWidths>}), ...);
  return table;
}

// Indexed by width / 4.
constexpr auto kKernelTable = make_kernel_table<4, 8, 12, 16, 24, 32, 48, 64>();

const WidthKernels& kernels_for(int width) {
  // The rotation turns a width that is negative or no multiple of 4 into a large index.
  const unsigned index = std::rotr(static_cast<unsigned>(width), 2);
  return kKernelTable[index < kKernelTable.size() ? index : 0];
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

SadX4Kernel sad_x4_kernel(int width) { return kernels_for(width).sad_x4; }

float variance_8x8(ConstPixels block) { return variance<8>(block); }

float variance_16x16(ConstPixels block) { return variance<16>(block); }

}  // namespace qxhevc
