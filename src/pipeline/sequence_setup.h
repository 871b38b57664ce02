// From the host's settings to the constants of one run.
#pragma once

#include <optional>

#include "bitstream/host_parameter_sets.h"
#include "common/sequence_context.h"

namespace qxhevc {

// Nothing when the adopted sets (null: none) do not suit the settings.
std::optional<SequenceContext> make_sequence_context(const EncoderSettings& settings,
                                                     const HostParameterSets* adopted);

}  // namespace qxhevc
