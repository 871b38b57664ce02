// Two independent decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/picture.h"

namespace qxhevc::test {

struct Decoded {
  std::vector<Picture> pictures;  // in display order, cut to the conformance window
  std::string complaints;         // every warning and error; empty for a sound stream
};

// In this process, with two work-arounds for faults of libde265 1.0.11. It is spared any SPS identical to the
// last one with its id. And it counts the emulation prevention bytes of a slice segment header in the first
// substream, so it is given the entry points of entry_points_for_libde265(), which may change
// offset_len_minus1; where there are none, that is a complaint. libde265 checks each entry point against the
// end of the substream before it, and every warning is a complaint, but it does not count the entry points,
// and it may stay silent when they are wrong: fault_in_entry_points() checks them.
Decoded decode_with_libde265(std::span<const std::uint8_t> stream);

// Runs the ffmpeg program, which also range-checks every header. It decodes on one thread and never reads
// the entry points. A missing ffmpeg is a complaint.
Decoded decode_with_ffmpeg(std::span<const std::uint8_t> stream);

}  // namespace qxhevc::test
