// Plain forms of kernels/interpolation.h.
#pragma once

#include "kernels/interpolation.h"

namespace qxhevc::twin {

// fx and fy count quarter samples, 0 to 3. Blocks are at most 64x64, and dst receives values at 64
// times pixel scale.
void interp_luma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height);
// Fractions are eighths, 0 to 7. With a nonzero fx, a width that has no chroma filter leaves dst
// unchanged.
void interp_chroma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height);
void interp_luma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height);
void interp_chroma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height);

void round_prediction_to_pixels(Pixels dst, ConstIntermediates src, int width, int height);
void average_predictions_to_pixels(Pixels dst, ConstIntermediates a, ConstIntermediates b, int width,
                                   int height);
void average_pixels(Pixels dst, ConstPixels a, ConstPixels b, int width, int height);

// Fills the non-null planes from phase 1 up, reading phase 0.
void interpolate_subpel_planes(const LumaPlanes& planes, Rect area);

}  // namespace qxhevc::twin
