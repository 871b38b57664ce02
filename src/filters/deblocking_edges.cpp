/*
 * Finds where a CTU's coding units put transform and prediction edges on the 8x8 grid, and returns
 * them as bit sets. find_edges takes the units one by one: it shifts a compile-time square pattern
 * to the unit's place, masks the sides of its transform and coding blocks with it, and adds the
 * cut between prediction units.
 */
#include "filters/deblocking_edges.h"

#include <algorithm>

namespace qxhevc {
namespace {

constexpr int kLog2EdgeGrid = 3;

// The aligned squares of one size.
struct Squares {
  BlockSet first = 0;  // the blocks of the one in the CTU's corner
  BlockSet left_sides = 0;
  BlockSet top_sides = 0;
};

constexpr auto kSquares = [] {
  std::array<Squares, 4> table{};
  for (int log2_blocks = 0; log2_blocks < 4; ++log2_blocks) {
    const int blocks = 1 << log2_blocks;
    for (int bit = 0; bit < 64; ++bit) {
      const BlockSet block = BlockSet{1} << bit;
      if (bit % 8 < blocks && bit / 8 < blocks) table[log2_blocks].first |= block;
      if (bit % 8 % blocks == 0) table[log2_blocks].left_sides |= block;
      if (bit / 8 % blocks == 0) table[log2_blocks].top_sides |= block;
    }
  }
  return table;
}();

// A 4x4 transform also takes the entry for 8x8, since its edges between the grid lines are not
// filtered.
const Squares& squares_of(int log2_size) { return kSquares[std::max(log2_size - kLog2EdgeGrid, 0)]; }

}  // namespace

CtuEdges find_edges(const CtuInfo& ctu) {
  CtuEdges edges;
  for (const CodingUnit& cu : ctu.coding_units()) {
    const Squares& cus = squares_of(cu.log2_size);
    // A CU at (32, 16) shifts its pattern by 2 * 8 + 4 = 20 bits.
    const BlockSet area = cus.first << (cu.y / kEdgeGrid * 8 + cu.x / kEdgeGrid);

    const Squares& tus = squares_of(cu.intra || cu.cbf[kY] != 0 ? cu.log2_tu_size : cu.log2_size);
    edges.vertical.transform |= area & tus.left_sides;
    edges.horizontal.transform |= area & tus.top_sides;

    edges.vertical.prediction |= area & cus.left_sides;
    edges.horizontal.prediction |= area & cus.top_sides;
    if (cu.intra || cu.pu_count() == 1) continue;
    // One of the second unit's sides is the cut; the other lies on the CU's boundary.
    const Rect second = pu_rect(cu.part_mode, cu.size(), 1);
    // A cut 4 samples into a CU is off the grid and adds no edge; one 8 samples in does.
    if ((second.x | second.y) % kEdgeGrid != 0) continue;
    edges.vertical.prediction |= area & kCtuBoundary<EdgeDir::Vertical> << (cu.x + second.x) / kEdgeGrid;
    edges.horizontal.prediction |=
        area & kCtuBoundary<EdgeDir::Horizontal> << (cu.y + second.y) / kEdgeGrid * 8;
  }
  return edges;
}

}  // namespace qxhevc
