// The choice of one luma block's intra prediction mode: many modes are measured, a few are coded for real.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "analysis/ctu_workspace.h"

namespace qxhevc {

// As best_pu0_cost: there is no inter prediction to compete with.
inline constexpr int kNoPredictionCost = std::numeric_limits<int>::max();

struct IntraLumaBlock {
  int log2_size = 0;
  Availability available;
  MostProbableModes mpm{};
  ConstPixels source;
  ConstPixels neighbourhood;  // the block's place in the picture's reconstruction

  // Receive the block as coded with the chosen mode.
  Pixels reconstruction;
  std::int16_t* levels = nullptr;
};

struct IntraLumaChoice {
  int mode = 0;
  bool cbf = false;
  std::uint32_t sse = 0;
  double cost = kNoCandidate;  // luma alone
  bool exact = true;  // false: the cost is that of a trial whose levels may differ from the final ones
};

// Nothing is chosen, and nothing written, when a fast 32x32 search finds every mode's SAD above
// `best_pu0_cost`, or when the block is not 4x4 to 32x32.
std::optional<IntraLumaChoice> decide_intra_luma_mode(const CtuWorkspace& workspace, const CabacCoder& coder,
                                                      const IntraLumaBlock& block, int best_pu0_cost);

// The sum of the lowest SATD of each 8x8 block of a square, predicted from the (padded) source itself.
std::uint32_t intra_cost_8x8_sum(ConstPixels source, int size);

}  // namespace qxhevc
