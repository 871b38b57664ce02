#include "analysis/cu_cost.h"

#include "bitstream/rate_estimator.h"
#include "common/qp_tables.h"
#include "kernels/distortion.h"

namespace qxhevc {

void rd_cost_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                CuCandidate& candidate) {
  const YuvPixels samples = candidate.samples();
  const int size = site.size();
  double distortion = sse_block(site.source[kY], samples[kY], size, size);
  for (const int component : {kCb, kCr}) {
    distortion += chroma_distortion_weights[workspace.qp.qp] *
                  sse_block(site.source[component], samples[component], size / 2, size / 2);
  }

  const auto levels = candidate.levels();
  candidate.coder = coder;
  rate_coding_unit_bits(candidate.coder, *workspace.picture, *workspace.ctu, candidate.cu,
                        {levels[kY], levels[kCb], levels[kCr]});
  const auto bits = static_cast<double>(candidate.coder.whole_bits() - coder.whole_bits());
  candidate.cost = distortion + bits * workspace.qp.lambda;
}

}  // namespace qxhevc
