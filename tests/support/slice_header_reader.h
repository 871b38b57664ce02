// Finds where the entry points of a slice segment header lie and where the header ends, under the parameter
// sets that a stream has brought before it, and writes them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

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

// Where the last fields of a slice segment header stand in the slice's RBSP, in bits from its start (clause
// 7.3.6.1).
struct SliceHeaderLayout {
  std::vector<std::uint32_t> offsets_minus1;  // entry_point_offset_minus1, none when absent
  int offset_bits = 0;                        // offset_len_minus1 + 1, when there are entry points
  std::size_t offset_len = 0;                 // of offset_len_minus1, when there are entry points
  // Of what follows the entry points, or would: the extension if present, then byte_alignment().
  std::size_t after_offsets = 0;
  std::size_t alignment = 0;  // of byte_alignment()
  std::size_t size = 0;       // in bytes, byte_alignment() included: where the slice data begins
};

// Nothing when the header does not parse, or holds what the encoder never writes: long-term pictures or a
// weighted prediction table.
std::optional<SliceHeaderLayout> read_slice_header(const NalUnit& slice, const ParameterSetStore& sets);

// The slice's RBSP with other values of entry_point_offset_minus1, as many as the header has. Where one does
// not fit in offset_len_minus1 + 1 bits, offset_len_minus1 grows, and the rest of the header follows at the
// new width.
std::vector<std::uint8_t> with_entry_points(const NalUnit& slice, const SliceHeaderLayout& header,
                                            std::span<const std::uint32_t> offsets_minus1);

}  // namespace qxhevc::test
