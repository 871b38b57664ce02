// The best inter coding of a CU: its partition mode and the motion of each prediction unit.
#pragma once

#include "analysis/ctu_workspace.h"

namespace qxhevc {

struct InterDecision {
  int best_pu0_cost = 0;  // of predicting the CU as one unit
  bool exact = true;      // false: the winner's trial used a shortcut that may have changed its levels
};

// Leaves the winner, coded and costed, in workspace.best. `coder` is the rate estimator before the CU.
InterDecision decide_inter_cu(CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder);

// Codes and costs an inter candidate again, without shortcuts.
void recode_inter_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                     CuCandidate& candidate);

}  // namespace qxhevc
