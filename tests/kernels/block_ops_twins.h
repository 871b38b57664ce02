/*
 * Plain loops for any width, by which the block kernels are judged.
 */
#pragma once

#include "common/view.h"

namespace qxhevc::twin {

void copy_block(Pixels dst, ConstPixels src, int width, int height);
void fill_rect_u8(View<std::uint8_t> dst, std::uint8_t value, int width, int height);

}  // namespace qxhevc::twin
