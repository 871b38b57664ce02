// Motion estimation for one block in one reference: the best of a few candidates, a hexagon walk and one ring
// in whole samples, then half and quarter samples. A point wins only with a strictly lower cost.
#pragma once

#include <span>

#include "common/motion.h"
#include "common/mv_cost_tables.h"
#include "common/storable_picture.h"
#include "kernels/distortion.h"

namespace qxhevc {

struct SearchEffort {
  int hex_steps = 0;  // the most moves of each stage
  int half_iters = 0;
  int quarter_iters = 0;
};

// In whole samples.
struct SearchRange {
  int sideways = 0;
  int up = 0;
  int down = 0;
};

// Bounds in whole samples for where a search may start and walk. Its last steps can go a little further.
struct SearchWindow {
  int min_x = 0;
  int max_x = 0;
  int min_y = 0;
  int max_y = 0;
};

struct MotionSearchState {
  SearchEffort effort;
  SearchWindow window;
  MvCosts mv_costs;
  Metric quarter_metric = Metric::Satd;  // all earlier stages take the SAD
};

// The window that keeps every block of `area` within the range and within the padding of a plane of the
// given size, last steps and filter taps included.
SearchWindow search_window(const SearchEffort& effort, SearchRange range, Rect area, int plane_width,
                           int plane_height);

struct MotionSearchResult {
  Mv mv;
  int cost = 0;  // distortion + mv_cost
  int mv_cost = 0;
  int mvp_index = 0;
};

// The first two candidates are also the predictors against which a vector is priced; where the list is
// shorter, (0, 0) takes their place. Without candidates the search starts from (0, 0).
// A block whose width the distortion kernels do not list is measured by the 64-wide SAD, which reads 64
// columns of each of its rows: the source must have them readable, past the block's right edge.
MotionSearchResult motion_search(const MotionSearchState& state, const LumaPlanes& reference,
                                 ConstPixels source, Rect block, std::span<const Mv> candidates);

}  // namespace qxhevc
