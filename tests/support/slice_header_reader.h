// Finds where a slice segment header ends, under the parameter sets that a stream has brought before it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>

#include "bitstream/nal_reader.h"
#include "common/parameter_sets.h"

namespace qxhevc::test {

// The SPSs and PPSs of a stream by their ids, each as last received.
class ParameterSetStore {
 public:
  // False when the unit is an SPS or PPS identical to the one last received with its id: it changes nothing
  // (clause 7.4.2.4.2). Units of other types are true and not kept.
  bool receive(const NalUnit& unit);

  // Those that a slice naming this PPS is decoded under, if both it and its SPS are well formed. The VPS is
  // left at its defaults.
  [[nodiscard]] std::optional<ParameterSets> for_pps(int pps_id) const;

 private:
  std::map<int, NalUnit> sps_;
  std::map<int, NalUnit> pps_;
};

// The bytes that the slice segment header takes at the start of the slice's RBSP, its byte_alignment()
// included (clause 7.3.6.1). Nothing when the header does not parse, or holds what the encoder never writes:
// long-term pictures or a weighted prediction table.
std::optional<std::size_t> slice_header_size(const NalUnit& slice, const ParameterSetStore& sets);

}  // namespace qxhevc::test
