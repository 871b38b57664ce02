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

// In this process, with two work-arounds for faults of libde265 1.0.11: it is spared any SPS identical to the
// last one with its id, and its warning of wrong entry points is passed over for a slice whose header holds
// an emulation prevention byte.
Decoded decode_with_libde265(std::span<const std::uint8_t> stream);

// Runs the ffmpeg program, which also range-checks every header. Its raw output does not tell the size of
// the pictures, so the caller does. A missing ffmpeg is a complaint.
Decoded decode_with_ffmpeg(std::span<const std::uint8_t> stream, int width, int height);

}  // namespace qxhevc::test
