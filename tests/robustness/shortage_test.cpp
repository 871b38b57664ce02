// The system runs out of memory or of threads, at every point of a small encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/coding_unit.h"
#include "common/ctu_info.h"
#include "common/motion.h"
#include "pipeline/sequence_setup.h"
#include "platform/thread.h"
#include "robustness/heap.h"
#include "robustness/host.h"
#include "robustness/watch.h"
#include "support/temporary_store.h"
#include "support/thread_shortage.h"

namespace qxhevc::test {
namespace {

// With CTUs of 16, just large enough for rate control to measure.
constexpr ClipRecipe kSmallClip{.width = 48, .height = 48, .length = 6};

struct Case {
  const char* name;
  StreamConfig config;
  bool timing_dump = false;

  [[nodiscard]] bool repeatable() const { return config.bit_rate == 0 || config.threads == 1; }
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

const Case kCases[] = {
    {"Wavefront", {.gop = "IBBBP", .hierarchical_b = true, .sao = true, .ctu_size = 16}},
    {"WholePictures", {.gop = "IBP", .threads = 3, .wavefront = false, .ctu_size = 16}},
    {"WavefrontWithRateControl", {.gop = "IBP", .bit_rate = 50'000, .ctu_size = 16}},
    {"WholePicturesWithRateControl", {.gop = "IPB", .bit_rate = 50'000, .wavefront = false, .ctu_size = 16}},
    {"OneThreadWithTimingDump", {.gop = "IBP", .bit_rate = 50'000, .threads = 1, .ctu_size = 16}, true},
};

// The arrays that no allocator of a name serves. They ask for memory without exceptions, as the named ones
// do, but a refusal throws std::bad_alloc in place of the labelled text. Each is known by its size, which
// no other allocation of Start shares.
struct UnnamedArray {
  const char* name;
  std::size_t bytes;
};

std::vector<UnnamedArray> unnamed_arrays(const ClipRecipe& clip, const StreamConfig& config) {
  EncoderSettings settings;
  settings.width = clip.width;
  settings.height = clip.height;
  settings.tree.log2_ctu_size = std::countr_zero(static_cast<unsigned>(config.ctu_size));
  settings.tree.log2_min_cu_size = std::countr_zero(static_cast<unsigned>(config.min_cu_size));
  const SequenceContext seq = make_sequence_context(settings, nullptr).value();
  const auto ctus = static_cast<std::size_t>(seq.ctu_count());
  const auto side = static_cast<std::size_t>(seq.ctu_size());
  const auto units = static_cast<std::size_t>(seq.settings.aligned_width() / kUnitSize) *
                     static_cast<std::size_t>(seq.settings.aligned_height() / kUnitSize);
  constexpr std::size_t kMaps = 6;  // depth, skip, prediction mode, intra mode, luma cbf and QP
  // Coefficients and scales, for inter and intra blocks, six QP classes and the four block sizes.
  constexpr std::size_t kQuantEntries = 2 * 2 * 6 * (16 + 64 + 256 + 1024);
  return {{"the motion map", units * sizeof(Motion)},
          {"the start vectors", ctus * sizeof(Mv)},
          {"the CTU maps", ctus * kMaps * static_cast<std::size_t>(bordered_map_size(seq.ctu_size()))},
          {"the CU lists", ctus * (std::size_t{1} << 2 * seq.tree().max_depth()) * sizeof(CodingUnit)},
          {"the coefficient levels", ctus * side * side * 3 / 2 * sizeof(std::int16_t)},
          {"the quantisation tables", kQuantEntries * sizeof(std::int16_t)},
          {"the motion-vector cost tables", std::size_t{29} * 32769 * sizeof(std::int16_t)},
          {"the bits of each motion-vector difference", std::size_t{16385} * sizeof(float)}};
}

enum class Thrown { StandardException, LabelledText, OtherText };

std::ostream& operator<<(std::ostream& out, Thrown thrown) {
  constexpr const char* kNames[] = {"std::bad_alloc", "the labelled text", "another text"};
  return out << kNames[static_cast<int>(thrown)];
}

struct Fault {
  int allocation = 1;
  bool lasting = false;        // every later allocation fails too
  bool host_gives_up = false;  // it calls Destroy, in place of Flush, Stop and another Start
};

// What happened; gathered without allocating, and judged when there is memory again.
struct Outcome {
  bool reached = false;  // the encode has that many allocations
  bool start_threw = false;
  Thrown thrown = Thrown::OtherText;  // when Start threw
  Request refused;                    // the last on the host's thread while Start ran
  bool in_start = false;
  std::atomic<bool> coding_failed = false;
  bool refused_without_cause = false;
  bool accepted_after_failure = false;
};

class OutOfMemory : public testing::TestWithParam<Case> {
 protected:
  OutOfMemory() {
    if (GetParam().timing_dump) store_.write("Enable=1\nDumpFilePath=" + (store_.folder() / "dump").string());
    undisturbed_ = Host().play(config_, clip_);
  }

  void start_and_submit(Host& host, Outcome& outcome) const {
    outcome.start_threw = true;
    outcome.in_start = true;
    try {
      outcome.refused_without_cause = host.encoder().Start() != status::kOk;
      outcome.start_threw = false;
    } catch (const std::bad_alloc&) {
      outcome.thrown = Thrown::StandardException;
    } catch (const char* text) {
      constexpr const char* kLabelled = "Could not allocate memory: ";
      const bool labelled = std::strncmp(text, kLabelled, std::strlen(kLabelled)) == 0;
      outcome.thrown = labelled ? Thrown::LabelledText : Thrown::OtherText;
    }
    outcome.in_start = false;

    bool refused = false;
    while (!refused && host.accepted() < clip_.length) refused = host.submit_next() == status::kFail;
    if (!outcome.start_threw && !outcome.coding_failed) {
      outcome.refused_without_cause |= refused;
      return;
    }
    // The news is out, at the latest, when the free records have been used up.
    constexpr int kMoreThanRecords = 8;
    for (int n = 0; !refused && n < kMoreThanRecords; ++n) refused = host.submit_next() == status::kFail;
    outcome.accepted_after_failure = !refused || host.submit_next() != status::kFail;
  }

  void suffer(Host& host, const Fault& fault, Outcome& outcome) const {
    host.prepare(config_, clip_);
    const AllocationGate gate([&, host_thread = std::this_thread::get_id()](const Request& request) {
      const int number = request.number;
      const bool fails = fault.lasting ? number >= fault.allocation : number == fault.allocation;
      const bool on_host_thread = std::this_thread::get_id() == host_thread;
      if (fails && !on_host_thread) outcome.coding_failed = true;
      if (fails && on_host_thread && outcome.in_start) outcome.refused = request;
      return !fails;
    });
    start_and_submit(host, outcome);
    if (fault.host_gives_up) {
      host.destroy();
    } else {
      host.encoder().Flush();
      host.encoder().Stop();
    }
    outcome.reached = gate.allocations() >= fault.allocation;
  }

  // A refusal by the allocator throws std::bad_alloc; one without exceptions leaves it to the encoder.
  [[nodiscard]] Thrown expected_of(const Request& refused) const {
    const bool unnamed =
        std::ranges::any_of(unnamed_, [&](const UnnamedArray& a) { return a.bytes == refused.bytes; });
    return !refused.nothrow || unnamed ? Thrown::StandardException : Thrown::LabelledText;
  }

  void judge(const Stream& stream, const Fault& fault, const Outcome& outcome) const {
    if (outcome.start_threw) {
      EXPECT_EQ(outcome.thrown, expected_of(outcome.refused))
          << "allocation " << outcome.refused.number << " of " << outcome.refused.bytes << " bytes"
          << (outcome.refused.nothrow ? ", without exceptions" : "");
    }
    EXPECT_FALSE(outcome.refused_without_cause);
    EXPECT_FALSE(outcome.accepted_after_failure);
    ASSERT_TRUE(arrived_in_order(stream));
    EXPECT_TRUE(GetParam().repeatable() ? is_beginning_of(stream, undisturbed_) : decodes_exactly(stream));

    // The stream ends at the first picture that could not be coded, and no sooner.
    int coded = 0;
    while (coded < std::ssize(stream.pictures) && stream.pictures[coded].coding_number == coded) ++coded;
    EXPECT_EQ(std::ssize(stream.packets), coded);
    if (outcome.start_threw || outcome.coding_failed || fault.host_gives_up) return;
    EXPECT_EQ(coded, clip_.length);
  }

  void play(const Fault& fault, Outcome& outcome) const {
    Host host;
    const Footprint stopped;
    suffer(host, fault, outcome);
    judge(host.take(), fault, outcome);
    if (fault.host_gives_up) return;
    EXPECT_TRUE(stopped.unchanged());
    EXPECT_TRUE(is_beginning_of(host.play(next_config_, next_clip_), next_stream_));
  }

  const TemporaryStore store_;
  const StreamConfig& config_ = GetParam().config;
  const Clip clip_ = generate_clip(kSmallClip);
  const std::vector<UnnamedArray> unnamed_ = unnamed_arrays(kSmallClip, config_);
  Stream undisturbed_;

  // The stream after the failure is played hundreds of times, and so is the least that predicts.
  const StreamConfig next_config_{.gop = "IP", .threads = 1, .wavefront = false, .all_subpel_planes = false};
  const Clip next_clip_ = generate_clip({.width = 16, .height = 16, .length = 2});
  const Stream next_stream_ = Host().play(next_config_, next_clip_);
};

TEST_P(OutOfMemory, AtEachAllocation) {
  ASSERT_TRUE(decodes_exactly(undisturbed_));
  int in_start = 0;
  int in_coding = 0;
  std::set<std::string> unnamed_refused;
  for (int allocation = 1, reached = 1; reached > 0; ++allocation) {
    reached = 0;
    for (const bool lasting : {false, true}) {
      const std::string name = "allocation " + std::to_string(allocation) + (lasting ? " and all later" : "");
      const Watchdog watchdog(name);
      const Footprint footprint;
      Outcome outcome;
      // Each allocation meets both kinds of host.
      play({.allocation = allocation, .lasting = lasting, .host_gives_up = lasting == (allocation % 2 == 0)},
           outcome);
      ASSERT_FALSE(HasFailure()) << name;
      ASSERT_TRUE(footprint.unchanged()) << name;
      reached += outcome.reached;
      for (const UnnamedArray& array : unnamed_) {
        if (outcome.start_threw && outcome.refused.bytes == array.bytes) unnamed_refused.insert(array.name);
      }
      in_start += outcome.start_threw;
      in_coding += outcome.coding_failed;
    }
  }
  RecordProperty("failures_in_start", in_start);
  RecordProperty("failures_in_coding", in_coding);
  EXPECT_GT(in_start, 0);
  EXPECT_GT(in_coding, 0);
  // Each of them has been refused, so that the sizes above are still theirs.
  for (const UnnamedArray& array : unnamed_) EXPECT_TRUE(unnamed_refused.contains(array.name)) << array.name;
}

INSTANTIATE_TEST_SUITE_P(, OutOfMemory, testing::ValuesIn(kCases), testing::PrintToStringParamName());

// The sweep above cannot tell which of the pictures in flight was hit. Here a flat one fails while the noise
// before it has far to go.
TEST(FailedPicture, SparesAnEarlierOneThatIsStillBeingCoded) {
  const Watchdog watchdog("a failure beside an earlier picture");
  const Clip noise = generate_clip({.width = 256, .height = 384, .length = 2, .content = Content::Noise});
  Clip clip = noise;
  clip.picture = [&](int number) {
    return number == 0 ? noise.picture(0) : Picture(noise.width, noise.height);
  };

  for (const bool wavefront : {false, true}) {
    Host host;
    host.in_observer = [](const PictureReport& report) {
      if (report.coding_number == 1) throw std::bad_alloc();
    };
    host.prepare({.gop = "I", .wavefront = wavefront}, clip);
    ASSERT_EQ(host.encoder().Start(), status::kOk);
    for (int n = 0; n < clip.length; ++n) ASSERT_EQ(host.submit_next(), status::kOk);
    host.encoder().Flush();
    const Stream stream = host.take();
    EXPECT_EQ(stream.packets.size(), 1U) << "wavefront " << wavefront;
    EXPECT_TRUE(decodes_exactly(stream));
  }
}

// Every new thread is preceded by an allocation, so a shortage that begins at each allocation in turn hits
// each thread in turn.
TEST(OutOfThreads, StartFailsCleanlyAtEachThread) {
  const Watchdog watchdog("a shortage of threads");
  const StreamConfig config{.threads = 2};
  const ThreadCounts counts = map_thread_counts(config.threads, config.wavefront);
  const Clip clip = generate_clip(kSmallClip);
  const Stream undisturbed = Host().play(config, clip);

  Host host;
  std::set<std::size_t> threads_at_refusal;
  for (int allocation = 1;; ++allocation) {
    host.prepare(config, clip);
    std::size_t threads = 0;
    std::optional<ThreadShortage> shortage;
    const AllocationGate gate([&](const Request& request) {
      if (request.number != allocation) return true;
      threads = running_threads().size();
      shortage.emplace();
      return true;
    });
    const Footprint stopped;
    const std::int32_t result = host.encoder().Start();
    if (result == status::kOk) {
      host.encoder().Stop();
      break;
    }
    ASSERT_EQ(result, status::kFail);
    ASSERT_TRUE(stopped.unchanged()) << "allocation " << allocation;
    threads_at_refusal.insert(threads);
  }
  EXPECT_EQ(std::ssize(threads_at_refusal),
            std::min(counts.pool_workers, processor_count()) + counts.frame_workers + 1);
  EXPECT_TRUE(is_beginning_of(host.play(config, clip), undisturbed));
}

}  // namespace
}  // namespace qxhevc::test
