/*
 * Predicts intra blocks formula by formula, for comparison with the kernels. Neighbours are first
 * collected and the missing ones substituted, then smoothed into a second set. Luma prediction
 * picks one of the two sets by mode and size, while chroma uses the raw one. A shared step then
 * branches to planar, DC or angular prediction. Mode costs come from predicting each requested
 * mode into a scratch block and measuring it against the source.
 */
#include "kernels/intra_prediction_twins.h"

#include <algorithm>
#include <cstdlib>

#include "common/arithmetic.h"
#include "kernels/distortion_twins.h"

namespace qxhevc::twin {
namespace {

// Tables 8-4 and 8-5, from mode 2 and from mode 11.
constexpr int kIntraPredAngle[] = {32,  26,  21,  17,  13, 9,  5,  2, 0, -2, -5, -9, -13, -17, -21, -26, -32,
                                   -26, -21, -17, -13, -9, -5, -2, 0, 2, 5,  9,  13, 17,  21,  26,  32};
// Holds 8192 / angle, rounded, for modes 11 to 25, the ones with a negative angle: -2 gives -4096.
constexpr int kInvAngle[] = {-4096, -1638, -910, -630, -482, -390,  -315, -256,
                             -315,  -390,  -482, -630, -910, -1638, -4096};

void planar(Pixels dst, const IntraNeighbours& p) {
  const int n = p.size;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The four weights add up to 2 * n, so the shift is log2(n) + 1 and the added n rounds to
      // nearest.
      dst(x, y) =
          ((n - 1 - x) * p(-1, y) + (x + 1) * p(n, -1) + (n - 1 - y) * p(x, -1) + (y + 1) * p(-1, n) + n) >>
          (ceil_log2(n) + 1);
    }
  }
}

void dc(Pixels dst, const IntraNeighbours& p, bool edge_filter) {
  const int n = p.size;
  // Starting at n rounds the mean of the 2 * n neighbours.
  int sum = n;
  for (int i = 0; i < n; ++i) sum += p(i, -1) + p(-1, i);
  const int value = sum >> (ceil_log2(n) + 1);
  for (int y = 0; y < n; ++y) std::fill_n(dst.row(y), n, value);
  if (!edge_filter) return;
  dst(0, 0) = (p(-1, 0) + 2 * value + p(0, -1) + 2) >> 2;
  for (int i = 1; i < n; ++i) {
    dst(i, 0) = (p(i, -1) + 3 * value + 2) >> 2;
    dst(0, i) = (p(-1, i) + 3 * value + 2) >> 2;
  }
}

// The standard's two cases differ only in that x and y change places.
void angular(Pixels dst, const IntraNeighbours& p, int mode, bool edge_filter) {
  const int n = p.size;
  const bool vertical = mode >= 18;
  const auto neighbour = [&](int x, int y) { return vertical ? p(x, y) : p(y, x); };
  const auto sample = [&](int x, int y) -> std::uint8_t& { return vertical ? dst(x, y) : dst(y, x); };
  const int angle = kIntraPredAngle[mode - 2];

  // Holds ref[-32] to ref[64], the widest span a 32x32 block needs.
  int storage[3 * kMaxTuSize + 1];
  int* ref = storage + kMaxTuSize;
  for (int x = 0; x <= (angle < 0 ? n : 2 * n); ++x) ref[x] = neighbour(-1 + x, -1);
  // The side neighbours are projected onto negative indices, but only if the last row reaches
  // beyond ref[0]. With n 8 and angle -13 the bound is -104 >> 5 = -4, and ref[-1] takes the side
  // sample at -1 + ((630 + 128) >> 8) = 1.
  if ((n * angle) >> 5 < -1) {
    for (int x = (n * angle) >> 5; x <= -1; ++x)
      ref[x] = neighbour(-1, -1 + ((x * kInvAngle[mode - 11] + 128) >> 8));
  }
  for (int y = 0; y < n; ++y) {
    // The shift rounds down and the mask gives the matching remainder, also for negative angles:
    // -13 becomes index -1 and fact 19, as -32 + 19 = -13.
    const int index = ((y + 1) * angle) >> 5;
    const int fact = ((y + 1) * angle) & 31;
    for (int x = 0; x < n; ++x) {
      // The test for zero also keeps the read in range: at angle 32 the last sample uses ref[2 *
      // n], and ref[2 * n + 1] was not filled.
      sample(x, y) = fact != 0 ? ((32 - fact) * ref[x + index + 1] + fact * ref[x + index + 2] + 16) >> 5
                               : ref[x + index + 1];
    }
    // Angle 0 belongs to modes 10 and 26. The edge next to the side neighbours follows their
    // change relative to the corner.
    if (angle == 0 && edge_filter) {
      sample(0, y) = std::clamp(neighbour(0, -1) + ((neighbour(-1, y) - p(-1, -1)) >> 1), 0, 255);
    }
  }
}

void predict(Pixels dst, const IntraNeighbours& p, int mode, bool edge_filter) {
  if (mode == kIntraPlanar) {
    planar(dst, p);
  } else if (mode == kIntraDc) {
    dc(dst, p, edge_filter);
  } else {
    angular(dst, p, mode, edge_filter);
  }
}

}  // namespace

IntraNeighbours intra_neighbours(ConstPixels block, int size, int left_count, int above_count) {
  // Lies outside 0 to 255, so it cannot be mistaken for a sample.
  constexpr int kMissing = -1;
  IntraNeighbours p{size};
  for (int i = 0; i < 2 * size; ++i) {
    p(-1, i) = i < left_count ? block(-1, i) : kMissing;
    p(i, -1) = i < above_count ? block(i, -1) : kMissing;
  }
  p(-1, -1) = left_count > 0 && above_count > 0 ? block(-1, -1) : kMissing;

  // The samples are stored in the order of the search: up from p[-1][2 * size - 1], then to the right.
  const auto end = p.samples.begin() + 4 * size + 1;
  const auto first = std::find_if(p.samples.begin(), end, [](int sample) { return sample != kMissing; });
  // The first sample found also fills the gap before it, and 128 stands in when there is none.
  // After this each later gap can copy its predecessor.
  p.samples[0] = first == end ? 128 : *first;
  for (int i = 1; i <= 4 * size; ++i) {
    if (p.samples[i] == kMissing) p.samples[i] = p.samples[i - 1];
  }
  return p;
}

IntraNeighbours intra_filtered(const IntraNeighbours& p, bool strong_smoothing_enabled) {
  const int n = p.size;
  // The two outermost samples keep their raw values because neither filter below writes them.
  IntraNeighbours f = p;
  if (strong_smoothing_enabled && n == 32 && std::abs(p(-1, -1) + p(2 * n - 1, -1) - 2 * p(n - 1, -1)) < 8 &&
      std::abs(p(-1, -1) + p(-1, 2 * n - 1) - 2 * p(-1, n - 1)) < 8) {
    // Interpolates linearly between the corner and the far ends, both of which stay as they are.
    for (int i = 0; i <= 62; ++i) {
      f(-1, i) = ((63 - i) * p(-1, -1) + (i + 1) * p(-1, 63) + 32) >> 6;
      f(i, -1) = ((63 - i) * p(-1, -1) + (i + 1) * p(63, -1) + 32) >> 6;
    }
    return f;
  }
  f(-1, -1) = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
  // Reads p and writes f, so that no smoothed value feeds the next one. The bound keeps i + 1
  // within the 2 * n samples of a side.
  for (int i = 0; i <= 2 * n - 2; ++i) {
    f(-1, i) = (p(-1, i + 1) + 2 * p(-1, i) + p(-1, i - 1) + 2) >> 2;
    f(i, -1) = (p(i - 1, -1) + 2 * p(i, -1) + p(i + 1, -1) + 2) >> 2;
  }
  return f;
}

void intra_pred_luma(Pixels dst, const IntraNeighbours& raw, const IntraNeighbours& filtered, int mode) {
  const int n = raw.size;
  // The distance to pure horizontal or vertical must exceed this. For n 8 that leaves modes 2, 18
  // and 34, and planar, whose number 0 lies 10 away from mode 10.
  const int threshold = n == 8 ? 7 : n == 16 ? 1 : 0;
  const bool filter_flag =
      mode != kIntraDc && n != 4 && std::min(std::abs(mode - 26), std::abs(mode - 10)) > threshold;
  predict(dst, filter_flag ? filtered : raw, mode, n < 32);
}

void intra_pred_chroma(Pixels dst, const IntraNeighbours& raw, int mode) { predict(dst, raw, mode, false); }

void intra_measure_modes(IntraModeCosts& costs, IntraModeSet modes, const IntraNeighbours& raw,
                         const IntraNeighbours& filtered, ConstPixels source, Metric metric) {
  std::uint8_t samples[kMaxTuSize * kMaxTuSize];
  const Pixels prediction{samples, kMaxTuSize};
  for (int mode = 0; mode < kIntraModes; ++mode) {
    // Entries of modes outside the set keep what the caller put there.
    if ((modes >> mode & 1) == 0) continue;
    intra_pred_luma(prediction, raw, filtered, mode);
    costs[mode] =
        (metric == Metric::Sad ? twin::sad_block : twin::satd_block)(prediction, source, raw.size, raw.size);
  }
}

}  // namespace qxhevc::twin
