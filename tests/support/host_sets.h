// Parameter sets as a host might bring them, and what a stream coded under them must keep to.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

#include "common/parameter_sets.h"
#include "support/raw_parameter_sets.h"
#include "support/stream.h"
#include "support/test_block.h"

namespace qxhevc::test {

// By our own writers.
HostSetBytes written(const ParameterSets& sets);

// Any lawful sets that the encoder accepts, for a picture of this size rounded up to the minimum CU.
ParameterSets random_host_sets(Random& random, int width, int height);

// One more unit in the string of its kind, under another id than the chosen set of that kind. Mostly one that
// the standard allows, that refers to the chosen sets and whose tile grid the picture holds, though the
// encoder may not code under it; now and then one that the standard forbids or that refers to a set that is
// not there. It reaches every kind of unit that a host may send and a decoder may or may not read: other
// sample formats, 8x8 CTBs, PCM, scaling lists, long-term pictures, up to 64 short-term sets, any level,
// reserved bits and aspect ratio codes, and tile grids of any size with any tools beside them.
struct ExtraUnit {
  std::variant<RawVps, RawSps, RawPps> set;
  bool before = false;  // the chosen unit
};

ExtraUnit random_extra_unit(Random& random, const ParameterSets& chosen);

HostSetBytes with_extra_unit(HostSetBytes sets, const ExtraUnit& extra);

std::ostream& operator<<(std::ostream& out, const ExtraUnit& extra);

// Decoders forgive a stream that reorders, delays or keeps more pictures than its SPS says; a host's
// multiplexer or a hardware decoder may not.
testing::AssertionResult keeps_to_ordering_limits(const Stream& stream, const SeqParameterSet& sps);

}  // namespace qxhevc::test
