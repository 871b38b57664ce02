// One row for each coding tool and each awkward size: a decoder must see what the encoder reconstructed.
#include <gtest/gtest.h>

#include <string>

#include "support/random_stream.h"
#include "support/stream.h"

namespace qxhevc::test {
namespace {

// One row of a table. Fields left out of config or clip keep their defaults, so a row names just
// what it tests. GoogleTest builds the test's name from this one, which must be unique within its
// table and hold only letters, digits and underscores.
struct Case {
  const char* name;
  StreamConfig config;
  ClipRecipe clip;
};

constexpr std::array<int, 3> kQp0 = {0, 0, 0};
constexpr std::array<int, 3> kQp51 = {51, 51, 51};
constexpr ClipRecipe kTall{.width = 260, .height = 730, .length = 5};  // four tile rows without the wavefront
constexpr ClipRecipe kFast{.width = 202, .height = 138, .length = 13, .content = Content::FastScene};

// IntraStream overrides three settings, so they have no effect in this table: gop becomes "I",
// deblocking goes off and the length becomes two pictures. TileRows, for example, uses the 260x730
// size of kTall but not its five pictures.
const Case kIntraCases[] = {
    {"Default", {}, {}},
    {"Qp51", {.qp = kQp51}, {}},
    {"NoiseAtQp0", {.qp = kQp0}, {.content = Content::Noise}},
    {"NoiseAtQp0InOneSlice", {.qp = kQp0, .wavefront = false}, {.content = Content::Noise}},
    {"TileRows", {.wavefront = false}, kTall},
    {"ScalingLists", {.qp = {12, 12, 12}, .scaling_lists = true}, {}},
    {"Ctu32", {.ctu_size = 32}, {}},
    {"Ctu16", {.ctu_size = 16}, {}},
    {"MinCu16", {.min_cu_size = 16}, {}},
    {"MinCu32MinTu16", {.min_cu_size = 32, .min_tu_size = 16}, {}},
    {"MaxTu16", {.max_tu_size = 16}, {}},
    {"IllegalSmallSizes", {.ctu_size = 8, .max_tu_size = 4}, {}},
    {"IllegalLargeSizes", {.min_cu_size = 64, .min_tu_size = 32}, {}},
    {"OneThread", {.threads = 1}, {}},
    {"ThirtyTwoThreads", {.threads = 32}, {}},
    {"Size2x2", {}, {.width = 2, .height = 2}},
    {"OddSize", {}, {.width = 131, .height = 77}},
    {"OneCtuWide", {}, {.width = 50, .height = 300}},
    {"OneCtuHigh", {}, {.width = 300, .height = 50}},
    {"ThousandCtuRows", {.qp = {8, 8, 8}, .ctu_size = 16}, {.width = 32, .height = 16000}},
    {"FullHd", {.threads = 8}, {.width = 1920, .height = 1080}},
};

// Rows are used as they stand but for quality, which the test sets itself. The pattern and the
// clip length have to fit together: LongestBRun has one I, twenty B and one P, 22 pictures, and
// its clip of 24 is just long enough to hold them and begin the pattern again.
const Case kInterCases[] = {
    {"OnlyP", {.gop = "IPPPPPPP", .deblocking = false}, {}},
    {"Unfiltered", {.gop = "IBBPBBP", .deblocking = false}, {}},
    {"Deblocked", {.gop = "IBBPBBP"}, {}},
    {"SaoAlone", {.gop = "IBBPBBP", .deblocking = false, .sao = true}, {}},
    {"BothFilters", {.gop = "IBBPBBP", .sao = true}, {}},
    {"BothFiltersCtu16",
     {.gop = "IBBPBBP", .qp = {34, 34, 34}, .sao = true, .ctu_size = 16},
     {.width = 520, .height = 392}},
    {"TileRowsUnfiltered", {.gop = "IBBP", .wavefront = false, .deblocking = false}, kTall},
    {"TileRowsDeblocked", {.gop = "IPBP", .wavefront = false}, kTall},
    {"TileRowsWithSao", {.gop = "IPBP", .wavefront = false, .sao = true}, kTall},
    {"NoAsymmetricPartitions", {.gop = "IBBPBBP", .amp = false}, {}},
    {"FourPlanes", {.gop = "IBBPBBP", .deblocking = false, .all_subpel_planes = false}, kFast},
    {"HierarchicalB", {.gop = "IBBBPBBBBBBBP", .hierarchical_b = true, .sao = true}, kFast},
    {"HierarchicalBUnfiltered", {.gop = "IBBBPBBBBBBBP", .hierarchical_b = true, .deblocking = false}, kFast},
    {"OpenGops", {.gop = "IBBPBB", .deblocking = false}, {.length = 15}},
    {"IdrPictures", {.gop = "IBBPBB", .idr_interval_ms = 0, .deblocking = false}, {.length = 15}},
    {"PocWraps", {.deblocking = false}, {.width = 72, .height = 40, .length = 70}},
    {"LongestBRun",
     {.gop = "I" + std::string(20, 'B') + "P", .threads = 1},
     {.width = 72, .height = 40, .length = 24}},
    {"FastMotionAcrossEdges", {.gop = "IPPPPPPBBPBBP", .deblocking = false}, kFast},
    {"FastMotionCtu16", {.gop = "IPPPPPPBBPBBP", .deblocking = false, .ctu_size = 16}, kFast},
    {"SixteenTransformBlocks", {.gop = "IBBP", .max_tu_size = 16}, {}},
    {"ScalingLists", {.gop = "IBBP", .qp = {12, 12, 12}, .scaling_lists = true}, {}},
    {"SaturatingResiduals",
     {.gop = "IPBPPBPP", .deblocking = false},
     {.length = 16, .content = Content::Cuts}},
    {"LowPictureManyWorkers",
     {.gop = "IPPPBP", .threads = 32, .wavefront = false},
     {.height = 60, .content = Content::FastScene}},
    {"OneCtuWide", {.gop = "IBBP", .sao = true}, {.width = 50, .height = 300}},
    {"Size1x1", {.gop = "IBBP", .sao = true}, {.width = 1, .height = 1}},
    {"RateControl",
     {.gop = "IBBPBBPBBP", .bit_rate = 400'000, .sao = true},
     {.width = 320, .height = 400, .length = 13}},
    {"RateControlTileRows", {.gop = "IPPBP", .bit_rate = 600'000, .wavefront = false, .sao = true}, kTall},
    // Sweep seed 194762: over 5 MB in eight pictures, more than ffmpeg probes unless told.
    {"FewHugePictures",
     {.gop = "IBBBBBBBBBBPBBBBBBBBBBBP",
      .hierarchical_b = true,
      .idr_interval_ms = 0,
      .qp = {6, 8, 9},
      .threads = 6,
      .amp = false,
      .all_subpel_planes = false},
     {.width = 189, .height = 2093, .length = 8, .content = Content::Noise, .seed = 3789120952}},
};

// Each case runs in both quality modes.
class IntraStream : public testing::TestWithParam<Case> {};
// A type of its own binds this table to a different test body from the intra one.
class InterStream : public testing::TestWithParam<Case> {};

// Takes the configuration by value because it overwrites quality, whatever the row says.
// EXPECT_TRUE lets quality 6 still run after quality 0 has failed.
void expect_exact_in_both_modes(StreamConfig config, const ClipRecipe& recipe) {
  for (const int quality : {0, 6}) {
    config.quality = quality;
    EXPECT_TRUE(decodes_exactly(encode(config, generate_clip(recipe)), Judges::Both));
  }
}

TEST_P(IntraStream, DecodesExactly) {
  // Plain auto copies the parameter, so the changes below leave the shared table row as it was.
  auto [name, config, recipe] = GetParam();
  config.gop = "I";
  config.deblocking = false;
  recipe.length = 2;
  expect_exact_in_both_modes(config, recipe);
}

TEST_P(InterStream, DecodesExactly) { expect_exact_in_both_modes(GetParam().config, GetParam().clip); }

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, IntraStream, testing::ValuesIn(kIntraCases), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, InterStream, testing::ValuesIn(kInterCases), case_name);

TEST(EveryQp, DecodesExactly) {
  const Clip clip = generate_clip({.width = 88, .height = 72, .length = 3});
  for (int qp = 0; qp <= kMaxQp; ++qp) {
    // The two settings go through their four combinations in each group of four QPs: QP 4 is
    // unfiltered at quality 0, 5 unfiltered at quality 6, 6 filtered at quality 0 and 7 filtered
    // at quality 6.
    const bool filtered = qp % 4 >= 2;
    const StreamConfig config{
        .gop = "IBP", .qp = {qp, qp, qp}, .quality = qp % 2 * 6, .deblocking = filtered, .sao = filtered};
    EXPECT_TRUE(decodes_exactly(encode(config, clip)));
  }
}

TEST(EightK, GivesUpSmallBlocksAndDecodesExactly) {
  const Stream stream =
      encode({.gop = "IP", .qp = {40, 40, 40}, .threads = 8, .all_subpel_planes = false, .ctu_size = 32},
             generate_clip({.width = 7680, .height = 4320, .length = 2}), [](const PictureReport& report) {
               // The request for 32x32 CTUs has to be overruled at this size. With 64x64 CTUs,
               // 7680 / 64 is 120 and 4320 / 64 is 67.5, rounded up to 68; 32x32 would give 240 *
               // 135. A log2 of 4 means that the smallest coding block is 16x16.
               EXPECT_EQ(report.context.seq.ctu_count(), 120 * 68);
               EXPECT_EQ(report.context.seq.sets.sps.log2_min_luma_coding_block_size, 4);
             });
  EXPECT_TRUE(decodes_exactly(stream));
}

// QXHEVC_SWEEP_COUNT and QXHEVC_SWEEP_FIRST make a longer run, or repeat one seed.
TEST(Sweep, RandomConfigurationsDecodeExactly) {
  const SeedRange seeds = sweep_seeds("QXHEVC_SWEEP", 40);
  for (unsigned seed = seeds.first; seed < seeds.end; ++seed) {
    // A fresh generator for each seed makes a seed repeatable without those before it. The
    // configuration is drawn before the recipe; swapping the two would change what a known seed
    // stands for.
    Random random(seed);
    const StreamConfig config = random_config(random);
    EXPECT_TRUE(decodes_exactly(encode(config, generate_clip(random_recipe(random))), Judges::Both))
        << "seed " << seed;
  }
}

}  // namespace
}  // namespace qxhevc::test
