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
// last one with its id. And where a slice segment header holds emulation prevention bytes, libde265 takes
// them to be part of the first substream, so it is given a first entry point larger by as many, with
// offset_len_minus1 widened where the offset needs more bits. Every warning is a complaint, one of wrong
// entry points too.
Decoded decode_with_libde265(std::span<const std::uint8_t> stream);

// Runs the ffmpeg program, which also range-checks every header. Its raw output does not tell the size of
// the pictures, so the caller does. A missing ffmpeg is a complaint.
Decoded decode_with_ffmpeg(std::span<const std::uint8_t> stream, int width, int height);

}  // namespace qxhevc::test
