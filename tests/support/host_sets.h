// Parameter sets as a host might bring them, and what a stream coded under them must keep to.
#pragma once

#include <gtest/gtest.h>

#include "common/parameter_sets.h"
#include "support/stream.h"
#include "support/test_block.h"

namespace qxhevc::test {

// By our own writers.
HostSetBytes written(const ParameterSets& sets);

// Any lawful sets that the encoder accepts, for a picture of this size rounded up to the minimum CU.
ParameterSets random_host_sets(Random& random, int width, int height);

// Decoders forgive a stream that reorders, delays or keeps more pictures than its SPS says; a host's
// multiplexer or a hardware decoder may not.
testing::AssertionResult keeps_to_ordering_limits(const Stream& stream, const SeqParameterSet& sps);

}  // namespace qxhevc::test
