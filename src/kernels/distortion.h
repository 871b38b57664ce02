// How far two blocks are apart. Widths are 4, 8, 12, 16, 24, 32, 48 or 64; any other measures nothing and
// gives 0, from every function here that takes a width. SAD and SSE take any height. SATD takes heights that
// are multiples of 4, but at widths 12, 24 and 48, which come only in the asymmetric partitions, it measures
// 12x16, 24x32 or 48x64 whatever the height says. No block needs any alignment, and nothing outside the
// measured area is read.
#pragma once

#include <array>
#include <cstdint>

#include "common/view.h"

namespace qxhevc {

enum class Metric { Sad, Satd };

std::uint32_t sad_block(ConstPixels a, ConstPixels b, int width, int height);
// Over every 4x4 block, half the sum of the magnitudes of the difference's Hadamard transform.
std::uint32_t satd_block(ConstPixels a, ConstPixels b, int width, int height);
std::uint32_t sse_block(ConstPixels a, ConstPixels b, int width, int height);

inline constexpr std::array<int, 8> kListedWidths = {4, 8, 12, 16, 24, 32, 48, 64};

// Whether the kernels of `width` measure anything: it is one of the listed widths.
constexpr bool is_listed_width(int width) {
  constexpr std::uint32_t kByQuarter = [] {  // bit i for the width 4i
    std::uint32_t bits = 0;
    for (const int listed : kListedWidths) bits |= 1U << listed / 4;
    return bits;
  }();
  return width > 0 && width <= 64 && width % 4 == 0 && (kByQuarter >> width / 4 & 1) != 0;
}

// For callers that measure many blocks of one width.
using DistortionKernel = std::uint32_t (*)(ConstPixels a, ConstPixels b, int height);
DistortionKernel distortion_kernel(Metric metric, int width);

// The distortions of `a` against three or four blocks that share a stride. With three, the last entry of `b`
// is not read and the last result means nothing. Of an unlisted width, every result is 0.
using BlockGroup = std::array<const std::uint8_t*, 4>;
using GroupCosts = std::array<std::uint32_t, 4>;
using GroupKernel = void (*)(GroupCosts& costs, ConstPixels a, const BlockGroup& b, std::ptrdiff_t stride_b,
                             int height);
GroupKernel group_kernel(Metric metric, int width, int count);

float variance_8x8(ConstPixels block);
float variance_16x16(ConstPixels block);

}  // namespace qxhevc
