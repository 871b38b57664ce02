#include "analysis/motion_search.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "analysis/motion_compensation.h"

namespace qxhevc {
namespace {

// Steps in quarter samples.
constexpr std::array<Mv, 6> kHexagon = {{{-8, 0}, {-4, 8}, {4, 8}, {8, 0}, {4, -8}, {-4, -8}}};
constexpr std::array<Mv, 8> kSquare = {
    {{-4, -4}, {-4, 0}, {-4, 4}, {0, -4}, {0, 4}, {4, -4}, {4, 0}, {4, 4}}};
constexpr std::array<Mv, 4> kHalfCross = {{{0, -2}, {0, 2}, {-2, 0}, {2, 0}}};
constexpr std::array<Mv, 4> kQuarterCross = {{{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};

constexpr int kNoMove = -1;

struct Point {
  Mv mv;
  int cost = std::numeric_limits<int>::max();
};

class BlockSearch {
 public:
  BlockSearch(const MotionSearchState& state, const LumaPlanes& reference, ConstPixels source, Rect block,
              std::span<const Mv> candidates)
      : state_(state),
        reference_(reference),
        source_(source),
        block_(block),
        candidates_(candidates),
        sad_(distortion_kernel(Metric::Sad, block.width)) {}

  MotionSearchResult run() {
    const Point seed = best_candidate();
    Point best = search_whole_samples(seed);
    if (seed.cost < best.cost) best = seed;
    refine_subpel(best);

    const int cost0 = mv_cost(best.mv, 0);
    const int cost1 = mv_cost(best.mv, 1);
    return {best.mv, best.cost, std::min(cost0, cost1), cost1 < cost0 ? 1 : 0};
  }

 private:
  [[nodiscard]] int mv_cost(Mv mv, int predictor) const {
    return state_.mv_costs(mv.x, mv.y, candidates_[predictor]);
  }
  [[nodiscard]] int mv_cost(Mv mv) const { return std::min(mv_cost(mv, 0), mv_cost(mv, 1)); }

  int distortion(DistortionKernel kernel, Mv mv) {
    const ConstPixels prediction = fetch_luma(reference_, block_.x + (mv.x >> 2), block_.y + (mv.y >> 2), mv,
                                              block_.width, block_.height, scratch_);
    return static_cast<int>(kernel(source_, prediction, block_.height));
  }

  Point measure(DistortionKernel kernel, Mv mv) { return {mv, distortion(kernel, mv) + mv_cost(mv)}; }

  // Moves `best` to `mv` if that is cheaper.
  bool try_point(Point& best, DistortionKernel kernel, Mv mv) {
    const int rate = mv_cost(mv);
    if (rate >= best.cost) return false;
    const int cost = rate + distortion(kernel, mv);
    if (cost >= best.cost) return false;
    best = {mv, cost};
    return true;
  }

  // Tries the steps around `best`, except the one that leads back after `last_move`, whose point has already
  // lost. Returns the index of the step taken.
  template <std::size_t kSteps>
  int try_steps(Point& best, DistortionKernel kernel, const std::array<Mv, kSteps>& steps,
                int last_move = kNoMove) {
    const Mv centre = best.mv;
    int move = kNoMove;
    for (int index = 0; index < static_cast<int>(kSteps); ++index) {
      if (last_move != kNoMove && steps[index] == -steps[last_move]) continue;
      if (try_point(best, kernel, centre + steps[index])) move = index;
    }
    return move;
  }

  Point best_candidate() {
    const SearchWindow& window = state_.window;
    Point best;
    for (const Mv candidate : candidates_) {
      const Mv clipped = make_mv(std::clamp<int>(candidate.x, 4 * window.min_x, 4 * window.max_x),
                                 std::clamp<int>(candidate.y, 4 * window.min_y, 4 * window.max_y));
      try_point(best, sad_, clipped);
    }
    return best;
  }

  [[nodiscard]] bool in_window(Mv mv) const {
    const SearchWindow& window = state_.window;
    return mv.x >= 4 * window.min_x && mv.x <= 4 * window.max_x && mv.y >= 4 * window.min_y &&
           mv.y <= 4 * window.max_y;
  }

  Point search_whole_samples(const Point& seed) {
    const Mv start = make_mv((seed.mv.x + 2) & ~3, (seed.mv.y + 2) & ~3);
    Point best = start == seed.mv ? seed : measure(sad_, start);

    int direction = try_steps(best, sad_, kHexagon);
    for (int moves = 1; direction != kNoMove && moves < state_.effort.hex_steps && in_window(best.mv);
         ++moves) {
      // Three points of the new hexagon belong to the old one.
      const Mv centre = best.mv;
      const int heading = std::exchange(direction, kNoMove);
      for (const int turn : {1, 0, 5}) {
        const int index = (heading + turn) % 6;
        if (try_point(best, sad_, centre + kHexagon[index])) direction = index;
      }
    }
    try_steps(best, sad_, kSquare);
    return best;
  }

  void walk_cross(Point& best, DistortionKernel kernel, const std::array<Mv, 4>& cross, int most_moves) {
    int move = kNoMove;
    for (int moves = 0; moves < most_moves; ++moves) {
      move = try_steps(best, kernel, cross, move);
      if (move == kNoMove) break;
    }
  }

  void refine_subpel(Point& best) {
    walk_cross(best, sad_, kHalfCross, state_.effort.half_iters);
    const DistortionKernel kernel = distortion_kernel(state_.quarter_metric, block_.width);
    if (state_.quarter_metric != Metric::Sad) best = measure(kernel, best.mv);
    walk_cross(best, kernel, kQuarterCross, state_.effort.quarter_iters);
  }

  const MotionSearchState& state_;
  const LumaPlanes& reference_;
  ConstPixels source_;
  Rect block_;
  std::span<const Mv> candidates_;
  DistortionKernel sad_;
  LumaScratch scratch_;
};

}  // namespace

SearchWindow search_window(const SearchEffort& effort, SearchRange range, Rect area, int plane_width,
                           int plane_height) {
  // A hexagon and a square step reach three samples beyond the window, and the refinement a little more.
  const int margin = (2 * effort.half_iters + effort.quarter_iters + 14) / 4;
  return {.min_x = -std::min(range.sideways, area.x + kLumaBorder - 4) + margin,
          .max_x = std::min(range.sideways, plane_width - area.x - area.width + kLumaBorder - 4) - margin,
          .min_y = -std::min(range.up, area.y + kLumaBorder - 5) + margin,
          .max_y = std::min(range.down, plane_height - area.y - area.height + kLumaBorder - 3) - margin};
}

MotionSearchResult motion_search(const MotionSearchState& state, const LumaPlanes& reference,
                                 ConstPixels source, Rect block, std::span<const Mv> candidates) {
  return BlockSearch(state, reference, source, block, candidates).run();
}

}  // namespace qxhevc
