// Headers as strings of '0' and '1', and a sequence to write them for.
#pragma once

#include "bitstream/parameter_set_derivation.h"
#include "support/bit_strings.h"

namespace qxhevc::test {

// 1080p at 30 pictures a second and level 4, Main tier, runs of two B pictures.
inline EncoderSettings hd_settings() {
  EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.frame_rate = 30;
  settings.level = 120;
  settings.high_tier = false;
  return settings;
}

inline SequenceContext derive_sequence(const EncoderSettings& settings) {
  SequenceContext seq;
  seq.settings = settings;
  init_parameter_sets(seq);
  return seq;
}

}  // namespace qxhevc::test
