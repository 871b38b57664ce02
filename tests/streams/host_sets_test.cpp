// Whole streams under a host's parameter sets.
#include "support/host_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "bitstream/host_parameter_sets.h"
#include "bitstream/nal_writer.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

// The sets that the encoder makes for itself, from which most hosts here start.
ParameterSets own_sets(const StreamConfig& config, ClipRecipe recipe) {
  // Encodes one picture and copies the sets out of its report, so they are what this configuration
  // and size lead to. The recipe is a copy, so the caller's length stays as it was.
  ParameterSets sets;
  recipe.length = 1;
  encode(config, generate_clip(recipe), [&](const PictureReport& report) { sets = report.context.seq.sets; });
  return sets;
}

Stream encode_under(const ParameterSets& sets, StreamConfig config, const ClipRecipe& recipe,
                    Observer observer = {}) {
  config.host_sets = written(sets);
  return encode(config, generate_clip(recipe), std::move(observer));
}

OutputBuffer joined(const HostSetBytes& sets) {
  // Keeps the order in which the sets depend on each other: the SPS names a VPS, and the PPS an
  // SPS. The result is compared byte for byte with the head of a packet.
  OutputBuffer all = sets.vps;
  nal_writer_append_bytes(all, sets.sps);
  nal_writer_append_bytes(all, sets.pps);
  return all;
}

// Every I picture opens with exactly these bytes: what follows them is a slice.
void expect_before_every_key_picture(const Stream& stream, const OutputBuffer& sets) {
  // With a single key picture the test could not tell whether the sets are repeated.
  ASSERT_GT(std::ranges::count(stream.packets, true, &Packet::key), 1);
  for (const Packet& packet : stream.packets) {
    if (!packet.key) continue;
    // More than four bytes must follow the sets: a four-byte start code and the first header byte.
    // That keeps the read after the found 1 inside the packet.
    ASSERT_GT(packet.bytes.size(), sets.size() + 4);
    const auto slice = packet.bytes.begin() + std::ssize(sets);
    EXPECT_EQ(OutputBuffer(packet.bytes.begin(), slice), sets);
    // The first byte equal to 1 ends the start code, and the next opens the NAL header: a zero
    // bit, six bits of type and one bit of layer id. Shifting drops the last one, so 0x26 gives
    // 19, a slice, while 0x40 gives 32, a VPS. Slice types lie below the VPS, so a further
    // parameter set here fails the test.
    const int header = std::find(slice, packet.bytes.end(), 1)[1];
    EXPECT_LT(header >> 1, static_cast<int>(NalUnitType::Vps));
  }
}

// In display order; a B picture that others predict from is an R.
std::string picture_types(const Stream& stream) {
  std::string types(stream.pictures.size(), ' ');
  for (const PictureFacts& facts : stream.pictures) {
    // The display number chooses the place, whatever the order of the list, and must be below the
    // picture count. The slice type's index chooses the letter: 0 for B or R, 1 for P and 2 for I.
    types[facts.display_number] = (facts.referenced ? "RPI" : "BPI")[index_of(facts.slice.type)];
  }
  return types;
}

// One run of an encoder that the test keeps.
Stream run(CHEVCVideoEncoder& encoder, StreamRecorder& recorder, const Clip& clip) {
  encoder.SetResolution(clip.width, clip.height);
  EXPECT_EQ(encoder.Start(), status::kOk);
  for (int number = 0; number < clip.length; ++number) {
    EXPECT_EQ(submit(encoder, clip.picture(number), number), status::kOk);
  }
  encoder.Flush();
  encoder.Stop();
  return recorder.take();
}

TEST(HostSetStreams, OwnSetsPassTheCheckAndGiveTheSamePictures) {
  const StreamConfig configs[] = {
      {.gop = "IBBP"},
      {.gop = "IBBBP", .hierarchical_b = true, .bit_rate = 500'000, .threads = 1, .sao = true},
      {.gop = "IPP", .wavefront = false, .deblocking = false, .scaling_lists = true},  // four tile rows
      {.gop = "IBP", .amp = false, .ctu_size = 32, .min_cu_size = 16, .display_aspect_ratio = 0.5F},
  };
  const ClipRecipe recipe{.width = 362, .height = 724, .length = 6};
  for (const StreamConfig& config : configs) {
    SCOPED_TRACE(config);
    const HostSetBytes sets = written(own_sets(config, recipe));

    CHEVCVideoEncoder encoder;
    configure(encoder, config);
    const ExpectedStreamSettings expected = {362, 724, config.frame_rate, config.bit_rate, 0, 0, 1, 2};
    ParamSetBuffers buffers = buffers_of(sets, &expected);
    EXPECT_EQ(encoder.CheckParameterSets(&buffers), status::kOk) << "code " << +buffers.vps_size;

    // The tools and the block sizes come from the sets alone.
    const Stream stream = encode({.gop = config.gop,
                                  .hierarchical_b = config.hierarchical_b,
                                  .bit_rate = config.bit_rate,
                                  .threads = config.threads,
                                  .host_sets = sets},
                                 generate_clip(recipe));
    expect_before_every_key_picture(stream, joined(sets));
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    if (config.bit_rate > 0) continue;  // row QPs depend on the threads' timing
    const Stream own = encode(config, generate_clip(recipe));
    // Equal slice sizes, picture by picture, show that the encoder read from the bytes the same
    // tools and block sizes that it had chosen for itself.
    for (int i = 0; i < recipe.length; ++i) {
      EXPECT_EQ(stream.pictures[i].slice_data_bits, own.pictures[i].slice_data_bits) << "picture " << i;
    }
  }
}

// When the host's PPS switches on something that the encoder does not code, the encoder adds a PPS
// without it under the next id. Ids run from 0 to 63 and wrap, so 7 gives 8 and 63 gives 0. Key
// pictures must then open with the VPS, the SPS, the host's PPS and the added one.
TEST(HostSetStreams, APpsWithoutTheUncodedToolsFollowsTheHostsInEveryRun) {
  struct Case {
    int host_id;
    int new_id;
    std::function<void(PicParameterSet&)> switch_on;
  };
  const Case cases[] = {
      {0, 1, [](auto& pps) { pps.sign_data_hiding_enabled_flag = true; }},
      {63, 0, [](auto& pps) { pps.transform_skip_enabled_flag = true; }},
      {62, 63, [](auto& pps) { pps.weighted_pred_flag = pps.pps_extension_flag = true; }},
      {7, 8, [](auto& pps) { pps.weighted_bipred_flag = true; }},
      {7, 8, [](auto& pps) { pps.pps_cb_qp_offset = 9; }},
  };
  const ClipRecipe recipe{.width = 88, .height = 72};
  for (const Case& test : cases) {
    SCOPED_TRACE(&test - cases);
    StreamConfig config{.gop = "IBBP", .qp = {20, 21, 22}};
    ParameterSets sets = own_sets(config, recipe);
    // The expected extra PPS is written first, with the new id and before switch_on touches the
    // sets. Then the same structure becomes the host's. In the other order the expected bytes
    // would carry the tool as well.
    sets.pps.pps_pic_parameter_set_id = test.new_id;
    const OutputBuffer regenerated = written(sets).pps;
    sets.pps.pps_pic_parameter_set_id = test.host_id;
    test.switch_on(sets.pps);
    config.host_sets = written(sets);
    OutputBuffer opening = joined(*config.host_sets);
    nal_writer_append_bytes(opening, regenerated);

    CHEVCVideoEncoder encoder;
    StreamRecorder recorder(encoder);
    configure(encoder, config);
    // The second round uses the same encoder without configuring it again, so the added PPS has to
    // outlast Stop and the next Start.
    for (int round = 0; round < 2; ++round) {
      const Stream stream = run(encoder, recorder, generate_clip(recipe));
      expect_before_every_key_picture(stream, opening);
      EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    }
  }
}

// A PPS may change from picture to picture, so one with the chosen PPS's id may come before it.
TEST(HostSetStreams, ThePpsInForceIsTheLastWithItsId) {
  const ClipRecipe recipe{.width = 136, .height = 136, .length = 6};
  StreamConfig config{.gop = "IBBP"};
  const ParameterSets own = own_sets(config, recipe);
  // The pointer to member picks the flag that the earlier PPS switches on. Both PPSs keep the same
  // id, so for a decoder the later replaces the earlier, and slices coded for the earlier one
  // would not decode exactly.
  for (bool PicParameterSet::*tool :
       {&PicParameterSet::sign_data_hiding_enabled_flag, &PicParameterSet::constrained_intra_pred_flag}) {
    ParameterSets earlier = own;
    earlier.pps.*tool = true;
    HostSetBytes sets = written(own);
    OutputBuffer both = written(earlier).pps;
    nal_writer_append_bytes(both, sets.pps);
    sets.pps = both;
    config.host_sets = sets;
    const Stream stream = encode(config, generate_clip(recipe));
    expect_before_every_key_picture(stream, joined(sets));
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
  }
}

// The host may send a PPS that we cannot code under, such as one with tiles side by side, beside the one that
// the slices name.
TEST(HostSetStreams, APpsThatWeCannotCodeMayStandBesideTheOneWeCodeUnder) {
  const ClipRecipe recipe{.width = 136, .height = 136, .length = 6};
  StreamConfig config{.gop = "IBBP"};
  const ParameterSets own = own_sets(config, recipe);
  ParameterSets tiled = own;
  tiled.pps.pps_pic_parameter_set_id = 1;
  tiled.pps.entropy_coding_sync_enabled_flag = false;
  tiled.pps.tiles_enabled_flag = true;
  tiled.pps.num_tile_columns = tiled.pps.num_tile_rows = 2;
  const OutputBuffer tiles = written(tiled).pps;
  // Both orders matter: in one the encoder must look past the first PPS, in the other it must not
  // be led away by a later one.
  for (const bool tiles_first : {true, false}) {
    HostSetBytes sets = written(own);
    OutputBuffer both = tiles_first ? tiles : sets.pps;
    nal_writer_append_bytes(both, tiles_first ? sets.pps : tiles);
    sets.pps = both;
    config.host_sets = sets;
    const Stream stream = encode(config, generate_clip(recipe));
    expect_before_every_key_picture(stream, joined(sets));
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both)) << "tiles first: " << tiles_first;
  }
}

// Given, predicted from the list before, or the default, in turn.
ScalingListData mixed_scaling_lists() {
  // The remainder of matrix / 3 chooses the kind: 0 gives values, 1 points to the list before, 2
  // leaves the list untouched. List 1 thus copies list 0. The given values run from 8 to 47 and so
  // avoid 0, which HEVC forbids: for matrix 3 and i = 9, 5 * 9 + 3 = 48, 48 % 40 = 8, and the
  // value is 16.
  ScalingListData data;
  for (int size = 0; size < std::ssize(data); ++size) {
    for (int matrix = 0; matrix < std::ssize(data[size]); ++matrix) {
      ScalingList& list = data[size][matrix];
      if (matrix % 3 == 1) list.reference_delta = 1;
      if (matrix % 3 != 0) continue;
      list.dc = 12 + size;
      for (int i = 0; i < (size == 0 ? 16 : 64); ++i) list.values.push_back(8 + (5 * i + matrix) % 40);
    }
  }
  return data;
}

// Units that both decoders read to their end may stand beside our sets, though we code under none of them.
TEST(HostSetStreams, UnitsThatBothDecodersReadMayStandBesideOurSets) {
  const ClipRecipe recipe{.width = 176, .height = 176, .length = 4};  // 11x11 CTBs
  const StreamConfig config{.gop = "IBP", .scaling_lists = true, .ctu_size = 16};
  const ParameterSets own = own_sets(config, recipe);
  // This helper and the two after it copy our own set, move it to the next id and then apply one
  // change. The new id keeps the copy from replacing the set that we code under. The modulus is
  // the number of ids that HEVC allows, 16 for a VPS or an SPS and 64 for a PPS, so the last id
  // wraps to 0.
  const auto vps_with = [&](const std::function<void(RawVps&)>& change) {
    RawVps raw{own.vps};
    raw.vps.vps_video_parameter_set_id = (own.vps.vps_video_parameter_set_id + 1) % 16;
    change(raw);
    return raw;
  };
  const auto sps_with = [&](const std::function<void(RawSps&)>& change) {
    RawSps raw{own.sps};
    raw.sps.sps_seq_parameter_set_id = (own.sps.sps_seq_parameter_set_id + 1) % 16;
    change(raw);
    return raw;
  };
  const auto pps_with = [&](const std::function<void(RawPps&)>& change) {
    RawPps raw{own.pps};
    raw.pps.pps_pic_parameter_set_id = (own.pps.pps_pic_parameter_set_id + 1) % 64;
    change(raw);
    return raw;
  };
  const auto depths = [](int depth) {
    return [depth](RawSps& raw) { raw.sps.bit_depth_luma = raw.sps.bit_depth_chroma = depth; };
  };
  const auto chroma = [](int format, bool separate_planes = false) {
    return [=](RawSps& raw) {
      raw.sps.chroma_format_idc = format;
      raw.separate_colour_plane_flag = separate_planes;
    };
  };
  const auto tiles = [](int columns, int rows, bool wavefront = false) {
    return [=](RawPps& raw) {
      raw.pps.tiles_enabled_flag = raw.pps.loop_filter_across_tiles_enabled_flag = true;
      raw.pps.entropy_coding_sync_enabled_flag = wavefront;
      raw.pps.num_tile_columns = columns;
      raw.pps.num_tile_rows = rows;
    };
  };
  const auto tool = [](bool PicParameterSet::*flag) { return [=](RawPps& raw) { raw.pps.*flag = true; }; };

  // Each in one stream; a unit that we could code under goes after the chosen one, or we would take it.
  const ExtraUnit units[] = {
      {vps_with([](RawVps& raw) { raw.vps.profile_tier_level.general_level_idc = 93; })},
      {sps_with(depths(9)), true},
      {sps_with(depths(10))},
      {sps_with(depths(12)), true},
      {sps_with(chroma(0))},
      {sps_with(chroma(2)), true},
      {sps_with(chroma(3))},
      {sps_with(chroma(3, true)), true},
      {sps_with([](RawSps& raw) {
        raw.sps.pcm_enabled_flag = true;
        raw.pcm = {.luma_bits = 8, .chroma_bits = 5, .log2_min_size = 3, .log2_max_size = 4};
      })},
      {sps_with([](RawSps& raw) {
         raw.sps.long_term_ref_pics_present_flag = true;
         raw.long_term_pictures = {{1, true}, {6, false}, {9, true}};
       }),
       true},
      {sps_with([](RawSps& raw) {
        // Fills the SPS up to 64 short-term sets, the most that HEVC allows. The added ones vary:
        // for i = 3 the call is append(-2, false), for i = 4 it is append(-1, true).
        for (int i = raw.sps.num_short_term_ref_pic_sets(); i < 64; ++i) {
          ShortTermRefPicSet set;
          set.append(-1 - i % 2, i % 3 != 0);
          raw.sps.st_ref_pic_set.push_back(set);
        }
      })},
      {sps_with([](RawSps& raw) {
         raw.sps.sps_scaling_list_data_present_flag = true;
         raw.scaling_lists = mixed_scaling_lists();
       }),
       true},
      {pps_with(tiles(10, 10))},
      {pps_with([&](RawPps& raw) {
         // The last width and height are not given, as they follow from the picture: of 11 CTB
         // columns 2 + 5 leave 4, and of 11 rows 1 + 3 + 4 leave 3. The two lists must fit the
         // three columns and four rows set here.
         tiles(3, 4)(raw);
         raw.pps.uniform_spacing_flag = false;
         raw.column_widths = {2, 5};
         raw.pps.row_heights = {1, 3, 4};
       }),
       true},
      {pps_with(tiles(2, 3, /*wavefront=*/true))},
      {pps_with(tool(&PicParameterSet::sign_data_hiding_enabled_flag)), true},
      {pps_with(tool(&PicParameterSet::transform_skip_enabled_flag))},
      {pps_with([](RawPps& raw) { raw.pps.weighted_pred_flag = raw.pps.weighted_bipred_flag = true; }), true},
      {pps_with(tool(&PicParameterSet::transquant_bypass_enabled_flag)), true},
      {pps_with([](RawPps& raw) { raw.pps.num_extra_slice_header_bits = 2; })},
      {pps_with([](RawPps& raw) {
         raw.pps.pps_scaling_list_data_present_flag = true;
         raw.scaling_lists = mixed_scaling_lists();
       }),
       true},
  };
  // Without this flag an SPS has no place for scaling list data, and the lists put into the extra
  // SPS would go untested.
  ASSERT_TRUE(own.sps.scaling_list_enabled_flag);
  for (const ExtraUnit& extra : units) {
    SCOPED_TRACE(testing::Message() << extra);
    const HostSetBytes sets = with_extra_unit(written(own), extra);
    CHEVCVideoEncoder encoder;
    ParamSetBuffers buffers = buffers_of(sets);
    if (encoder.SetParameterSets(&buffers) == 0) {
      ADD_FAILURE() << "refused with code " << buffers.vps_size;
      continue;
    }
    const Stream stream = encode({.gop = config.gop, .host_sets = sets}, generate_clip(recipe));
    expect_before_every_key_picture(stream, joined(sets));
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
  }
}

// Start settles the level and the tier, and the check compares with them until the host sets them again.
TEST(HostSetStreams, AfterStartTheCheckTakesTheLevelAndTierInForce) {
  const ClipRecipe recipe{.width = 136, .height = 136, .length = 1};
  const StreamConfig automatic{};
  const ExpectedStreamSettings expected = {136, 136, automatic.frame_rate, 40'000'000, 0, 0, 1, 1};
  const auto check = [&](CHEVCVideoEncoder& encoder, const HostSetBytes& sets) {
    ParamSetBuffers buffers = buffers_of(sets, &expected);
    return encoder.CheckParameterSets(&buffers) == status::kOk ? 0 : static_cast<int>(buffers.vps_size);
  };
  const auto start_and_stop = [](CHEVCVideoEncoder& encoder) {
    ASSERT_EQ(encoder.Start(), status::kOk);
    encoder.Stop();
  };

  // Level 3 is too low for 40 Mbit/s.
  const HostSetBytes level_3 = written(own_sets({.level = 90}, recipe));
  CHEVCVideoEncoder encoder;
  configure(encoder, automatic);
  encoder.SetResolution(recipe.width, recipe.height);
  // The steps from here on share one encoder, and the checks depend on the calls before them. The
  // same level 3 sets are refused before Start, pass once Start has settled a level, are refused
  // again when SetLevelTier asks for an automatic one, and pass after the next Start.
  EXPECT_EQ(check(encoder, level_3), static_cast<int>(set_code::kLevelTooLow));
  start_and_stop(encoder);
  EXPECT_EQ(check(encoder, level_3), 0) << "the level that Start chose";
  encoder.SetLevelTier(level_tier::kAutomaticLevel | level_tier::kMainTier);
  EXPECT_EQ(check(encoder, level_3), static_cast<int>(set_code::kLevelTooLow));
  start_and_stop(encoder);
  EXPECT_EQ(check(encoder, level_3), 0);

  // Under adopted sets, theirs.
  const HostSetBytes high_tier = written(own_sets({.level = 186, .high_tier = true}, recipe));
  EXPECT_EQ(check(encoder, high_tier), static_cast<int>(set_code::kTierTooHigh));
  configure(encoder, {.host_sets = high_tier});
  start_and_stop(encoder);
  EXPECT_EQ(check(encoder, high_tier), 0);
  EXPECT_EQ(check(encoder, level_3), 0) << "a fixed level";
}

TEST(HostSetStreams, StartRefusesSetsThatDoNotSuitAndTheEncoderStaysUsable) {
  // Each change breaks one thing. The two sizes exceed the aligned input by 8 samples, 136 against
  // 128 and 72 against 64, so the picture would reach outside it. The other two alter the id by
  // which a set names its parent, so the reference no longer fits.
  const std::function<void(ParameterSets&)> changes[] = {
      [](auto& sets) { sets.sps.pic_width_in_luma_samples = 136; },  // the input is aligned to 128x64
      [](auto& sets) { sets.sps.pic_height_in_luma_samples = 72; },
      [](auto& sets) { sets.sps.sps_video_parameter_set_id = 1; },
      [](auto& sets) { sets.pps.pps_seq_parameter_set_id = 1; },
  };
  const ClipRecipe recipe{.width = 100, .height = 60, .length = 3};
  const ParameterSets own = own_sets({}, recipe);
  CHEVCVideoEncoder encoder;
  StreamRecorder recorder(encoder);
  encoder.SetResolution(recipe.width, recipe.height);
  for (const auto& change : changes) {
    ParameterSets sets = own;
    change(sets);
    configure(encoder, {.host_sets = written(sets)});
    EXPECT_EQ(encoder.Start(), status::kFail) << "change " << &change - changes;
    // Stop is called although Start failed, and the same encoder is then configured again. The
    // recorder stays attached throughout, so the last run shows that four refusals do not spoil a
    // later stream.
    encoder.Stop();
  }
  configure(encoder, {.host_sets = written(own)});
  EXPECT_TRUE(decodes_exactly(run(encoder, recorder, generate_clip(recipe))));
}

TEST(HostSetStreams, ThePictureOfTheSpsIsTheTopLeftOfTheInput) {
  const ClipRecipe recipe{.width = 330, .height = 270, .length = 5, .content = Content::FastScene};
  const Clip clip = generate_clip(recipe);
  // The last is the whole aligned input.
  for (const auto& [width, height] : {std::pair(8, 8), {72, 264}, {328, 56}, {136, 136}, {384, 320}}) {
    for (const int bit_rate : {0, 100 * width * height}) {
      const StreamConfig config{
          .gop = "IPBP", .qp = {16, 16, 16}, .bit_rate = bit_rate, .threads = 6, .sao = true};
      // The sets are made for the size under test while the clip keeps its 330x270, so the two
      // sizes differ in every round.
      const Stream stream =
          encode_under(own_sets(config, {.width = width, .height = height}), config, recipe);
      EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
      // The quality bound below belongs to the fixed QP of 16; under rate control the QP may be
      // higher.
      if (bit_rate > 0) continue;
      for (const PictureFacts& facts : stream.pictures) {
        if (!facts.reconstruction) continue;
        ASSERT_EQ(std::pair(facts.reconstruction->width, facts.reconstruction->height),
                  std::pair(width, height));
        EXPECT_GT(luma_psnr(*facts.reconstruction, padded(clip.picture(facts.display_number), 384, 320)), 38);
      }
    }
  }
}

TEST(HostSetStreams, PictureTypesAreLimitedToWhatTheSpsCarries) {
  struct Case {
    int buffers;
    int reorder;
    unsigned latency_increase_plus1;
    int poc_bits;
    std::string types;
  };
  const Case cases[] = {
      {4, 2, 0, 5, "IBBBBRBBBPBBBIBBBBRBBBP"}, {4, 1, 0, 5, "IBBBBBBBBPBBBIBBBBBBBBP"},
      {3, 2, 0, 5, "IBBBBBBBBPBBBIBBBBBBBBP"}, {4, 0, 0, 5, "IPPPPPPPPPPPPIPPPPPPPPP"},
      {2, 1, 0, 5, "IPPPPPPPPPPPPIPPPPPPPPP"}, {1, 0, 0, 4, "IIIIIIIIIIIIIIIIIIIIIII"},
      {4, 2, 0, 4, "IBBRBBPBBPBBBIBBRBBPBBP"}, {4, 2, 2, 5, "IBRBPBRBPPBBBIBRBPBRBPP"},
      {3, 1, 1, 5, "IBPBPBPBPPBPBIBPBPBPBPP"},
  };
  const StreamConfig config{.gop = "IBBBBBBBBPBBB", .hierarchical_b = true, .deblocking = false};
  const ClipRecipe recipe{.width = 72, .height = 40, .length = 23};
  ParameterSets sets = own_sets(config, recipe);
  // The short-term sets of our own SPS may name more pictures than the smaller buffers hold, so
  // they are removed before the limits change.
  sets.sps.st_ref_pic_set.clear();
  for (const Case& test : cases) {
    sets.vps.ordering = sets.sps.ordering = {false, test.buffers, test.reorder, test.latency_increase_plus1};
    sets.sps.log2_max_pic_order_cnt_lsb = test.poc_bits;
    const Stream stream = encode_under(sets, config, recipe);
    EXPECT_EQ(picture_types(stream), test.types);
    EXPECT_TRUE(keeps_to_ordering_limits(stream, sets.sps));
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
  }
}

TEST(HostSetStreams, ASmallVectorRangeInTheVuiNarrowsTheSearch) {
  const ClipRecipe recipe{.length = 7, .content = Content::FastScene};
  for (int log2_length = 0; log2_length <= 7; ++log2_length) {
    const StreamConfig config{
        .gop = "IPPBBP", .quality = log2_length % 2 * 6, .threads = 4, .display_aspect_ratio = 1.5F};
    ParameterSets sets = own_sets(config, recipe);
    VuiParameters& vui = sets.sps.vui;
    vui.bitstream_restriction_flag = true;
    (log2_length % 2 == 0 ? vui.log2_max_mv_length_horizontal : vui.log2_max_mv_length_vertical) =
        log2_length;

    std::set<int> components;  // in quarter samples
    const Stream stream = encode_under(sets, config, recipe, [&](const PictureReport& report) {
      for (const CtuInfo& ctu : report.context.ctus) {
        for (const CodingUnit& cu : ctu.coding_units()) {
          // The test for intra ends the loop at once for units without motion. Horizontal and
          // vertical parts go into one set, so the limit is demanded of both.
          for (int i = 0; !cu.intra && i < cu.pu_count(); ++i) {
            for (const Mv mv : cu.pu[i].motion.normalised().mv) components.insert({mv.x, mv.y});
          }
        }
      }
    });
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    ASSERT_FALSE(components.empty());
    // Lengths 0 to 5 give 32 quarter samples, which is eight whole ones; 7 gives 128, or 32 whole
    // ones. The range includes its negative end but not its positive one, as in the VUI.
    const int range = 1 << std::max(log2_length, 5);  // the search needs eight samples each way
    EXPECT_GE(*components.begin(), -range);
    EXPECT_LT(*components.rbegin(), range);
    EXPECT_GT(components.size(), 8U) << "the search has no window";
  }
}

// The QPs that residuals were coded at.
std::set<int> coded_qps(const PictureContext& picture) {
  std::set<int> qps;
  for (const CtuInfo& ctu : picture.ctus) {
    for (const CodingUnit& cu : ctu.coding_units()) {
      // Without residual a unit codes no QP and merely takes over a predicted one, so it is left
      // out.
      if (cu.root_cbf()) qps.insert(ctu.qp_map[bordered_index(cu.x, cu.y)]);
    }
  }
  return qps;
}

// A row's first CTU then begins without residual and at the old QP, so that the later groups' neighbours
// differ.
Clip with_grey_corners_in_first_ctus(Clip clip) {
  clip.origin = "with_grey_corners_in_first_ctus(" + clip.origin + ")";
  clip.picture = [draw = clip.picture](int number) {
    Picture picture = draw(number);
    for (int c = 0; c < kComponents; ++c) {
      // The side is 32 luma samples, or 16 in a chroma plane of half the size. Luma rows 0 to 31
      // turn grey, rows 32 to 63 stay, and so on: with 64x64 CTUs that is the top left quarter of
      // the first CTU in a row.
      const int side = 32 >> subsampling_shift(c);
      for (int y = 0; y < picture.plane_height(c); ++y) {
        if (y / side % 2 == 0) std::fill_n(picture.plane(c).row(y), side, 128);
      }
    }
    return picture;
  };
  return clip;
}

TEST(HostSetStreams, RowQpsChangeAtEveryQuantisationGroupSizeUnlessThePpsForbidsIt) {
  constexpr int kDeltasOff = -1;
  const ClipRecipe recipe{.width = 264, .height = 392, .length = 8, .content = Content::Cuts};
  const Clip clip = with_grey_corners_in_first_ctus(generate_clip(recipe));
  for (const bool wavefront : {false, true}) {
    for (const int depth : {kDeltasOff, 0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "wavefront " << wavefront << ", depth " << depth);
      StreamConfig config{.gop = "IPPBP", .bit_rate = 400'000, .threads = 1, .wavefront = wavefront};
      ParameterSets sets = own_sets(config, recipe);
      // With 64x64 CTUs depth d gives quantisation groups of 64 >> d samples: 64, 32, 16 and 8 for
      // 0 to 3. When the flag is off the PPS syntax leaves the depth out, so the -1 is not
      // written.
      sets.pps.cu_qp_delta_enabled_flag = depth != kDeltasOff;
      sets.pps.diff_cu_qp_delta_depth = depth;
      config.host_sets = written(sets);
      bool changed = false;
      const Stream stream = encode(config, clip, [&](const PictureReport& report) {
        changed = changed || coded_qps(report.context).size() > 1;
      });
      // This asks for both directions: with deltas off the pictures must keep to one QP each, and
      // with them on at least one picture must show two.
      EXPECT_EQ(changed, depth != kDeltasOff);
      EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    }
  }
}

TEST(HostSetStreams, QpsStopWhereDecodersWouldFilterChromaDifferently) {
  struct Case {
    int chroma_offset;
    int tc_offset_div2;
    int highest_qp;
  };
  const ClipRecipe recipe{.length = 6, .content = Content::FastScene};
  // The first three rows stop where QP and chroma offset add up to 57: 45 + 12, 50 + 7 and 51 + 6.
  // The last has an offset of 12 too, but with a tc offset of 0 the QP may reach 51, a sum of 63.
  for (const Case& test : {Case{12, -4, 45}, {7, -6, 50}, {6, -6, 51}, {12, 0, 51}}) {
    // The limit is approached in two ways: by a fixed QP of 51, and by a bit rate so low that rate
    // control has to go as high as it can. The equality below shows that it is both kept and
    // reached.
    for (const int bit_rate : {0, 2000}) {
      const StreamConfig config{.gop = "IPBP", .qp = {51, 51, 51}, .bit_rate = bit_rate};
      ParameterSets sets = own_sets(config, recipe);
      sets.pps.deblocking_filter_control_present_flag = true;
      sets.pps.pps_tc_offset_div2 = test.tc_offset_div2;
      sets.pps.pps_cb_qp_offset = sets.pps.pps_cr_qp_offset = test.chroma_offset;
      std::set<int> qps;
      const Stream stream = encode_under(sets, config, recipe, [&](const PictureReport& report) {
        qps.merge(coded_qps(report.context));
        qps.insert(report.context.slice.qp);
      });
      EXPECT_EQ(*qps.rbegin(), test.highest_qp);
      EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    }
  }
}

// What SetParameterSets makes of a host's bytes.
enum class Adoption { Refused, Unrelated, Adopted };

// Asks a fresh encoder whether it takes the sets, then parses the same bytes to see which were
// chosen. Unrelated means that the bytes were accepted although the chosen sets do not refer to
// one another; Start has to refuse those.
Adoption adoption_of(const HostSetBytes& sets) {
  CHEVCVideoEncoder encoder;
  ParamSetBuffers buffers = buffers_of(sets);
  if (encoder.SetParameterSets(&buffers) == 0) {
    EXPECT_NE(buffers.vps_size, set_code::kAccepted) << "a refusal without its code";
    return Adoption::Refused;
  }
  // The interface does not tell which sets it took: a set without any code that stands before the chosen one
  // is taken in its place.
  HostParameterSets adopted;
  EXPECT_EQ(import_parameter_sets(adopted, {sets.vps, sets.sps, sets.pps}), ParamSetCode::Accepted);
  const bool related = adopted.sets.sps_refers_to_vps() && adopted.sets.pps_refers_to_sps();
  return related ? Adoption::Adopted : Adoption::Unrelated;
}

// QXHEVC_HOST_SWEEP_COUNT and QXHEVC_HOST_SWEEP_FIRST make a longer run, or repeat one seed. Half the seeds
// add one more unit to the host's strings: the encoder must refuse them, or code a stream that decodes
// exactly.
TEST(HostSetSweep, AcceptedVariationsDecodeExactly) {
  const SeedRange seeds = sweep_seeds("QXHEVC_HOST_SWEEP", 40);
  int with_rate_control = 0;
  int with_changing_qps = 0;
  std::map<Adoption, int> extra_units;
  for (unsigned seed = seeds.first; seed < seeds.end; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Together with seed % 2 below, four seeds in a row cover the combinations: 0 has rate
    // control, 1 neither, 2 both rate control and an extra unit, 3 the extra unit alone.
    const bool adds_unit = seed % 4 >= 2;
    Random random(seed);
    StreamConfig config = random_config(random);
    ClipRecipe recipe = random_recipe(random);
    // Clears what random_config drew, so that rate control is left to the even seeds.
    config.bit_rate = config.max_bit_rate = 0;
    if (seed % 2 == 0 || one_in(random, 3)) {
      // Room for tiles, and for rate control to change the QP from row to row.
      recipe.width = random_int(random, 250, 290);
      recipe.height = one_in(random, 5) ? random_int(random, 512, 760) : random_int(random, 192, 330);
      recipe.length = random_int(random, 5, 11);
    }
    if (adds_unit && one_in(random, 6)) {
      // Room for more than 20x22 tiles of 16x16 in an extra PPS.
      recipe.width = random_int(random, 330, 720);
      recipe.height = random_int(random, 360, 720);
    }
    if (seed % 2 == 0) {
      config.bit_rate = (recipe.width * recipe.height) << random_int(random, 1, 5);
      // Cuts upset a picture's plan, and with few threads the later rows hear of that in time.
      recipe.content = one_of(random, {Content::Cuts, Content::Cuts, Content::FastScene});
      if (!one_in(random, 3)) config.threads = 1;
    }

    // The sets are made before the clip may grow, so in some streams the SPS's picture is smaller
    // than the input. Lines that draw from random must keep their order, or a known seed would
    // stand for another stream.
    const ParameterSets sets = random_host_sets(random, recipe.width, recipe.height);
    if (one_in(random, 4)) recipe.width += random_int(random, 1, 130);
    if (one_in(random, 4)) recipe.height += random_int(random, 1, 130);
    config.host_sets = written(sets);
    std::optional<ExtraUnit> extra;
    if (adds_unit) {
      extra = random_extra_unit(random, sets);
      config.host_sets = with_extra_unit(*config.host_sets, *extra);
    }
    SCOPED_TRACE(extra ? (testing::Message() << "extra unit: " << *extra << "\n  beside " << RawSps{sets.sps})
                       : testing::Message("no extra unit"));

    const Adoption adoption = adoption_of(*config.host_sets);
    if (extra) ++extra_units[adoption];
    if (adoption == Adoption::Refused) {
      EXPECT_TRUE(extra) << "the chosen sets alone are refused";
      continue;
    }
    if (adoption == Adoption::Unrelated) {
      CHEVCVideoEncoder encoder;
      configure(encoder, config);
      encoder.SetResolution(recipe.width, recipe.height);
      EXPECT_EQ(encoder.Start(), status::kFail) << "Start takes sets that do not refer to one another";
      EXPECT_TRUE(extra) << "the chosen sets alone are not taken";
      continue;
    }

    bool changed = false;
    Stream stream;
    try {
      stream = encode(config, generate_clip(recipe), [&](const PictureReport& report) {
        changed = changed || coded_qps(report.context).size() > 1;
      });
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
    EXPECT_TRUE(keeps_to_ordering_limits(stream, sets.sps));
    with_rate_control += config.bit_rate > 0;
    with_changing_qps += changed;
  }
  RecordProperty("streams_with_changing_qps", with_changing_qps);
  // Integer division makes this lenient for short runs: 20 coded streams with rate control need 4
  // with a changing QP, fewer than 5 need none.
  EXPECT_GE(with_changing_qps, with_rate_control / 5);

  const int with_extra =
      extra_units[Adoption::Refused] + extra_units[Adoption::Unrelated] + extra_units[Adoption::Adopted];
  RecordProperty("extra_units", with_extra);
  RecordProperty("extra_units_refused", extra_units[Adoption::Refused]);
  RecordProperty("extra_units_taken_in_place_of_the_chosen", extra_units[Adoption::Unrelated]);
  RecordProperty("extra_units_coded", extra_units[Adoption::Adopted]);
  // Most extra units are lawful and read by both decoders: over a run of some length, a parser that refuses
  // them all fails here.
  if (with_extra >= 10) {
    // At least a third must be coded: of 20 extra units, 7. Forty seeds in a row hold 20 such
    // units, so a default run that reaches this point is checked.
    EXPECT_GE(3 * extra_units[Adoption::Adopted], with_extra);
  }
}

}  // namespace
}  // namespace qxhevc::test
