// Reads one parameter set, checks every element against the standard's range, and judges whether this encoder
// can code under it.
#pragma once

#include <cstdint>
#include <span>

#include "bitstream/param_set_code.h"
#include "common/parameter_sets.h"

namespace qxhevc {

inline constexpr int kPpsIdCount = 64;

template <class Set>
struct ParsedSet {
  Set set;
  ParamSetCode code = ParamSetCode::Accepted;
  bool well_formed = false;  // read to its end and within range: decoders will take it
  bool adoptable = false;    // well formed, and the code, if any, is one that adoption can live with
};

ParsedSet<VideoParameterSet> parse_vps(std::span<const std::uint8_t> rbsp);

// The set to judge against must be well formed. Whether it is the one referred to is the caller's concern.
ParsedSet<SeqParameterSet> parse_sps(std::span<const std::uint8_t> rbsp, const VideoParameterSet& vps);
ParsedSet<PicParameterSet> parse_pps(std::span<const std::uint8_t> rbsp, const SeqParameterSet& sps);

// The code of the first tool that is lawful but that the encoder does not code, and that adoption switches
// off.
ParamSetCode first_uncoded_tool(const PicParameterSet& pps);

}  // namespace qxhevc
