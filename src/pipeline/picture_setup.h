// What a picture is in the stream: NAL unit type, order count, references, QP.
#pragma once

#include "common/picture_context.h"
#include "pipeline/frame_record.h"
#include "pipeline/rate_control.h"

namespace qxhevc {

// Display numbers of the latest pictures of two kinds that have been set up.
struct PictureOrder {
  int last_idr = 0;
  int last_intra = 0;
};

// Pictures are set up one at a time, in coding order. `rate_control` is null at fixed QPs.
void setup_picture(PictureContext& context, FrameRecord& frame, PictureOrder& order,
                   RateControl* rate_control);

}  // namespace qxhevc
