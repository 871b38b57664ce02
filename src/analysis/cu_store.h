// Writing decisions into the CTU's record and the picture, where later blocks, the filters and the syntax
// find them.
#pragma once

#include "analysis/ctu_workspace.h"

namespace qxhevc {

// Empties the record and fills the borders of its maps from the neighbouring CTUs.
void prepare_ctu_info(PictureContext& picture, int column, int row);

// Appends the CU to the CTU's list and writes its maps, motion, levels and reconstruction.
void store_cu_decisions(const CtuWorkspace& workspace, const CuSite& site, CuCandidate& candidate);

// For a decided CTU whose residual was quantised with `qp`: works out where cu_qp_delta is coded and which QP
// a decoder gives each CU (clause 8.6.1). `previous_qp` is that of the CU before; returns that of the last.
int store_ctu_qps(const SequenceContext& seq, CtuInfo& ctu, int qp, int previous_qp);

}  // namespace qxhevc
