// Checks that a kernel reads no more than it may.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/view.h"

namespace qxhevc::test {

// A copy of one window of a block, in an allocation of exactly that size. The address sanitizer catches a
// read above or below the window; in any build, a sample from outside it spoils the result.
class TightCopy {
 public:
  TightCopy(ConstPixels block, Rect window)
      : window_(window), samples_(static_cast<std::size_t>(window.width) * window.height) {
    for (int y = 0; y < window.height; ++y) {
      std::copy_n(&block(window.x, window.y + y), window.width, samples_.begin() + y * window.width);
    }
  }

  // At the origin of the block.
  [[nodiscard]] Pixels view() { return Pixels{samples_.data(), window_.width}.at(-window_.x, -window_.y); }

 private:
  Rect window_;
  std::vector<std::uint8_t> samples_;
};

}  // namespace qxhevc::test
