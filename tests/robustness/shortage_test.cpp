// The system runs out of memory or of threads, at every point of a small encode.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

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

struct Fault {
  int allocation = 1;
  bool lasting = false;        // every later allocation fails too
  bool host_gives_up = false;  // it calls Destroy, in place of Flush, Stop and another Start
};

// What happened; gathered without allocating, and judged when there is memory again.
struct Outcome {
  bool reached = false;  // the encode has that many allocations
  bool start_threw = false;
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
    try {
      outcome.refused_without_cause = host.encoder().Start() != status::kOk;
      outcome.start_threw = false;
    } catch (const std::bad_alloc&) {
    } catch (const char*) {
    }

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
    const AllocationGate gate([&, host_thread = std::this_thread::get_id()](int number) {
      const bool fails = fault.lasting ? number >= fault.allocation : number == fault.allocation;
      if (fails && std::this_thread::get_id() != host_thread) outcome.coding_failed = true;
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

  void judge(const Stream& stream, const Fault& fault, const Outcome& outcome) const {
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
      in_start += outcome.start_threw;
      in_coding += outcome.coding_failed;
    }
  }
  RecordProperty("failures_in_start", in_start);
  RecordProperty("failures_in_coding", in_coding);
  EXPECT_GT(in_start, 0);
  EXPECT_GT(in_coding, 0);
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
    const AllocationGate gate([&](int number) {
      if (number != allocation) return true;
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
