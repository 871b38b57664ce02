#include "analysis/motion_search.h"

#include <algorithm>
#include <array>
#include <limits>

#include "analysis/motion_compensation.h"

namespace qxhevc {
namespace {

struct Step {
  int dx = 0;  // in quarter samples
  int dy = 0;
};

using Pattern = std::span<const Step>;

// Points are measured three or four at a time, and of equal costs the first wins.
template <std::size_t kCount>
using Steps = std::array<Step, kCount>;

template <std::size_t kCount>
constexpr Steps<kCount> pick(Pattern pattern, const std::array<int, kCount>& indices) {
  Steps<kCount> steps;
  std::ranges::transform(indices, steps.begin(), [&](int index) { return pattern[index]; });
  return steps;
}

constexpr Step kHexagon[] = {{-8, 0}, {-4, 8}, {4, 8}, {8, 0}, {4, -8}, {-4, -8}};
constexpr Step kSquare[] = {{-4, -4}, {-4, 0}, {-4, 4}, {0, -4}, {0, 4}, {4, -4}, {4, 0}, {4, 4}};
constexpr Step kHalfCross[] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}};
constexpr Step kQuarterCross[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

// By the last move: the points of the pattern that the one before it did not cover.
constexpr std::array<int, 3> kHexagonAhead[] = {{1, 0, 5}, {2, 1, 0}, {3, 2, 1},
                                                {4, 3, 2}, {5, 4, 3}, {0, 5, 4}};
constexpr std::array<int, 3> kCrossAhead[] = {{0, 2, 3}, {1, 2, 3}, {0, 1, 2}, {0, 1, 3}};

constexpr int kNoMove = -1;

struct Point {
  int x = 0;  // in quarter samples
  int y = 0;
  int cost = std::numeric_limits<int>::max();
};

enum class Grid { WholeSamples, Fractions };

// Predictor `index`: a list too short to hold it has (0, 0) in its place.
Mv predictor(std::span<const Mv> candidates, std::size_t index) {
  return index < candidates.size() ? candidates[index] : Mv{};
}

class BlockSearch {
 public:
  BlockSearch(const MotionSearchState& state, const LumaPlanes& reference, ConstPixels source, Rect block,
              std::span<const Mv> candidates)
      : state_(state),
        reference_(reference),
        source_(source),
        block_(block),
        candidates_(candidates),
        rates_{state.mv_costs.against(predictor(candidates, 0)),
               state.mv_costs.against(predictor(candidates, 1))} {
    use_metric(Metric::Sad);
  }

  MotionSearchResult run() {
    const Point seed = best_candidate();
    Point best = search_whole_samples(seed);
    if (seed.cost < best.cost) best = seed;
    refine_subpel(best);

    const int rate0 = rates_[0](best.x, best.y);
    const int rate1 = rates_[1](best.x, best.y);
    return {make_mv(best.x, best.y), best.cost, std::min(rate0, rate1), rate1 < rate0 ? 1 : 0};
  }

 private:
  void use_metric(Metric metric) {
    // The search takes the SAD of a width that the kernels do not list over 64 columns, where they would
    // give 0; the scratch block, which it may then read beyond the block, starts out zeroed.
    int width = block_.width;
    if (metric == Metric::Sad && !is_listed_width(width)) {
      width = 64;
      scratch_.samples.fill(0);
    }
    measure_one_ = distortion_kernel(metric, width);
    measure_group_ = {group_kernel(metric, width, 3), group_kernel(metric, width, 4)};
  }

  [[nodiscard]] int mv_cost(int x, int y) const { return std::min(rates_[0](x, y), rates_[1](x, y)); }

  int distortion(int x, int y) {
    const ConstPixels prediction = fetch_luma(reference_, block_.x + (x >> 2), block_.y + (y >> 2),
                                              make_mv(x, y), block_.width, block_.height, scratch_);
    return static_cast<int>(measure_one_(source_, prediction, block_.height));
  }

  Point measure(int x, int y) { return {x, y, distortion(x, y) + mv_cost(x, y)}; }

  template <Grid kGrid, std::size_t kCount>
  void distortions(GroupCosts& costs, const Point& centre, const Steps<kCount>& steps) {
    if (kGrid == Grid::Fractions && !reference_.complete()) {
      for (std::size_t i = 0; i < kCount; ++i)
        costs[i] = distortion(centre.x + steps[i].dx, centre.y + steps[i].dy);
      return;
    }
    BlockGroup blocks;
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto [dx, dy] = steps[i];
      if constexpr (kGrid == Grid::WholeSamples) {
        blocks[i] =
            &reference_[0].at(block_.x + (centre.x >> 2), block_.y + (centre.y >> 2))(dx >> 2, dy >> 2);
      } else {
        const int x = centre.x + dx;
        const int y = centre.y + dy;
        blocks[i] = &reference_[luma_phase(x, y)](block_.x + (x >> 2), block_.y + (y >> 2));
      }
    }
    measure_group_[kCount - 3](costs, source_, blocks, reference_.stride, block_.height);
  }

  // Moves `best` to the cheapest of some points of a pattern, if that beats it. Returns the point's number,
  // or else `move`. The choice is made without branches, which could not be predicted.
  template <Grid kGrid, std::size_t kCount>
  [[gnu::always_inline]] int try_points(Point& best, Point centre, Pattern pattern,
                                        const std::array<int, kCount>& points, int move = kNoMove) {
    const Steps<kCount> steps = pick(pattern, points);
    GroupCosts measured;
    distortions<kGrid>(measured, centre, steps);
    int ranked = std::numeric_limits<int>::max();  // the cost, with the position in the low two bits
    for (int i = 0; i < static_cast<int>(kCount); ++i) {
      const int cost =
          static_cast<int>(measured[i]) + mv_cost(centre.x + steps[i].dx, centre.y + steps[i].dy);
      ranked = std::min(ranked, cost << 2 | i);
    }
    const int point = points[ranked & 3];
    const bool better = ranked >> 2 < best.cost;
    best.x = better ? centre.x + pattern[point].dx : best.x;
    best.y = better ? centre.y + pattern[point].dy : best.y;
    best.cost = std::min(best.cost, ranked >> 2);
    return better ? point : move;
  }

  Point best_candidate() {
    const SearchWindow& window = state_.window;
    Point best;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const Mv candidate = candidates_[i];
      if (i == 1 && candidate == candidates_[0]) continue;
      const Point point = measure(std::clamp<int>(candidate.x, 4 * window.min_x, 4 * window.max_x),
                                  std::clamp<int>(candidate.y, 4 * window.min_y, 4 * window.max_y));
      if (point.cost < best.cost) best = point;
    }
    return best;
  }

  [[nodiscard]] bool in_window(const Point& point) const {
    const SearchWindow& window = state_.window;
    return point.x >= 4 * window.min_x && point.x <= 4 * window.max_x && point.y >= 4 * window.min_y &&
           point.y <= 4 * window.max_y;
  }

  Point search_whole_samples(const Point& seed) {
    constexpr Grid kGrid = Grid::WholeSamples;
    // Without candidates the seed is (0, 0), at a cost that still has to be measured.
    const bool whole = !candidates_.empty() && ((seed.x | seed.y) & 3) == 0;
    const Point start = whole ? seed : measure((seed.x + 2) & ~3, (seed.y + 2) & ~3);
    Point best = start;
    int move = try_points<kGrid>(best, start, kHexagon, std::array{0, 1, 2});
    move = try_points<kGrid>(best, start, kHexagon, std::array{3, 4, 5}, move);
    for (int moves = 1; move != kNoMove && moves < state_.effort.hex_steps && in_window(best); ++moves) {
      move = try_points<kGrid>(best, best, kHexagon, kHexagonAhead[move]);
    }

    const Point centre = best;
    try_points<kGrid>(best, centre, kSquare, std::array{0, 1, 2, 3});
    try_points<kGrid>(best, centre, kSquare, std::array{4, 5, 6, 7});
    return best;
  }

  [[gnu::always_inline]] void walk_cross(Point& best, Pattern cross, int most_moves) {
    if (most_moves == 0) return;
    int move = try_points<Grid::Fractions>(best, best, cross, std::array{0, 1, 2, 3});
    for (int moves = 1; move != kNoMove && moves < most_moves; ++moves) {
      move = try_points<Grid::Fractions>(best, best, cross, kCrossAhead[move]);
    }
  }

  void refine_subpel(Point& best) {
    // Without any move to make, the cost stays the SAD, whatever the quarter-sample metric.
    if (state_.effort.half_iters == 0 && state_.effort.quarter_iters == 0) return;
    walk_cross(best, kHalfCross, state_.effort.half_iters);
    if (state_.quarter_metric != Metric::Sad) {
      use_metric(state_.quarter_metric);
      best = measure(best.x, best.y);
    }
    walk_cross(best, kQuarterCross, state_.effort.quarter_iters);
  }

  const MotionSearchState& state_;
  const LumaPlanes& reference_;
  const ConstPixels source_;
  const Rect block_;
  const std::span<const Mv> candidates_;
  const std::array<PredictorCosts, 2> rates_;
  DistortionKernel measure_one_ = nullptr;
  std::array<GroupKernel, 2> measure_group_{};  // of three and of four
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
