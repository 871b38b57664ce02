// Everything that coding needs is allocated at Start, so a long clip costs no more allocations than a short
// one, but for the buffers of the access units, which grow to the largest picture that they have held.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "robustness/heap.h"
#include "robustness/host.h"
#include "robustness/watch.h"

namespace qxhevc::test {
namespace {

struct Setting {
  const char* name;
  StreamConfig config;
  // Three CTU rows of 64, or nine of 16, so that wavefront rows run beside each other.
  ClipRecipe clip{.width = 176, .height = 144, .length = 60};
  friend std::ostream& operator<<(std::ostream& out, const Setting& setting) { return out << setting.name; }
};

struct Allocations {
  int at_start = 0;  // the encoder's, in Start
  int all = 0;       // the encoder's, from Start to the end of Flush
  int growths = 0;   // of the buffers of access units, each one allocation
};

Allocations count_allocations(const Setting& setting, int pictures) {
  const Clip clip = generate_clip(setting.clip);
  Host host;
  std::atomic<int> growths = 0;
  host.in_observer = [&](const PictureReport& report) { growths += report.output_growths; };
  host.prepare(setting.config, clip);
  const AllocationGate gate([](const Request&) { return true; });
  EXPECT_EQ(host.encoder().Start(), status::kOk);
  const int at_start = gate.allocations();
  while (host.accepted() < pictures) EXPECT_EQ(host.submit_next(), status::kOk);
  host.encoder().Flush();
  const Allocations counted{at_start, gate.allocations(), growths};
  host.encoder().Stop();
  return counted;
}

class CodingAllocations : public testing::TestWithParam<Setting> {};

// Which records the pictures take, and so which buffers grow, depends on the threads' timing; nothing else
// may.
TEST_P(CodingAllocations, AreNoneButGrowthAfterTheFirstPictures) {
  const Watchdog watchdog("a clip coded twice");
  const Setting& setting = GetParam();
  const Allocations first = count_allocations(setting, setting.clip.length / 2);
  const Allocations whole = count_allocations(setting, setting.clip.length);
  RecordProperty("allocations_first_half", first.all);
  RecordProperty("allocations_whole_clip", whole.all);
  EXPECT_EQ(whole.all - whole.growths, first.all - first.growths)
      << "the first half of the clip grew buffers " << first.growths << " times, the whole clip "
      << whole.growths;
}

INSTANTIATE_TEST_SUITE_P(
    , CodingAllocations,
    testing::Values(
        Setting{"OneThread", {.gop = "IBP", .threads = 1}},
        Setting{"WavefrontWithSao", {.gop = "IBBP", .threads = 4, .sao = true}},
        Setting{"WholePictures", {.gop = "IBP", .threads = 3, .wavefront = false}},
        Setting{"RateControl", {.gop = "IBP", .bit_rate = 300'000, .threads = 2}},
        Setting{"HierarchicalBWithSaoInSmallCtus",
                {.gop = "IBBBP", .hierarchical_b = true, .wavefront = false, .sao = true, .ctu_size = 16}},
        // 720 rows make four tile rows, each its own slice, on one frame worker's header writer.
        Setting{"TileRows",
                {.gop = "IBP", .threads = 1, .wavefront = false, .sao = true},
                {.width = 64, .height = 720, .length = 60}}),
    testing::PrintToStringParamName());

// With a bit rate, Start makes room in each buffer for ten pictures of the mean size, which holds every
// picture of these clips.
class RoomForEveryPicture : public testing::TestWithParam<Setting> {};

TEST_P(RoomForEveryPicture, LeavesNothingToAllocateAfterStart) {
  const Watchdog watchdog("a clip coded at a bit rate");
  const Setting& setting = GetParam();
  const Allocations counted = count_allocations(setting, setting.clip.length);
  EXPECT_EQ(counted.all - counted.at_start, 0) << "the buffers grew " << counted.growths << " times";
}

INSTANTIATE_TEST_SUITE_P(
    , RoomForEveryPicture,
    testing::Values(Setting{"OneThread", {.gop = "IBP", .bit_rate = 50'000, .threads = 1}, {48, 48, 60}},
                    Setting{"SmallCtus", {.gop = "IPPP", .bit_rate = 50'000, .ctu_size = 16}, {48, 48, 60}}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace qxhevc::test
