// Random lives of an encoder, from its creation through several streams to Destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/picture_types.h"
#include "robustness/host.h"
#include "robustness/watch.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

using std::chrono::microseconds;

// Small, so that the threads meet often.
ClipRecipe small_recipe(Random& random) {
  ClipRecipe recipe = random_recipe(random);
  const bool tall = one_in(random, 12);  // enough for several slices
  recipe.width = random_int(random, 1, tall ? 32 : 136);
  recipe.height = tall ? random_int(random, 710, 800) : random_int(random, 1, 136);
  // The upper limit is drawn first and the length below it, which favours short clips. Empty ones
  // occur too.
  recipe.length = random_int(random, 0, tall ? 6 : one_of(random, {0, 3, 12, 12, 24, 48}));
  return recipe;
}

int longest_b_run(IMPEGVideoEncoder& encoder) {
  std::array<char, kGopPatternBufferSize> pattern{};
  encoder.GetGopPattern(pattern.data());
  return parse_gop_pattern(pattern.data()).value_or(GopPattern{}).longest_b_run;
}

// Plays up to three streams on one encoder, so that each starts from what the one before left
// behind. The seed determines the draws, all of which are made on the test's own thread.
class Lifecycle {
 public:
  explicit Lifecycle(unsigned seed) : seed_(seed), random_(seed) {}

  void play() {
    if (one_in(random_, 8)) call_while_stopped();
    // After destroy() there is no encoder left for encoder() to refer to, so no further stream may
    // begin.
    for (int streams = random_int(random_, 1, 3); streams > 0 && !host_.destroyed(); --streams) {
      play_stream();
      // A failed ASSERT leaves only the function it stands in, so the failure has to be looked for
      // here.
      if (testing::Test::HasFailure()) return;
    }
  }

 private:
  [[nodiscard]] IMPEGVideoEncoder& encoder() const { return host_.encoder(); }

  void play_stream() {
    StreamConfig config = random_config(random_);
    if (one_in(random_, 2)) config.threads = random_int(random_, 1, 32);
    const Clip clip = generate_clip(small_recipe(random_));
    std::ostringstream origin;
    origin << "lifecycle " << seed_ << ", " << config << ", " << clip.origin;

    host_.prepare(config, clip);
    choose_callback();
    // Read before Start, as change_type_rules() may set another pattern while pictures are
    // submitted.
    const int may_wait = longest_b_run(encoder());
    ASSERT_EQ(encoder().Start(), status::kOk) << origin.str();
    submit_pictures(clip.length);
    const bool flushed = !one_in(random_, 3);
    if (flushed) flush();
    stop_or_destroy();

    // The packets belong to the host, so they can be taken even when the encoder has been
    // destroyed.
    Stream stream = host_.take();
    stream.origin = origin.str();
    // Without a Flush, Stop may drop as many pictures as the longest B run: a clip of 12 with runs
    // of 2 must yield at least 10. For a clip shorter than the run the limit is negative, and an
    // empty stream will do.
    judge(stream, clip.length - (flushed ? 0 : may_wait));
  }

  void choose_callback() {
    const microseconds delay{one_of(random_, {0, 0, 0, 200, 3000})};
    const int period = random_int(random_, 1, 5);
    const bool reads_count = one_in(random_, 2);
    // The drawn values are captured by copy, as the callback outlives this function. With a period
    // of 3 it sleeps at packets 0, 3 and 6.
    host_.in_callback = [=, this](int delivered_before) {
      if (delivered_before % period == 0) std::this_thread::sleep_for(delay);
      if (!reads_count) return;
      // The packet being delivered is not in the count yet.
      EXPECT_EQ(encoder().GetOutputFrameCount(nullptr), delivered_before);
    };
  }

  void submit_pictures(int count) {
    const bool changes_rules = one_in(random_, 2);
    const bool pauses = one_in(random_, 3);  // so that calls also find the threads asleep, or falling asleep
    for (int n = 0; n < count; ++n) {
      if (changes_rules && one_in(random_, 4)) change_type_rules();
      ASSERT_EQ(host_.submit_next(one_of(random_, {0, 0, 0, 3, 7})), status::kOk);
      if (pauses) std::this_thread::sleep_for(microseconds(random_int(random_, 0, 1500)));
    }
  }

  void change_type_rules() {
    if (one_in(random_, 2)) encoder().SetGopPattern(random_gop(random_).c_str());
    if (one_in(random_, 2)) encoder().SetAdaptiveGop(one_in(random_, 2));
    if (one_in(random_, 2)) encoder().SetIdrIntervalMs(one_of(random_, {0, 100, 400, 3000}));
  }

  void flush() {
    for (int calls = random_int(random_, 1, 2); calls > 0; --calls) {
      encoder().Flush();
      // Flush must have delivered every accepted picture by the time it returns. The submission
      // after it must be refused, which leaves accepted() as it was, so the second round expects
      // the same count.
      EXPECT_EQ(encoder().GetOutputFrameCount(nullptr), host_.accepted());
      EXPECT_EQ(host_.submit_next(), status::kFail);
    }
  }

  void stop_or_destroy() {
    // Destroy comes here without a Stop before it, and often with pictures still being coded.
    if (one_in(random_, 4)) return host_.destroy();
    encoder().Stop();
    if (one_in(random_, 3)) call_while_stopped();
  }

  // Both calls must do no harm on an encoder that has stopped or, when play() begins with them,
  // has never started.
  void call_while_stopped() {
    if (one_in(random_, 2)) encoder().Flush();
    encoder().Stop();
  }

  // Only the last pictures may be missing: the B pictures that Stop found waiting.
  void judge(const Stream& stream, int least_pictures) const {
    std::vector<int> shown;
    for (const PictureFacts& facts : stream.pictures) shown.push_back(facts.display_number);
    std::ranges::sort(shown);
    // The display numbers must run from 0 without a gap or a repeat, one for each packet. With 12
    // pictures accepted and 10 packets, 0 to 9 are due: losing 10 and 11 is allowed, losing 5 is
    // not.
    std::vector<int> due(std::min<std::size_t>(stream.packets.size(), host_.accepted()));
    std::iota(due.begin(), due.end(), 0);
    ASSERT_EQ(shown, due) << stream.origin;
    ASSERT_GE(std::ssize(shown), least_pictures) << stream.origin;
    ASSERT_TRUE(arrived_in_order(stream)) << stream.origin;
    ASSERT_TRUE(decodes_exactly(stream));
  }

  const unsigned seed_;
  Random random_;
  Host host_;
};

// QXHEVC_STRESS_COUNT and QXHEVC_STRESS_FIRST make a longer run, or repeat one seed.
TEST(Stress, RandomLifecyclesLoseNothingAndLeaveNothing) {
  const SeedRange seeds = sweep_seeds("QXHEVC_STRESS", 60);
  for (unsigned seed = seeds.first; seed < seeds.end; ++seed) {
    const std::string name = "lifecycle " + std::to_string(seed);
    const Watchdog watchdog(name);
    // Taken after the name has been allocated, so that the name does not count as something left
    // behind.
    const Footprint footprint;
    // A temporary, so that its host and encoder are gone at the end of this statement, before the
    // footprint is compared.
    Lifecycle(seed).play();
    ASSERT_FALSE(HasFailure()) << name;
    ASSERT_TRUE(footprint.unchanged()) << name;
  }
}

}  // namespace
}  // namespace qxhevc::test
