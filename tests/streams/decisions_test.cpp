// A stream can decode exactly and still be coded badly. These tests look at what was chosen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "support/stream.h"

namespace qxhevc::test {
namespace {

// How often each coding tool was chosen.
class ToolCensus {
 public:
  // Results are added as 0 or 1, and operator[] creates the key even when the sum stays 0. A tool
  // that was never chosen therefore shows up as a zero, which expect_every_tool_chosen can find,
  // instead of being absent from the map.
  void count(const PictureContext& picture) {
    for (const CtuInfo& ctu : picture.ctus) {
      for (const CodingUnit& cu : ctu.coding_units()) count(cu, picture.slice.type);
      counts_["SAO band"] += ctu.sao.components[kY].type == SaoType::Band;
      counts_["SAO edge"] += ctu.sao.components[kY].type == SaoType::Edge;
    }
  }

  [[nodiscard]] const std::map<std::string, long>& counts() const { return counts_; }

 private:
  void count(const CodingUnit& cu, PictureType type) {
    // The index is compared with the enumerator's value, so kPartModes must keep the order of the
    // part mode enumeration. A unit adds 1 to a single name and 0 to the other seven.
    for (int mode = 0; mode < std::ssize(kPartModes); ++mode) {
      counts_[kPartModes[mode]] += static_cast<int>(cu.part_mode) == mode;
    }
    counts_["intra in P"] += cu.intra && type == PictureType::P;
    counts_["skip"] += cu.skip();
    // The first prediction unit speaks for the whole coding unit, here and in the next count: a
    // second unit with searched vectors is not seen.
    counts_["merge with residual"] += !cu.intra && cu.pu[0].merge_flag && cu.root_cbf();
    counts_["searched bi-prediction"] +=
        !cu.intra && !cu.pu[0].merge_flag && cu.pu[0].motion.inter_dir == InterDir::Bi;
  }

  static constexpr const char* kPartModes[] = {"2Nx2N", "2NxN",  "Nx2N",  "NxN",
                                               "2NxnU", "2NxnD", "nLx2N", "nRx2N"};
  std::map<std::string, long> counts_;
};

const StreamConfig kEveryTool{.gop = "IBBBPBBBPBBBPBBBPBBB",
                              .hierarchical_b = true,
                              .qp = {25, 27, 29},
                              .quality = 6,
                              .threads = 8,
                              .sao = true};

void expect_every_tool_chosen(const Clip& clip) {
  ToolCensus census;
  // The observer fills the census during the encode, before the counts are read below.
  const Stream stream =
      encode(kEveryTool, clip, [&](const PictureReport& report) { census.count(report.context); });
  EXPECT_TRUE(decodes_exactly(stream, Judges::Both));
  EXPECT_THAT(census.counts(), testing::Each(testing::Pair(testing::_, testing::Gt(0))));
  std::cout << testing::PrintToString(census.counts()) << '\n';
}

void expect_estimates_near_written_bits(const Stream& stream) {
  double worst = 0;
  for (const PictureFacts& picture : stream.pictures) {
    // With 1030 bits estimated and 1000 written the ratio is 1.03 and the error 0.03, which
    // already fails the strict comparison below. Too high and too low count alike.
    const double ratio =
        static_cast<double>(picture.estimated_bits) / static_cast<double>(picture.slice_data_bits);
    worst = std::max(worst, std::abs(ratio - 1));
  }
  EXPECT_LT(worst, 0.03) << stream.origin;
  std::cout << "estimates are off by at most " << 100 * worst << "%\n";
}

TEST(Decisions, EveryToolIsChosen) {
  expect_every_tool_chosen(generate_clip({.width = 416, .height = 240, .length = 9}));
}

TEST(Decisions, EstimatedBitsAreNearTheWrittenOnes) {
  const Clip clip = generate_clip({.width = 384, .height = 256, .length = 4});
  for (const int quality : {0, 6}) {
    expect_estimates_near_written_bits(encode({.gop = "IBBP", .qp = {22, 22, 22}, .quality = quality}, clip));
  }
}

TEST(Decisions, MoreEffortAndPredictionSaveBits) {
  const Clip clip = generate_clip({.width = 320, .height = 192, .content = Content::FastScene});
  const auto size = [&](const char* gop, int quality) {
    return encode({.gop = gop, .qp = {30, 30, 30}, .quality = quality}, clip).bytes().size();
  };
  EXPECT_LT(size("IPPPPPPP", 0), size("I", 0) * 3 / 4);
  EXPECT_LT(size("IPPPPPPP", 6), size("IPPPPPPP", 0));
}

TEST(Decisions, DependNeitherOnThreadTimingNorOnThePlanesKept) {
  const Clip clip = generate_clip({.width = 330, .height = 270, .length = 9, .content = Content::FastScene});
  for (const int quality : {0, 6}) {
    StreamConfig config = kEveryTool;
    config.quality = quality;
    // The reference run takes all_subpel_planes from kEveryTool. Of the three repeats the first
    // two share one configuration, so a difference between them points to thread timing; the third
    // drops the planes.
    const std::vector<std::uint8_t> first = encode(config, clip).bytes();
    for (const bool all_planes : {true, true, false}) {
      config.all_subpel_planes = all_planes;
      // Comparing inside EXPECT_TRUE prints the configuration on failure, not two whole streams.
      EXPECT_TRUE(encode(config, clip).bytes() == first) << config;
    }
  }
}

// For real footage: QXHEVC_CLIP=clip.y4m test-streams --gtest_also_run_disabled_tests
// --gtest_filter='*Footage*'
class DISABLED_Footage : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("QXHEVC_CLIP");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so neither test runs on an
    // empty clip.
    ASSERT_NE(path, nullptr) << "QXHEVC_CLIP names no Y4M file";
    clip_ = read_clip(path);
  }

  Clip clip_;
};

TEST_F(DISABLED_Footage, EveryToolIsChosen) { expect_every_tool_chosen(clip_); }

TEST_F(DISABLED_Footage, DecodesExactly) {
  for (const int quality : {0, 6}) {
    for (const bool wavefront : {true, false}) {
      const Stream intra = encode(
          {.gop = "I", .quality = quality, .threads = 8, .wavefront = wavefront, .deblocking = false}, clip_);
      EXPECT_TRUE(decodes_exactly(intra, Judges::Both));
      expect_estimates_near_written_bits(intra);
      // Rate control and both loop filters are switched together. A clip is thus encoded twelve
      // times: for two qualities and two wavefront settings, one intra stream and two inter
      // streams.
      for (const bool filtered : {true, false}) {
        const StreamConfig config{.gop = "IBBPBBPBBPBB",
                                  .bit_rate = filtered ? 1'500'000 : 0,
                                  .quality = quality,
                                  .threads = 8,
                                  .wavefront = wavefront,
                                  .deblocking = filtered,
                                  .sao = filtered};
        EXPECT_TRUE(decodes_exactly(encode(config, clip_), Judges::Both));
      }
    }
  }
}

}  // namespace
}  // namespace qxhevc::test
