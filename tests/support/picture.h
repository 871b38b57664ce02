// Whole pictures as the stream tests pass them round: sources, reconstructions and decoder output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/view.h"

namespace qxhevc::test {

// 8-bit 4:2:0, with the planes dense and one after the other. Chroma sizes are rounded up.
struct Picture {
  Picture() = default;
  Picture(int luma_width, int luma_height);
  // A copy of the top left corner of `source`.
  Picture(int luma_width, int luma_height, const ConstYuvPixels& source);

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;

  [[nodiscard]] int plane_width(int component) const { return component == kY ? width : (width + 1) / 2; }
  [[nodiscard]] int plane_height(int component) const { return component == kY ? height : (height + 1) / 2; }
  [[nodiscard]] Pixels plane(int component) { return {&samples[offset(component)], plane_width(component)}; }
  [[nodiscard]] ConstPixels plane(int component) const {
    return {&samples[offset(component)], plane_width(component)};
  }

 private:
  [[nodiscard]] int offset(int component) const {
    return component == kY ? 0 : width * height + (component - kCb) * plane_width(kCb) * plane_height(kCb);
  }
};

// Grown to the given size by repeating its right and bottom edges.
Picture padded(const Picture& picture, int width, int height);

// Empty for equal pictures; otherwise the plane, position and values of the first sample that differs.
std::string first_difference(const Picture& a, const Picture& b);

// In dB, over the area of `source`; infinite for equal pictures.
double luma_psnr(const Picture& source, const Picture& decoded);

}  // namespace qxhevc::test
