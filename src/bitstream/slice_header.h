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

// What a slice NAL unit adds to its substreams at most, while its header fits in kSliceHeaderBytes: the
// zero_byte, the start code, the NAL unit header and the slice segment header with an emulation prevention
// byte after every two of its bytes.
inline constexpr std::size_t kSliceNalUnitOverhead = 1 + 3 + 2 + kSliceHeaderBytes * 3 / 2;

// Appends one slice. `substreams` hold its data with the emulation prevention bytes in place: one for each
// CTU row of a wavefront picture, otherwise one in all. `header` is emptied and holds the slice segment
// header afterwards; it keeps its room from slice to slice.
void write_slice_nal_unit(OutputBuffer& output, RbspWriter& header, const SequenceContext& seq,
                          const SliceView& slice, int slice_index,
                          std::span<const std::span<const std::uint8_t>> substreams, bool zero_byte);

}  // namespace qxhevc
