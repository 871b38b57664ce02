// Windows onto two-dimensional arrays. A view owns nothing and does not know its size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qxhevc {

template <class T>
struct View {
  T* data = nullptr;
  std::ptrdiff_t stride = 0;  // in elements

  [[nodiscard]] T* row(int y) const { return data + y * stride; }
  [[nodiscard]] View at(int x, int y) const { return {row(y) + x, stride}; }
  T& operator()(int x, int y) const { return row(y)[x]; }
  operator View<const T>() const { return {data, stride}; }
};

using Pixels = View<std::uint8_t>;
using ConstPixels = View<const std::uint8_t>;

enum Component : int { kY, kCb, kCr };
inline constexpr int kComponents = 3;

// 4:2:0: a chroma plane has half the luma size in both directions.
constexpr int subsampling_shift(int component) { return component == kY ? 0 : 1; }

template <class T>
struct YuvView {
  std::array<View<T>, kComponents> planes;

  View<T> operator[](int component) const { return planes[component]; }
  // x and y count luma samples.
  [[nodiscard]] YuvView at(int x, int y) const {
    return {{planes[kY].at(x, y), planes[kCb].at(x >> 1, y >> 1), planes[kCr].at(x >> 1, y >> 1)}};
  }
  operator YuvView<const T>() const { return {{planes[kY], planes[kCb], planes[kCr]}}; }
};

using YuvPixels = YuvView<std::uint8_t>;
using ConstYuvPixels = YuvView<const std::uint8_t>;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace qxhevc
