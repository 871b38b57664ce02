// Work on whole rows of a plane.
#pragma once

#include "common/view.h"

namespace qxhevc {

void copy_plane_rows(Pixels dst, ConstPixels src, int width, int height);

// The same for all three planes; width and height count luma samples.
void copy_picture_rows(const YuvPixels& dst, const ConstYuvPixels& src, int width, int height);

// How many samples to add on each side of an area.
struct Margins {
  int left = 0;
  int right = 0;
  int above = 0;
  int below = 0;
};

// Repeats the edge samples of a width x height area outwards, corners included.
void pad_plane_borders(Pixels area, int width, int height, Margins margins);

// Each sample becomes the mean of a 2x2 square: vertical pairs first, each step rounding up. width (a
// multiple of 16) and height are those of dst.
void downscale_luma_2to1(Pixels dst, ConstPixels src, int width, int height);

}  // namespace qxhevc
