// Parameter sets that the host brings, so that it can splice our pictures into a stream of its own.
//
// Their bytes are not trusted. A set is either refused with a code, or pictures coded under it decode
// exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitstream/param_set_code.h"
#include "common/parameter_sets.h"
#include "common/settings.h"

namespace qxhevc {

// Each is one or more NAL units with their start codes. A null pointer arrives as an empty span.
struct ParameterSetBytes {
  std::span<const std::uint8_t> vps;
  std::span<const std::uint8_t> sps;
  std::span<const std::uint8_t> pps;
};

struct HostParameterSets {
  ParameterSets sets;  // what pictures are coded under
  std::vector<std::uint8_t> vps_bytes;
  std::vector<std::uint8_t> sps_bytes;
  std::vector<std::uint8_t> pps_bytes;
  bool regenerate_pps = false;  // sets.pps is not the host's any more, and is written after it
};

// The stream that the host believes its sets to describe.
struct ExpectedStream {
  int width = 0;  // as displayed, in luma samples
  int height = 0;
  float frame_rate = 0;
  int bit_rate = 0;  // bits per second
  int max_bit_rate = 0;
  int aspect_numerator = 0;  // of the displayed picture
  int aspect_denominator = 0;
};

// The first reason why the sets cannot be adopted, or do not describe the expected stream.
ParamSetCode check_parameter_sets(const ParameterSetBytes& bytes, const EncoderSettings& settings,
                                  const ExpectedStream& expected);

// Parses and keeps the sets, and switches off the PPS tools that the encoder does not code. A refusal leaves
// `adopted` as it was.
ParamSetCode import_parameter_sets(HostParameterSets& adopted, const ParameterSetBytes& bytes);

}  // namespace qxhevc
