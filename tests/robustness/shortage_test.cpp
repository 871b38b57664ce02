// The system runs out of memory or of threads, at every point of a small encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ctu_workspace.h"
#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "bitstream/slice_header.h"
#include "common/coding_unit.h"
#include "common/ctu_info.h"
#include "common/motion.h"
#include "common/storable_picture.h"
#include "pipeline/core.h"
#include "pipeline/frame_record.h"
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

// A bit rate of 5 kbit/s gives each access unit's buffer room for 208 bytes at Start, which the first
// pictures outgrow, so that coding allocates too.
const Case kCases[] = {
    {"Wavefront", {.gop = "IBBBP", .hierarchical_b = true, .sao = true, .ctu_size = 16}},
    {"WholePictures", {.gop = "IBP", .threads = 3, .wavefront = false, .ctu_size = 16}},
    {"WavefrontWithRateControl", {.gop = "IBP", .bit_rate = 5'000, .ctu_size = 16}},
    {"WholePicturesWithRateControl", {.gop = "IPB", .bit_rate = 5'000, .wavefront = false, .ctu_size = 16}},
    {"OneThreadWithTimingDump", {.gop = "IBP", .bit_rate = 5'000, .threads = 1, .ctu_size = 16}, true},
};

// What a refused allocation of Start throws: the text of a labelled allocator, or std::bad_alloc, which the
// outcome records by this name.
constexpr const char* kStandardException = "std::bad_alloc";
constexpr const char* kGetMem1Dnew = "Could not allocate memory: get_mem1Dnew";
constexpr const char* kGetMem = "Could not allocate memory: get_mem";
constexpr const char* kStorablePicture =
    "Could not allocate memory: alloc_storable_picture : StorablePicture";
constexpr const char* kHalfResolutionLuma = "Could not allocate memory: alloc_storable_picture : p_low_y_buf";

// An allocation of Start and what its refusal must throw. It is known by its size, which no other allocation
// of Start shares but those of rows that throw the same; an allocation of a size that no row has must throw
// std::bad_alloc.
struct NamedAllocation {
  const char* name;
  std::size_t bytes;
  int count;           // in one Start
  const char* thrown;  // when it is refused
};

// With `border` rows above and below, and its stride.
std::size_t padded_plane_bytes(int width, int height, int border) {
  const Plane plane = alloc_padded_plane(width, height, border, MemoryLabel::GetMem);
  return static_cast<std::size_t>(plane.pixels.stride) * (height + 2 * border);
}

std::vector<NamedAllocation> named_allocations(const SequenceContext& seq) {
  const EncoderSettings& settings = seq.settings;
  const ThreadCounts threads = map_thread_counts(settings.thread_count, settings.wavefront);
  const int frame_workers = threads.frame_workers;
  const int workspaces =
      settings.wavefront ? std::min(threads.pool_workers, processor_count()) : frame_workers;
  const int records =
      std::max(frame_pool_size(settings.thread_count, frame_workers), settings.longest_b_run + 2);

  const int width = settings.aligned_width();
  const int height = settings.aligned_height();
  const auto area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const auto ctus = static_cast<std::size_t>(seq.ctu_count());
  const auto side = static_cast<std::size_t>(seq.ctu_size());
  const std::size_t luma_phases = settings.all_subpel_planes ? 16 : 4;
  constexpr std::size_t kMaps = 6;  // depth, skip, prediction mode, intra mode, luma cbf and QP
  // Coefficients and scales, for inter and intra blocks, six QP classes and the four block sizes.
  constexpr std::size_t kQuantEntries = 2 * 2 * 6 * (16 + 64 + 256 + 1024);
  // One table for each distinct lambda, with an entry for each difference of -16384 to 16384.
  constexpr std::size_t kMvCostEntries = 29 * 32769;
  const int substreams = settings.wavefront ? seq.ctu_rows : seq.slices.count;
  const std::size_t substream_ctus =
      static_cast<std::size_t>(seq.ctu_columns) *
      (settings.wavefront ? 1 : static_cast<std::size_t>(seq.slices.most_rows()));

  std::vector<NamedAllocation> named = {
      // Each picture of the pool.
      {"the picture records", sizeof(FrameRecord), records, kStorablePicture},
      {"the source pictures", area * 3 / 2, records, kGetMem1Dnew},
      {"the luma planes", luma_phases * padded_plane_bytes(width, height, kLumaBorder), records,
       kGetMem1Dnew},
      {"the chroma planes", padded_plane_bytes(width / 2, height / 2, kChromaBorder), 2 * records, kGetMem},
      {"the motion maps", area / (kUnitSize * kUnitSize) * sizeof(Motion), records, kStandardException},
      {"the start vectors", ctus * sizeof(Mv), records, kStandardException},
      // The threads that decide CTUs.
      {"the workspaces", static_cast<std::size_t>(workspaces) * sizeof(CtuWorkspace), 1, kGetMem1Dnew},
      // Each frame worker.
      {"the reconstructed luma", area, frame_workers, kGetMem},
      {"the reconstructed chroma", area / 2, frame_workers, kGetMem},
      {"the CTU maps", ctus * kMaps * static_cast<std::size_t>(bordered_map_size(seq.ctu_size())),
       frame_workers, kStandardException},
      {"the CU lists", ctus * (std::size_t{1} << 2 * seq.tree().max_depth()) * sizeof(CodingUnit),
       frame_workers, kStandardException},
      {"the coefficient levels", ctus * side * side * 3 / 2 * sizeof(std::int16_t), frame_workers,
       kStandardException},
      {"the CTU records", ctus * sizeof(CtuInfo), frame_workers, kStandardException},
      {"the slice header writers", kSliceHeaderBytes, frame_workers, kStandardException},
      {"the substreams", substream_ctus * side * side * (settings.wavefront ? 3 : 2) / 2,
       substreams * frame_workers, kStandardException},
      // The sequence.
      {"the quantisation tables", kQuantEntries * sizeof(std::int16_t), 1, kStandardException},
      {"the motion-vector cost tables", kMvCostEntries * sizeof(std::int16_t), 1, kStandardException}};
  if (settings.rate_control()) {
    named.push_back({"the half-resolution luma", padded_plane_bytes(width / 2, height / 2, kLumaBorder),
                     records, kHalfResolutionLuma});
  }
  if (settings.sao) {
    named.push_back({"the deblocked luma", padded_plane_bytes(width, height, 1), frame_workers, kGetMem});
    named.push_back(
        {"the deblocked chroma", padded_plane_bytes(width / 2, height / 2, 1), 2 * frame_workers, kGetMem});
  }
  return named;
}

// Start writes the parameter sets once, into a string that grows as an access unit does: before the bytes
// ahead of each payload, and before the payload with its emulation prevention bytes.
void add_parameter_set_string(std::vector<NamedAllocation>& named, const Stream& stream) {
  constexpr std::size_t kBeforePayload = 6;  // the zero_byte, the start code and the NAL unit header
  OutputBuffer string;
  const auto append = [&](std::size_t bytes) {
    if (nal_writer_grow(string, bytes)) {
      named.push_back({"the parameter sets", string.capacity(), 1, kStandardException});
    }
    string.resize(string.size() + bytes);
  };
  for (const NalUnit& unit : split_nal_units(stream.packets.at(0).bytes)) {
    if (unit.type != NalUnitType::Vps && unit.type != NalUnitType::Sps && unit.type != NalUnitType::Pps)
      break;
    append(kBeforePayload);
    append(nal_escaped_size(unit.rbsp));
  }
}

// Room for the longest text that the encoder throws.
using ThrownText = std::array<char, 300>;

// Copies without allocating, since there is no memory to be had.
void keep_text(const char* text, ThrownText& kept) {
  const std::size_t length = std::min(std::strlen(text), kept.size() - 1);
  std::copy_n(text, length, kept.begin());
  kept[length] = '\0';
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
  ThrownText thrown{};  // when Start threw
  Request refused;      // the last on the host's thread while Start ran; number 0 when there was none
  bool in_start = false;
  std::atomic<bool> coding_failed = false;
  bool refused_without_cause = false;
  bool accepted_after_failure = false;
};

class OutOfMemory : public testing::TestWithParam<Case> {
 protected:
  OutOfMemory() {
    if (GetParam().timing_dump) store_.write("Enable=1\nDumpFilePath=" + (store_.folder() / "dump").string());
    Host host;
    std::once_flag seen;
    host.in_observer = [&](const PictureReport& report) {
      std::call_once(seen, [&] { named_ = named_allocations(report.context.seq); });
    };
    undisturbed_ = host.play(config_, clip_);
    add_parameter_set_string(named_, undisturbed_);
  }

  void start_and_submit(Host& host, Outcome& outcome) const {
    outcome.start_threw = true;
    outcome.in_start = true;
    try {
      outcome.refused_without_cause = host.encoder().Start() != status::kOk;
      outcome.start_threw = false;
    } catch (const std::bad_alloc&) {
      keep_text(kStandardException, outcome.thrown);
    } catch (const char* text) {
      keep_text(text, outcome.thrown);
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

  [[nodiscard]] const char* expected_of(const Request& refused) const {
    const auto named = std::ranges::find(named_, refused.bytes, &NamedAllocation::bytes);
    return named == named_.end() ? kStandardException : named->thrown;
  }

  void judge(const Stream& stream, const Fault& fault, const Outcome& outcome) const {
    // A refusal that Start passes over would leave it without what it was allocating.
    EXPECT_TRUE(outcome.refused.number == 0 || outcome.start_threw)
        << "allocation " << outcome.refused.number << " of " << outcome.refused.bytes
        << " bytes was refused, and Start went on";
    if (outcome.start_threw) {
      EXPECT_STREQ(outcome.thrown.data(), expected_of(outcome.refused))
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
  std::vector<NamedAllocation> named_;  // those of the settings that Start puts in force
  Stream undisturbed_;

  // The stream after the failure is played hundreds of times, and so is the least that predicts.
  const StreamConfig next_config_{.gop = "IP", .threads = 1, .wavefront = false, .all_subpel_planes = false};
  const Clip next_clip_ = generate_clip({.width = 16, .height = 16, .length = 2});
  const Stream next_stream_ = Host().play(next_config_, next_clip_);
};

TEST_P(OutOfMemory, AtEachAllocation) {
  ASSERT_TRUE(decodes_exactly(undisturbed_));
  // The rows are told apart by their sizes alone, or else must not need to be.
  ASSERT_FALSE(named_.empty());
  std::map<std::size_t, int> named_count;  // by size
  for (auto first = named_.begin(); first != named_.end(); ++first) {
    named_count[first->bytes] += first->count;
    for (auto second = first + 1; second != named_.end(); ++second) {
      ASSERT_TRUE(first->bytes != second->bytes || std::strcmp(first->thrown, second->thrown) == 0)
          << first->name << " and " << second->name << " share a size";
    }
  }
  int in_start = 0;
  int in_coding = 0;
  std::map<std::size_t, int> refused_in_start;  // by size, each allocation once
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
      if (!lasting && outcome.refused.number == allocation) ++refused_in_start[outcome.refused.bytes];
      in_start += outcome.start_threw;
      in_coding += outcome.coding_failed;
    }
  }
  RecordProperty("failures_in_start", in_start);
  RecordProperty("failures_in_coding", in_coding);
  EXPECT_GT(in_start, 0);
  EXPECT_GT(in_coding, 0);
  // As many allocations of each size as the table means: none of them has changed its size, and no other
  // allocation has taken it and been judged by the wrong row.
  for (const NamedAllocation& named : named_)
    EXPECT_EQ(refused_in_start[named.bytes], named_count[named.bytes]) << "allocations of " << named.name;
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
