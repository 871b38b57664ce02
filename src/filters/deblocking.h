// The deblocking filter (clause 8.7.2).
#pragma once

#include "common/picture_context.h"
#include "common/view.h"

namespace qxhevc {

// Filters CTU row `row` of `planes` in place, its top edge included, which changes the last three luma rows
// and the last chroma row above it. The row above must have been filtered. Does nothing when the PPS
// disables the filter.
void deblock_ctu_row(const PictureContext& picture, YuvPixels planes, int row);

}  // namespace qxhevc
