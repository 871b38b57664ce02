/*
 * Deblocks an edge by plain arithmetic in segments of four lines. The luma path decides once for a
 * segment, from its first and last line, and then filters all four lines strongly or normally or
 * leaves them alone; the chroma path filters each line without such a decision. Line hides the
 * direction of the edge, so each filter is written only once.
 */
#include "kernels/deblocking_twins.h"

#include <algorithm>
#include <cstdlib>

namespace qxhevc::twin {
namespace {

// One line of samples across an edge.
struct Line {
  // Crossing a vertical edge moves along a row, by 1; crossing a horizontal one moves down a
  // column, by the stride. Nothing is copied: the setters write straight into the block.
  Line(EdgeDir dir, Pixels edge, int index)
      : q0(dir == EdgeDir::Vertical ? edge.row(index) : edge.data + index),
        step(dir == EdgeDir::Vertical ? 1 : edge.stride) {}

  [[nodiscard]] int p(int i) const { return q0[-(i + 1) * step]; }
  [[nodiscard]] int q(int i) const { return q0[i * step]; }
  void set_p(int i, int value) const { q0[-(i + 1) * step] = std::clamp(value, 0, 255); }
  void set_q(int i, int value) const { q0[i * step] = std::clamp(value, 0, 255); }
  // Zero on a flat or evenly sloping side: 10, 12, 14 gives 10 - 24 + 14.
  [[nodiscard]] int dp() const { return std::abs(p(2) - 2 * p(1) + p(0)); }
  [[nodiscard]] int dq() const { return std::abs(q(2) - 2 * q(1) + q(0)); }

  std::uint8_t* q0;
  std::ptrdiff_t step;
};

// With beta 64 and tc 10 the three limits are 16, 8 and 25. A beta below 8 makes the second limit
// 0, so no line passes.
bool is_flat(Line line, int beta, int tc) {
  return 2 * (line.dp() + line.dq()) < (beta >> 2) &&
         std::abs(line.p(3) - line.p(0)) + std::abs(line.q(0) - line.q(3)) < (beta >> 3) &&
         std::abs(line.p(0) - line.q(0)) < ((5 * tc + 1) >> 1);
}

void filter_strongly(Line line, int tc) {
  // All eight are read first, because every new value is computed from unfiltered samples.
  const int p0 = line.p(0), p1 = line.p(1), p2 = line.p(2), p3 = line.p(3);
  const int q0 = line.q(0), q1 = line.q(1), q2 = line.q(2), q3 = line.q(3);
  const auto close_to = [tc](int old, int value) { return std::clamp(value, old - 2 * tc, old + 2 * tc); };
  line.set_p(0, close_to(p0, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
  line.set_p(1, close_to(p1, (p2 + p1 + p0 + q0 + 2) >> 2));
  line.set_p(2, close_to(p2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
  line.set_q(0, close_to(q0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
  line.set_q(1, close_to(q1, (p0 + q0 + q1 + q2 + 2) >> 2));
  line.set_q(2, close_to(q2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
}

void filter_normally(Line line, int tc, bool second_p, bool second_q) {
  const int p0 = line.p(0), p1 = line.p(1), p2 = line.p(2);
  const int q0 = line.q(0), q1 = line.q(1), q2 = line.q(2);
  const int step = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  // So large a step counts as real picture content and stays. With tc 0 this returns for any step.
  if (std::abs(step) >= 10 * tc) return;
  const int delta = std::clamp(step, -tc, tc);
  const int half = tc >> 1;
  line.set_p(0, p0 + delta);
  line.set_q(0, q0 - delta);
  if (second_p) line.set_p(1, p1 + std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -half, half));
  if (second_q) line.set_q(1, q1 + std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -half, half));
}

}  // namespace

void deblock_luma_segment(EdgeDir dir, Pixels edge, int beta, int tc) {
  const Line first(dir, edge, 0);
  const Line last(dir, edge, 3);
  const int dp = first.dp() + last.dp();
  const int dq = first.dq() + last.dq();
  if (dp + dq >= beta) return;
  // Settled before the loop, which overwrites the samples that both lines point to.
  const bool strong = is_flat(first, beta, tc) && is_flat(last, beta, tc);
  // At beta 64 this is 12: a side's second sample is changed only where that side's two decision
  // lines together bend less.
  const int side_limit = (beta + (beta >> 1)) >> 3;
  for (int i = 0; i < 4; ++i) {
    if (strong) {
      filter_strongly({dir, edge, i}, tc);
    } else {
      filter_normally({dir, edge, i}, tc, dp < side_limit, dq < side_limit);
    }
  }
}

void deblock_chroma_segment(EdgeDir dir, Pixels edge, int tc) {
  for (int i = 0; i < 4; ++i) {
    const Line line(dir, edge, i);
    // Samples of 100 on the p side and 110 on the q side give 34 >> 3 = 4, which a tc of 3 cuts to
    // 3. Both sides move by the same delta, so it is computed before either is written.
    const int delta = std::clamp((4 * (line.q(0) - line.p(0)) + line.p(1) - line.q(1) + 4) >> 3, -tc, tc);
    line.set_p(0, line.p(0) + delta);
    line.set_q(0, line.q(0) - delta);
  }
}

void deblock_luma_edge(EdgeDir dir, Pixels edge, int beta, TcPair tc) {
  deblock_luma_segment(dir, edge, beta, tc[0]);
  deblock_luma_segment(dir, dir == EdgeDir::Vertical ? edge.at(0, 4) : edge.at(4, 0), beta, tc[1]);
}

// Here the pair of tc holds one value for each plane, while in luma it holds one for each half of
// the edge.
void deblock_chroma_edge(EdgeDir dir, Pixels cb, Pixels cr, TcPair tc) {
  deblock_chroma_segment(dir, cb, tc[0]);
  deblock_chroma_segment(dir, cr, tc[1]);
}

}  // namespace qxhevc::twin
