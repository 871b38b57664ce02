// The transform and prediction edges of a CTU (clauses 8.7.2.2 and 8.7.2.3).
#pragma once

#include <cstdint>

#include "common/ctu_info.h"
#include "kernels/deblocking_filters.h"

namespace qxhevc {

// Only edges on this luma grid are filtered.
inline constexpr int kEdgeGrid = 8;

// A set of a CTU's 8x8 blocks: bit 8 * row + column. It stands for the left sides of those blocks, or for
// their top sides.
using BlockSet = std::uint64_t;

template <EdgeDir kDir>
inline constexpr BlockSet kCtuBoundary = kDir == EdgeDir::Vertical ? 0x0101010101010101 : 0xFF;

// The boundary of a CU is in both sets.
struct EdgeSets {
  BlockSet transform = 0;   // but for those inside an inter CU without luma residual, which have strength 0
  BlockSet prediction = 0;  // only here can the motion change
};

struct CtuEdges {
  EdgeSets vertical;
  EdgeSets horizontal;
};

CtuEdges find_edges(const CtuInfo& ctu);

}  // namespace qxhevc
