// A list of at most kCapacity elements that never allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>

namespace qxhevc {

template <class T, int kCapacity>
class SmallList {
 public:
  constexpr void push_back(const T& value) {
    assert(size_ < kCapacity);
    items_[size_++] = value;
  }
  // Without a branch, for conditions that cannot be predicted. There must be room either way.
  constexpr void push_if(bool wanted, const T& value) {
    assert(size_ < kCapacity);
    items_[size_] = value;
    size_ += wanted ? 1 : 0;
  }
  constexpr void push_unique(const T& value) {
    if (!contains(value)) push_back(value);
  }
  constexpr void clear() { size_ = 0; }

  [[nodiscard]] constexpr bool contains(const T& value) const {
    return std::count(begin(), end(), value) != 0;
  }
  [[nodiscard]] constexpr int size() const { return size_; }
  [[nodiscard]] constexpr bool full() const { return size_ == kCapacity; }
  constexpr T& operator[](int index) { return items_[index]; }
  constexpr const T& operator[](int index) const { return items_[index]; }
  [[nodiscard]] constexpr const T* begin() const { return items_.data(); }
  [[nodiscard]] constexpr const T* end() const { return items_.data() + size_; }

 private:
  std::array<T, kCapacity> items_{};
  int size_ = 0;
};

}  // namespace qxhevc
