// Writes the parameter sets (clauses 7.3.2, 7.3.3, 7.3.7 and E.2).
#pragma once

#include "bitstream/host_parameter_sets.h"
#include "bitstream/nal_writer.h"
#include "bitstream/rbsp_writer.h"
#include "common/parameter_sets.h"

namespace qxhevc {

void write_vps_nal(OutputBuffer& output, const VideoParameterSet& vps);
void write_sps_nal(OutputBuffer& output, const SeqParameterSet& sps);
void write_pps_nal(OutputBuffer& output, const PicParameterSet& pps);

// What stands before every I picture: the three sets, or the host's bytes when `adopted` is not null.
void write_parameter_set_nals(OutputBuffer& output, const ParameterSets& sets,
                              const HostParameterSets* adopted);

// `index` is stRpsIdx: in a slice header, the number of sets in the SPS.
void write_st_ref_pic_set(RbspWriter& writer, const ShortTermRefPicSet& set, int index, bool in_slice_header);

// The disabled flag and the two offsets, which a slice header that overrides them repeats.
void write_deblocking_parameters(RbspWriter& writer, const PicParameterSet& pps);

}  // namespace qxhevc
