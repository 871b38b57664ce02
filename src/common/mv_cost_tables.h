// What a motion-vector difference costs in the motion search, in units of SAD.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/memory.h"
#include "common/motion.h"

namespace qxhevc {

// The cost of vectors against one predictor.
struct PredictorCosts {
  const std::int16_t* by_x = nullptr;
  const std::int16_t* by_y = nullptr;

  int operator()(int mv_x, int mv_y) const { return by_x[mv_x] + by_y[mv_y]; }
};

// The costs for one lambda.
struct MvCosts {
  static constexpr int kLongestComponent = 8192;  // no search goes further
  static constexpr int kMaxDifference = 2 * kLongestComponent;

  const std::int16_t* by_difference = nullptr;  // points at the entry for 0

  // A scaled predictor can be longer than any searched vector; it is then priced as one that is just as long.
  [[nodiscard]] PredictorCosts against(Mv predictor) const {
    return {by_difference - std::clamp<int>(predictor.x, -kLongestComponent, kLongestComponent),
            by_difference - std::clamp<int>(predictor.y, -kLongestComponent, kLongestComponent)};
  }
};

// One table for each distinct motion-search lambda.
struct MvCostTables {
  AlignedArray<std::int16_t> costs;

  [[nodiscard]] MvCosts for_qp(int qp) const;
};

MvCostTables build_mv_cost_tables();

}  // namespace qxhevc
