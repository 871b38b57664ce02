// The rate-distortion cost of a coded CU.
#pragma once

#include "analysis/ctu_workspace.h"

namespace qxhevc {

// Sets the cost and the coder of a candidate that holds its levels and distortions. `coder` is the rate
// estimator before the CU.
void rd_cost_cu(const CtuWorkspace& workspace, const CabacCoder& coder, CuCandidate& candidate);

}  // namespace qxhevc
