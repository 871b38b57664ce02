// Turning the filtered rows of a picture into planes that later pictures can predict from.
#pragma once

#include "common/sequence_context.h"
#include "common/storable_picture.h"

namespace qxhevc {

// Repeats the coded picture's edges, beside CTU row `row` and above or below it where it is the first or the
// last, as far as any vector can reach: the border around the 64-aligned size.
void pad_reference_rows(const SequenceContext& seq, const StorablePicture& picture, int row);

// Builds the sub-sample planes as far down as CTU row `row` allows. It and the row above must be padded.
void interpolate_reference_rows(const SequenceContext& seq, const StorablePicture& picture, int row);

// FrameRecord::rows_ready once `ctu_rows` rows have been through both steps.
int rows_ready_after(const SequenceContext& seq, int ctu_rows);

// The rows_ready that a reference needs before CTU row `row` may predict from it.
int rows_needed_for(const SequenceContext& seq, int row);

}  // namespace qxhevc
