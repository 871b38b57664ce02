// The sample filters of deblocking (clause 8.7.2.5), for one side of an 8x8 luma block at a time.
#pragma once

#include <array>

#include "common/view.h"

namespace qxhevc {

enum class EdgeDir { Vertical, Horizontal };

// tC of two groups of four lines. A group whose tC is 0 keeps its samples.
using TcPair = std::array<int, 2>;

// The views point at q0 of the first line, the sample right of or below the edge.

// Decides and filters two segments of four lines. Reads four samples on each side of the edge; a horizontal
// edge writes only three.
template <EdgeDir kDir>
void deblock_luma_edge(Pixels edge, int beta, TcPair tc);

// Filters four lines of Cb with tc[0] and four of Cr with tc[1]. Reads two samples on each side of the edge;
// a horizontal edge writes only one.
template <EdgeDir kDir>
void deblock_chroma_edge(Pixels cb, Pixels cr, TcPair tc);

}  // namespace qxhevc
