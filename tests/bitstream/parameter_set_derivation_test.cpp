/*
 * Checks both directions between encoder settings and parameter sets. Forwards, derive_sequence
 * turns settings into a SequenceContext holding the sets and the slice layout, and the tests look
 * at timing, slices, buffers and the written bits. Backwards, derive_geometry_from_parameter_sets
 * takes sets that were changed after that and brings the settings, CTU grid and slices of the same
 * context into line with them, or refuses. Level selection and the sample aspect ratio are also
 * tested directly, through their own functions.
 */
#include "bitstream/parameter_set_derivation.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <utility>

#include "bitstream/aspect_ratio.h"
#include "bitstream/header_bits.h"
#include "bitstream/levels.h"
#include "bitstream/parameter_set_writer.h"

namespace qxhevc::test {
namespace {

// Returns count + 1 entries, since the one after the last slice holds the end row: {0, 9} is a
// single slice of nine CTU rows.
std::vector<int> slice_rows(const SequenceContext& seq) {
  return {seq.slices.first_row.begin(), seq.slices.first_row.begin() + seq.slices.count + 1};
}

// Levels are given as thirty times their number, so 120 is level 4. One bit per second over
// 128'000 moves the first case from 30 to 60, and the high tier brings the 30'000'000 case down
// from 153 to 120. With a bit rate of 0, or one beyond every limit, the answer is 186.
TEST(Levels, TheTightestLimitDecides) {
  const std::tuple<LevelDemand, bool, int> cases[] = {
      {{176, 144, 15, 128'000}, false, 30},
      {{176, 144, 15, 128'001}, false, 60},
      {{1920, 1088, 30, 8'000'000}, false, 120},
      {{1920, 1088, 30, 0}, false, 186},
      {{1920, 1088, 60, 8'000'000}, false, 123},
      {{1920, 1088, 30, 8'000'000, 30'000'000}, false, 153},
      {{1920, 1088, 30, 8'000'000, 30'000'000}, true, 120},
      {{3840, 2176, 60, 40'000'000}, false, 153},
      {{4224, 64, 1, 1000}, false, 150},  // by its long side
      {{16896, 16896, 1, 1000}, false, 180},
      {{64, 64, 1, 2'000'000'000}, true, 186},
      {{1280, 768, 30, 1000, 0, 1, 4}, false, 120},
      {{1280, 768, 30, 1000, 0, 11, 1}, false, 180},
  };
  for (const auto& [demand, high_tier, level] : cases) {
    EXPECT_EQ(select_level(kMainProfile, high_tier, demand), level) << demand.width << " " << demand.bit_rate;
  }
}

TEST(Derivation, Timing) {
  // Rates near an NTSC one snap to a tick of 1001, even 23.99. Others without a short fraction are
  // counted in ten-thousandths: 14.5 becomes 145000 over 10000. 1e-9 would round to a scale of 0
  // and 1e30 does not fit the 32-bit field, so neither gets timing.
  const std::tuple<float, unsigned, unsigned> cases[] = {
      {29.97F, 1001, 30000},  {23.99F, 1001, 24000},  {25, 1, 25},         {7.5F, 2, 15}, {48, 1, 48},
      {47.952F, 1001, 48000}, {14.5F, 10000, 145000}, {0.005F, 10000, 50}, {0, 0, 0},     {-5, 0, 0},
      {1e-9F, 0, 0},          {1e30F, 0, 0},
  };
  for (const auto& [rate, tick, scale] : cases) {
    EncoderSettings settings = hd_settings();
    settings.frame_rate = rate;
    const TimingInfo timing = derive_sequence(settings).sets.vps.timing;
    // A tick of 0 in the table stands for timing that must be absent.
    EXPECT_EQ(std::tuple(timing.timing_info_present_flag, timing.num_units_in_tick, timing.time_scale),
              std::tuple(tick != 0, tick, scale))
        << rate;
  }
}

TEST(AspectRatio, IsDerivedFromTheDisplayRatio) {
  struct Case {
    int width, height;
    float ratio;
    // Rows without a sample ratio expect 1:1, which also covers the cases where the index alone
    // gives the shape.
    int idc, sar_width = 1, sar_height = 1;
  };
  // The sample ratio is the display ratio times height over width: 1.5 * 576 / 720 is 1.2, or 6:5.
  // The display ratio is not taken literally: 4:3 samples at 1920x1080 show 2.37, not 2.35. Index
  // 255 says that width and height are spelled out, even when they are 1:1.
  const Case cases[] = {
      {1920, 1080, 16.0F / 9, 1},
      {1440, 1080, 1.77F, 14},
      {480, 480, 4.0F / 3, 11},
      {1024, 576, 16.0F / 9, 255},
      {1920, 1080, 2.35F, 255, 4, 3},
      {720, 480, 1.5F, 255},
      {720, 576, 1.5F, 255, 6, 5},
      {16886, 16882, 2.35F, 0},  // the terms do not fit 16 bits
      {2, 2, std::numeric_limits<float>::infinity(), 255, 65535, 1},
  };
  for (const Case& c : cases) {
    VuiParameters vui;
    derive_sample_aspect_ratio(vui, c.width, c.height, c.ratio);
    EXPECT_EQ(std::tuple(vui.aspect_ratio_idc, vui.sar_width, vui.sar_height),
              std::tuple(c.idc, c.sar_width, c.sar_height))
        << c.width << "x" << c.height << " " << c.ratio;
  }
}

TEST(AspectRatio, CheckKnowsTheStandardDefinitionRules) {
  // Index 2 is 12:11, which makes 720x576 about 1.364 wide rather than 1.333, and must still pass
  // for 4:3. Square samples give 1.25 there and must not. Index 0 fails although square samples
  // would fit 640x480 exactly.
  const std::tuple<int, int, int, float, bool> cases[] = {
      {1, 1920, 1080, 16.0F / 9, true}, {1, 1920, 1080, 4.0F / 3, false}, {14, 1440, 1080, 16.0F / 9, true},
      {2, 720, 576, 4.0F / 3, true},    {1, 720, 576, 4.0F / 3, false},   {5, 720, 480, 16.0F / 9, true},
      {6, 480, 576, 16.0F / 9, true},   {6, 480, 480, 16.0F / 9, false},  {11, 480, 480, 4.0F / 3, true},
      {0, 640, 480, 4.0F / 3, false},   {17, 640, 480, 4.0F / 3, false},
  };
  for (const auto& [idc, width, height, ratio, passes] : cases) {
    VuiParameters vui;
    vui.aspect_ratio_idc = idc;
    EXPECT_EQ(check_aspect_ratio(vui, false, width, height, ratio), passes)
        << idc << " " << width << "x" << height;
  }
}

TEST(Derivation, SlicesWithoutWavefrontFollowHeightAndLevel) {
  // With CTUs of 64, a height of 1080 has 17 rows. Slice k of n starts at k * rows / n rounded
  // down, so four slices start at 0, 4, 8 and 12, and the last takes the odd row.
  const std::tuple<int, int, std::vector<int>> cases[] = {
      {1080, 120, {0, 4, 8, 12, 17}},
      {2160, 150, {0, 4, 8, 12, 17, 21, 25, 29, 34}},
      {720, 93, {0, 4, 8, 12}},
      {576, 120, {0, 9}},
      {1080, 30, {0, 17}},
  };
  for (const auto& [height, level, rows] : cases) {
    EncoderSettings settings = hd_settings();
    settings.wavefront = false;
    settings.height = height;
    settings.level = level;
    const SequenceContext seq = derive_sequence(settings);
    EXPECT_EQ(slice_rows(seq), rows);
    // More than two entries means more than one slice. Without wavefront, tiles must be on exactly
    // then.
    EXPECT_EQ(seq.sets.pps.tiles_enabled_flag, rows.size() > 2);
  }
}

TEST(Derivation, BuffersAndPocBitsFollowThePattern) {
  // Pattern length, B run; POC bits, buffers, reorder count. All with hierarchical B.
  const std::array<int, 5> cases[] = {
      {12, 2, 8, 4, 2}, {4, 0, 5, 2, 0}, {0, 2, 4, 4, 2}, {399, 14, 16, 16, 2}};
  for (const auto& [length, run, bits, buffers, reorder] : cases) {
    EncoderSettings settings = hd_settings();
    settings.gop_pattern_length = length;
    settings.longest_b_run = run;
    settings.hierarchical_b = true;
    const SeqParameterSet sps = derive_sequence(settings).sets.sps;
    EXPECT_EQ(std::tuple(sps.log2_max_pic_order_cnt_lsb, sps.ordering.max_dec_pic_buffering,
                         sps.ordering.max_num_reorder_pics),
              std::tuple(bits, buffers, reorder));
  }
}

TEST(Derivation, SetsAreWrittenBitForBit) {
  EncoderSettings settings = hd_settings();
  // 1917 is coded as 1920 with a right window offset of 1, which is two luma samples in 4:2:0, so
  // 1918 columns are shown. The sample ratio follows from that width: 1080:1918 reduces to
  // 540:959.
  settings.width = 1917;
  settings.wavefront = false;
  settings.deblocking = false;
  settings.display_aspect_ratio = 1;
  // Primaries and transfer are not set here and are expected as 2, which means unspecified.
  settings.vui = {
      .colour_description_enabled = true, .colour_description_present_flag = true, .matrix_coeffs = 1};
  const ParameterSets sets = derive_sequence(settings).sets;
  OutputBuffer output;
  write_parameter_set_nals(output, sets, nullptr);
  const std::vector<NalUnit> units = split_nal_units(output);
  // Stops the test here, as the lines below index three units, in the order VPS, SPS, PPS.
  ASSERT_EQ(units.size(), 3U);

  const std::string profile =
      "00 0 00001 011" + std::string(29, '0') + "1000" + std::string(44, '0') + "01111000";
  // The buffer count is coded less one: 00100 is 3, for four buffers.
  const std::string ordering = "0 00100 010 1";
  // A tick of 1 and a scale of 30, each in 32 bits. The VPS and the VUI carry the same fields, so
  // one string serves both.
  const std::string timing = "1" + std::string(31, '0') + "1" + std::string(27, '0') + "11110 0";
  EXPECT_EQ(bits_of(units[0].rbsp), without_spaces("0000 11 000000 000 1 1111111111111111" + profile +
                                                   ordering + "000000 1" + timing + "1 0"));
  EXPECT_EQ(bits_of(units[1].rbsp),
            without_spaces("0000 000 1" + profile + "1 010 000000000011110000001 000000000010000111001" +
                           "1 1 010 1 1  1 1 1" + ordering +                   // window, bit depths, POC bits
                           "1 00100 1 00100 1 1  0 1 0 0" +                    // block sizes, tools
                           "010 010 010 1 1 010 1  0 1 1" +                    // the set {-1, +2}
                           "1 1 11111111 0000001000011100 0000001110111111" +  // VUI: SAR 540:959
                           "0 1 101 0 1 00000010 00000010 00000001 0 000 0" + timing + "0 0 0"));
  // With wavefront off, tiles are on and the sync flag is 0. The 00100 after that is 3, for four
  // tile rows.
  EXPECT_EQ(bits_of(units[2].rbsp),
            without_spaces("1 1 0 0 000 0 0 1 1 1 0 0 1 1 1 1 0000  1 0 1 00100 1 1  1 1 0 1  0 0 1 0 0"));
}

TEST(AdoptedGeometry, PictureTypesAreLimitedToWhatTheSpsCarries) {
  struct Case {
    int buffers, reorder, poc_bits;
    std::uint32_t latency_plus1;
    int run;
    bool hierarchical;
  };
  // One buffer leaves only intra pictures, and hierarchical B needs four buffers and a reorder
  // count of 2. Four POC bits allow a run of 5 and five bits 13, which is 2^(bits - 1) - 3. A
  // latency of 0 sets no limit, while 1 with a reorder count of 2 allows 2 + 1 - 1 = 2 pictures.
  // 0xFFFF'FFFE must not turn negative on the way.
  const Case cases[] = {
      {1, 0, 8, 0, 0, false},  {2, 1, 8, 0, 0, false},
      {6, 0, 8, 0, 0, false},  {3, 2, 8, 0, 14, false},
      {4, 1, 8, 0, 14, false}, {4, 2, 8, 0, 14, true},
      {4, 2, 4, 0, 5, true},   {4, 2, 5, 0, 13, true},
      {4, 2, 8, 1, 2, true},   {4, 2, 8, 0xFFFF'FFFE, 14, true},
  };
  for (const Case& c : cases) {
    SequenceContext seq = derive_sequence(hd_settings());
    seq.settings.longest_b_run = kMaxBRun;
    seq.settings.hierarchical_b = true;
    // The VPS is made as generous as possible, so that only the SPS values decide.
    seq.sets.vps.ordering = {false, 16, 15, 0};
    seq.sets.sps.ordering = {false, c.buffers, c.reorder, c.latency_plus1};
    seq.sets.sps.log2_max_pic_order_cnt_lsb = c.poc_bits;
    ASSERT_TRUE(derive_geometry_from_parameter_sets(seq));
    EXPECT_EQ(std::tuple(seq.intra_only, seq.settings.longest_b_run, seq.settings.hierarchical_b),
              std::tuple(c.buffers == 1, c.run, c.hierarchical))
        << "case " << &c - cases;
  }
}

TEST(AdoptedGeometry, AVpsThatPromisesLessThanItsSpsBindsToo) {
  SequenceContext seq = derive_sequence(hd_settings());
  // The SPS stays as derived. B pictures need reordering, so a 0 in the VPS alone has to bring the
  // run down to 0.
  seq.sets.vps.ordering.max_num_reorder_pics = 0;
  ASSERT_TRUE(derive_geometry_from_parameter_sets(seq));
  EXPECT_EQ(seq.settings.longest_b_run, 0);
}

TEST(AdoptedGeometry, GridAndSlicesComeFromTheSets) {
  SequenceContext seq = derive_sequence(hd_settings());
  // These are references into seq.sets, so each change below is seen by the next derivation.
  auto& [vps, sps, pps] = seq.sets;
  sps.pic_width_in_luma_samples = 264;
  sps.pic_height_in_luma_samples = 72;
  sps.log2_diff_max_min_luma_coding_block_size = 2;
  sps.sample_adaptive_offset_enabled_flag = true;
  pps.entropy_coding_sync_enabled_flag = false;
  ASSERT_TRUE(derive_geometry_from_parameter_sets(seq));
  // The CTU size is 8 << 2 = 32, and 264 / 32 rounds up to 9 columns. The SPS flag alone does not
  // switch SAO on in the settings.
  EXPECT_EQ(std::tuple(seq.ctu_size(), seq.ctu_columns, seq.settings.sao), std::tuple(32, 9, false));
  EXPECT_EQ(slice_rows(seq), (std::vector{0, 1, 2, 3}));  // not the four that the host's height asks for

  sps.pic_height_in_luma_samples = 1088;
  pps.tiles_enabled_flag = true;
  pps.num_tile_rows = 3;
  pps.uniform_spacing_flag = false;
  // 1088 / 32 is 34 rows, and the heights add up to that. The slices must start where these tiles
  // do, not at even steps.
  pps.row_heights = {2, 20, 12};
  ASSERT_TRUE(derive_geometry_from_parameter_sets(seq));
  EXPECT_EQ(slice_rows(seq), (std::vector{0, 2, 22, 34}));

  for (const auto& [field, value] :
       {std::pair(&sps.pic_width_in_luma_samples, 1928), std::pair(&sps.pic_height_in_luma_samples, 1096),
        std::pair(&vps.vps_video_parameter_set_id, 1), std::pair(&pps.pps_seq_parameter_set_id, 1)}) {
    // The old value is put back after each check, so each refusal is due to one wrong field alone.
    const int before = std::exchange(*field, value);
    EXPECT_FALSE(derive_geometry_from_parameter_sets(seq));
    *field = before;
  }
}

}  // namespace
}  // namespace qxhevc::test
