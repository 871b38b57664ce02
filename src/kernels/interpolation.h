// Fractional sample interpolation (clause 8.5.3.3.3) and default weighted prediction (clause 8.5.3.3.4.2).
//
// `ref` is the reference block at the integer part of the vector. Of the reference, only the rows that the
// filter needs are read, and up to kRowSlack columns beyond its taps. Pixel outputs are written exactly.
#pragma once

#include <cstdint>

#include "common/storable_picture.h"
#include "common/view.h"

namespace qxhevc {

// Samples at 14-bit precision: a full sample p is 64 * p. Rows are 16-byte aligned and have room for the
// width rounded up to a multiple of 8.
using Intermediates = View<std::int16_t>;
using ConstIntermediates = View<const std::int16_t>;

// fx and fy in quarter samples; width and height multiples of 4, at most 64.
void interp_luma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height);
// fx and fy in eighth samples. With fx > 0, width 2, 4, 6, 8, 12, 16, 24 or 32, and any other writes nothing;
// with fx = 0, any even width. Height at most 64.
void interp_chroma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height);

// Prediction from one list: the above followed by round_prediction_to_pixels.
void interp_luma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height);
void interp_chroma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height);

void round_prediction_to_pixels(Pixels dst, ConstIntermediates src, int width, int height);
void average_predictions_to_pixels(Pixels dst, ConstIntermediates a, ConstIntermediates b, int width,
                                   int height);
void average_pixels(Pixels dst, ConstPixels a, ConstPixels b, int width, int height);

// Fills `area` of every present plane but plane 0, from plane 0. area.x and area.width are multiples of 16.
// Plane 0 is read from 3 rows above the area to 4 below it, and up to kRowSlack columns beside it.
void interpolate_subpel_planes(const LumaPlanes& planes, Rect area);

}  // namespace qxhevc
