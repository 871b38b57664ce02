/*
 * Reads the payloads of a VPS, an SPS and a PPS and decides for each whether it is lawful and
 * whether the encoder can code under it. The SPS is checked against a parsed VPS and the PPS
 * against a parsed SPS, so they have to be parsed in that order. One SetReader accompanies each
 * parse and keeps the first reason for refusal, while helpers read the syntax strictly in stream
 * order. Its finish step turns the reader's state into the result, where a set may be readable yet
 * not adoptable.
 */
#include "bitstream/parameter_set_parser.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "bitstream/levels.h"
#include "bitstream/rbsp_reader.h"
#include "common/arithmetic.h"
#include "common/limits.h"
#include "common/settings.h"

namespace qxhevc {
namespace {

using enum ParamSetCode;

constexpr int kMaxSpsId = 15;
constexpr int kMaxLayerId = 62;
// Counts only the sets in the SPS.
constexpr int kMaxShortTermRefPicSets = 64;
constexpr int kMaxActiveReferences = 15;
constexpr int kMinTileWidth = 256;  // luma samples (clause A.3.2)
constexpr int kMinTileHeight = 64;
constexpr int kChroma444 = 3;
constexpr int kMaxPcmLog2Size = 5;
constexpr int kMaxLongTermPictures = 32;
constexpr int kScalingListSizes = 4;  // 4x4 to 32x32
constexpr int kScalingListMatrices = 6;

// The standard allows 1024 layer sets, and 32 bits in some Exp-Golomb values; libde265 takes no more than
// this.
constexpr int kMaxLayerSets = 1023;
// The largest value whose Exp-Golomb code has 20 leading zeros: 2097150 + 1 is 21 one bits, which
// makes a code of 41 bits.
constexpr int kMaxWideValue = (1 << 21) - 2;

// Every unit of the host's strings goes into the stream, so each must also be one that decoders read, even
// where the standard allows more. libde265 holds at most 10 tile columns and 10 tile rows, and ffmpeg decodes
// only these depths, the same for luma and chroma.
constexpr int kMaxDecodedTileColumns = 10;
constexpr int kMaxDecodedTileRows = 10;

bool is_decoded_bit_depth(int depth) { return depth == 8 || depth == 9 || depth == 10 || depth == 12; }

// Table E.1 names the aspect ratios up to 16; those up to 254 are reserved (clause E.3.1).
constexpr int kLastNamedAspectRatio = 16;

// A reader that also keeps the first reason to refuse the set. What is read after a failure gives no reason.
class SetReader : public RbspReader {
 public:
  using RbspReader::RbspReader;

  // The set is lawful but of no use to us. Reading goes on, as it may yet stand beside an adopted set.
  void refuse_if(bool condition, ParamSetCode code) {
    // Only the first reason counts, and none is taken once reading has failed, since later values
    // may be misaligned.
    if (condition && !failed() && refusal_ == Accepted) refusal_ = code;
  }

  // The set is unlawful, or goes on in a syntax that we do not read.
  void stop_if(bool condition, ParamSetCode code) {
    // The reason has to be noted before the reader is made to fail, because refuse_if ignores
    // everything after a failure.
    refuse_if(condition, code);
    require(!condition);
  }

  // There are three outcomes. A set without refusal is adoptable and carries the soft code, which
  // is a remark and not a refusal. A refused set that was read to its end is lawful but not
  // adoptable. A failed one is neither, and reports its first refusal or, without one, the invalid
  // code.
  template <class Set>
  ParsedSet<Set> finish(Set set, ParamSetCode invalid, ParamSetCode soft_code = Accepted) {
    // Data left over means that the syntax was read differently from how it was written, so it
    // counts as a failure.
    require(!more_rbsp_data());
    if (failed() && refusal_ == Accepted) refusal_ = invalid;
    const bool adoptable = refusal_ == Accepted;
    return {std::move(set), adoptable ? soft_code : refusal_, !failed(), adoptable};
  }

 private:
  // Stays Accepted after a plain require failure, which is how finish knows to fill in the general
  // code.
  ParamSetCode refusal_ = Accepted;
};

ProfileTierLevel parse_profile_tier_level(SetReader& reader) {
  ProfileTierLevel profile;
  profile.general_profile_space = reader.read_bits(2);
  // Another profile space would give the profile number below a different meaning.
  reader.stop_if(profile.general_profile_space != 0, ProfileSpace);
  profile.general_tier_flag = reader.read_flag();
  profile.general_profile_idc = reader.read_bits(5);
  reader.stop_if(profile.general_profile_idc != kMainProfile, ProfileNotMain);
  // The flags are read but not judged: a set is accepted by its profile number alone, whatever
  // other profiles it claims to suit.
  for (bool& compatible : profile.general_profile_compatibility_flag) compatible = reader.read_flag();
  profile.general_progressive_source_flag = reader.read_flag();
  profile.general_interlaced_source_flag = reader.read_flag();
  profile.general_non_packed_constraint_flag = reader.read_flag();
  profile.general_frame_only_constraint_flag = reader.read_flag();
  // general_reserved_zero_44bits (clause 7.4.4)
  reader.require(reader.read_bits(22) == 0 && reader.read_bits(22) == 0);
  profile.general_level_idc = reader.read_bits(8);
  // Annex A defines no other level.
  reader.stop_if(!is_known_level(profile.general_level_idc), LevelUnknown);
  return profile;
}

// The compatibility flags and the non-packed flag are left out, so sets that differ only in these
// still match. The profile space needs no test, because parsing stops at anything but 0.
bool compare_profile_tier_level(const ProfileTierLevel& a, const ProfileTierLevel& b) {
  return a.general_tier_flag == b.general_tier_flag && a.general_profile_idc == b.general_profile_idc &&
         a.general_progressive_source_flag == b.general_progressive_source_flag &&
         a.general_interlaced_source_flag == b.general_interlaced_source_flag &&
         a.general_frame_only_constraint_flag == b.general_frame_only_constraint_flag &&
         a.general_level_idc == b.general_level_idc;
}

// One group of values is enough, whatever the flag says, since both callers stop at sets with more
// than one sub-layer.
OrderingInfo parse_ordering_info(SetReader& reader) {
  OrderingInfo ordering;
  ordering.sub_layer_ordering_info_present_flag = reader.read_flag();
  ordering.max_dec_pic_buffering = reader.read_ue(kMaxDpbSize - 1) + 1;
  // Pictures that wait for reordering occupy buffers beside the current one: a coded 3 above means
  // 4 buffers and at most 3 reordered pictures.
  ordering.max_num_reorder_pics = reader.read_ue(ordering.max_dec_pic_buffering - 1);
  ordering.max_latency_increase_plus1 = reader.read_ue(kMaxWideValue);
  return ordering;
}

// The VPS and the VUI share this syntax, and the caller supplies the code that tells them apart
// when a zero would make the frame rate meaningless.
TimingInfo parse_timing_info(SetReader& reader, ParamSetCode no_frame_rate) {
  TimingInfo timing;
  timing.timing_info_present_flag = reader.read_flag();
  if (!timing.timing_info_present_flag) return timing;
  timing.num_units_in_tick = reader.read_u32();
  timing.time_scale = reader.read_u32();
  reader.stop_if(timing.num_units_in_tick == 0 || timing.time_scale == 0, no_frame_rate);
  timing.poc_proportional_to_timing_flag = reader.read_flag();
  if (timing.poc_proportional_to_timing_flag)
    timing.num_ticks_poc_diff_one_minus1 = reader.read_ue(kMaxWideValue);
  return timing;
}

Window parse_window(SetReader& reader) {
  Window window;
  window.present = reader.read_flag();
  if (!window.present) return window;
  // Left, right, top, bottom is the order of the stream, and the pointers keep the four reads in
  // that order.
  for (int* offset : {&window.left_offset, &window.right_offset, &window.top_offset, &window.bottom_offset}) {
    *offset = reader.read_ue(kMaxPictureSide);
  }
  return window;
}

void parse_sub_layer_hrd_parameters(SetReader& reader, const HrdParameters& hrd,
                                    std::span<SubLayerHrdParameters> cpbs) {
  // The count must fit the span, which parse_hrd_parameters ensures by returning before it stores
  // a count that is too large.
  for (SubLayerHrdParameters& cpb : cpbs.first(hrd.cpb_cnt_minus1 + 1)) {
    cpb.bit_rate_value_minus1 = reader.read_ue(kMaxWideValue);
    cpb.cpb_size_value_minus1 = reader.read_ue(kMaxWideValue);
    if (hrd.sub_pic_hrd_params_present_flag) {
      cpb.cpb_size_du_value_minus1 = reader.read_ue(kMaxWideValue);
      cpb.bit_rate_du_value_minus1 = reader.read_ue(kMaxWideValue);
    }
    cpb.cbr_flag = reader.read_flag();
  }
}

// Reads the common part and a single sub-layer. The common part is always present for the VUI, and
// for the first HRD of a VPS, the only one accepted.
HrdParameters parse_hrd_parameters(SetReader& reader, int max_cpb_count, ParamSetCode too_many_cpbs) {
  HrdParameters hrd;
  hrd.nal_hrd_parameters_present_flag = reader.read_flag();
  hrd.vcl_hrd_parameters_present_flag = reader.read_flag();
  if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
    hrd.sub_pic_hrd_params_present_flag = reader.read_flag();
    if (hrd.sub_pic_hrd_params_present_flag) {
      hrd.tick_divisor_minus2 = reader.read_bits(8);
      hrd.du_cpb_removal_delay_increment_length_minus1 = reader.read_bits(5);
      hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = reader.read_flag();
      hrd.dpb_output_delay_du_length_minus1 = reader.read_bits(5);
    }
    hrd.bit_rate_scale = reader.read_bits(4);
    hrd.cpb_size_scale = reader.read_bits(4);
    // The flag is tested a second time because this scale comes after the two general ones in the
    // stream.
    if (hrd.sub_pic_hrd_params_present_flag) hrd.cpb_size_du_scale = reader.read_bits(4);
    hrd.initial_cpb_removal_delay_length_minus1 = reader.read_bits(5);
    hrd.au_cpb_removal_delay_length_minus1 = reader.read_bits(5);
    hrd.dpb_output_delay_length_minus1 = reader.read_bits(5);
  }
  hrd.fixed_pic_rate_general_flag = reader.read_flag();
  // The second flag is in the stream only when the first is 0; otherwise it is inferred to be 1.
  // The short circuit keeps the reader aligned.
  hrd.fixed_pic_rate_within_cvs_flag = hrd.fixed_pic_rate_general_flag || reader.read_flag();
  if (hrd.fixed_pic_rate_within_cvs_flag) {
    hrd.elemental_duration_in_tc_minus1 = reader.read_ue(2047);
  } else {
    hrd.low_delay_hrd_flag = reader.read_flag();
  }
  // With low delay the count is not coded and there is one CPB.
  const int cpb_cnt_minus1 = hrd.low_delay_hrd_flag ? 0 : reader.read_ue_capped();
  // The coded value is one less than the count, so a limit of 2 admits 0 and 1.
  reader.stop_if(cpb_cnt_minus1 >= max_cpb_count, too_many_cpbs);
  // The count stays at its initial value here, so no loop runs over the CPB arrays with a bad one.
  if (reader.failed()) return hrd;
  hrd.cpb_cnt_minus1 = cpb_cnt_minus1;
  if (hrd.nal_hrd_parameters_present_flag) parse_sub_layer_hrd_parameters(reader, hrd, hrd.nal_cpbs);
  if (hrd.vcl_hrd_parameters_present_flag) parse_sub_layer_hrd_parameters(reader, hrd, hrd.vcl_cpbs);
  return hrd;
}

// Later editions of the standard gave the first four bits of an SPS's or PPS's extension data a meaning:
// tools that change how pictures are decoded. Decoders skip what the other four announce.
bool parse_extension_flags(SetReader& reader) {
  // The result is the presence flag itself, which the callers store in the set.
  if (!reader.read_flag()) return false;
  reader.require(reader.read_bits(4) == 0);
  // Extension data follows only if one of these bits is set; with all of them 0 the set ends here.
  if (reader.read_bits(4) != 0) reader.skip_extension_data();
  return true;
}

void parse_video_signal_type(SetReader& reader, VuiParameters& vui) {
  vui.video_format = reader.read_bits(3);
  vui.video_full_range_flag = reader.read_flag();
  vui.colour_description_present_flag = reader.read_flag();
  if (!vui.colour_description_present_flag) return;
  vui.colour_primaries = reader.read_bits(8);
  vui.transfer_characteristics = reader.read_bits(8);
  vui.matrix_coeffs = reader.read_bits(8);
}

void parse_bitstream_restriction(SetReader& reader, VuiParameters& vui) {
  vui.tiles_fixed_structure_flag = reader.read_flag();
  // We may change the tile layout from one PPS to another, which this flag would forbid.
  reader.refuse_if(vui.tiles_fixed_structure_flag, TilesFixedStructure);
  vui.motion_vectors_over_pic_boundaries_flag = reader.read_flag();
  reader.refuse_if(!vui.motion_vectors_over_pic_boundaries_flag, MotionVectorsWithinPicture);
  vui.restricted_ref_pic_lists_flag = reader.read_flag();
  vui.min_spatial_segmentation_idc = reader.read_ue(4095);
  vui.max_bytes_per_pic_denom = reader.read_ue_capped();
  // Refusal comes before the legal range below, so that the specific code survives. A value of 3
  // is lawful but refused; 17 is refused and then also fails the reader, still under this code.
  reader.refuse_if(vui.max_bytes_per_pic_denom > 2, MaxBytesPerPicture);
  vui.max_bits_per_min_cu_denom = reader.read_ue_capped();
  reader.refuse_if(vui.max_bits_per_min_cu_denom > 1, MaxBitsPerMinCu);
  reader.require(vui.max_bytes_per_pic_denom <= 16 && vui.max_bits_per_min_cu_denom <= 16);
  vui.log2_max_mv_length_horizontal = reader.read_ue(15);
  vui.log2_max_mv_length_vertical = reader.read_ue(15);
}

VuiParameters parse_vui_parameters(SetReader& reader) {
  VuiParameters vui;
  vui.aspect_ratio_info_present_flag = reader.read_flag();
  vui.aspect_ratio_idc = vui.aspect_ratio_info_present_flag ? reader.read_bits(8) : 0;
  // Reserved values, such as 17, fail the reader. An absent ratio gives 0, which passes.
  reader.require(vui.aspect_ratio_idc <= kLastNamedAspectRatio || vui.aspect_ratio_idc == kExtendedSar);
  if (vui.aspect_ratio_idc == kExtendedSar) {
    vui.sar_width = reader.read_bits(16);
    vui.sar_height = reader.read_bits(16);
  }
  vui.overscan_info_present_flag = reader.read_flag();
  // The second flag is in the stream only after a first flag of 1, so it must not be read
  // otherwise.
  vui.overscan_appropriate_flag = vui.overscan_info_present_flag && reader.read_flag();
  vui.video_signal_type_present_flag = reader.read_flag();
  if (vui.video_signal_type_present_flag) parse_video_signal_type(reader, vui);
  vui.chroma_loc_info_present_flag = reader.read_flag();
  if (vui.chroma_loc_info_present_flag) {
    vui.chroma_sample_loc_type_top_field = reader.read_ue(5);
    vui.chroma_sample_loc_type_bottom_field = reader.read_ue(5);
  }
  vui.neutral_chroma_indication_flag = reader.read_flag();
  vui.field_seq_flag = reader.read_flag();
  vui.frame_field_info_present_flag = reader.read_flag();
  vui.default_display_window = parse_window(reader);
  vui.timing = parse_timing_info(reader, VuiFrameRate);
  // In the syntax the HRD flag belongs to the timing block, so without timing there is no bit to
  // read.
  vui.vui_hrd_parameters_present_flag = vui.timing.timing_info_present_flag && reader.read_flag();
  if (vui.vui_hrd_parameters_present_flag) {
    vui.hrd_parameters = parse_hrd_parameters(reader, HrdParameters::kMaxCpbCount, SpsInvalid);
  }
  vui.bitstream_restriction_flag = reader.read_flag();
  if (vui.bitstream_restriction_flag) parse_bitstream_restriction(reader, vui);
  return vui;
}

// Each delta is coded as the distance to the entry before it, minus 1. Two negatives coded 0 and 2
// become -1 and -4, and a positive coded 1 starts again from the current picture and becomes +2.
void parse_explicit_ref_pic_set(SetReader& reader, ShortTermRefPicSet& set, int max_pictures) {
  const int negatives = reader.read_ue(max_pictures);
  // The negatives already use up part of the limit: with 4 allowed and 3 negatives, at most 1
  // positive may follow.
  const int positives = reader.read_ue(max_pictures - negatives);
  for (const auto& [count, direction] : {std::pair(negatives, -1), std::pair(positives, 1)}) {
    int delta_poc = 0;
    for (int i = 0; i < count; ++i) {
      delta_poc += direction * (reader.read_ue(kMaxDeltaPoc) + 1);
      set.append(delta_poc, reader.read_flag());
    }
  }
}

// Builds the set by shifting the pictures of the set before it by delta_rps and keeping some of
// them. An SPS has no syntax for choosing an older reference set; only a slice header does.
void parse_predicted_ref_pic_set(SetReader& reader, ShortTermRefPicSet& set,
                                 const ShortTermRefPicSet& reference) {
  const int sign = reader.read_flag() ? -1 : 1;
  set.delta_rps = sign * (reader.read_ue(kMaxDeltaPoc) + 1);
  set.reference_num_delta_pocs = reference.num_delta_pocs();
  const int last = reference.num_delta_pocs();
  // There is one entry more than the reference has pictures. The last one stands for the reference
  // picture itself, at delta 0 before the shift.
  for (int entry = 0; entry <= last; ++entry) {
    // A first flag of 1 keeps the picture for use by the current one. Only after a 0 does a second
    // flag follow, which can still keep it for later pictures.
    if (reader.read_flag()) {
      set.entry_codes[entry] = RpsEntryCode::Used;
    } else if (reader.read_flag()) {
      set.entry_codes[entry] = RpsEntryCode::Kept;
    }
  }

  // Equations 7-61 and 7-62: the negative entries by falling POC, then the positive ones by rising POC.
  for (const int direction : {-1, 1}) {
    // If the reference holds -1 and +2, delta_rps is -1 and all three entries are kept, the points
    // -1, 0 and 2 move to -2, -1 and 1. The first pass appends -1 and then -2, the second appends
    // 1.
    for (int i = 0; i <= last; ++i) {
      const int entry = reference.entry_by_rank(direction < 0 ? last - i : i);
      const RpsEntryCode code = set.entry_codes[entry];
      if (code == RpsEntryCode::Dropped) continue;
      const int delta_poc = reference.prediction_point(entry) + set.delta_rps;
      // Decoders disagree on whether an entry that lands on the current picture counts.
      reader.require(delta_poc != 0);
      // The two passes visit the same entries, and the sign test lets each one be appended in only
      // one of them.
      if (delta_poc * direction > 0) set.append(delta_poc, code == RpsEntryCode::Used);
    }
  }
}

// The next set of the SPS; those before it hold at most 15 pictures each.
ShortTermRefPicSet parse_st_ref_pic_set(SetReader& reader, const SeqParameterSet& sps) {
  // One buffer belongs to the picture being decoded, so references can fill only the others.
  const int max_pictures = sps.ordering.max_dec_pic_buffering - 1;
  ShortTermRefPicSet set;
  // The first set has nothing to predict from, and the stream carries no flag for it.
  set.inter_ref_pic_set_prediction_flag = !sps.st_ref_pic_set.empty() && reader.read_flag();
  if (set.inter_ref_pic_set_prediction_flag) {
    parse_predicted_ref_pic_set(reader, set, sps.st_ref_pic_set.back());
  } else {
    parse_explicit_ref_pic_set(reader, set, max_pictures);
  }
  // Prediction can add a picture to those of the reference set, so the limit is checked again
  // here. A failure ends the loop in parse_sps, and an oversized set does not become a reference.
  reader.require(set.num_delta_pocs() <= max_pictures);
  for (const int delta_poc : set.delta_poc) reader.require(std::abs(delta_poc) <= kMaxDeltaPoc);
  return set;
}

// Clause 7.3.4. We code with flat or default lists only, so the lists are read to reach what follows them.
// Every entry of a list is above 0 (clause 7.4.5).
void skip_scaling_list_data(SetReader& reader) {
  for (int size_id = 0; size_id < kScalingListSizes; ++size_id) {
    const int step = size_id == kScalingListSizes - 1 ? 3 : 1;  // 32x32 lists are for luma only
    for (int matrix_id = 0; matrix_id < kScalingListMatrices; matrix_id += step) {
      // A 0 means that the list is copied from an earlier one of the same size or from the
      // defaults, and only the distance to it follows.
      if (!reader.read_flag()) {
        reader.read_ue(matrix_id / step);  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Only 16x16 and 32x32 lists have a DC value of their own, and it is also where the deltas
      // start. Its range gives 1 to 255.
      int next = size_id > 1 ? reader.read_se(-7, 247) + 8 : 8;  // scaling_list_dc_coef_minus8
      // Gives 16 for 4x4 and 64 for the rest, as larger lists are coded as 8x8 and upsampled.
      const int coefficients = std::min(64, 1 << (4 + 2 * size_id));
      for (int i = 0; i < coefficients && !reader.failed(); ++i) {
        // Coefficients wrap at 256, and adding 256 keeps the dividend from going negative. From
        // 250 a delta of 10 leads to 4; from 8 a delta of -8 leads to 0, which is refused.
        next = (next + reader.read_se(-128, 127) + 256) % 256;  // scaling_list_delta_coef
        reader.require(next != 0);
      }
    }
  }
}

void parse_picture_format(SetReader& reader, SeqParameterSet& sps) {
  sps.chroma_format_idc = reader.read_ue_capped();
  // We code 4:2:0 only. Other lawful formats are read on, with the additional flag that 4:4:4
  // brings.
  reader.refuse_if(sps.chroma_format_idc != 1, ChromaFormat);
  reader.require(sps.chroma_format_idc <= kChroma444);
  if (sps.chroma_format_idc == kChroma444) reader.read_flag();  // separate_colour_plane_flag
  sps.pic_width_in_luma_samples = reader.read_ue(kMaxPictureSide);
  sps.pic_height_in_luma_samples = reader.read_ue(kMaxPictureSide);
  // Each side may be within its own limit while the area is still too large.
  reader.require(sps.pic_width_in_luma_samples * sps.pic_height_in_luma_samples <= kMaxLumaPictureSize);
  sps.conformance_window = parse_window(reader);
  sps.bit_depth_luma = reader.read_ue_capped() + 8;
  sps.bit_depth_chroma = reader.read_ue_capped() + 8;
  // Depths of 10 and 10 are refused here but stay readable. Depths of 8 and 10 also fail the next
  // check, though the code remains BitDepth.
  reader.refuse_if(sps.bit_depth_luma != 8 || sps.bit_depth_chroma != 8, BitDepth);
  reader.require(is_decoded_bit_depth(sps.bit_depth_luma) && sps.bit_depth_chroma == sps.bit_depth_luma);
}

// Clause 7.3.2.2.1: PCM, which we never code, with the ranges of clause 7.4.3.2.1.
void skip_pcm_parameters(SetReader& reader, const SeqParameterSet& sps) {
  const int luma_bits = reader.read_bits(4) + 1;
  const int chroma_bits = reader.read_bits(4) + 1;
  reader.require(luma_bits <= sps.bit_depth_luma && chroma_bits <= sps.bit_depth_chroma);
  // PCM blocks are at most 32x32, even in CTBs of 64x64. With such CTBs the smallest size may then
  // be 8, 16 or 32.
  const int largest = std::min(sps.log2_ctb_size(), kMaxPcmLog2Size);
  const int smallest = reader.read_ue(largest - 3) + 3;
  reader.require(smallest >= std::min(sps.log2_min_luma_coding_block_size, kMaxPcmLog2Size));
  reader.read_ue(largest - smallest);  // log2_diff_max_min_pcm_luma_coding_block_size
  reader.read_flag();                  // pcm_loop_filter_disabled_flag
}

// Names the first value in which the SPS promises more than the VPS, in the order buffers,
// reordering, latency.
ParamSetCode compare_ordering_info(const OrderingInfo& sps, const OrderingInfo& vps) {
  if (sps.max_dec_pic_buffering > vps.max_dec_pic_buffering) return BufferingAboveVps;
  if (sps.max_num_reorder_pics > vps.max_num_reorder_pics) return ReorderAboveVps;
  const std::uint32_t limit = vps.max_latency_increase_plus1;
  // A coded 0 means unlimited latency. An SPS with 0 therefore exceeds a VPS with 3, while a VPS
  // with 0 is not exceeded at all.
  if (limit != 0 && (sps.max_latency_increase_plus1 == 0 || sps.max_latency_increase_plus1 > limit)) {
    return LatencyAboveVps;
  }
  return Accepted;
}

void parse_block_sizes(SetReader& reader, SeqParameterSet& sps) {
  const int min_cb = sps.log2_min_luma_coding_block_size = reader.read_ue(3) + 3;
  // The bound keeps CTBs at 64x64 or below: with a smallest CU of 8, log2 3, the difference is at
  // most 3.
  sps.log2_diff_max_min_luma_coding_block_size = reader.read_ue(6 - min_cb);
  const int ctb = sps.log2_ctb_size();
  // Only profiles that this encoder refuses allow CTBs of 8x8 (clause A.3).
  reader.stop_if(ctb == 3, CtbTooSmall);

  // The smallest transform must be smaller than the smallest CU. For CUs of 8 the bound is 0,
  // which leaves only 4x4.
  const int min_tb = sps.log2_min_transform_block_size = reader.read_ue(min_cb - 3) + 2;
  // Transforms reach neither above the CTB nor above 32x32.
  sps.log2_diff_max_min_transform_block_size = reader.read_ue(std::min(ctb, 5) - min_tb);
  const int max_tb = sps.log2_max_transform_block_size();
  // Our transform trees split at most twice, and an intra CU of the smallest size must fit one transform.
  reader.refuse_if(ctb - max_tb > 2 || min_cb > max_tb, TransformTooSmall);

  sps.max_transform_hierarchy_depth_inter = reader.read_ue_capped();
  reader.stop_if(sps.max_transform_hierarchy_depth_inter > ctb - min_tb, InterTransformDepth);
  sps.max_transform_hierarchy_depth_intra = reader.read_ue_capped();
  reader.stop_if(sps.max_transform_hierarchy_depth_intra > ctb - min_tb, IntraTransformDepth);
  // The OR has its low bits clear only if both sides do, so one test covers width and height. It
  // waits until here because the smallest CU is coded after the picture size: 1080 passes with 8
  // but not with 16.
  reader.require((sps.pic_width_in_luma_samples | sps.pic_height_in_luma_samples) % (1 << min_cb) == 0);
}

// The sizes of the tile columns or of the tile rows in CTBs, the last taking what is left (clause 6.5.1).
// When they do not fit into the picture the smallest size is 0.
std::vector<int> parse_tile_sizes(SetReader& reader, int count, int total, bool uniform) {
  // The explicit sizes stay unread in this case. That does no harm, because parse_tiles fails the
  // reader on a smallest size of 0.
  if (count > total) return {0};  // whatever sizes follow
  std::vector<int> sizes;
  int left = total;
  for (int i = 0; i < count - 1; ++i) {
    // Uniform sizes are differences of rounded positions: 17 CTBs in 4 tiles give 4, 4 and 4, and
    // the 5 left over go to the last.
    sizes.push_back(uniform ? (i + 1) * total / count - i * total / count : reader.read_ue_capped() + 1);
    // Explicit sizes of 10 and 10 out of 17 would leave -3. Clamped to 0, this becomes the size of
    // the last tile and marks the misfit.
    left = std::max(left - sizes.back(), 0);
  }
  sizes.push_back(left);
  return sizes;
}

// Tiles are read to their end even where we cannot code them, since such a PPS may stand beside the one that
// we code under.
void parse_tiles(SetReader& reader, PicParameterSet& pps, const SeqParameterSet& sps) {
  const int ctb_size = 1 << sps.log2_ctb_size();
  const int ctb_columns = ceil_div(sps.pic_width_in_luma_samples, ctb_size);
  const int ctb_rows = ceil_div(sps.pic_height_in_luma_samples, ctb_size);

  // Version 1 of the Main profile does not allow both tools together.
  reader.refuse_if(pps.entropy_coding_sync_enabled_flag, TilesWithWavefront);
  pps.num_tile_columns = reader.read_ue_capped() + 1;
  pps.num_tile_rows = reader.read_ue_capped() + 1;
  pps.uniform_spacing_flag = reader.read_flag();
  reader.refuse_if(pps.num_tile_columns > 1, TileColumns);
  reader.refuse_if(pps.num_tile_rows > kMaxSlices, TileRows);
  reader.require(pps.num_tile_columns <= kMaxDecodedTileColumns && pps.num_tile_rows <= kMaxDecodedTileRows);

  // The widths precede the heights in the stream, so the two calls must stay in this order.
  const std::vector<int> widths =
      parse_tile_sizes(reader, pps.num_tile_columns, ctb_columns, pps.uniform_spacing_flag);
  const std::vector<int> heights =
      parse_tile_sizes(reader, pps.num_tile_rows, ctb_rows, pps.uniform_spacing_flag);
  const int narrowest = std::ranges::min(widths);
  const int lowest = std::ranges::min(heights);
  // With CTBs of 64 a column of 3 is only 192 samples wide and is refused, while 4 are enough. The
  // code is the one for too many columns.
  reader.refuse_if(ctb_size * narrowest < kMinTileWidth, TileColumns);
  reader.refuse_if(ctb_size * lowest < kMinTileHeight, TileRows);
  reader.require(narrowest > 0 && lowest > 0);
  // lay_out_picture adds these heights up to find where the slices start. Uniform rows are
  // computed there instead.
  if (!pps.uniform_spacing_flag) pps.row_heights = heights;

  pps.loop_filter_across_tiles_enabled_flag = reader.read_flag();
  reader.refuse_if(!pps.loop_filter_across_tiles_enabled_flag, NoFilterAcrossTiles);
  // Tiles come at least in twos (clause 7.4.3.3).
  reader.require(pps.num_tile_columns > 1 || pps.num_tile_rows > 1);
}

void parse_deblocking_control(SetReader& reader, PicParameterSet& pps) {
  pps.deblocking_filter_override_enabled_flag = reader.read_flag();
  pps.pps_deblocking_filter_disabled_flag = reader.read_flag();
  // The offsets are in the stream only while the filter is on.
  if (pps.pps_deblocking_filter_disabled_flag) return;
  pps.pps_beta_offset_div2 = reader.read_se(-6, 6);
  pps.pps_tc_offset_div2 = reader.read_se(-6, 6);
}

}  // namespace

// The answer is passed to finish as a soft code, so such a PPS can still be adopted. If several
// tools are on, the order of the tests decides which one is named.
ParamSetCode first_uncoded_tool(const PicParameterSet& pps) {
  if (pps.sign_data_hiding_enabled_flag) return SignDataHiding;
  if (pps.transform_skip_enabled_flag) return TransformSkip;
  if (pps.weighted_pred_flag || pps.weighted_bipred_flag) return WeightedPrediction;
  if (pps.pps_cb_qp_offset != pps.pps_cr_qp_offset) return UnequalChromaQpOffsets;
  return Accepted;
}

ParsedSet<VideoParameterSet> parse_vps(std::span<const std::uint8_t> rbsp) {
  SetReader reader(rbsp);
  VideoParameterSet vps;
  vps.vps_video_parameter_set_id = reader.read_bits(4);
  vps.vps_reserved_three_2bits = reader.read_bits(2);
  vps.vps_max_layers = reader.read_bits(6) + 1;
  vps.vps_max_sub_layers = reader.read_bits(3) + 1;
  vps.vps_temporal_id_nesting_flag = reader.read_flag();
  vps.vps_reserved_0xffff_16bits = reader.read_bits(16);
  // More sub-layers would add fields to the profile and ordering syntax that are not read here, so
  // parsing stops before them.
  reader.stop_if(vps.vps_max_sub_layers != 1 || !vps.vps_temporal_id_nesting_flag, VpsSubLayers);
  vps.profile_tier_level = parse_profile_tier_level(reader);
  // Checked after the profile, although read before it, so that a set with an unsuitable profile
  // reports that code instead of the general one.
  reader.require(vps.vps_reserved_three_2bits == 3 && vps.vps_reserved_0xffff_16bits == 0xFFFF);
  vps.ordering = parse_ordering_info(reader);

  vps.vps_max_layer_id = reader.read_bits(6);
  reader.require(vps.vps_max_layers - 1 <= kMaxLayerId && vps.vps_max_layer_id <= kMaxLayerId);
  vps.vps_num_layer_sets = reader.read_ue(kMaxLayerSets - 1) + 1;
  // Set 0 is implied and not coded. Three layer sets with a highest layer of 1 therefore take 2 *
  // 2 = 4 bits.
  reader.skip_bits((vps.vps_num_layer_sets - 1) * (vps.vps_max_layer_id + 1));  // layer_id_included_flag

  vps.timing = parse_timing_info(reader, VpsFrameRate);
  // The HRD count is part of the timing block; without timing it keeps its initial value.
  if (vps.timing.timing_info_present_flag) vps.vps_num_hrd_parameters = reader.read_ue_capped();
  reader.stop_if(vps.vps_num_hrd_parameters > 1, VpsHrdCount);
  if (vps.vps_num_hrd_parameters == 1) {
    vps.hrd_layer_set_idx = reader.read_ue(vps.vps_num_layer_sets - 1);
    vps.hrd_parameters = parse_hrd_parameters(reader, 2, VpsCpbCount);
  }

  vps.vps_extension_flag = reader.read_flag();
  if (vps.vps_extension_flag) {
    reader.require(vps.vps_max_layers == 1);  // or multi-layer decoders would read what we have not checked
    reader.skip_extension_data();
  }
  return reader.finish(vps, VpsInvalid);
}

ParsedSet<SeqParameterSet> parse_sps(std::span<const std::uint8_t> rbsp, const VideoParameterSet& vps) {
  SetReader reader(rbsp);
  SeqParameterSet sps;
  sps.sps_video_parameter_set_id = reader.read_bits(4);
  sps.sps_max_sub_layers = reader.read_bits(3) + 1;
  sps.sps_temporal_id_nesting_flag = reader.read_flag();
  reader.stop_if(sps.sps_max_sub_layers != 1 || !sps.sps_temporal_id_nesting_flag, SpsSubLayers);
  sps.profile_tier_level = parse_profile_tier_level(reader);
  // A mismatch leaves the syntax readable, so the SPS is refused but parsed on.
  reader.refuse_if(!compare_profile_tier_level(sps.profile_tier_level, vps.profile_tier_level),
                   SpsProfileMismatch);
  sps.sps_seq_parameter_set_id = reader.read_ue(kMaxSpsId);
  parse_picture_format(reader, sps);
  sps.log2_max_pic_order_cnt_lsb = reader.read_ue_capped() + 4;
  reader.stop_if(sps.log2_max_pic_order_cnt_lsb > kMaxPocLsbBits, PocLsbBits);
  // Must precede the reference picture sets, whose size is bounded by the number of buffers read
  // here.
  sps.ordering = parse_ordering_info(reader);
  parse_block_sizes(reader, sps);

  sps.scaling_list_enabled_flag = reader.read_flag();
  sps.sps_scaling_list_data_present_flag = sps.scaling_list_enabled_flag && reader.read_flag();
  reader.refuse_if(sps.sps_scaling_list_data_present_flag, SpsScalingListData);
  if (sps.sps_scaling_list_data_present_flag) skip_scaling_list_data(reader);
  sps.amp_enabled_flag = reader.read_flag();
  sps.sample_adaptive_offset_enabled_flag = reader.read_flag();
  sps.pcm_enabled_flag = reader.read_flag();
  reader.refuse_if(sps.pcm_enabled_flag, Pcm);
  if (sps.pcm_enabled_flag) skip_pcm_parameters(reader, sps);

  const int short_term_sets = reader.read_ue(kMaxShortTermRefPicSets);
  // Stops at the first failure, so that a broken set is not used to predict the next one.
  for (int i = 0; i < short_term_sets && !reader.failed(); ++i) {
    sps.st_ref_pic_set.push_back(parse_st_ref_pic_set(reader, sps));
  }
  const ParamSetCode beyond_vps = compare_ordering_info(sps.ordering, vps.ordering);
  // Exceeding the VPS rules the SPS out only if it has reference picture sets of its own. Without
  // them the same code goes to finish as a remark, and the SPS stays adoptable.
  reader.refuse_if(short_term_sets > 0 && beyond_vps != Accepted, beyond_vps);
  sps.long_term_ref_pics_present_flag = reader.read_flag();
  if (sps.long_term_ref_pics_present_flag) sps.num_long_term_ref_pics_sps = reader.read_ue_capped();
  reader.refuse_if(sps.num_long_term_ref_pics_sps > 0, LongTermPictures);
  reader.require(sps.num_long_term_ref_pics_sps <= kMaxLongTermPictures);
  // After a failure the count may be beyond its limit, so it is not used for skipping. Two
  // pictures with 8 LSB bits take 2 * 9 = 18 bits.
  if (!reader.failed()) {  // lt_ref_pic_poc_lsb_sps and used_by_curr_pic_lt_sps_flag of each
    reader.skip_bits(sps.num_long_term_ref_pics_sps * (sps.log2_max_pic_order_cnt_lsb + 1));
  }

  sps.sps_temporal_mvp_enabled_flag = reader.read_flag();
  sps.strong_intra_smoothing_enabled_flag = reader.read_flag();
  sps.vui_parameters_present_flag = reader.read_flag();
  if (sps.vui_parameters_present_flag) sps.vui = parse_vui_parameters(reader);
  // The conformance window must leave part of the picture visible.
  reader.require(sps.displayed_width() > 0 && sps.displayed_height() > 0);
  sps.sps_extension_flag = parse_extension_flags(reader);
  return reader.finish(std::move(sps), SpsInvalid, beyond_vps);
}

ParsedSet<PicParameterSet> parse_pps(std::span<const std::uint8_t> rbsp, const SeqParameterSet& sps) {
  SetReader reader(rbsp);
  PicParameterSet pps;
  pps.pps_pic_parameter_set_id = reader.read_ue(kPpsIdCount - 1);
  pps.pps_seq_parameter_set_id = reader.read_ue(kMaxSpsId);
  pps.dependent_slice_segments_enabled_flag = reader.read_flag();
  pps.output_flag_present_flag = reader.read_flag();
  pps.num_extra_slice_header_bits = reader.read_bits(3);
  pps.sign_data_hiding_enabled_flag = reader.read_flag();
  pps.cabac_init_present_flag = reader.read_flag();
  pps.num_ref_idx_l0_default_active = reader.read_ue_capped() + 1;
  pps.num_ref_idx_l1_default_active = reader.read_ue_capped() + 1;
  const int most_active = std::max(pps.num_ref_idx_l0_default_active, pps.num_ref_idx_l1_default_active);
  // More active references than buffers are refused, but the set can be read on. More than 15 are
  // unlawful and fail it.
  reader.refuse_if(most_active > sps.ordering.max_dec_pic_buffering, TooManyActiveReferences);
  reader.require(most_active <= kMaxActiveReferences);

  // The stream holds the distance from 26, and the bounds keep the sum between 0 and kMaxQp.
  pps.init_qp = 26 + reader.read_se(-26, kMaxQp - 26);
  pps.constrained_intra_pred_flag = reader.read_flag();
  reader.refuse_if(pps.constrained_intra_pred_flag, ConstrainedIntraPrediction);
  pps.transform_skip_enabled_flag = reader.read_flag();
  pps.cu_qp_delta_enabled_flag = reader.read_flag();
  if (pps.cu_qp_delta_enabled_flag) {
    // Quantization groups can be split from the CTB down to the smallest CU, but no further.
    pps.diff_cu_qp_delta_depth = reader.read_ue(sps.log2_diff_max_min_luma_coding_block_size);
  }
  pps.pps_cb_qp_offset = reader.read_se(-12, 12);
  pps.pps_cr_qp_offset = reader.read_se(-12, 12);
  pps.pps_slice_chroma_qp_offsets_present_flag = reader.read_flag();
  pps.weighted_pred_flag = reader.read_flag();
  pps.weighted_bipred_flag = reader.read_flag();
  pps.transquant_bypass_enabled_flag = reader.read_flag();
  reader.refuse_if(pps.transquant_bypass_enabled_flag, TransquantBypass);

  pps.tiles_enabled_flag = reader.read_flag();
  pps.entropy_coding_sync_enabled_flag = reader.read_flag();
  // Holds for a PPS without tiles, where the flag is not coded and is inferred to be 1;
  // parse_tiles overwrites it.
  pps.loop_filter_across_tiles_enabled_flag = true;
  if (pps.tiles_enabled_flag) parse_tiles(reader, pps, sps);
  pps.pps_loop_filter_across_slices_enabled_flag = reader.read_flag();
  pps.deblocking_filter_control_present_flag = reader.read_flag();
  if (pps.deblocking_filter_control_present_flag) parse_deblocking_control(reader, pps);

  pps.pps_scaling_list_data_present_flag = reader.read_flag();
  reader.refuse_if(pps.pps_scaling_list_data_present_flag, PpsScalingListData);
  reader.require(!pps.pps_scaling_list_data_present_flag || sps.scaling_list_enabled_flag);  // clause 7.4.3.3
  if (pps.pps_scaling_list_data_present_flag) skip_scaling_list_data(reader);
  pps.lists_modification_present_flag = reader.read_flag();
  // The merge level runs from 4x4 up to the CTB size: CTBs of 64 allow coded values of 0 to 4.
  pps.log2_parallel_merge_level = reader.read_ue(sps.log2_ctb_size() - 2) + 2;
  pps.slice_segment_header_extension_present_flag = reader.read_flag();
  pps.pps_extension_flag = parse_extension_flags(reader);
  // Taken in a statement of its own, because the next line moves the PPS away and the order in
  // which arguments are evaluated is not fixed.
  const ParamSetCode uncoded_tool = first_uncoded_tool(pps);
  return reader.finish(std::move(pps), PpsInvalid, uncoded_tool);
}

}  // namespace qxhevc
