/*
 * Tests the adoption of a host's own VPS, SPS and PPS. An Offer starts as sets that pass; a change
 * is applied to a fresh one, Strings writes the sets out as NAL units, and those bytes go to
 * check_parameter_sets, which also compares them with an expected stream, and to
 * import_parameter_sets, which fills HostParameterSets. Both answer with a code, 0 for acceptance,
 * and several tests are tables of changes with the codes they must give. Later tests edit the
 * units bit by bit, since the writers do not produce some of the syntax that a host may send.
 */
#include "bitstream/host_parameter_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "bitstream/header_bits.h"
#include "bitstream/parameter_set_parser.h"
#include "bitstream/parameter_set_writer.h"

namespace qxhevc::test {
namespace {

// A call of the check that passes until a test changes it.
struct Offer : ParameterSets {
  // The sets are derived while the settings still hold level 120; only then is the level made
  // automatic, so the check is not tied to a requested level. The assignment replaces just the
  // ParameterSets part and leaves settings and expected alone.
  Offer() {
    settings.display_aspect_ratio = 16.0F / 9;
    static_cast<ParameterSets&>(*this) = derive_sequence(settings).sets;
    settings.level = kAutomaticLevel;
  }

  // Wavefronts go off because tiles together with them are refused with 144. Without heights the
  // rows are uniform; with them the list is one shorter than rows, the last tile taking what is
  // left. heights is tested before it is moved from.
  void use_tiles(int rows, std::vector<int> heights = {}) {
    pps.entropy_coding_sync_enabled_flag = false;
    pps.tiles_enabled_flag = true;
    pps.num_tile_rows = rows;
    pps.uniform_spacing_flag = heights.empty();
    pps.row_heights = std::move(heights);
  }

  // Sizes are given as log2 and stored as a minimum and a difference: (3, 6, 2, 5) stands for
  // coding blocks of 8 to 64 and transform blocks of 4 to 32. Nothing is checked here, so
  // impossible combinations can be written.
  void set_blocks(int min_cb, int ctb, int min_tb, int max_tb) {
    sps.log2_min_luma_coding_block_size = min_cb;
    sps.log2_diff_max_min_luma_coding_block_size = ctb - min_cb;
    sps.log2_min_transform_block_size = min_tb;
    sps.log2_diff_max_min_transform_block_size = max_tb - min_tb;
  }

  // Predicted from the last set, all of whose pictures it uses.
  void add_predicted_set(int delta_rps) {
    ShortTermRefPicSet set;
    set.inter_ref_pic_set_prediction_flag = true;
    set.delta_rps = delta_rps;
    set.reference_num_delta_pocs = sps.st_ref_pic_set.back().num_delta_pocs();
    set.entry_codes.fill(RpsEntryCode::Used);
    sps.st_ref_pic_set.push_back(set);
  }

  // The fields of this group are in the bitstream only when its flag is set, so a test that
  // changes one must go through here; vps_hrd() and deblocking() work likewise.
  VuiParameters& restriction() {
    sps.vui.bitstream_restriction_flag = true;
    return sps.vui;
  }

  HrdParameters& vps_hrd() {
    vps.vps_num_hrd_parameters = 1;
    vps.hrd_parameters.nal_hrd_parameters_present_flag = true;
    return vps.hrd_parameters;
  }

  PicParameterSet& deblocking() {
    pps.deblocking_filter_control_present_flag = true;
    return pps;
  }

  EncoderSettings settings = hd_settings();
  // Agrees with hd_settings() and the aspect ratio set in the constructor; otherwise an untouched
  // offer would already fail the check.
  ExpectedStream expected = {1920, 1080, 30, 8'000'000, 0, 16, 9};
};

// Holds each set as a string of its own. The buffers are handed over anew at each call, so a test
// may edit them and import again; adopted takes the result.
struct Strings {
  explicit Strings(const ParameterSets& sets) {
    write_vps_nal(vps, sets.vps);
    write_sps_nal(sps, sets.sps);
    write_pps_nal(pps, sets.pps);
  }

  [[nodiscard]] ParameterSetBytes bytes() const { return {vps, sps, pps}; }
  int import_code() { return static_cast<int>(import_parameter_sets(adopted, bytes())); }

  OutputBuffer vps, sps, pps;
  HostParameterSets adopted;
};

OutputBuffer joined(std::initializer_list<OutputBuffer> parts) {
  OutputBuffer all;
  for (const OutputBuffer& part : parts) nal_writer_append_bytes(all, part);
  return all;
}

int check_code(const Offer& offer) {
  return static_cast<int>(check_parameter_sets(Strings(offer).bytes(), offer.settings, offer.expected));
}

// code is what the offer must give after apply, and text is the change as written in the source,
// for the failure message.
struct Change {
  int code;
  const char* text;
  std::function<void(Offer&)> apply;
};
// Variadic, so that commas within a change, as in {true, 480, 480, 0, 0}, do not break it up.
// Several expressions become one comma expression in the lambda and run from left to right, so a
// row can call o.use_tiles(2) and then adjust a field.
#define CHANGE(code, ...)                             \
  {                                                   \
    code, #__VA_ARGS__, [](Offer& o) { __VA_ARGS__; } \
  }

Offer changed(const Change& change) {
  Offer offer;
  change.apply(offer);
  return offer;
}

TEST(HostSets, BothCheckAndAdoptionRefuseWhatCannotBeCoded) {
  // 1, 65 and 129 are the general refusals of a VPS, SPS and PPS; the codes after each name a
  // particular reason. Some values would pass if cut to fewer bits: 65536 + 1920 is 1920 in 16
  // bits, and 257 is 1 in 8. Windows count in units of two luma samples, so 480 + 480 leaves
  // nothing of 1920. With 17 rows of coding tree blocks, heights of 10 and 7 leave none for a
  // third tile, and two of 2'000'000'000 overflow a 32-bit sum.
  const Change changes[] = {
      CHANGE(1, o.vps.vps_reserved_three_2bits = 1),
      CHANGE(1, o.vps.vps_reserved_0xffff_16bits = 0),
      CHANGE(1, o.vps.vps_max_layers = 64),
      CHANGE(1, o.vps.vps_max_layers = 2, o.vps.vps_extension_flag = true),
      CHANGE(1, o.vps.vps_max_layer_id = 63),
      CHANGE(1, o.vps.vps_num_layer_sets = 1024),
      CHANGE(1, o.vps.ordering.max_dec_pic_buffering = 17),
      CHANGE(1, o.vps_hrd(), o.vps.hrd_layer_set_idx = 1),
      CHANGE(2, o.vps.vps_max_sub_layers = 2),
      CHANGE(2, o.vps.vps_temporal_id_nesting_flag = false),
      CHANGE(3, o.vps.vps_num_hrd_parameters = 2),
      CHANGE(4, o.vps_hrd().cpb_cnt_minus1 = 2),
      CHANGE(5, o.vps.timing.num_units_in_tick = 0),
      CHANGE(33, o.vps.profile_tier_level.general_profile_space = 1),
      CHANGE(34, o.sps.profile_tier_level.general_profile_idc = 2),
      CHANGE(35, o.vps.profile_tier_level.general_level_idc = 121),
      CHANGE(65, o.sps.sps_seq_parameter_set_id = 16),
      CHANGE(65, o.sps.pic_width_in_luma_samples = 0),
      CHANGE(65, o.sps.pic_width_in_luma_samples = 1924),
      CHANGE(65, o.sps.pic_width_in_luma_samples = 65536 + 1920),
      CHANGE(65, o.sps.pic_width_in_luma_samples = o.sps.pic_height_in_luma_samples = 8192),
      CHANGE(65, o.sps.conformance_window = {true, 480, 480, 0, 0}),
      CHANGE(65, o.sps.vui.default_display_window = {true, 0, 0, 0, 540}),
      CHANGE(65, o.sps.ordering.max_num_reorder_pics = 4),
      CHANGE(65, o.sps.ordering.max_latency_increase_plus1 = (1 << 21) - 1),
      CHANGE(65, o.set_blocks(3, 7, 2, 5)),
      CHANGE(65, o.set_blocks(3, 6, 3, 5)),
      CHANGE(65, o.set_blocks(3, 6, 2, 6)),
      CHANGE(65, o.set_blocks(3, 4, 2, 5)),
      CHANGE(65, o.sps.st_ref_pic_set.resize(65)),
      CHANGE(65, o.sps.ordering = {false, 2, 1, 0}),  // the set has two pictures
      CHANGE(65, o.sps.ordering = {false, 3, 1, 0}, o.add_predicted_set(-1)),
      CHANGE(65, o.add_predicted_set(1)),  // onto the current picture
      CHANGE(65, o.add_predicted_set(32767)),
      CHANGE(65, o.sps.vui.chroma_loc_info_present_flag = true,
             o.sps.vui.chroma_sample_loc_type_top_field = 6),
      CHANGE(65, o.restriction().log2_max_mv_length_vertical = 16),
      CHANGE(66, o.sps.sps_max_sub_layers = 2),
      CHANGE(66, o.sps.sps_temporal_id_nesting_flag = false),
      CHANGE(67, o.sps.profile_tier_level.general_level_idc = 123),
      CHANGE(68, o.sps.chroma_format_idc = 257),
      CHANGE(69, o.sps.bit_depth_chroma = 10),
      CHANGE(70, o.sps.log2_max_pic_order_cnt_lsb = 17),
      CHANGE(71, o.set_blocks(3, 3, 2, 3)),
      CHANGE(72, o.set_blocks(3, 6, 2, 3)),
      CHANGE(72, o.set_blocks(5, 6, 2, 4)),
      CHANGE(73, o.sps.max_transform_hierarchy_depth_inter = 5),
      CHANGE(74, o.sps.max_transform_hierarchy_depth_intra = 5),
      CHANGE(75, o.sps.scaling_list_enabled_flag = o.sps.sps_scaling_list_data_present_flag = true),
      CHANGE(77, o.sps.pcm_enabled_flag = true, o.sps.ordering.max_dec_pic_buffering = 5),
      CHANGE(78, o.sps.long_term_ref_pics_present_flag = true, o.sps.num_long_term_ref_pics_sps = 1),
      CHANGE(83, o.sps.ordering.max_dec_pic_buffering = 5),
      CHANGE(84, o.sps.ordering.max_num_reorder_pics = 2),
      CHANGE(85, o.vps.ordering.max_latency_increase_plus1 = 3),
      CHANGE(85, o.vps.ordering.max_latency_increase_plus1 = 3,
             o.sps.ordering.max_latency_increase_plus1 = 4),
      CHANGE(97, o.restriction().tiles_fixed_structure_flag = true),
      CHANGE(98, o.restriction().motion_vectors_over_pic_boundaries_flag = false),
      CHANGE(99, o.restriction().max_bytes_per_pic_denom = 3),
      CHANGE(100, o.restriction().max_bits_per_min_cu_denom = 2),
      CHANGE(102, o.sps.vui.timing.time_scale = 0),
      CHANGE(129, o.pps.pps_pic_parameter_set_id = 64),
      CHANGE(129, o.pps.pps_seq_parameter_set_id = 16),
      CHANGE(129, o.pps.init_qp = -1),
      CHANGE(129, o.pps.init_qp = 52),
      CHANGE(129, o.pps.diff_cu_qp_delta_depth = 4),
      CHANGE(129, o.pps.pps_cr_qp_offset = -13),
      CHANGE(129, o.deblocking().pps_beta_offset_div2 = 7),
      CHANGE(129, o.deblocking().pps_tc_offset_div2 = -7),
      CHANGE(129, o.pps.log2_parallel_merge_level = 7),
      CHANGE(129, o.use_tiles(1)),
      CHANGE(131, o.pps.constrained_intra_pred_flag = o.pps.sign_data_hiding_enabled_flag = true),
      CHANGE(136, o.pps.transquant_bypass_enabled_flag = true),
      CHANGE(137, o.use_tiles(2), o.pps.loop_filter_across_tiles_enabled_flag = false),
      CHANGE(140, o.pps.pps_scaling_list_data_present_flag = true),
      CHANGE(143, o.pps.num_ref_idx_l1_default_active = 5),
      CHANGE(144, o.pps.tiles_enabled_flag = true),
      CHANGE(145, o.use_tiles(2), o.pps.num_tile_columns = 2),
      CHANGE(145, o.use_tiles(2), o.sps.pic_width_in_luma_samples = 192),
      CHANGE(146, o.use_tiles(9)),
      CHANGE(146, o.use_tiles(3, {10, 7})),
      CHANGE(146, o.use_tiles(3, {2'000'000'000, 2'000'000'000})),
      CHANGE(146, o.use_tiles(2, {1}), o.set_blocks(3, 5, 2, 5)),
  };
  for (const Change& change : changes) {
    const Offer offer = changed(change);
    EXPECT_EQ(check_code(offer), change.code) << change.text;
    Strings strings(offer);
    EXPECT_EQ(strings.import_code(), change.code) << change.text;
    // A refused import adopts nothing, so the buffer for the host's bytes stays empty.
    EXPECT_TRUE(strings.adopted.vps_bytes.empty());
  }
}

TEST(HostSets, OnlyTheCheckComparesWithWhatIsExpected) {
  // The rows with 0 differ from the derived sets but still fit: 1088 lines less (1 + 3) * 2 for
  // the window are the expected 1080. The others can be coded but do not match what is expected,
  // such as a time scale of 25 against 30 pictures a second. Eight tile rows give 36 under the
  // automatic level, yet pass once the level is set to 30.
  const Change changes[] = {
      CHANGE(0, o.use_tiles(2)),
      CHANGE(0, o.sps.pic_height_in_luma_samples = 1088, o.sps.conformance_window = {true, 0, 0, 1, 3}),
      CHANGE(0, o.sps.ordering.max_dec_pic_buffering = 5, o.sps.st_ref_pic_set.clear()),
      CHANGE(0, o.sps.vui_parameters_present_flag = false, o.settings.aspect_check_required = true),
      CHANGE(0, o.sps.vui.aspect_ratio_info_present_flag = false, o.expected.aspect_denominator = 0),
      CHANGE(0, o.use_tiles(8), o.settings.level = 30),
      CHANGE(5, o.expected.frame_rate = 29.97F),
      CHANGE(36, o.expected.max_bit_rate = 13'000'000),
      CHANGE(36, o.use_tiles(8)),
      CHANGE(37,
             o.vps.profile_tier_level.general_tier_flag = o.sps.profile_tier_level.general_tier_flag = true),
      CHANGE(80, o.vps.vps_video_parameter_set_id = 1),
      CHANGE(81, o.expected.aspect_denominator = 0),
      CHANGE(81, o.sps.vui.aspect_ratio_info_present_flag = false, o.settings.aspect_check_required = true),
      CHANGE(82, o.sps.vui.default_display_window = {true, 8, 8, 4, 5}),
      CHANGE(102, o.sps.vui.timing.time_scale = 25),
      CHANGE(142, o.sps.sps_seq_parameter_set_id = 1),
  };
  for (const Change& change : changes) {
    const Offer offer = changed(change);
    EXPECT_EQ(check_code(offer), change.code) << change.text;
    EXPECT_EQ(Strings(offer).import_code(), 0) << change.text;
  }
}

TEST(HostSets, UncodedToolsAreSwitchedOffInAPpsThatFollowsTheHosts) {
  const Change changes[] = {
      CHANGE(130, o.pps.sign_data_hiding_enabled_flag = o.pps.transform_skip_enabled_flag = true),
      CHANGE(132, o.pps.transform_skip_enabled_flag = o.pps.pps_extension_flag = true),
      CHANGE(134, o.pps.pps_cb_qp_offset = 3),
      CHANGE(134, o.pps.pps_cr_qp_offset = 3),
      CHANGE(135, o.pps.weighted_pred_flag = true),
      CHANGE(135, o.pps.weighted_bipred_flag = true),
  };
  // What our own PPS must look like: the derived one, with the tools off, under id 1, since the
  // host's PPS has taken id 0.
  Offer regenerated;
  regenerated.pps.pps_pic_parameter_set_id = 1;
  for (const Change& change : changes) {
    const Offer offer = changed(change);
    Strings host(offer);
    // Parsing alone still reports the tool by its code; the check and the import below turn that
    // code into acceptance.
    EXPECT_EQ(static_cast<int>(parse_pps(split_nal_units(host.pps)[0].rbsp, offer.sps).code), change.code);
    EXPECT_EQ(check_code(offer), 0) << change.text;
    ASSERT_EQ(host.import_code(), 0) << change.text;
    OutputBuffer output;
    write_parameter_set_nals(output, host.adopted.sets, &host.adopted);
    // The host's units come out byte for byte, and the new PPS follows them under its own id, so
    // it replaces none of them.
    EXPECT_EQ(output, joined({host.vps, host.sps, host.pps, Strings(regenerated).pps})) << change.text;
  }
}

// Sets with every optional group that can be adopted.
Offer elaborate_offer() {
  // Several values sit at the ends of their ranges: PPS id 63, chroma offsets of -12 and an
  // initial QP of 0 are accepted, where 64, -13 and -1 are refused above. Tile heights of 5 and 11
  // leave one row of the 17 for the third tile.
  Offer o;
  o.vps.vps_video_parameter_set_id = o.sps.sps_video_parameter_set_id = 15;
  o.sps.sps_seq_parameter_set_id = o.pps.pps_seq_parameter_set_id = 14;
  o.vps.ordering = o.sps.ordering = {true, 16, 3, 9};
  o.vps.vps_max_layer_id = 2;
  o.vps.vps_num_layer_sets = 3;
  o.vps.timing = {true, 1, 30, true, 7};
  HrdParameters& hrd = o.vps_hrd();
  hrd.vcl_hrd_parameters_present_flag = true;
  hrd.bit_rate_scale = 3;
  hrd.cpb_cnt_minus1 = 1;
  hrd.nal_cpbs[1] = hrd.vcl_cpbs[0] = {5000, 6000, 70, 80, true};

  o.sps.conformance_window = {true, 1, 2, 3, 4};
  o.sps.max_transform_hierarchy_depth_inter = 4;
  o.sps.scaling_list_enabled_flag = o.sps.long_term_ref_pics_present_flag = o.sps.sps_extension_flag = true;
  // Moving {-1, +2} by -1 gives -2 and +1, and the reference picture itself gives -1. Entry 0
  // belongs to the -1 that became -2, which is kept for later pictures but not used by this one.
  o.add_predicted_set(-1);
  o.sps.st_ref_pic_set.back().entry_codes[0] = RpsEntryCode::Kept;
  VuiParameters& vui = o.restriction();
  vui.aspect_ratio_idc = kExtendedSar;
  vui.sar_width = 65535;
  vui.overscan_info_present_flag = vui.video_signal_type_present_flag = vui.colour_description_present_flag =
      true;
  vui.chroma_loc_info_present_flag = vui.vui_hrd_parameters_present_flag = true;
  vui.default_display_window = {true, 4, 3, 2, 1};
  // Copied once the parameters of the VPS are complete, so that both sets carry them; the two
  // lines below alter only the copy.
  vui.hrd_parameters = hrd;
  vui.hrd_parameters.sub_pic_hrd_params_present_flag = vui.hrd_parameters.fixed_pic_rate_general_flag = true;
  vui.hrd_parameters.cpb_cnt_minus1 = 4;
  vui.log2_max_mv_length_vertical = 0;

  o.use_tiles(3, {5, 11});
  o.pps.pps_pic_parameter_set_id = 63;
  o.pps.num_extra_slice_header_bits = 7;
  o.pps.init_qp = 0;
  o.pps.diff_cu_qp_delta_depth = 3;
  o.pps.pps_cb_qp_offset = o.pps.pps_cr_qp_offset = -12;
  o.deblocking().pps_tc_offset_div2 = 6;
  o.pps.log2_parallel_merge_level = 6;
  return o;
}

TEST(HostSets, ParsedSetsAreWrittenBackUnchanged) {
  for (const Offer& offer : {Offer(), elaborate_offer()}) {
    Strings host(offer);
    ASSERT_EQ(host.import_code(), 0);
    EXPECT_FALSE(host.adopted.regenerate_pps);
    // Written from the parsed structures and not from the host's bytes, so a field that the parser
    // dropped or misread would change the string.
    const Strings again(host.adopted.sets);
    EXPECT_EQ(joined({again.vps, again.sps, again.pps}), joined({host.vps, host.sps, host.pps}));
  }
}

TEST(HostSets, PredictedRefPicSetIsDerivedInTheStandardsOrder) {
  Offer offer = elaborate_offer();  // {-1, +2}, then {-1, -2 kept, +1}
  // The set made by hand has no counts. It needs a total of three here so that num_delta_pocs()
  // gives the next set the right number of entries; the parser works out the real split, two
  // negative and one positive, by itself.
  offer.sps.st_ref_pic_set[1].num_negative_pics = 3;
  offer.add_predicted_set(3);
  offer.sps.st_ref_pic_set[2].entry_codes[2] = RpsEntryCode::Dropped;
  Strings host(offer);
  ASSERT_EQ(host.import_code(), 0);
  const auto& sets = host.adopted.sets.sps.st_ref_pic_set;
  // Negative distances come first, nearest first, then the positive ones.
  EXPECT_EQ(sets[1].delta_poc, (std::array<int, 16>{-1, -2, 1}));
  EXPECT_EQ(sets[1].used_by_curr_pic, (std::array<bool, 16>{true, false, true}));
  // Moving set 1 by 3 gives 2, 1 and 4, plus 3 for the reference picture itself. Entry 2, which
  // would be the 4, is dropped, and the rest is ordered by distance.
  EXPECT_EQ(sets[2].delta_poc, (std::array<int, 16>{1, 2, 3}));
  EXPECT_EQ(sets[2].num_positive_pics, 3);
}

TEST(HostSets, ASetThatEndsEarlyOrLateIsRefused) {
  Strings host(elaborate_offer());
  for (const auto& [bytes, code] :
       {std::pair(&host.vps, 1), std::pair(&host.sps, 65), std::pair(&host.pps, 129)}) {
    const OutputBuffer whole = *bytes;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      *bytes = OutputBuffer(whole.begin(), whole.begin() + length);
      EXPECT_EQ(host.import_code(), code) << length << " bytes";
    }
    const NalUnit unit = split_nal_units(whole)[0];
    const std::string bits = bits_of(unit.rbsp);
    // Now the payload is cut by the bit and wrapped again as a complete unit, so the fault shows
    // only when the fields themselves are read. The extra '0' allows one bit too many; just the
    // full length is accepted.
    for (std::size_t length = 0; length <= bits.size() + 1; ++length) {
      bytes->clear();
      write_nal_unit(*bytes, unit.type, rbsp_of((bits + '0').substr(0, length)), false);
      EXPECT_EQ(host.import_code(), length == bits.size() ? 0 : code) << length << " bits";
    }
    *bytes = whole;
  }
}

TEST(HostSets, OnlyExtensionsThatDecodersSkipAreAccepted) {
  // After the flag come eight bits, of which the accepted rows leave the first four at 0. Data may
  // follow only if one of the last four is set.
  const std::pair<std::string, bool> extensions[] = {
      {"1 0000 0000", true},    {"1 0000 0100 1101", true},       {"1", false},
      {"1 0000 0000 1", false}, {"1 1000 0000 000000000", false}, {"1 0100 0000 0", false},
      {"1 0001 0001 0", false},
  };
  for (const auto& [extension, accepted] : extensions) {
    for (const auto& [member, code] : {std::pair(&Strings::sps, 65), std::pair(&Strings::pps, 129)}) {
      Strings host{Offer()};
      const NalUnit unit = split_nal_units(std::exchange(host.*member, {}))[0];
      std::string bits = bits_of(unit.rbsp);
      // The last bit is the extension flag, written as 0; each extension string begins with the 1
      // that takes its place.
      bits.pop_back();
      write_nal_unit(host.*member, unit.type, rbsp_of(bits + extension), true);
      EXPECT_EQ(host.import_code(), accepted ? 0 : code) << extension;
    }
  }
}

TEST(HostSets, FurtherUnitsMustLeaveTheSelectedSetsInForce) {
  const auto pps_with = [](int id, bool PicParameterSet::*flag = nullptr, int sps_id = 0) {
    Offer offer;
    offer.pps.pps_pic_parameter_set_id = id;
    offer.pps.pps_seq_parameter_set_id = sps_id;
    if (flag != nullptr) offer.pps.*flag = true;
    return Strings(offer).pps;
  };
  // soft can be switched off in a PPS of our own, while hard is refused with 131. unread announces
  // lists that the writer does not put down, so that PPS cannot be parsed.
  const auto soft = &PicParameterSet::sign_data_hiding_enabled_flag;
  const auto hard = &PicParameterSet::constrained_intra_pred_flag;
  const auto unread = &PicParameterSet::pps_scaling_list_data_present_flag;  // the lists are missing
  const Strings own{Offer()};
  const OutputBuffer sei = {0, 0, 1, 0x4E, 1, 0x80};
  Offer smaller;
  smaller.sps.pic_width_in_luma_samples = 640;

  struct Case {
    OutputBuffer pps;
    int code;
    int id = 0;  // of the PPS that slices refer to
  };
  // A PPS that can be used as it stands wins over an earlier one that needs replacing: id 5 over 0
  // in the first row. With none of that kind, a new PPS takes an id that no unit uses: 3 after 0
  // to 2, or 0 beside 63. Units are read in order, so an SPS sent again voids the PPSs before it.
  const Case cases[] = {
      {joined({pps_with(0, soft), pps_with(5), pps_with(6)}), 0, 5},
      {joined({pps_with(2), pps_with(2), pps_with(3, hard)}), 0, 2},
      {joined({pps_with(1, hard), pps_with(0, soft), pps_with(2, soft)}), 0, 3},
      {pps_with(63, soft), 0, 0},
      {joined({own.vps, own.sps, own.pps}), 0},
      {joined({pps_with(0, hard), pps_with(1, unread)}), 131},
      {joined({own.sps, pps_with(0, hard)}), 129},
      {joined({pps_with(0), pps_with(0, soft)}), 129},  // replaced
      {joined({pps_with(0), pps_with(0, hard)}), 129},
      {joined({pps_with(0, soft), pps_with(0)}), 0},  // a PPS may change from picture to picture
      {joined({pps_with(0, hard), pps_with(0)}), 0},
      {joined({pps_with(0, hard), pps_with(0), pps_with(0, soft), pps_with(0)}), 0},
      {joined({own.pps, own.sps}), 129},                      // forgotten
      {joined({own.vps, own.pps}), 129},                      // its SPS forgotten
      {joined({Strings(smaller).sps, own.pps}), 65},          // its SPS replaced
      {joined({pps_with(0), pps_with(1, nullptr, 7)}), 129},  // no such SPS
      {joined({pps_with(1, unread), pps_with(0)}), 129},
      {joined({own.pps, sei}), 129},
  };
  for (const Case& c : cases) {
    Strings host = own;
    host.pps = c.pps;
    EXPECT_EQ(host.import_code(), c.code) << "case " << &c - cases;
    // A failed import leaves the default id 0, which is why the refused rows name none.
    EXPECT_EQ(host.adopted.sets.pps.pps_pic_parameter_set_id, c.id) << "case " << &c - cases;
  }

  Strings all_in_each = own;
  all_in_each.vps = all_in_each.sps = all_in_each.pps = joined({own.vps, own.sps, own.pps});
  EXPECT_EQ(all_in_each.import_code(), 0);

  // The host's bytes go before every I picture, so an SPS sent again under its id must be the same.
  Offer interlaced;
  interlaced.sps.profile_tier_level.general_interlaced_source_flag = true;
  const OutputBuffer other = Strings(interlaced).sps;  // refused alone: the VPS is progressive
  for (const auto& [sps, code] : {std::pair(joined({own.sps, own.sps}), 0),
                                  {joined({other, own.sps}), 65},
                                  {joined({own.sps, other}), 65},
                                  {joined({own.sps, Strings(smaller).sps, own.sps}), 65}}) {
    Strings host = own;
    host.sps = sps;
    EXPECT_EQ(host.import_code(), code) << "SPS case " << code;
  }
}

// `on` with the bits of `announced` after those in which it differs from `off`: our writers put down the flag
// or count that announces a syntax, but not that syntax.
OutputBuffer with_announced(const OutputBuffer& off, const OutputBuffer& on, const std::string& announced) {
  const std::string before = bits_of_unit(off);
  const std::string after = bits_of_unit(on);
  // The first bit that differs is where the flag or count changed. The common tail is then
  // measured over no more than what lies after the prefix: going from 11 to 111 the prefix is 2
  // and most is 0, where an unbounded tail would count the same bits twice. The announced bits go
  // between the changed ones and the tail.
  const std::size_t prefix = std::ranges::mismatch(before, after).in1 - before.begin();
  const std::size_t most = std::min(before.size(), after.size()) - prefix;
  std::size_t suffix = 0;
  while (suffix < most && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  const std::size_t end = after.size() - suffix;
  OutputBuffer unit;
  write_nal_unit(unit, split_nal_units(on).at(0).type,
                 rbsp_of(after.substr(0, end) + announced + after.substr(end)), true);
  return unit;
}

// The bits of a unit with one of them set.
OutputBuffer with_bit_set(const OutputBuffer& unit, std::size_t bit) {
  std::string bits = bits_of_unit(unit);
  bits.at(bit) = '1';
  OutputBuffer edited;
  write_nal_unit(edited, split_nal_units(unit).at(0).type, rbsp_of(bits), true);
  return edited;
}

// general_reserved_zero_44bits: after 32 bits of the VPS, or 8 of the SPS, and 44 of profile_tier_level.
constexpr std::size_t kVpsReservedBit = 32 + 44 + 43;
// This is the first of the 44 bits, at 52, while the VPS is tested at the last of them, 119, so
// both ends of the field are covered.
constexpr std::size_t kSpsReservedBit = 8 + 44;

// Every unit of the host's strings goes into the stream. One that we cannot code, but that decoders read, may
// stand beside the chosen sets; one that the standard forbids or that a decoder cannot read is refused there
// too, with the code of its kind.
TEST(HostSets, UnitsBesideTheChosenOnesAreThoseThatDecodersRead) {
  const auto repeat = [](int count, const std::string& bits) {
    std::string all;
    for (int i = 0; i < count; ++i) all += bits;
    return all;
  };
  // Each list predicted, but for the first 4x4 list and the first 32x32 list, which are given: all 8, or with
  // a first entry of 8 - 8.
  const std::string rest = repeat(5, "01") + repeat(12, "01") + "1 1" + repeat(64, "1") + "01";
  const std::string lists = "1" + repeat(16, "1") + rest;
  // 000010001 is the signed Exp-Golomb code of -8: four zeros, then 17 in binary. Added to the
  // starting value of 8 it gives a factor of 0.
  const std::string zero_entry = "1 000010001" + repeat(15, "1") + rest;
  // One long-term entry: the bits of its picture order count and one flag, all set.
  const std::string long_term(Offer().sps.log2_max_pic_order_cnt_lsb + 1, '1');
  const auto pcm = [](Offer& o) { o.sps.pcm_enabled_flag = true; };
  const auto scaling_lists = [](Offer& o) { o.sps.scaling_list_enabled_flag = true; };
  const auto pps_lists = [](Offer& o) { o.pps.pps_scaling_list_data_present_flag = true; };
  const auto none = [](Offer&) {};
  // A unit is made by applying change to the chosen sets. Where part of its syntax cannot be
  // written, announce sets the flag or count and announced supplies the bits that it calls for.
  // The unit is then imported twice over: in place of the chosen one, and joined to it.
  struct Case {
    OutputBuffer Strings::*member;
    int alone;   // the code of the unit in place of the chosen one
    int beside;  // the code of the string with the unit beside the chosen one
    std::function<void(Offer&)> change;
    std::function<void(Offer&)> announce = {};
    std::string announced = {};
    std::size_t reserved_bit = 0;                        // to set, if not 0
    std::function<void(Offer&)> chosen = [](Offer&) {};  // for both
  };
  const Case cases[] = {
      {&Strings::vps, 35, 1, [](Offer& o) { o.vps.profile_tier_level.general_level_idc = 121; }},
      {&Strings::vps, 35, 1, [](Offer& o) { o.vps.profile_tier_level.general_level_idc = 0; }},
      {&Strings::vps, 35, 1, [](Offer& o) { o.vps.profile_tier_level.general_level_idc = 255; }},
      {&Strings::vps, 1, 1, none, {}, {}, kVpsReservedBit},
      {&Strings::sps, 65, 65, none, {}, {}, kSpsReservedBit},
      {&Strings::sps, 65, 65, [](Offer& o) { o.sps.vui.aspect_ratio_idc = 17; }},
      {&Strings::sps, 65, 65, [](Offer& o) { o.sps.vui.aspect_ratio_idc = 254; }},
      {&Strings::sps, 68, 0, [](Offer& o) { o.sps.chroma_format_idc = 2; }},
      {&Strings::sps, 68, 0, [](Offer& o) { o.sps.chroma_format_idc = 0; }},
      {&Strings::sps, 69, 0, [](Offer& o) { o.sps.bit_depth_luma = o.sps.bit_depth_chroma = 10; }},
      {&Strings::sps, 69, 0, [](Offer& o) { o.sps.bit_depth_luma = o.sps.bit_depth_chroma = 12; }},
      {&Strings::sps, 69, 65, [](Offer& o) { o.sps.bit_depth_luma = o.sps.bit_depth_chroma = 11; }},
      {&Strings::sps, 69, 65, [](Offer& o) { o.sps.bit_depth_luma = o.sps.bit_depth_chroma = 16; }},
      {&Strings::sps, 69, 65, [](Offer& o) { o.sps.bit_depth_chroma = 10; }},
      {&Strings::sps, 69, 65, [](Offer& o) { o.sps.bit_depth_luma = 10; }},
      {&Strings::sps, 71, 65,
       [](Offer& o) {
         // Blocks of 8 split into transforms of 4 just once, so both depths are set to 1, which
         // leaves the size of the coding tree block as the reason for the refusal.
         o.set_blocks(3, 3, 2, 3);
         o.sps.max_transform_hierarchy_depth_inter = o.sps.max_transform_hierarchy_depth_intra = 1;
       }},
      {&Strings::sps, 75, 0, scaling_lists, [](Offer& o) { o.sps.sps_scaling_list_data_present_flag = true; },
       lists},
      {&Strings::sps, 75, 65, scaling_lists,
       [](Offer& o) { o.sps.sps_scaling_list_data_present_flag = true; }, zero_entry},
      {&Strings::sps, 77, 0, none, pcm, "0111 0011 010 010 1"},   // 8 and 4 bits, 16x16 to 32x32
      {&Strings::sps, 77, 65, none, pcm, "1000 0011 010 010 1"},  // 9 bits of luma
      {&Strings::sps, 68, 65, [](Offer& o) { o.sps.chroma_format_idc = 0; }, pcm, "0111 1000 010 010 1"},
      {&Strings::sps, 78, 0, [](Offer& o) { o.sps.long_term_ref_pics_present_flag = true; },
       [](Offer& o) { o.sps.num_long_term_ref_pics_sps = 1; }, long_term},
      {&Strings::pps, 140, 0, none, pps_lists, lists, 0, scaling_lists},
      {&Strings::pps, 140, 129, none, pps_lists, lists},  // the SPS has no scaling lists
      {&Strings::pps, 144, 0,
       [](Offer& o) { o.use_tiles(2), o.pps.entropy_coding_sync_enabled_flag = true; }},
      {&Strings::pps, 145, 0, [](Offer& o) { o.use_tiles(2), o.pps.num_tile_columns = 2; }},
      {&Strings::pps, 145, 0, [](Offer& o) { o.use_tiles(1), o.pps.num_tile_columns = 3; }},
      {&Strings::pps, 145, 0, [](Offer& o) { o.use_tiles(10), o.pps.num_tile_columns = 10; }},
      {&Strings::pps, 145, 129, [](Offer& o) { o.use_tiles(2), o.pps.num_tile_columns = 11; }},
      {&Strings::pps, 146, 0, [](Offer& o) { o.use_tiles(9); }},
      {&Strings::pps, 146, 0,
       [](Offer& o) {
         // Eight rows of one block each leave nine of the 17 for the last tile.
         o.use_tiles(9, {1, 1, 1, 1, 1, 1, 1, 1});
       }},
      {&Strings::pps, 146, 129, [](Offer& o) { o.use_tiles(11); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    Offer chosen;
    c.chosen(chosen);
    Offer offer = chosen;  // under another id, referring to the chosen sets
    // An id of its own keeps the unit from replacing the chosen one when the two stand in one
    // string.
    if (c.member == &Strings::vps) offer.vps.vps_video_parameter_set_id = 1;
    if (c.member == &Strings::sps) offer.sps.sps_seq_parameter_set_id = 1;
    if (c.member == &Strings::pps) offer.pps.pps_pic_parameter_set_id = 1;
    c.change(offer);
    OutputBuffer unit = Strings(offer).*c.member;
    if (c.announce) {
      // Both units are written after change, so they differ only in what announce sets, as
      // with_announced() needs.
      const OutputBuffer off = unit;
      c.announce(offer);
      unit = with_announced(off, Strings(offer).*c.member, c.announced);
    }
    if (c.reserved_bit != 0) unit = with_bit_set(unit, c.reserved_bit);

    const Strings own(chosen);
    Strings alone = own;
    alone.*c.member = unit;
    EXPECT_EQ(alone.import_code(), c.alone);
    // Both orders are tried, since units are read in sequence: the extra one must neither displace
    // a set already found nor escape notice by coming after it.
    for (const bool first : {true, false}) {
      Strings host = own;
      host.*c.member = first ? joined({unit, own.*c.member}) : joined({own.*c.member, unit});
      EXPECT_EQ(host.import_code(), c.beside) << (first ? "before" : "after") << " the chosen set";
      EXPECT_EQ(host.adopted.sets.pps.pps_pic_parameter_set_id, 0);
    }
  }

  // The chosen sets too.
  Strings own{Offer()};
  own.vps = with_bit_set(own.vps, kVpsReservedBit);
  EXPECT_EQ(own.import_code(), 1);
}

}  // namespace
}  // namespace qxhevc::test
