// Coefficients or levels of one transform block, for kernel tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>

#include "common/limits.h"

namespace qxhevc::test {

// Room for the largest block between guard values, which take part in a comparison.
class DenseBlock {
 public:
  static constexpr std::int16_t kGuard = 0x5A5A;

  DenseBlock() { storage_.fill(kGuard); }

  [[nodiscard]] std::int16_t* data() { return storage_.data() + kMargin; }
  [[nodiscard]] const std::int16_t* data() const { return storage_.data() + kMargin; }
  std::int16_t& operator[](int i) { return data()[i]; }
  std::int16_t operator[](int i) const { return data()[i]; }

  bool operator==(const DenseBlock&) const = default;

 private:
  static constexpr int kMargin = 32;
  alignas(16) std::array<std::int16_t, kMaxTuSize * kMaxTuSize + 2 * kMargin> storage_;
};

}  // namespace qxhevc::test
