// Blocks of samples for kernel tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "common/arithmetic.h"
#include "common/memory.h"
#include "common/view.h"

namespace qxhevc::test {

enum class Fill { Random, Extremes, Low, High, Checkerboard };
inline constexpr Fill kFills[] = {Fill::Random, Fill::Extremes, Fill::Low, Fill::High, Fill::Checkerboard};

using Random = std::mt19937;

// Both ends included. Spelled out so that a seed means the same with every standard library.
inline int random_int(Random& random, int low, int high) {
  return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
}

// A block with 16-byte aligned rows inside a frame of guard values. Two blocks are equal only if their frames
// are too, so comparing a kernel's output with its twin's also catches a stray write.
template <class T>
class TestBlock {
 public:
  static constexpr int kFrame = 32;

  TestBlock(int width, int height)
      : stride_(round_up(width, 16) + 2 * kFrame),
        rows_(height + 2 * kFrame),
        storage_(get_mem2d<T>(rows_, stride_)) {
    std::fill_n(storage_.get(), rows_ * stride_, static_cast<T>(0x5A));
  }

  // Fills the frame too, for kernels that read around the block.
  TestBlock(int width, int height, Fill fill, Random& random, int low = 0, int high = 255)
      : TestBlock(width, height) {
    for (int i = 0; i < rows_ * stride_; ++i) {
      const bool odd = (i % stride_ + i / stride_) % 2 != 0;
      const bool is_high = fill == Fill::High || (fill == Fill::Checkerboard && odd) ||
                           (fill == Fill::Extremes && random() % 2 != 0);
      storage_[i] = static_cast<T>(fill == Fill::Random ? random_int(random, low, high)
                                   : is_high            ? high
                                                        : low);
    }
  }

  [[nodiscard]] View<T> view() const { return View<T>{storage_.get(), stride_}.at(kFrame, kFrame); }

  friend bool operator==(const TestBlock& a, const TestBlock& b) {
    return std::equal(a.storage_.get(), a.storage_.get() + a.rows_ * a.stride_, b.storage_.get(),
                      b.storage_.get() + b.rows_ * b.stride_);
  }

 private:
  int stride_;
  int rows_;
  AlignedArray<T> storage_;
};

}  // namespace qxhevc::test
