/*
 * Builds VPS, SPS and PPS units from raw records and describes those records for failure messages.
 * Each unit_of fills an RbspWriter and hands it to finished_unit, which closes and wraps the
 * payload. The VPS is our writer's output with the reserved profile bits replaced; the SPS borrows
 * only its start and its VUI from our writer and has the other fields written here one by one, as
 * the PPS has. The order of the writes is the bitstream syntax itself, so moving one line shifts
 * the meaning of what follows it. The printing operators test the same flags as the writers before
 * they mention optional data.
 */
#include "support/raw_parameter_sets.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "bitstream/parameter_set_writer.h"
#include "bitstream/rbsp_writer.h"
#include "support/bit_strings.h"

namespace qxhevc::test {
namespace {

constexpr int kChroma444 = 3;
constexpr int kScalingListSizes = 4;  // 4x4 to 32x32
constexpr int kScalingListMatrices = 6;

// Where profile_tier_level() begins in the RBSP of a VPS and of an SPS (clauses 7.3.2.1 and 7.3.2.2), its
// length with one sub-layer, and where its reserved bits lie in it (clause 7.3.3).
constexpr int kVpsProfileStart = 32;
constexpr int kSpsProfileStart = 8;
constexpr int kProfileLength = 96;
// The reserved bits fill positions 44 to 87 of the 96, which leaves the last 8 for
// general_level_idc.
constexpr int kProfileReservedStart = 44;
constexpr int kProfileReservedLength = 44;

// Handing the flag back lets one expression both write it and decide whether the fields it governs
// follow, so the two cannot disagree.
bool announce(RbspWriter& writer, bool flag) {
  writer.write_flag(flag);
  return flag;
}

void write_bit_string(RbspWriter& writer, std::string_view bits) {
  for (const char bit : bits) writer.write_flag(bit == '1');
}

// The trailing bits must come before bytes() is read, as they bring the payload to a whole number
// of bytes. With the zero_byte the start code takes four bytes.
OutputBuffer finished_unit(NalUnitType type, RbspWriter& writer) {
  writer.write_rbsp_trailing_bits();
  OutputBuffer unit;
  write_nal_unit(unit, type, writer.bytes(), /*zero_byte=*/true);
  return unit;
}

// Our writers leave the reserved bits of profile_tier_level() 0; here they take any value.
void set_reserved_profile_bits(std::string& bits, int profile_start, ReservedProfileBits reserved) {
  // The highest of the 44 bits comes first in the string. In an SPS a value of 1 therefore sets
  // only character 8 + 44 + 43 = 95, the last one before general_level_idc. Characters are
  // replaced in place, so the string must already reach that far and its length does not change.
  for (int i = 0; i < kProfileReservedLength; ++i) {
    const bool set = (reserved >> (kProfileReservedLength - 1 - i) & 1) != 0;
    bits[profile_start + kProfileReservedStart + i] = set ? '1' : '0';
  }
}

// vui_parameters() as our writer puts it down: what an SPS with them holds beyond the same SPS without.
std::string vui_bits(SeqParameterSet sps) {
  // The set is taken by value because its flags are changed here. Without the extension flag and
  // its bits, exactly one bit follows the VUI, which is what the cut below counts on.
  sps.sps_extension_flag = false;
  sps.vui_parameters_present_flag = false;
  OutputBuffer without;
  write_sps_nal(without, sps);
  sps.vui_parameters_present_flag = true;
  OutputBuffer with;
  write_sps_nal(with, sps);
  const std::string all = bits_of_unit(with);
  // Without, the SPS ends in the two flags; with, the VUI stands between them.
  const std::size_t start = bits_of_unit(without).size() - 1;
  // Say the SPS has 100 bits without the VUI and 130 with it: start is 99, just after the presence
  // flag, and the 30 characters from 99 to 128 are the VUI. Character 129 is the extension flag
  // and stays out.
  return all.substr(start, all.size() - 1 - start);
}

void write_window(RbspWriter& writer, const Window& window) {
  if (!announce(writer, window.present)) return;
  for (const int offset :
       {window.left_offset, window.right_offset, window.top_offset, window.bottom_offset}) {
    writer.write_ue(offset);
  }
}

// Each value is coded as scaling_list_delta_coef, in -128..127, from the one before it; the first from the
// DC value or from 8 (clause 7.4.5).
void write_scaling_list_data(RbspWriter& writer, const ScalingListData& data) {
  for (int size = 0; size < kScalingListSizes; ++size) {
    // The 32x32 lists are coded for matrices 0 and 3 only, hence the step of 3; the smaller sizes
    // code all six.
    const int step = size == kScalingListSizes - 1 ? 3 : 1;
    for (int matrix = 0; matrix < kScalingListMatrices; matrix += step) {
      const ScalingList& list = data[size][matrix];
      // An empty list of values means that the matrix is predicted: the flag is 0 and only the
      // reference delta follows it.
      if (!announce(writer, !list.values.empty())) {  // scaling_list_pred_mode_flag
        writer.write_ue(list.reference_delta);
        continue;
      }
      int previous = 8;
      // Only the 16x16 and 32x32 lists carry a DC value. It also replaces 8 as the start of the
      // differences, so it has to be written before the first of them.
      if (size > 1) {
        writer.write_se(list.dc - 8);
        previous = list.dc;
      }
      for (const int value : list.values) {
        // Wraps the difference into -128..127. The 384 is 128 to shift the range plus 256 to keep
        // the dividend positive, since % in C++ keeps the sign of a negative one. From 16 to 255
        // the difference is 239: 623 % 256 - 128 = -17, and 16 - 17 is 255 modulo 256.
        writer.write_se((value - previous + 384) % 256 - 128);
        previous = value;
      }
    }
  }
}

void write_pcm_parameters(RbspWriter& writer, const PcmParameters& pcm) {
  // The depths take four bits each, stored less one, so 1 to 16 can be written. The larger block
  // size is coded as its distance from the smaller and must not be below it.
  writer.write_bits(4, pcm.luma_bits - 1);
  writer.write_bits(4, pcm.chroma_bits - 1);
  writer.write_ue(pcm.log2_min_size - 3);
  writer.write_ue(pcm.log2_max_size - pcm.log2_min_size);
  writer.write_flag(pcm.loop_filter_disabled_flag);
}

void write_sps_rbsp(RbspWriter& writer, const RawSps& raw) {
  const SeqParameterSet& sps = raw.sps;
  OutputBuffer ours;
  write_sps_nal(ours, sps);
  // Our writer codes the whole set, but only the first 8 + 96 = 104 bits are kept. How it codes
  // the later fields does not matter, as these are written below from the raw record.
  std::string start = bits_of_unit(ours).substr(0, kSpsProfileStart + kProfileLength);
  set_reserved_profile_bits(start, kSpsProfileStart, raw.profile_reserved_bits);
  write_bit_string(writer, start);  // the VPS id, the sub-layers and profile_tier_level()

  writer.write_ue(sps.sps_seq_parameter_set_id);
  writer.write_ue(sps.chroma_format_idc);
  // The syntax has this flag for 4:4:4 only. Written for another format, it would be read as the
  // first bit of the picture width.
  if (sps.chroma_format_idc == kChroma444) writer.write_flag(raw.separate_colour_plane_flag);
  writer.write_ue(sps.pic_width_in_luma_samples);
  writer.write_ue(sps.pic_height_in_luma_samples);
  write_window(writer, sps.conformance_window);
  writer.write_ue(sps.bit_depth_luma - 8);
  writer.write_ue(sps.bit_depth_chroma - 8);
  writer.write_ue(sps.log2_max_pic_order_cnt_lsb - 4);
  writer.write_flag(sps.ordering.sub_layer_ordering_info_present_flag);
  // One group of three values is enough, as the set has a single sub-layer.
  writer.write_ue(sps.ordering.max_dec_pic_buffering - 1);
  writer.write_ue(sps.ordering.max_num_reorder_pics);
  writer.write_ue(sps.ordering.max_latency_increase_plus1);
  // The listed order is that of the syntax. Each minimum is stored less its smallest lawful value,
  // 3 or 2, and each maximum as its distance from the minimum.
  for (const int value :
       {sps.log2_min_luma_coding_block_size - 3, sps.log2_diff_max_min_luma_coding_block_size,
        sps.log2_min_transform_block_size - 2, sps.log2_diff_max_min_transform_block_size,
        sps.max_transform_hierarchy_depth_inter, sps.max_transform_hierarchy_depth_intra}) {
    writer.write_ue(value);
  }

  // The second flag is written only if the first is 1, because && stops early. With scaling lists
  // enabled but no data announced, the SPS holds the two flags and nothing more.
  if (announce(writer, sps.scaling_list_enabled_flag) &&
      announce(writer, sps.sps_scaling_list_data_present_flag)) {
    write_scaling_list_data(writer, raw.scaling_lists);
  }
  writer.write_flag(sps.amp_enabled_flag);
  writer.write_flag(sps.sample_adaptive_offset_enabled_flag);
  if (announce(writer, sps.pcm_enabled_flag)) write_pcm_parameters(writer, raw.pcm);
  writer.write_ue(sps.num_short_term_ref_pic_sets());
  for (int i = 0; i < sps.num_short_term_ref_pic_sets(); ++i) {
    // The index matters to the syntax: set 0 has no earlier set to be predicted from and so
    // carries no prediction flag.
    write_st_ref_pic_set(writer, sps.st_ref_pic_set[i], i, /*in_slice_header=*/false);
  }
  if (announce(writer, sps.long_term_ref_pics_present_flag)) {
    // The count is the length of the raw list, not a number from the record, so the entries that
    // follow always agree with it.
    writer.write_ue(static_cast<std::uint32_t>(raw.long_term_pictures.size()));
    for (const LongTermPicture& picture : raw.long_term_pictures) {
      // The width is that of the picture order count in slice headers, set by the same SPS; a
      // value that needs more bits does not fit this field.
      writer.write_bits(sps.log2_max_pic_order_cnt_lsb, picture.poc_lsb);
      writer.write_flag(picture.used_by_curr_pic);
    }
  }
  writer.write_flag(sps.sps_temporal_mvp_enabled_flag);
  writer.write_flag(sps.strong_intra_smoothing_enabled_flag);
  if (announce(writer, sps.vui_parameters_present_flag)) write_bit_string(writer, vui_bits(sps));
  // Eight zeros after the flag announce no particular extension, so the SPS ends here. The PPS
  // does the same.
  if (announce(writer, sps.sps_extension_flag)) writer.write_bits(8, 0);
}

// Each but the last, which takes what is left (clause 6.5.1).
void write_tile_sizes(RbspWriter& writer, const std::vector<int>& sizes, int count) {
  // For four columns the first three widths are written, and `at` throws if the list is shorter
  // than that. With a count of 1 nothing is written.
  for (int i = 0; i < count - 1; ++i) writer.write_ue(sizes.at(i) - 1);
}

void write_pps_rbsp(RbspWriter& writer, const RawPps& raw) {
  const PicParameterSet& pps = raw.pps;
  writer.write_ue(pps.pps_pic_parameter_set_id);
  writer.write_ue(pps.pps_seq_parameter_set_id);
  writer.write_flag(pps.dependent_slice_segments_enabled_flag);
  writer.write_flag(pps.output_flag_present_flag);
  writer.write_bits(3, pps.num_extra_slice_header_bits);
  writer.write_flag(pps.sign_data_hiding_enabled_flag);
  writer.write_flag(pps.cabac_init_present_flag);
  writer.write_ue(pps.num_ref_idx_l0_default_active - 1);
  writer.write_ue(pps.num_ref_idx_l1_default_active - 1);
  // Signed, as the starting QP may lie on either side of 26: 22 is written as -4.
  writer.write_se(pps.init_qp - 26);
  writer.write_flag(pps.constrained_intra_pred_flag);
  writer.write_flag(pps.transform_skip_enabled_flag);
  if (announce(writer, pps.cu_qp_delta_enabled_flag)) writer.write_ue(pps.diff_cu_qp_delta_depth);
  writer.write_se(pps.pps_cb_qp_offset);
  writer.write_se(pps.pps_cr_qp_offset);
  writer.write_flag(pps.pps_slice_chroma_qp_offsets_present_flag);
  writer.write_flag(pps.weighted_pred_flag);
  writer.write_flag(pps.weighted_bipred_flag);
  writer.write_flag(pps.transquant_bypass_enabled_flag);
  writer.write_flag(pps.tiles_enabled_flag);
  writer.write_flag(pps.entropy_coding_sync_enabled_flag);
  // Both grid sizes, the spacing and the loop filter flag exist only with tiles. Explicit sizes
  // follow a spacing flag of 0, columns before rows; the widths come from the raw record and the
  // heights from the encoder's own.
  if (pps.tiles_enabled_flag) {
    writer.write_ue(pps.num_tile_columns - 1);
    writer.write_ue(pps.num_tile_rows - 1);
    if (!announce(writer, pps.uniform_spacing_flag)) {
      write_tile_sizes(writer, raw.column_widths, pps.num_tile_columns);
      write_tile_sizes(writer, pps.row_heights, pps.num_tile_rows);
    }
    writer.write_flag(pps.loop_filter_across_tiles_enabled_flag);
  }
  writer.write_flag(pps.pps_loop_filter_across_slices_enabled_flag);
  if (announce(writer, pps.deblocking_filter_control_present_flag)) {
    writer.write_flag(pps.deblocking_filter_override_enabled_flag);
    write_deblocking_parameters(writer, pps);
  }
  if (announce(writer, pps.pps_scaling_list_data_present_flag))
    write_scaling_list_data(writer, raw.scaling_lists);
  writer.write_flag(pps.lists_modification_present_flag);
  writer.write_ue(pps.log2_parallel_merge_level - 2);
  writer.write_flag(pps.slice_segment_header_extension_present_flag);
  if (announce(writer, pps.pps_extension_flag)) writer.write_bits(8, 0);
}

const char* chroma_format_name(int idc) {
  constexpr const char* kNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  // The records may hold unlawful values, so the index is checked before it reaches the array.
  return idc >= 0 && idc <= kChroma444 ? kNames[idc] : "chroma_format_idc out of range";
}

void print_profile(std::ostream& out, const ProfileTierLevel& profile, ReservedProfileBits reserved) {
  out << ", profile " << profile.general_profile_idc << (profile.general_tier_flag ? " high tier" : "")
      << " level " << profile.general_level_idc;
  // std::hex stays in force on the stream, so std::dec must restore it or later numbers in the
  // message would come out in hexadecimal.
  if (reserved != 0) out << ", reserved profile bits 0x" << std::hex << reserved << std::dec;
}

void print_scaling_lists(std::ostream& out, const ScalingListData& data) {
  // Looks for a 0 in the values of the lists at every size; a predicted list has no values and
  // cannot contribute one.
  const bool zero = std::ranges::any_of(data, [](const auto& lists) {
    return std::ranges::any_of(
        lists, [](const ScalingList& list) { return std::ranges::count(list.values, 0) > 0; });
  });
  out << ", scaling-list data" << (zero ? " with an entry of 0" : "");
}

void print_sizes(std::ostream& out, const std::vector<int>& sizes, int count) {
  out << "{";
  // Shows what write_tile_sizes codes: three columns with sizes 4 and 5 give {4, 5, rest}, and a
  // single column gives {rest}.
  for (int i = 0; i < count - 1; ++i) out << (i > 0 ? ", " : "") << sizes.at(i);
  out << (count > 1 ? ", " : "") << "rest}";
}

}  // namespace

OutputBuffer unit_of(const RawVps& raw) {
  OutputBuffer ours;
  write_vps_nal(ours, raw.vps);
  // The bits are patched as a string and then wrapped afresh, not changed inside the finished
  // unit, because the need for emulation prevention bytes depends on the values of the payload.
  // finished_unit adds the trailing bits, so the string must end without them.
  std::string bits = bits_of_unit(ours);
  set_reserved_profile_bits(bits, kVpsProfileStart, raw.profile_reserved_bits);
  RbspWriter writer;
  write_bit_string(writer, bits);
  return finished_unit(NalUnitType::Vps, writer);
}

OutputBuffer unit_of(const RawSps& raw) {
  RbspWriter writer;
  write_sps_rbsp(writer, raw);
  return finished_unit(NalUnitType::Sps, writer);
}

OutputBuffer unit_of(const RawPps& raw) {
  RbspWriter writer;
  write_pps_rbsp(writer, raw);
  return finished_unit(NalUnitType::Pps, writer);
}

std::ostream& operator<<(std::ostream& out, const RawVps& raw) {
  const VideoParameterSet& vps = raw.vps;
  out << "VPS " << vps.vps_video_parameter_set_id;
  print_profile(out, vps.profile_tier_level, raw.profile_reserved_bits);
  return out << ", DPB " << vps.ordering.max_dec_pic_buffering << " reorder "
             << vps.ordering.max_num_reorder_pics;
}

std::ostream& operator<<(std::ostream& out, const RawSps& raw) {
  const SeqParameterSet& sps = raw.sps;
  out << "SPS " << sps.sps_seq_parameter_set_id << " of VPS " << sps.sps_video_parameter_set_id;
  print_profile(out, sps.profile_tier_level, raw.profile_reserved_bits);
  out << ", " << sps.pic_width_in_luma_samples << "x" << sps.pic_height_in_luma_samples << " "
      << chroma_format_name(sps.chroma_format_idc);
  // The flag is mentioned only for 4:4:4, as it is written only then.
  if (sps.chroma_format_idc == kChroma444 && raw.separate_colour_plane_flag) out << " in separate planes";
  // Block sizes are kept as logarithms and printed in samples: 6 becomes 64.
  out << ", depths " << sps.bit_depth_luma << "/" << sps.bit_depth_chroma << ", CTB "
      << (1 << sps.log2_ctb_size()) << " CB " << (1 << sps.log2_min_luma_coding_block_size) << " TB "
      << (1 << sps.log2_min_transform_block_size) << ".." << (1 << sps.log2_max_transform_block_size())
      << ", DPB " << sps.ordering.max_dec_pic_buffering;
  if (sps.scaling_list_enabled_flag) out << ", scaling lists";
  if (sps.scaling_list_enabled_flag && sps.sps_scaling_list_data_present_flag)
    print_scaling_lists(out, raw.scaling_lists);
  if (sps.pcm_enabled_flag) {
    out << ", PCM of " << raw.pcm.luma_bits << "/" << raw.pcm.chroma_bits << " bits in "
        << (1 << raw.pcm.log2_min_size) << ".." << (1 << raw.pcm.log2_max_size);
  }
  if (sps.long_term_ref_pics_present_flag)
    out << ", " << raw.long_term_pictures.size() << " long-term pictures";
  out << ", " << sps.num_short_term_ref_pic_sets() << " short-term sets";
  if (sps.vui_parameters_present_flag && sps.vui.aspect_ratio_info_present_flag)
    out << ", aspect_ratio_idc " << sps.vui.aspect_ratio_idc;
  return out;
}

std::ostream& operator<<(std::ostream& out, const RawPps& raw) {
  const PicParameterSet& pps = raw.pps;
  out << "PPS " << pps.pps_pic_parameter_set_id << " of SPS " << pps.pps_seq_parameter_set_id;
  if (pps.tiles_enabled_flag) {
    out << ", tiles " << pps.num_tile_columns << "x" << pps.num_tile_rows;
    if (pps.uniform_spacing_flag) {
      out << " uniform";
    } else {
      out << " of widths ";
      print_sizes(out, raw.column_widths, pps.num_tile_columns);
      out << " and heights ";
      print_sizes(out, pps.row_heights, pps.num_tile_rows);
    }
  }
  // Only tools that are switched on are named, which keeps the line short. A new flag needs just
  // one more row here.
  const std::pair<bool, const char*> tools[] = {
      {pps.entropy_coding_sync_enabled_flag, "wavefront"},
      {pps.sign_data_hiding_enabled_flag, "sign hiding"},
      {pps.transform_skip_enabled_flag, "transform skip"},
      {pps.weighted_pred_flag, "weighted prediction"},
      {pps.weighted_bipred_flag, "weighted biprediction"},
      {pps.transquant_bypass_enabled_flag, "transquant bypass"},
      {pps.constrained_intra_pred_flag, "constrained intra"},
      {pps.cabac_init_present_flag, "cabac_init_present"},
      {pps.dependent_slice_segments_enabled_flag, "dependent slices"},
      {pps.lists_modification_present_flag, "list modification"},
      {pps.slice_segment_header_extension_present_flag, "slice-header extension"},
      {pps.pps_extension_flag, "extension"},
  };
  for (const auto& [on, name] : tools) {
    if (on) out << ", " << name;
  }
  if (pps.num_extra_slice_header_bits > 0)
    out << ", " << pps.num_extra_slice_header_bits << " extra slice-header bits";
  if (pps.pps_cb_qp_offset != 0 || pps.pps_cr_qp_offset != 0)
    out << ", chroma QP offsets " << pps.pps_cb_qp_offset << "/" << pps.pps_cr_qp_offset;
  if (pps.pps_scaling_list_data_present_flag) print_scaling_lists(out, raw.scaling_lists);
  return out;
}

}  // namespace qxhevc::test
