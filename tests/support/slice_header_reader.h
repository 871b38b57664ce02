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

// What a slice segment header says of where it stands in the picture, and where its last fields stand in the
// slice's RBSP, in bits from its start (clause 7.3.6.1).
struct SliceHeaderLayout {
  bool first_in_picture = false;  // first_slice_segment_in_pic_flag
  int pps_id = 0;
  int segment_address = 0;  // slice_segment_address: the first CTB, in raster scan of the picture
  std::vector<std::uint32_t> offsets_minus1;  // entry_point_offset_minus1, none when absent
  int offset_bits = 0;                        // offset_len_minus1 + 1, when there are entry points
  // Of num_entry_point_offsets; none when the PPS has neither tiles nor the wavefront, so that the header has
  // no entry points to write.
  std::optional<std::size_t> entry_points;
  // Of what follows the entry points, or would: the extension if present, then byte_alignment().
  std::size_t after_offsets = 0;
  std::size_t alignment = 0;  // of byte_alignment()
  std::size_t size = 0;       // in bytes, byte_alignment() included: where the slice data begins
};

// Nothing when the header does not parse, or holds what the encoder never writes: long-term pictures or a
// weighted prediction table.
std::optional<SliceHeaderLayout> read_slice_header(const NalUnit& slice, const ParameterSetStore& sets);

// The slice's RBSP with other entry points: as many as offsets_minus1 holds, each in offset_bits bits (1 to
// 32), and the rest of the header and the slice data as they were. Throws where the header has no place for
// entry points or an offset does not fit.
std::vector<std::uint8_t> with_entry_points(const NalUnit& slice, const SliceHeaderLayout& header,
                                            int offset_bits, std::span<const std::uint32_t> offsets_minus1);

}  // namespace qxhevc::test
