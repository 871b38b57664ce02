/*
 * Finds where the parts of a slice segment header lie and can rebuild the slice with other entry
 * points. ParameterSetStore keeps the latest SPS and PPS units by id, so the sets that a slice
 * uses must be received before read_slice_header sees it. That function walks the header bit by
 * bit, mostly skipping fields, as the place of each depends on those before it, and records
 * positions in a SliceHeaderLayout. with_entry_points takes that layout with the same slice and
 * copies all but the entry points.
 */
#include "support/slice_header_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <utility>

#include "bitstream/parameter_set_parser.h"
#include "bitstream/rbsp_reader.h"
#include "bitstream/rbsp_writer.h"
#include "common/arithmetic.h"
#include "common/limits.h"
#include "common/picture_type.h"
#include "common/slice_view.h"

namespace qxhevc::test {
namespace {

// nal_unit_type of Table 7-1.
constexpr int kFirstIrap = 16;
constexpr int kLastIrap = 23;

constexpr int kMaxActiveReferences = 15;
constexpr int kMaxMergeCandidates = 5;
constexpr int kMaxEntryPointBits = 32;

bool is_idr(int type) {
  return type == static_cast<int>(NalUnitType::IdrWRadl) || type == static_cast<int>(NalUnitType::IdrNLp);
}

// A PPS begins with its id. An SPS puts only its VPS id, its sub-layer count and its profile_tier_level
// before its id, and none of them depends on another set, so a set read against defaults tells its id.
int sps_id_of(const NalUnit& sps) { return parse_sps(sps.rbsp, {}).set.sps_seq_parameter_set_id; }
int pps_id_of(const NalUnit& pps) { return parse_pps(pps.rbsp, {}).set.pps_pic_parameter_set_id; }

// short_term_ref_pic_set_sps_flag and what follows it (clause 7.3.7). Returns how many of the pictures the
// current one uses: NumPicTotalCurr, as no long-term picture is listed.
int read_short_term_set(RbspReader& reader, const SeqParameterSet& sps) {
  const int sets = sps.num_short_term_ref_pic_sets();
  // The flags beyond num_delta_pocs belong to no picture of the set and must not be counted.
  const auto used_in = [](const ShortTermRefPicSet& set) {
    return static_cast<int>(
        std::count(set.used_by_curr_pic.begin(), set.used_by_curr_pic.begin() + set.num_delta_pocs(), true));
  };
  if (reader.read_flag()) {
    // With a single set no index is coded. Five sets take 3 bits, which could also say 5 to 7, so
    // the range is checked and a failed read returns before the array is touched. An SPS without
    // sets fails the same check.
    const int index = sets > 1 ? reader.read_bits(ceil_log2(sets)) : 0;
    reader.require(index < sets);
    return reader.failed() ? 0 : used_in(sps.st_ref_pic_set[index]);
  }

  int used = 0;
  if (sets > 0 && reader.read_flag()) {  // inter_ref_pic_set_prediction_flag
    const int delta_idx = reader.read_ue(sets - 1) + 1;
    // delta_idx runs from 1 to the number of sets and counts back from the end, so the index stays
    // within the array.
    const ShortTermRefPicSet& reference = sps.st_ref_pic_set[sets - delta_idx];
    reader.skip_bits(1);           // delta_rps_sign
    reader.read_ue(kMaxDeltaPoc);  // abs_delta_rps_minus1
    // One entry more than the reference set has pictures, as the set's own picture is a candidate
    // too. use_delta_flag is present only where the first flag is 0.
    for (int entry = 0; entry <= reference.num_delta_pocs(); ++entry) {
      if (reader.read_flag()) {
        ++used;
      } else {
        reader.skip_bits(1);  // use_delta_flag
      }
    }
    return used;
  }
  const int negatives = reader.read_ue(kMaxDpbSize);
  // The second limit is what the first count leaves, so the two together never exceed the picture
  // buffer.
  const int positives = reader.read_ue(kMaxDpbSize - negatives);
  for (int i = 0; i < negatives + positives; ++i) {
    reader.read_ue(kMaxDeltaPoc);  // delta_poc_s0_minus1 or delta_poc_s1_minus1
    used += reader.read_flag() ? 1 : 0;
  }
  return used;
}

bool read_inter_fields(RbspReader& reader, const PicParameterSet& pps, PictureType type, bool temporal_mvp,
                       int references) {
  const bool is_b = type == PictureType::B;
  const int lists = is_b ? 2 : 1;
  // The defaults of the PPS hold unless the slice overrides them. A P slice codes a count for list
  // 0 only.
  std::array<int, kRefLists> active = {pps.num_ref_idx_l0_default_active, pps.num_ref_idx_l1_default_active};
  if (reader.read_flag()) {  // num_ref_idx_active_override_flag
    for (int list = 0; list < lists; ++list) active[list] = reader.read_ue(kMaxActiveReferences - 1) + 1;
  }
  if (pps.lists_modification_present_flag && references > 1) {
    for (int list = 0; list < lists; ++list) {
      // An entry for each active reference, wide enough to number the pictures in use: 4 active
      // out of 3 pictures take 4 * 2 = 8 bits. With one picture there is nothing to reorder and
      // even the flag is absent.
      if (reader.read_flag()) reader.skip_bits(active[list] * ceil_log2(references));
    }
  }
  if (is_b) reader.skip_bits(1);                         // mvd_l1_zero_flag
  if (pps.cabac_init_present_flag) reader.skip_bits(1);  // cabac_init_flag
  if (temporal_mvp) {
    // Only a B slice codes collocated_from_l0_flag, where 0 picks list 1; a P slice uses list 0
    // without reading a bit.
    const int collocated_list = is_b && !reader.read_flag() ? 1 : 0;
    if (active[collocated_list] > 1) reader.read_ue(active[collocated_list] - 1);  // collocated_ref_idx
  }
  // The weight table that would follow is not read here, so the position of later fields is
  // unknown and the caller has to give up.
  if (is_b ? pps.weighted_bipred_flag : pps.weighted_pred_flag) return false;
  reader.read_ue(kMaxMergeCandidates - 1);  // five_minus_max_num_merge_cand
  return true;
}

// What a dependent slice segment takes over from the slice before it.
bool read_slice_fields(RbspReader& reader, const ParameterSets& sets, int nal_unit_type) {
  const SeqParameterSet& sps = sets.sps;
  const PicParameterSet& pps = sets.pps;
  reader.skip_bits(pps.num_extra_slice_header_bits);
  const auto type = static_cast<PictureType>(reader.read_ue(index_of(PictureType::I)));
  if (pps.output_flag_present_flag) reader.skip_bits(1);  // pic_output_flag

  int references = 0;
  bool temporal_mvp = false;
  // An IDR picture has neither an order count nor reference pictures in its header, so the two
  // values above keep their defaults.
  if (!is_idr(nal_unit_type)) {
    reader.skip_bits(sps.log2_max_pic_order_cnt_lsb);
    references = read_short_term_set(reader, sps);
    // A well-formed SPS may list long-term pictures, though the encoder codes under none that does. Then
    // num_long_term_sps comes before num_long_term_pics.
    if (sps.long_term_ref_pics_present_flag) {
      const int from_sps = sps.num_long_term_ref_pics_sps > 0 ? reader.read_ue_capped() : 0;
      // Zero for both counts means that no long-term picture follows and reading can go on; any
      // other count ends it.
      if (from_sps > 0 || reader.read_ue_capped() > 0) return false;
    }
    temporal_mvp = sps.sps_temporal_mvp_enabled_flag && reader.read_flag();
  }
  bool sao = false;
  if (sps.sample_adaptive_offset_enabled_flag) {
    const bool luma = reader.read_flag();
    const bool chroma = reader.read_flag();  // present, as the chroma format is 4:2:0
    sao = luma || chroma;
  }
  if (type != PictureType::I && !read_inter_fields(reader, pps, type, temporal_mvp, references)) return false;

  reader.read_se(-kMaxQp, kMaxQp);  // slice_qp_delta
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    reader.read_se(-12, 12);  // slice_cb_qp_offset
    reader.read_se(-12, 12);  // slice_cr_qp_offset
  }
  // Starts from the PPS, and an override in the slice replaces it. The last value counts below:
  // the flag for filtering across slices is coded only if SAO or deblocking is at work in the
  // slice.
  bool deblocking_disabled = pps.pps_deblocking_filter_disabled_flag;
  if (pps.deblocking_filter_override_enabled_flag && reader.read_flag()) {  // deblocking_filter_override_flag
    deblocking_disabled = reader.read_flag();
    if (!deblocking_disabled) {
      reader.read_se(-6, 6);  // slice_beta_offset_div2
      reader.read_se(-6, 6);  // slice_tc_offset_div2
    }
  }
  if (pps.pps_loop_filter_across_slices_enabled_flag && (sao || !deblocking_disabled)) reader.skip_bits(1);
  return true;
}

void read_entry_points(RbspReader& reader, SliceHeaderLayout& header) {
  // Noted before the count is read, as with_entry_points replaces everything from here to
  // after_offsets.
  header.entry_points = reader.bits_read();
  const int count = reader.read_ue_capped();  // num_entry_point_offsets
  // The width is coded only if there are offsets, so offset_bits keeps its default without them.
  if (count == 0) return;
  header.offset_bits = reader.read_ue(kMaxEntryPointBits - 1) + 1;
  // A count too large for the RBSP stops at its end.
  for (int i = 0; i < count && !reader.failed(); ++i) {
    header.offsets_minus1.push_back(
        header.offset_bits == kMaxEntryPointBits ? reader.read_u32() : reader.read_bits(header.offset_bits));
  }
}

// `end` is a position in the RBSP, not a number of bits, so successive calls go on from where the
// reader stands.
void copy_bits(RbspReader& reader, RbspWriter& writer, std::size_t end) {
  while (reader.bits_read() < end) writer.write_flag(reader.read_flag());
}

}  // namespace

// False only when a unit repeats, bit for bit, the set already kept under its id. A new set is
// stored, a different one replaces the old, and units of other types are not kept; all of these
// return true.
bool ParameterSetStore::receive(const NalUnit& unit) {
  std::map<int, NalUnit>* kept = nullptr;
  int id = 0;
  if (unit.type == NalUnitType::Sps) {
    kept = &sps_;
    id = sps_id_of(unit);
  } else if (unit.type == NalUnitType::Pps) {
    kept = &pps_;
    id = pps_id_of(unit);
  } else {
    return true;
  }
  // try_emplace leaves an existing entry alone, so the old unit is still there to compare with.
  const auto [last, received] = kept->try_emplace(id, unit);
  if (received) return true;
  if (last->second == unit) return false;
  last->second = unit;
  return true;
}

std::optional<ParameterSets> ParameterSetStore::for_pps(int pps_id) const {
  const auto pps_unit = pps_.find(pps_id);
  if (pps_unit == pps_.end()) return std::nullopt;
  // A first parse against defaults yields just the SPS id. The PPS is parsed again below with its
  // real SPS. Keeping units instead of parsed sets means that a later SPS with the same id is
  // taken into account.
  const auto sps_unit = sps_.find(parse_pps(pps_unit->second.rbsp, {}).set.pps_seq_parameter_set_id);
  if (sps_unit == sps_.end()) return std::nullopt;

  ParameterSets sets;
  const ParsedSet<SeqParameterSet> sps = parse_sps(sps_unit->second.rbsp, sets.vps);
  const ParsedSet<PicParameterSet> pps = parse_pps(pps_unit->second.rbsp, sps.set);
  // An unknown set and a malformed one give the same empty result, so no slice is read under
  // doubtful fields.
  if (!sps.well_formed || !pps.well_formed) return std::nullopt;
  sets.sps = sps.set;
  sets.pps = pps.set;
  return sets;
}

std::optional<SliceHeaderLayout> read_slice_header(const NalUnit& slice, const ParameterSetStore& sets) {
  const int type = static_cast<int>(slice.type);
  RbspReader reader(slice.rbsp);
  SliceHeaderLayout header;
  header.first_in_picture = reader.read_flag();
  if (type >= kFirstIrap && type <= kLastIrap) reader.skip_bits(1);  // no_output_of_prior_pics_flag
  // The PPS id stands before every field whose presence or width depends on the sets, so it can be
  // read without them.
  header.pps_id = reader.read_ue(kPpsIdCount - 1);
  const std::optional<ParameterSets> in_force = sets.for_pps(header.pps_id);
  if (!in_force || reader.failed()) return std::nullopt;
  const SeqParameterSet& sps = in_force->sps;
  const PicParameterSet& pps = in_force->pps;

  bool dependent = false;
  if (!header.first_in_picture) {
    if (pps.dependent_slice_segments_enabled_flag) dependent = reader.read_flag();
    const int ctb_size = 1 << sps.log2_ctb_size();
    const int ctbs = ceil_div(sps.pic_width_in_luma_samples, ctb_size) *
                     ceil_div(sps.pic_height_in_luma_samples, ctb_size);
    // The width follows from the picture size: 416x240 with CTBs of 64 has 7 * 4 = 28 of them and
    // takes 5 bits, so 28 to 31 must be refused. The first segment codes no address.
    header.segment_address = reader.read_bits(ceil_log2(ctbs));
    reader.require(header.segment_address < ctbs);
  }
  // A dependent segment takes over these fields and codes none of them, so its entry points come
  // next.
  if (!dependent && !read_slice_fields(reader, *in_force, type)) return std::nullopt;
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) read_entry_points(reader, header);
  // Set even without entry points, where it marks the end of the fields read so far.
  header.after_offsets = reader.bits_read();
  if (pps.slice_segment_header_extension_present_flag) {
    reader.skip_bits(8 * reader.read_ue_capped());  // slice_segment_header_extension_length, then its bytes
  }

  // byte_alignment(): a one, then zeros to the end of the byte.
  header.alignment = reader.bits_read();
  // If the one stands at bit 45, zeros must fill bits 46 and 47 and the header is 6 bytes long. At
  // bit 48 the alignment takes a whole byte and the size is 7.
  reader.require(reader.read_flag());
  while (!reader.failed() && reader.bits_read() % 8 != 0) reader.require(!reader.read_flag());
  if (reader.failed()) return std::nullopt;
  header.size = reader.bits_read() / 8;
  return header;
}

std::vector<std::uint8_t> with_entry_points(const NalUnit& slice, const SliceHeaderLayout& header,
                                            int offset_bits, std::span<const std::uint32_t> offsets_minus1) {
  // Entry points exist only under a PPS with tiles or wavefronts; elsewhere there is no place to
  // put them.
  if (!header.entry_points) throw std::invalid_argument("the header has no entry points");
  if (offset_bits < 1 || offset_bits > kMaxEntryPointBits) throw std::invalid_argument("no such width");
  for (const std::uint32_t offset : offsets_minus1) {
    // bit_width gives the bits that a value needs: 300 needs 9 and is refused at a width of 8,
    // before anything is written.
    if (std::cmp_greater(std::bit_width(offset), offset_bits))
      throw std::invalid_argument("an offset does not fit");
  }

  RbspReader reader(slice.rbsp);
  RbspWriter writer;
  copy_bits(reader, writer, *header.entry_points);
  writer.write_ue(static_cast<std::uint32_t>(offsets_minus1.size()));  // num_entry_point_offsets
  // Mirrors read_entry_points: without offsets the width is left out as well.
  if (!offsets_minus1.empty()) {
    writer.write_ue(offset_bits - 1);  // offset_len_minus1
    for (const std::uint32_t offset : offsets_minus1) writer.write_bits(offset_bits, offset);
  }
  // Passes over the old count, width and offsets, so the copy that follows takes only the header
  // extension, if there is one.
  reader.skip_bits(static_cast<int>(header.after_offsets - *header.entry_points));
  copy_bits(reader, writer, header.alignment);
  // The same one and zeros as the trailing bits. They are written anew instead of copied because
  // the new header may end at another place in its byte.
  writer.write_rbsp_trailing_bits();  // byte_alignment()

  std::vector<std::uint8_t> rbsp(writer.bytes().begin(), writer.bytes().end());
  // The slice data begins on a byte boundary both before and after, so its bytes are appended
  // unchanged. The result is an RBSP, still without a NAL unit header.
  rbsp.insert(rbsp.end(), slice.rbsp.begin() + static_cast<std::ptrdiff_t>(header.size), slice.rbsp.end());
  return rbsp;
}

}  // namespace qxhevc::test
