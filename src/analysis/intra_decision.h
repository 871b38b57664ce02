// The best intra coding of a CU: one luma mode or four, and the chroma mode.
#pragma once

#include "analysis/ctu_workspace.h"
#include "analysis/intra_search.h"

namespace qxhevc {

// Fills the candidate's modes, levels and reconstruction; false when the CU has no intra candidate. The CU's
// own area of the picture's reconstruction serves as scratch.
bool decide_intra_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                     int best_pu0_cost, CuCandidate& candidate);

}  // namespace qxhevc
