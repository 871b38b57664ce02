// The best intra coding of a CU: one luma mode or four, and the chroma mode.
#pragma once

#include "analysis/ctu_workspace.h"
#include "analysis/intra_search.h"

namespace qxhevc {

// The CU's best inter coding; the defaults stand for none.
struct IntraRival {
  double cost = kNoCandidate;
  int best_pu0_cost = kNoPredictionCost;
};

// Fills the candidate's modes, levels and reconstruction. False when the CU has no intra coding, or none that
// could match the rival. The CU's own area of the picture's reconstruction serves as scratch.
bool decide_intra_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                     IntraRival rival, CuCandidate& candidate);

}  // namespace qxhevc
