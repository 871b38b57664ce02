// Plain forms of kernels/plane_ops.h.
#pragma once

#include "kernels/plane_ops.h"

namespace qxhevc::twin {

void pad_plane_borders(Pixels area, int width, int height, Margins margins);
void downscale_luma_2to1(Pixels dst, ConstPixels src, int width, int height);

}  // namespace qxhevc::twin
