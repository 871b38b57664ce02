// A quick look at an I or P picture at half resolution, before rate control decides its QP.
#pragma once

#include "common/sequence_context.h"
#include "common/storable_picture.h"
#include "pipeline/rate_control.h"

namespace qxhevc {

// Fills p_low_y_buf from the source.
void build_lowres(const SequenceContext& seq, StorablePicture& picture);

// Sets the cost of each CTU row and returns the picture's complexity: the intra cost of the CTUs that are not
// at its rim, and so 0 below three CTU rows or columns.
int lookahead_frame_cost(const SequenceContext& seq, const StorablePicture& picture,
                         std::vector<RcRow>& rows);

// Finds the vector from which the search of each CTU of a P picture starts. It reads only the reference's
// half-resolution source, so the reference need not be coded yet.
void lookahead_start_vectors(const SequenceContext& seq, StorablePicture& picture,
                             const StorablePicture& reference);

}  // namespace qxhevc
