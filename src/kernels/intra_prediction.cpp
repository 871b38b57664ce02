/*
 * Writes one predicted luma or chroma block, turning the runtime size into a template argument so
 * that the predictor's 16-sample tiles go straight to the destination where possible.
 */
#include "kernels/intra_prediction.h"

#include "kernels/intra_predictors.h"

namespace qxhevc {
namespace {

template <int kSize, bool kLuma>
[[gnu::flatten, gnu::noinline]] void predict_block(Pixels dst, const IntraReferences& refs, int mode) {
  intra::StoreTiles<kSize> store{dst};
  if constexpr (kSize >= 16) {
    if (intra::is_transposed<kSize>(mode)) {
      // Fractional horizontal modes, such as 5 at 16x16, are predicted along the left side and
      // arrive transposed, so they must be turned before storing.
      intra::DenseBlock<kSize> transposed;
      intra::predict<kSize, kLuma>(refs, mode, transposed);
      intra::transpose<kSize>(transposed.view(), store);
      return;
    }
  }
  intra::predict<kSize, kLuma>(refs, mode, store);
}

}  // namespace

void intra_pred_luma(Pixels dst, const IntraReferences& refs, int size, int mode) {
  intra::with_size(size, [&]<int kSize>() { predict_block<kSize, true>(dst, refs, mode); });
}

// Passing false for kLuma selects the raw references and leaves DC, horizontal and vertical edges
// unfiltered at every size.
void intra_pred_chroma(Pixels dst, const IntraReferences& refs, int size, int mode) {
  intra::with_size(size, [&]<int kSize>() { predict_block<kSize, false>(dst, refs, mode); });
}

}  // namespace qxhevc
