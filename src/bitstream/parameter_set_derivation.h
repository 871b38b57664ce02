// Brings the settings and the parameter sets of a sequence into line, in either direction. Both functions
// also fill the coded size, the CTU grid and the slice table.
#pragma once

#include "common/sequence_context.h"

namespace qxhevc {

// Derives the sets from the settings, whose coding tree must be legal. An automatic level is chosen here.
void init_parameter_sets(SequenceContext& seq);

// Takes the coding structure from the adopted `seq.sets`, and limits the picture types to what the SPS can
// carry. False when the sets do not refer to one another or their picture is larger than the host's.
bool derive_geometry_from_parameter_sets(SequenceContext& seq);

}  // namespace qxhevc
