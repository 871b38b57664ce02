// Intra sample prediction as clause 8.4.4.2 words it.
#pragma once

#include <array>

#include "kernels/intra_prediction.h"

namespace qxhevc::twin {

// The standard's p[x][y], for x = -1 or y = -1.
struct IntraNeighbours {
  // Positions in samples are computed from this, so it has to be set before a sample is accessed.
  int size = 0;
  std::array<int, 4 * kMaxTuSize + 1> samples{};

  // Maps the lower left end to 0, the corner to 2 * size and the upper right end to 4 * size.
  // Other x and y would alias these entries.
  int& operator()(int x, int y) { return samples[2 * size + x - y]; }
  int operator()(int x, int y) const { return samples[2 * size + x - y]; }
};

// Counts run from 0 to 2 * size, and the corner is read only if both are positive.
IntraNeighbours intra_neighbours(ConstPixels block, int size, int left_count, int above_count);
IntraNeighbours intra_filtered(const IntraNeighbours& p, bool strong_smoothing_enabled);

void intra_pred_luma(Pixels dst, const IntraNeighbours& raw, const IntraNeighbours& filtered, int mode);
void intra_pred_chroma(Pixels dst, const IntraNeighbours& raw, int mode);

void intra_measure_modes(IntraModeCosts& costs, IntraModeSet modes, const IntraNeighbours& raw,
                         const IntraNeighbours& filtered, ConstPixels source, Metric metric);

}  // namespace qxhevc::twin
