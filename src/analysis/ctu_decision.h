// Mode decision for one CTU: the entry into analysis/.
#pragma once

#include "analysis/ctu_workspace.h"

namespace qxhevc {

// What flows from one CTU's decision into the next.
struct DecisionState {
  CabacCoder estimator;
  int previous_qp = 0;  // of the last CU, as a decoder sees it
};

// Chooses the coding tree and the modes, codes the residual with `qp` and leaves the result in the CTU's
// record, the picture's motion map and its reconstruction. The CTUs to the left, above and above right must
// be decided, and the references ready as far down as seq.mv_limit_down reaches.
void decide_ctu(CtuWorkspace& workspace, PictureContext& picture, int column, int row, int qp,
                DecisionState& state);

}  // namespace qxhevc
