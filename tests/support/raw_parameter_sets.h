// Parameter sets with every field of their syntax, lawful or not, and their units. Our writers put down only
// what the encoder's records hold; a host may send far more: sample formats, PCM, scaling lists, long-term
// pictures and tile grids that we never code, and values that the standard reserves or forbids.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "bitstream/nal_writer.h"
#include "common/parameter_sets.h"

namespace qxhevc::test {

// One matrix of scaling_list_data() (clause 7.3.4).
struct ScalingList {
  int reference_delta = 0;  // scaling_list_pred_matrix_id_delta, without values: 0 is the default list
  int dc = 16;              // scaling_list_dc_coef_minus8 + 8, of the 16x16 and 32x32 lists
  // ScalingList[sizeId][matrixId][i] in coding order, 16 or 64 of them, each coded as its difference from
  // the one before modulo 256: any value, 0 too, can be reached.
  std::vector<int> values{};
};

// By sizeId and matrixId; of the 32x32 lists only matrices 0 and 3 are coded.
using ScalingListData = std::array<std::array<ScalingList, 6>, 4>;

// The 44 bits of profile_tier_level() between the constraint flags and general_level_idc, which are
// reserved under the Main profile and must be 0 (clause 7.4.4).
using ReservedProfileBits = std::uint64_t;

struct RawVps {
  VideoParameterSet vps;
  ReservedProfileBits profile_reserved_bits = 0;
};

// Clause 7.3.2.2.1.
struct PcmParameters {
  int luma_bits = 8;  // PcmBitDepthY, 1 to 16
  int chroma_bits = 8;
  int log2_min_size = 3;  // of a PCM coding block
  int log2_max_size = 3;
  bool loop_filter_disabled_flag = false;
};

// One of the long-term pictures that the SPS lists.
struct LongTermPicture {
  int poc_lsb = 0;  // lt_ref_pic_poc_lsb_sps
  bool used_by_curr_pic = false;
};

// The record's flags announce what follows them here.
struct RawSps {
  SeqParameterSet sps;
  ReservedProfileBits profile_reserved_bits = 0;
  bool separate_colour_plane_flag = false;            // with chroma_format_idc 3
  ScalingListData scaling_lists{};                    // with sps_scaling_list_data_present_flag
  PcmParameters pcm{};                                // with pcm_enabled_flag
  std::vector<LongTermPicture> long_term_pictures{};  // with long_term_ref_pics_present_flag; all are written
};

struct RawPps {
  PicParameterSet pps;  // its row_heights are those of all rows but the last, as column_widths here
  std::vector<int> column_widths{};  // in CTBs, without uniform spacing
  ScalingListData scaling_lists{};   // with pps_scaling_list_data_present_flag
};

// One unit each, with its zero_byte and start code.
OutputBuffer unit_of(const RawVps& raw);
OutputBuffer unit_of(const RawSps& raw);
OutputBuffer unit_of(const RawPps& raw);

// The kind, the id and what makes the set unusual, on one line, for failure messages.
std::ostream& operator<<(std::ostream& out, const RawVps& raw);
std::ostream& operator<<(std::ostream& out, const RawSps& raw);
std::ostream& operator<<(std::ostream& out, const RawPps& raw);

}  // namespace qxhevc::test
