// Sample adaptive offset (clause 8.7.3). Both steps read picture.deblocked, where the CTU row and the line of
// samples above and below it must be final.
#pragma once

#include "common/cabac_coder.h"
#include "common/picture_context.h"

namespace qxhevc {

// Chooses the SaoParams of every CTU of the row by rate and distortion; the row above must have its own.
// `contexts` are those of the row's rate estimator.
void sao_decide_ctu_row(PictureContext& picture, const CabacContexts& contexts, int row);

// Writes every sample of the row that lies in the picture to `output`, offset or not, and no other row.
void sao_apply_ctu_row(const PictureContext& picture, YuvPixels output, int row);

}  // namespace qxhevc
