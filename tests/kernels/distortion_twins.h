// Plain forms of kernels/distortion.h.
#pragma once

#include <cstdint>

#include "common/view.h"

namespace qxhevc::twin {

std::uint32_t sad_block(ConstPixels a, ConstPixels b, int width, int height);
// The rows that SATD measures: the asymmetric partitions 12x16, 24x32 and 48x64 whatever the height says.
int satd_height(int width, int height);
std::uint32_t satd_block(ConstPixels a, ConstPixels b, int width, int height);
std::uint32_t sse_block(ConstPixels a, ConstPixels b, int width, int height);
float variance(ConstPixels block, int size);

}  // namespace qxhevc::twin
