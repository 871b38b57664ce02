/*
 * Chooses how a picture's reference set is coded and writes slices as NAL units. The set is first
 * looked up in the SPS, then tried as a shifted copy of an SPS set, and otherwise left explicit;
 * the slice view later carries the result into the header. The header writer runs through the
 * syntax elements in the order of the standard, with the parameter sets deciding which are
 * present, so it must be given the same sets that the decoder has. The finished header goes out
 * first and the substreams follow it.
 */
#include "bitstream/slice_header.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "bitstream/parameter_set_writer.h"
#include "bitstream/rbsp_writer.h"
#include "common/arithmetic.h"

namespace qxhevc {
namespace {

using Substreams = std::span<const std::span<const std::uint8_t>>;

// Compares only the filled front of the arrays. The counts are checked first, so that neither
// array is read past its entries, and both sets must list their pictures in the same order.
bool same_pictures(const ShortTermRefPicSet& a, const ShortTermRefPicSet& b) {
  const int count = a.num_delta_pocs();
  return count == b.num_delta_pocs() &&
         std::equal(a.delta_poc.begin(), a.delta_poc.begin() + count, b.delta_poc.begin()) &&
         std::equal(a.used_by_curr_pic.begin(), a.used_by_curr_pic.begin() + count,
                    b.used_by_curr_pic.begin());
}

// Gives `set` the entry codes that make it from `reference` shifted by `delta_rps`, if there are such.
bool build_inter_rps_flags(ShortTermRefPicSet& set, const ShortTermRefPicSet& reference, int delta_rps) {
  const auto wanted = std::span(set.delta_poc).first(set.num_delta_pocs());
  decltype(set.entry_codes) codes{};
  int found = 0;
  // The bound is inclusive because the standard adds one point to the reference's pictures: delta
  // 0, the picture that the reference set belongs to. With reference {-4, 4}, points -4, 4 and 0
  // shifted by -1 give -5, 3 and -1; a wanted {-1, -5} takes the first and last and skips 3.
  for (int entry = 0; entry <= reference.num_delta_pocs(); ++entry) {
    if (std::ranges::count(wanted, reference.prediction_point(entry) + delta_rps) == 0) continue;
    codes[entry] = RpsEntryCode::Used;
    ++found;
  }
  // A picture that no shifted point hits cannot be expressed. `set` is still untouched here, so
  // the caller can go on to another shift.
  if (found < set.num_delta_pocs()) return false;
  set.entry_codes = codes;
  return true;
}

// Lays the earliest picture of `set` on each point of `reference` in turn, from the earliest on, until the
// gaps to its other pictures match too.
bool match_inter_rps_gaps(ShortTermRefPicSet& set, const ShortTermRefPicSet& reference) {
  // Negative deltas run downwards, so the last of them is the earliest picture: {-1, -4, 2} gives
  // index 1, which is -4. Without negatives the first positive one is the earliest. The set must
  // not be empty.
  const int earliest = set.delta_poc[std::max(set.num_negative_pics - 1, 0)];
  for (int rank = 0; rank <= reference.num_delta_pocs(); ++rank) {
    const int delta_rps = earliest - reference.prediction_point(reference.entry_by_rank(rank));
    // The syntax carries the magnitude of the shift minus one, so a shift of zero has no code.
    const bool expressible = delta_rps != 0 && std::abs(delta_rps) <= kMaxDeltaPoc;
    if (expressible && build_inter_rps_flags(set, reference, delta_rps)) {
      set.inter_ref_pic_set_prediction_flag = true;
      set.delta_rps = delta_rps;
      // Kept in the set because write_st_ref_pic_set() is not handed the reference, yet the entry
      // codes number one more than its pictures.
      set.reference_num_delta_pocs = reference.num_delta_pocs();
      return true;
    }
  }
  return false;
}

bool is_idr(NalUnitType type) { return type == NalUnitType::IdrWRadl || type == NalUnitType::IdrNLp; }

// Every slice is coded from fresh contexts, without neighbours above it. A dependent segment is decoded so
// only at the start of a tile, and as no slice begins there, its top edge is always filtered.
bool later_slices_are_dependent(const PicParameterSet& pps) {
  return pps.tiles_enabled_flag && pps.pps_loop_filter_across_slices_enabled_flag &&
         pps.dependent_slice_segments_enabled_flag;
}

void write_picture_order(RbspWriter& writer, const SeqParameterSet& sps, const SliceView& slice) {
  // Only the low bits are kept: with 8 of them, picture 260 is written as 4.
  writer.write_bits(sps.log2_max_pic_order_cnt_lsb, slice.poc);
  const SliceRefPicSet& references = slice.ref_pic_set;
  writer.write_flag(references.in_sps);
  if (references.in_sps) {
    // Five sets take three bits; a single set takes none, as its index is implied.
    writer.write_bits(ceil_log2(sps.num_short_term_ref_pic_sets()), references.sps_index);
  } else {
    // An index equal to the number of SPS sets is the one the standard gives to a set in a slice
    // header.
    write_st_ref_pic_set(writer, references.set, sps.num_short_term_ref_pic_sets(), /*in_slice_header=*/true);
  }
  if (sps.long_term_ref_pics_present_flag) writer.write_ue(0);     // num_long_term_pics
  if (sps.sps_temporal_mvp_enabled_flag) writer.write_flag(true);  // slice_temporal_mvp_enabled_flag
}

void write_inter_fields(RbspWriter& writer, const ParameterSets& sets, const SliceView& slice) {
  const PicParameterSet& pps = sets.pps;
  const bool is_b = slice.type == PictureType::B;
  const auto [count0, count1] = slice.ref_count;

  // The list 1 default matters to B slices alone, as a P slice codes nothing for that list. Counts
  // are sent minus one, so each list in use needs at least one entry.
  const bool override_counts =
      count0 != pps.num_ref_idx_l0_default_active || (is_b && count1 != pps.num_ref_idx_l1_default_active);
  writer.write_flag(override_counts);
  if (override_counts) {
    writer.write_ue(count0 - 1);
    if (is_b) writer.write_ue(count1 - 1);
  }
  if (pps.lists_modification_present_flag && count0 + count1 > 1) {
    writer.write_bits(is_b ? 2 : 1, 0);  // ref_pic_list_modification_flag_l0 and _l1
  }
  if (is_b) writer.write_flag(false);                                           // mvd_l1_zero_flag
  if (pps.cabac_init_present_flag) writer.write_flag(false);                    // cabac_init_flag
  if (is_b && sets.sps.sps_temporal_mvp_enabled_flag) writer.write_flag(true);  // collocated_from_l0_flag
  // Sent as the distance from 5, so the constant has to lie between 1 and 5.
  writer.write_ue(5 - kMaxNumMergeCand);
}

// What a dependent slice segment takes over from the slice before it.
void write_slice_fields(RbspWriter& writer, const SequenceContext& seq, const SliceView& slice) {
  const SeqParameterSet& sps = seq.sets.sps;
  const PicParameterSet& pps = seq.sets.pps;
  const bool sao = seq.settings.sao;

  writer.write_bits(pps.num_extra_slice_header_bits, 0);
  // The standard numbers B 0, P 1 and I 2, and index_of() has to agree.
  writer.write_ue(index_of(slice.type));
  if (pps.output_flag_present_flag) writer.write_flag(true);  // pic_output_flag
  // IDR pictures carry neither an order count nor references; the decoder takes both as zero and
  // empty.
  if (!is_idr(slice.nal_unit_type)) write_picture_order(writer, sps, slice);
  if (sps.sample_adaptive_offset_enabled_flag) {
    writer.write_flag(sao);  // slice_sao_luma_flag
    writer.write_flag(sao);  // slice_sao_chroma_flag
  }
  if (slice.type != PictureType::I) write_inter_fields(writer, seq.sets, slice);
  writer.write_se(slice.qp - pps.init_qp);
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    writer.write_se(0);  // slice_cb_qp_offset
    writer.write_se(0);  // slice_cr_qp_offset
  }
  if (pps.deblocking_filter_override_enabled_flag) {
    // The override repeats the values of the PPS, so the PPS's disable flag tested below still
    // holds for the slice.
    writer.write_flag(true);  // deblocking_filter_override_flag
    write_deblocking_parameters(writer, pps);
  }
  if (pps.pps_loop_filter_across_slices_enabled_flag && (sao || !pps.pps_deblocking_filter_disabled_flag)) {
    writer.write_flag(true);  // slice_loop_filter_across_slices_enabled_flag
  }
}

// A slice that is one tile has one substream, and so no entry point.
void write_entry_points(RbspWriter& writer, Substreams substreams) {
  // The last substream runs to the end of the data and needs no size. There must be at least one
  // substream, or the subtraction wraps around.
  const Substreams sized = substreams.first(substreams.size() - 1);
  writer.write_ue(static_cast<std::uint32_t>(sized.size()));
  if (sized.empty()) return;
  // Starting at 1 keeps the width at least one bit. Sizes 300, 120 and 90 give a count of 2, a
  // width of 9 sent as 8, then 299 and 119. Each sized substream must hold a byte, as its size is
  // sent minus one.
  std::size_t largest = 1;
  for (const auto substream : sized) largest = std::max(largest, substream.size());
  const int offset_bits = static_cast<int>(std::bit_width(largest));
  writer.write_ue(offset_bits - 1);
  for (const auto substream : sized) writer.write_bits(offset_bits, substream.size() - 1);
}

void write_slice_segment_header(RbspWriter& writer, const SequenceContext& seq, const SliceView& slice,
                                int slice_index, Substreams substreams) {
  const PicParameterSet& pps = seq.sets.pps;
  const bool first = slice_index == 0;
  const bool dependent = !first && later_slices_are_dependent(pps);

  writer.write_flag(first);
  if (is_idr(slice.nal_unit_type) || slice.nal_unit_type == NalUnitType::Cra) {
    writer.write_flag(false);  // no_output_of_prior_pics_flag
  }
  writer.write_ue(pps.pps_pic_parameter_set_id);
  if (!first) {
    // Dependence requires this same PPS flag, so a dependent segment is always announced.
    if (pps.dependent_slice_segments_enabled_flag) writer.write_flag(dependent);
    // Slices start at the left edge, so the address is a row times the columns. With 20 columns
    // and 12 rows, 240 CTUs need 8 bits, and a slice from row 6 has address 120.
    writer.write_bits(ceil_log2(seq.ctu_count()), seq.slices.first_row[slice_index] * seq.ctu_columns);
  }
  if (!dependent) write_slice_fields(writer, seq, slice);
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) write_entry_points(writer, substreams);
  if (pps.slice_segment_header_extension_present_flag) writer.write_ue(0);  // its length
  writer.write_rbsp_trailing_bits();
}

}  // namespace

SliceRefPicSet derive_slice_st_ref_pic_set(const SeqParameterSet& sps, std::span<const int> delta_pocs,
                                           bool used) {
  SliceRefPicSet result;
  ShortTermRefPicSet& set = result.set;
  for (const int delta_poc : delta_pocs) set.append(delta_poc, used);
  // Prediction marks each entry it takes as used, which would be wrong for pictures that are
  // merely kept, so these sets stay explicit. An empty set goes on and can still match an empty
  // one in the SPS.
  if (!used && !delta_pocs.empty()) return result;

  const int sps_sets = sps.num_short_term_ref_pic_sets();
  for (int index = 0; index < sps_sets; ++index) {
    if (same_pictures(set, sps.st_ref_pic_set[index])) return {set, true, index};
  }
  if (set.num_delta_pocs() < 2) return result;

  for (int index = 0; index < sps_sets; ++index) {
    const ShortTermRefPicSet& reference = sps.st_ref_pic_set[index];
    // `set` refers into `result`, so a successful match fills in the result itself; a failed one
    // leaves it explicit.
    if (reference.num_delta_pocs() >= set.num_delta_pocs() && match_inter_rps_gaps(set, reference)) {
      // Counted back from the slice's own index, which follows the last SPS set: of four sets,
      // index 3 gives 1 and index 0 gives 4.
      set.delta_idx = sps_sets - index;
      break;
    }
  }
  return result;
}

int write_slice_nal_unit(OutputBuffer& output, RbspWriter& header, const SequenceContext& seq,
                         const SliceView& slice, int slice_index, Substreams substreams, bool zero_byte) {
  header.clear();
  write_slice_segment_header(header, seq, slice, slice_index, substreams);
  // The header and each substream end in a byte with a stop bit, so no start code can form across a joint.
  int growths = write_nal_unit(output, slice.nal_unit_type, header.bytes(), zero_byte);
  // The substreams must be the ones the header was written from, in the same order, since its
  // entry points hold their sizes.
  for (const auto substream : substreams) growths += nal_writer_append_bytes(output, substream);
  return growths;
}

}  // namespace qxhevc
