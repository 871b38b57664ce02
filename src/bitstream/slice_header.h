// The slice segment header (clause 7.3.6) and the reference picture set that it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bitstream/nal_writer.h"
#include "bitstream/rbsp_writer.h"
#include "common/sequence_context.h"
#include "common/slice_view.h"

namespace qxhevc {

// The set of a picture, to be coded as one of the SPS's, else predicted from one of them, else explicitly.
// `delta_pocs` are the negative ones downwards, then the positive ones upwards. They are not `used` when an I
// picture keeps the previous anchor for the B pictures that follow it in coding order.
SliceRefPicSet derive_slice_st_ref_pic_set(const SeqParameterSet& sps, std::span<const int> delta_pocs,
                                           bool used);

// The room that a slice segment header's writer is given at Start. A header needs far less, unless it has
// several hundred entry points, as a wavefront picture thousands of samples high in CTUs of 16 can; its
// writer then grows.
inline constexpr std::size_t kSliceHeaderBytes = 1024;

// Appends one slice: what comes before the header, the header, and each substream as a piece of its own.
// `substreams` hold its data with the emulation prevention bytes in place: one for each CTU row of a
// wavefront picture, otherwise one in all. `header` is emptied and holds the slice segment header afterwards;
// it keeps its room from slice to slice. Returns how often the output grew.
int write_slice_nal_unit(OutputBuffer& output, RbspWriter& header, const SequenceContext& seq,
                         const SliceView& slice, int slice_index,
                         std::span<const std::span<const std::uint8_t>> substreams, bool zero_byte);

}  // namespace qxhevc
