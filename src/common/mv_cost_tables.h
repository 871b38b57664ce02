// What a motion-vector difference costs in the motion search, in units of SAD.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/memory.h"
#include "common/motion.h"

namespace qxhevc {

// The costs for one lambda.
struct MvCosts {
  // A scaled predictor can lie further from a vector than this; it then costs no more.
  static constexpr int kMaxDifference = 16384;

  const std::int16_t* by_magnitude = nullptr;

  [[nodiscard]] int component(int difference) const {
    return by_magnitude[std::min(std::abs(difference), kMaxDifference)];
  }
  int operator()(int mv_x, int mv_y, Mv predictor) const {
    return component(mv_x - predictor.x) + component(mv_y - predictor.y);
  }
};

// One table for each distinct motion-search lambda.
struct MvCostTables {
  AlignedArray<std::int16_t> costs;

  [[nodiscard]] MvCosts for_qp(int qp) const;
};

MvCostTables build_mv_cost_tables();

}  // namespace qxhevc
