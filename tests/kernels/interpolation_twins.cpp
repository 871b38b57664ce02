/*
 * Computes fractional-sample prediction in a direct form, for comparison with the kernels. A block
 * is filtered along its rows into an integer buffer and then down the columns of that buffer,
 * which leaves values at 64 times pixel scale. The to-pixels forms run the same two passes into a
 * temporary block and then round it. Whole planes are cut into tiles of at most 64x64, since the
 * buffers hold no more.
 */
#include "kernels/interpolation_twins.h"

#include <algorithm>

namespace qxhevc::twin {
namespace {

constexpr int kSide = 64;

// Written out again from the standard, so that a slip in the kernels' tables shows.
constexpr int kLuma[3][8] = {
    {-1, 4, -10, 58, 17, -5, 1, 0}, {-1, 4, -11, 40, 40, -11, 4, -1}, {0, 1, -5, 17, 58, -10, 4, -1}};
constexpr int kChroma[7][4] = {{-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4}, {-4, 36, 36, -4},
                               {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};

template <int kTaps, class T>
int filter(const int (*filters)[kTaps], int fraction, const T* centre, std::ptrdiff_t step) {
  // Each filter's taps add up to 64, so an unfiltered sample is scaled by 64 to match.
  if (fraction == 0) return 64 * *centre;
  int sum = 0;
  // Eight taps reach from 3 samples before the centre to 4 after it, four taps from 1 before to 2
  // after.
  for (int k = 0; k < kTaps; ++k) sum += filters[fraction - 1][k] * centre[(k + 1 - kTaps / 2) * step];
  return sum;
}

// Of 4:2:0 chroma prediction blocks.
bool has_chroma_filter(int width) {
  for (const int listed : {2, 4, 6, 8, 12, 16, 24, 32}) {
    if (width == listed) return true;
  }
  return false;
}

template <int kTaps>
void interpolate(const int (*filters)[kTaps], Intermediates dst, ConstPixels ref, int fx, int fy, int width,
                 int height) {
  if (kTaps == 4 && fx != 0 && !has_chroma_filter(width)) return;
  int storage[(kSide + kTaps) * kSide];
  const View<int> rows = View<int>{storage, kSide}.at(0, kTaps / 2);
  const int reach = fy == 0 ? 0 : kTaps / 2;
  // With fy 0 the loop covers just the block's own rows, so no sample above or below it is read.
  for (int y = std::min(1 - reach, 0); y < height + reach; ++y) {
    for (int x = 0; x < width; ++x) rows(x, y) = filter(filters, fx, &ref(x, y), 1);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both passes scale by 64 and the shift takes one factor back. Half-sample luma in both
      // directions can peak at 2121600 >> 6 = 33150, which would not fit 16 bits without the cap.
      dst(x, y) = static_cast<std::int16_t>(std::min(filter(filters, fy, &rows(x, y), kSide) >> 6, 32767));
    }
  }
}

template <int kTaps>
void predict(const int (*filters)[kTaps], Pixels dst, ConstPixels ref, int fx, int fy, int width,
             int height) {
  // interpolate would return with storage unset in this case, so the rounding must not run.
  if (kTaps == 4 && fx != 0 && !has_chroma_filter(width)) return;
  std::int16_t storage[kSide * kSide];
  interpolate(filters, {storage, kSide}, ref, fx, fy, width, height);
  twin::round_prediction_to_pixels(dst, {storage, kSide}, width, height);
}

template <class Formula>
void fill_clipped(Pixels dst, int width, int height, Formula formula) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst(x, y) = static_cast<std::uint8_t>(std::clamp(formula(x, y), 0, 255));
  }
}

}  // namespace

void interp_luma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate(kLuma, dst, ref, fx, fy, width, height);
}

void interp_chroma_block(Intermediates dst, ConstPixels ref, int fx, int fy, int width, int height) {
  interpolate(kChroma, dst, ref, fx, fy, width, height);
}

void interp_luma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height) {
  predict(kLuma, dst, ref, fx, fy, width, height);
}

void interp_chroma_to_pixels(Pixels dst, ConstPixels ref, int fx, int fy, int width, int height) {
  predict(kChroma, dst, ref, fx, fy, width, height);
}

void round_prediction_to_pixels(Pixels dst, ConstIntermediates src, int width, int height) {
  fill_clipped(dst, width, height, [=](int x, int y) { return (src(x, y) + 32) >> 6; });
}

void average_predictions_to_pixels(Pixels dst, ConstIntermediates a, ConstIntermediates b, int width,
                                   int height) {
  // The sum of two predictions has scale 128, hence a shift by 7 with 64 as the half.
  fill_clipped(dst, width, height, [=](int x, int y) { return (a(x, y) + b(x, y) + 64) >> 7; });
}

void average_pixels(Pixels dst, ConstPixels a, ConstPixels b, int width, int height) {
  fill_clipped(dst, width, height, [=](int x, int y) { return (a(x, y) + b(x, y) + 1) >> 1; });
}

void interpolate_subpel_planes(const LumaPlanes& planes, Rect area) {
  const int right = area.x + area.width;
  const int bottom = area.y + area.height;
  for (int phase = 1; phase < kLumaPhases; ++phase) {
    if (planes.origins[phase] == nullptr) continue;
    for (int y = area.y; y < bottom; y += kSide) {
      for (int x = area.x; x < right; x += kSide) {
        // A phase is fx + 4 * fy: phase 6 has fx 2 and fy 1.
        predict(kLuma, planes[phase].at(x, y), planes[0].at(x, y), phase % 4, phase / 4,
                std::min(kSide, right - x), std::min(kSide, bottom - y));
      }
    }
  }
}

}  // namespace qxhevc::twin
