#pragma once

#include "common/view.h"
#include "kernels/deblocking_filters.h"

namespace qxhevc::twin {

// Four lines each; `edge` points at q0 of the first.
void deblock_luma_segment(EdgeDir dir, Pixels edge, int beta, int tc);
void deblock_chroma_segment(EdgeDir dir, Pixels edge, int tc);

void deblock_luma_edge(EdgeDir dir, Pixels edge, int beta, TcPair tc);
void deblock_chroma_edge(EdgeDir dir, Pixels cb, Pixels cr, TcPair tc);

}  // namespace qxhevc::twin
