// From the display aspect ratio to the VUI's sample aspect ratio, and back.
#pragma once

#include "common/parameter_sets.h"

namespace qxhevc {

// Fills the VUI's aspect fields for a picture that is displayed at `display_ratio`, width over height, above
// 0.
void derive_sample_aspect_ratio(VuiParameters& vui, int width, int height, float display_ratio);

// Whether the VUI has a picture of this size displayed at the `expected` ratio. A VUI that says nothing
// passes unless the information is `required`.
bool check_aspect_ratio(const VuiParameters& vui, bool required, int width, int height, float expected);

}  // namespace qxhevc
