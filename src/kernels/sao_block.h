// One component of a CTU as the SAO kernels see it (clause 8.7.3.2).
#pragma once

#include <array>

#include "common/view.h"

namespace qxhevc {

inline constexpr int kSaoOffsets = 4;  // edge categories 1..4, or consecutive bands
inline constexpr int kSaoEdgeClasses = 4;
inline constexpr int kSaoBands = 32;
inline constexpr int kSaoBandShift = 3;

// An edge class compares a sample with its neighbours at plus and minus this step.
struct SaoStep {
  int x;
  int y;
};
inline constexpr std::array<SaoStep, kSaoEdgeClasses> kSaoSteps = {{{1, 0}, {0, 1}, {1, 1}, {-1, 1}}};

struct SaoBlock {
  // The kernels read the line above and the line below, one column to the left and up to 16 to the right,
  // whether or not those samples count.
  ConstPixels deblocked;
  int width = 0;  // a multiple of 4; neither side is above 64
  int height = 0;

  // Whether the samples beyond each side count. One that would need a neighbour that does not gets no edge
  // offset.
  bool has_left = true;
  bool has_right = true;
  bool has_above = true;
  bool has_below = true;

  // The rows that can get an edge offset.
  [[nodiscard]] int first_row(SaoStep step) const { return step.y != 0 && !has_above ? 1 : 0; }
  [[nodiscard]] int end_row(SaoStep step) const { return step.y != 0 && !has_below ? height - 1 : height; }
  // Likewise the columns.
  [[nodiscard]] int first_column(SaoStep step) const { return step.x != 0 && !has_left ? 1 : 0; }
  [[nodiscard]] int end_column(SaoStep step) const { return step.x != 0 && !has_right ? width - 1 : width; }
};

}  // namespace qxhevc
