/*
 * Prices a coded CU as weighted distortion plus lambda times the bits that its syntax adds to a
 * copy of the rate estimator.
 */
#include "analysis/cu_cost.h"

#include "bitstream/rate_estimator.h"
#include "common/qp_tables.h"

namespace qxhevc {

void rd_cost_cu(const CtuWorkspace& workspace, const CabacCoder& coder, CuCandidate& candidate) {
  const double chroma_weight = chroma_distortion_weights[workspace.qp.qp];
  const double distortion =
      candidate.sse[kY] + chroma_weight * candidate.sse[kCb] + chroma_weight * candidate.sse[kCr];

  const auto levels = candidate.levels();
  candidate.coder = coder;
  rate_coding_unit_bits(candidate.coder, *workspace.picture, *workspace.ctu, candidate.cu,
                        {levels[kY], levels[kCb], levels[kCr]});
  // Distortion 500 and 20 added bits at lambda 10 cost 700.
  const auto bits = static_cast<double>(candidate.coder.whole_bits() - coder.whole_bits());
  candidate.cost = distortion + bits * workspace.qp.lambda;
}

}  // namespace qxhevc
