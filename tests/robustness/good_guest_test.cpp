// The library lives in somebody's process: it must not disturb other encoders, grow, or burn time at rest.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <ctime>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "robustness/heap.h"
#include "robustness/host.h"
#include "robustness/watch.h"

namespace qxhevc::test {
namespace {

struct Job {
  StreamConfig config;
  ClipRecipe recipe;
};

// They differ in all that could be kept in a table. Rate control repeats its bytes only on one thread.
const Job kJobs[] = {
    {{.gop = "IBBP", .threads = 4}, {.width = 200, .height = 136, .length = 12}},
    {{.gop = "IPPP", .qp = {12, 14, 16}, .threads = 3, .wavefront = false, .scaling_lists = true},
     {.width = 130, .height = 70, .length = 12, .content = Content::FastScene}},
    {{.gop = "IBBBP", .hierarchical_b = true, .quality = 6, .sao = true, .ctu_size = 32},
     {.width = 96, .height = 96, .length = 10, .seed = 3}},
    {{.gop = "IBP", .bit_rate = 200'000, .threads = 1, .scaling_lists = true, .ctu_size = 16},
     {.width = 112, .height = 80, .length = 20, .content = Content::Cuts}},
    {{.bit_rate = 60'000, .threads = 1, .wavefront = false, .all_subpel_planes = false, .ctu_size = 32},
     {.width = 160, .height = 128, .length = 16, .seed = 5}},
    {{.gop = "I", .qp = {45, 45, 45}, .threads = 8, .deblocking = false, .min_cu_size = 16},
     {.width = 64, .height = 200, .length = 12, .content = Content::Noise}},
};

TEST(SeveralEncoders, EachGivesTheBytesThatItGivesAlone) {
  const Watchdog watchdog("six encoders at once");
  std::barrier together(std::ssize(kJobs));
  std::vector<Stream> alone;
  for (const Job& job : kJobs) alone.push_back(Host().play(job.config, generate_clip(job.recipe)));

  std::vector<std::future<void>> hosts;
  for (int index = 0; index < std::ssize(kJobs); ++index) {
    hosts.push_back(std::async(std::launch::async, [&, index] {
      const Clip clip = generate_clip(kJobs[index].recipe);
      together.arrive_and_wait();
      // In the later rounds one encoder is made, started or destroyed while others are coding.
      for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(is_beginning_of(Host().play(kJobs[index].config, clip), alone[index])) << "job " << index;
      }
    }));
  }
  for (std::future<void>& host : hosts) host.get();
}

void submit_copies(IMPEGVideoEncoder& encoder, const Picture& picture, int count) {
  for (int n = 0; n < count; ++n) ASSERT_EQ(submit(encoder, picture, n), status::kOk);
}

// Buffers may still be finding their size after the first pictures, but by less than a byte a picture.
TEST(LongStream, MemoryDoesNotGrow) {
  constexpr int kSettling = 1000;
  constexpr int kPictures = 20'000;
  const Picture picture = generate_clip({.width = 16, .height = 16}).picture(0);
  CHEVCVideoEncoder encoder;
  configure(encoder, {.gop = "IBBBPBBBPBBB", .bit_rate = 20'000, .sao = true, .all_subpel_planes = false});
  encoder.SetResolution(picture.width, picture.height);
  ASSERT_EQ(encoder.Start(), status::kOk);

  std::int64_t settled = 0;
  for (int done = 0; done <= kPictures; done += kSettling) {
    const Watchdog watchdog("a long stream");
    submit_copies(encoder, picture, kSettling);
    if (done == 0) settled = live_bytes();
    ASSERT_LT(live_bytes() - settled, kPictures / 2) << "after " << done << " more pictures";
    if (done == kPictures) encoder.Flush();
  }
  EXPECT_EQ(encoder.GetOutputFrameCount(nullptr), kSettling + kPictures);
}

double processor_seconds(const std::set<pid_t>& threads) {
  double seconds = 0;
  for (const pid_t thread : threads) {
    // Linux's number for a thread's clock: what pthread_getcpuclockid gives for a thread that one has made.
    const clockid_t clock = ~thread * 8 + 6;
    timespec time{};
    EXPECT_EQ(clock_gettime(clock, &time), 0);
    seconds += static_cast<double>(time.tv_sec) + 1e-9 * static_cast<double>(time.tv_nsec);
  }
  return seconds;
}

// As a share of one processor.
double load_of(const std::set<pid_t>& threads) {
  constexpr std::chrono::duration<double> kSpan{0.5};
  const double before = processor_seconds(threads);
  std::this_thread::sleep_for(kSpan);
  return (processor_seconds(threads) - before) / kSpan.count();
}

TEST(IdleEncoder, UsesUnderOnePercentOfAProcessor) {
  const Watchdog watchdog("an idle encoder");
  const Clip clip = generate_clip({.width = 64, .height = 64});
  for (const bool wavefront : {false, true}) {
    Host host;
    Semaphore delivered;
    host.in_callback = [&](int) { delivered.release(); };
    host.prepare({.gop = "IPBB", .threads = 32, .wavefront = wavefront}, clip);
    const std::set<pid_t> others = running_threads();  // a sanitizer's own thread is never idle
    ASSERT_EQ(host.encoder().Start(), status::kOk);
    std::set<pid_t> threads = running_threads();
    for (const pid_t other : others) threads.erase(other);
    ASSERT_EQ(std::ssize(threads), 1 + (wavefront ? 16 + std::min(processor_count(), 64) : 32));

    // The B picture is left waiting.
    for (int n = 0; n < 3; ++n) ASSERT_EQ(host.submit_next(), status::kOk);
    for (int n = 0; n < 2; ++n) delivered.acquire();
    // On a busy machine it takes a while until the last thread has come up and fallen asleep.
    double load = 1;
    for (int tries = 0; tries < 10 && load >= 0.01; ++tries) load = load_of(threads);
    RecordProperty(wavefront ? "load_with_wavefront" : "load_without", std::to_string(load));
    EXPECT_LT(load, 0.01) << "wavefront " << wavefront;
    host.destroy();
  }
}

}  // namespace
}  // namespace qxhevc::test
