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
  friend std::ostream& operator<<(std::ostream& out, const Setting& setting) { return out << setting.name; }
};

const Setting kSettings[] = {
    {"OneThread", {.gop = "IBP", .threads = 1}},
    {"WavefrontWithSao", {.gop = "IBBP", .threads = 4, .sao = true}},
    {"WholePictures", {.gop = "IBP", .threads = 3, .wavefront = false}},
    {"RateControl", {.gop = "IBP", .bit_rate = 300'000, .threads = 2}},
    {"TileRowsWithSaoInSmallCtus",
     {.gop = "IBBBP", .hierarchical_b = true, .wavefront = false, .sao = true, .ctu_size = 16}},
};

// Three CTU rows of 64, or nine of 16, so that wavefront rows and tile rows run beside each other.
constexpr ClipRecipe kClip{.width = 176, .height = 144, .length = 60};

struct Allocations {
  int all = 0;      // the encoder's, from Start to the end of Flush
  int growths = 0;  // of the buffers of access units, each one allocation
};

Allocations count_allocations(const StreamConfig& config, int pictures) {
  const Clip clip = generate_clip(kClip);
  Host host;
  std::atomic<int> growths = 0;
  host.in_observer = [&](const PictureReport& report) { growths += report.output_grew; };
  host.prepare(config, clip);
  const AllocationGate gate([](const Request&) { return true; });
  EXPECT_EQ(host.encoder().Start(), status::kOk);
  while (host.accepted() < pictures) EXPECT_EQ(host.submit_next(), status::kOk);
  host.encoder().Flush();
  const Allocations counted{gate.allocations(), growths};
  host.encoder().Stop();
  return counted;
}

class CodingAllocations : public testing::TestWithParam<Setting> {};

// Which records the pictures take, and so which buffers grow, depends on the threads' timing; nothing else
// may.
TEST_P(CodingAllocations, AreNoneButGrowthAfterTheFirstPictures) {
  const Watchdog watchdog("a clip coded twice");
  const Allocations first = count_allocations(GetParam().config, kClip.length / 2);
  const Allocations whole = count_allocations(GetParam().config, kClip.length);
  RecordProperty("allocations_first_half", first.all);
  RecordProperty("allocations_whole_clip", whole.all);
  EXPECT_EQ(whole.all - whole.growths, first.all - first.growths)
      << "the first half of the clip grew " << first.growths << " buffers, the whole clip " << whole.growths;
}

INSTANTIATE_TEST_SUITE_P(, CodingAllocations, testing::ValuesIn(kSettings),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace qxhevc::test
