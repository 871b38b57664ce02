// What the setters answer, and what of them reaches a running stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "api/encoder.h"
#include "api/memory_estimate.h"
#include "platform/thread.h"
#include "support/stream.h"

namespace qxhevc::test {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

int thread_count(IMPEGVideoEncoder& encoder) {
  int count = 0;
  EXPECT_EQ(encoder.GetThreadCount(&count), status::kOk);
  return count;
}

// The count the encoder settles on when none is asked for; 32 is the most it stores.
int usable_processors() { return std::min(processor_count(), 32); }

// Of a stream of one picture.
EncoderSettings settings_in_force(CHEVCVideoEncoder& encoder) {
  // Declared before the recorder, whose lambda writes to it while the stream runs. Stop returns
  // only after the picture is done, so the value can then be returned.
  EncoderSettings settings;
  const StreamRecorder recorder(encoder,
                                [&](const PictureReport& report) { settings = report.context.seq.settings; });
  // Replaces whatever resolution the caller had set.
  encoder.SetResolution(64, 48);
  EXPECT_EQ(encoder.Start(), status::kOk);
  submit(encoder, Picture(64, 48), 0);
  encoder.Stop();
  return settings;
}

TEST(Setters, ValuesAreClippedAndSplit) {
  CHEVCVideoEncoder encoder;
  encoder.SetFixedQp(-1, 37, 52);
  // The answer repeats the argument, although the value stored is 0.
  EXPECT_EQ(encoder.SetBitrate(-5), -5);
  encoder.SetMaxBitrate(kIntMin, 7);
  encoder.SetFrameRate(50);
  // Zero, negative and NaN rates leave the 50 set above in place.
  for (const float ignored : {0.0F, -25.0F, std::numeric_limits<float>::quiet_NaN()})
    encoder.SetFrameRate(ignored);
  // The level is in the second-lowest byte: 0x5D is 93. The bytes on either side of it are zero,
  // so neither flag is set, and the 0xFF at the top has no effect.
  EXPECT_EQ(encoder.SetLevelTier(0xFF005D00), 0);
  encoder.SetQualityLevel(5);
  // The two switches read the same argument differently. SAO looks at the low byte only, which is
  // zero here, and stays off; deblocking looks at the whole integer and is on.
  encoder.SetSaoEnabled(0x100);
  encoder.SetDeblockingEnabled(0x100);

  EncoderSettings settings = settings_in_force(encoder);
  // The values are stored in the reverse order of the arguments: 52 is clipped to 51 and comes
  // first, -1 is clipped to 0 and comes last.
  EXPECT_EQ(settings.fixed_qps, (std::array{51, 37, 0}));
  EXPECT_EQ(settings.bit_rate, 0);
  EXPECT_EQ(settings.max_bit_rate, 0);
  EXPECT_EQ(settings.frame_rate, 50);
  EXPECT_EQ(settings.level, 93);
  EXPECT_FALSE(settings.high_tier || settings.aspect_check_required || settings.sao);
  EXPECT_TRUE(settings.fast_decisions && settings.deblocking);
  EXPECT_EQ(settings.longest_b_run, 2);

  // The middle byte, 0x7B, is level 123, and the 0x80 on either side of it sets the two flags.
  EXPECT_EQ(encoder.SetLevelTier(0x807B80), 1);
  encoder.SetQualityLevel(6);
  encoder.SetGopPattern("IBBBP");
  // Starts a second stream on the same encoder, which picks up what was set since the first.
  settings = settings_in_force(encoder);
  EXPECT_EQ(settings.level, 123);
  EXPECT_TRUE(settings.high_tier && settings.aspect_check_required);
  EXPECT_FALSE(settings.fast_decisions);
  EXPECT_EQ(settings.gop_pattern_length, 5);
  EXPECT_EQ(settings.longest_b_run, 3);
}

TEST(Setters, RefusedPatternLeavesTheFormerOne) {
  CHEVCVideoEncoder encoder;
  const auto stored = [&] {
    // Filled with question marks so that a missing terminator would leave them in the result
    // instead of passing unnoticed.
    std::string buffer(kGopPatternBufferSize, '?');
    encoder.GetGopPattern(buffer.data());
    return buffer.substr(0, buffer.find('\0'));
  };
  EXPECT_EQ(stored(), "");
  const std::string longest(399, 'I');
  EXPECT_EQ(encoder.SetGopPattern(longest.c_str()), 1);
  EXPECT_EQ(encoder.SetGopPattern("IPPX"), 0);
  EXPECT_EQ(stored(), longest);
  EXPECT_EQ(encoder.SetGopPattern("IP"), 1);
  EXPECT_EQ(stored(), "IP");
}

TEST(Setters, ExtremeValuesAndNullPointersDoNoHarm) {
  CHEVCVideoEncoder encoder;
  // Sides are rounded up to a multiple of 64, so 1080 becomes 1088 = 17 * 64. A negative side
  // gives 0, and the largest int gives the highest multiple that still fits, since rounding it up
  // would overflow.
  for (const auto& [side, aligned] :
       {std::pair{1, 64}, {64, 64}, {1080, 1088}, {kIntMin, 0}, {kIntMax, kIntMax - 63}}) {
    int width = -1;
    int height = -1;
    encoder.SetResolution(side, 65);
    // One pointer is null in each call, so each output must be written without the other.
    encoder.GetAlignedSize(&width, nullptr);
    encoder.GetAlignedSize(nullptr, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(aligned, 128));
  }
  EXPECT_EQ(encoder.SetPatternLength(kIntMin), kIntMax);
  EXPECT_EQ(encoder.SetGopPattern(nullptr), 0);
  EXPECT_EQ(encoder.GetGopPattern(nullptr), status::kOk);
  EXPECT_EQ(encoder.GetReferenceListCount(nullptr), status::kOk);
  EXPECT_EQ(encoder.GetThreadCount(nullptr), status::kOk);
  EXPECT_EQ(encoder.GetOutputFrameCount(nullptr), 0U);
  EXPECT_EQ(encoder.ChooseThreadCountForMemory(kIntMax, kIntMax, kIntMax, 0, 0, nullptr),
            status::kOverMemoryLimit);  // the estimate saturates, and is not below the limit
  EXPECT_EQ(encoder.CheckParameterSets(nullptr), status::kFail);
  EXPECT_EQ(encoder.SetParameterSets(nullptr), 0);

  const ParamSetBuffers no_bytes{100, nullptr, 100, nullptr, 100, nullptr, nullptr};
  // Each call gets its own copy because the error code is written over vps_size in the structure
  // passed in.
  ParamSetBuffers checked = no_bytes;
  ParamSetBuffers adopted = no_bytes;
  EXPECT_EQ(encoder.CheckParameterSets(&checked), status::kFail);
  EXPECT_EQ(encoder.SetParameterSets(&adopted), 0);
  EXPECT_EQ(checked.vps_size, set_code::kVpsInvalid);
  EXPECT_EQ(adopted.vps_size, set_code::kVpsInvalid);
}

TEST(ThreadCount, IsCappedAndRewrittenByEachStart) {
  CHEVCVideoEncoder encoder;
  EXPECT_EQ(thread_count(encoder), usable_processors());
  // 100 is cut to 32, and 0 asks for the automatic count. The refused -1 that follows must not
  // disturb the stored value.
  for (const auto& [count, stored] : {std::pair{100, 32}, {0, usable_processors()}, {8, 8}}) {
    EXPECT_EQ(encoder.SetThreadCount(count), 1);
    EXPECT_EQ(encoder.SetThreadCount(-1), 0);
    EXPECT_EQ(thread_count(encoder), stored);
  }
  encoder.SetResolution(64, 64);
  // Start replaces the stored count with one derived from it, so the 8 left by the loop above
  // becomes 4, then 3, and stays at 3.
  for (const int rewritten : {4, 3, 3}) {
    ASSERT_EQ(encoder.Start(), status::kOk);
    EXPECT_EQ(encoder.SetThreadCount(1), 0);
    encoder.Flush();
    // Flush alone does not unlock the setting; only Stop does.
    EXPECT_EQ(encoder.SetThreadCount(1), 0);
    EXPECT_EQ(encoder.ChooseThreadCountForMemory(kIntMax, 64, 64, 0, 0, nullptr), status::kFail);
    // An estimate over the limit is reported even while a stream is open, so the limit is examined
    // before the state. The call above, whose limit is ample, gets as far as the state and fails
    // there.
    EXPECT_EQ(encoder.ChooseThreadCountForMemory(0, 64, 64, 0, 0, nullptr), status::kOverMemoryLimit);
    encoder.Stop();
    EXPECT_EQ(thread_count(encoder), rewritten);
  }
  EXPECT_EQ(encoder.SetThreadCount(1), 1);
}

TEST(ThreadCount, MemoryEstimateOfFullHd) {
  // The estimate rises in steps, not with every thread: 4 and 5 cost the same, and so do 6 to 8.
  for (const auto& [count, mb] : {std::pair{1, 273}, {4, 491}, {5, 491}, {6, 669}, {7, 669}, {8, 669}}) {
    EXPECT_EQ(estimate_memory_mb(count, true, 1920, 1080), mb) << count;
  }
  EXPECT_EQ(estimate_memory_mb(8, false, 1920, 1080), 1197);
  EXPECT_EQ(estimate_memory_mb(1, true, -1920, -1080), 203);
}

// Square pictures whose area passes 2^31 and 2^32, up to the saturation. Negative sides count as they stand.
TEST(ThreadCount, MemoryEstimateGrowsWithTheExactArea) {
  // 46340 squared is just below 2^31 and 46341 squared just above it; 65536 squared is exactly
  // 2^32. An area cut to 32 bits would make the estimate drop between neighbours, which the growth
  // check in the loop would catch.
  const std::pair<int, int> squares[] = {{1080, 181},        {16888, 26'092},         {46340, 194'248},
                                         {46341, 194'257},   {65535, 387'820},        {65536, 387'831},
                                         {100'000, 901'702}, {1'000'000, 89'956'409}, {kIntMax, kIntMax}};
  int previous = 0;
  for (const auto& [side, mb] : squares) {
    const int estimate = estimate_memory_mb(1, true, side, side);
    EXPECT_EQ(estimate, mb) << side;
    EXPECT_GT(estimate, previous) << side;
    previous = estimate;
  }
  EXPECT_EQ(estimate_memory_mb(1, true, -46341, -46341), 192'107);
  // With one side negative the area is negative too, and the estimate follows it below zero
  // instead of being clipped.
  EXPECT_EQ(estimate_memory_mb(1, true, -46341, 46341), -193'078);

  CHEVCVideoEncoder encoder;
  encoder.SetThreadCount(8);
  int estimate = -1;
  EXPECT_EQ(encoder.ChooseThreadCountForMemory(1'000'000, kIntMax, kIntMax, 0, 0, &estimate),
            status::kOverMemoryLimit);
  // When even one thread is too much, the count is still set to 1 and the estimate for it is
  // handed back.
  EXPECT_EQ(std::pair(thread_count(encoder), estimate), std::pair(1, kIntMax));
  EXPECT_EQ(encoder.ChooseThreadCountForMemory(100'000, 46341, 46341, 0, 0, &estimate),
            status::kOverMemoryLimit);
  EXPECT_EQ(estimate, 194'257);
}

TEST(ThreadCount, TheSearchBeginsAtTheProcessorCount) {
  // Arguments are the processor count, the limit in MB, a switch and the picture size; the result
  // pairs a thread count with its estimate. In the last row one thread needs exactly 273, which is
  // not below the limit, so the count 0 reports that nothing fits.
  const std::pair<ThreadChoice, ThreadChoice> choices[] = {
      {choose_thread_count(64, 10'000, true, 1920, 1080), {64, 4368}},  // F = 32 and 66 frame records
      {choose_thread_count(64, 5000, false, 1920, 1080), {36, 4897}},
      {choose_thread_count(8, 500, true, 1920, 1080), {5, 491}},
      {choose_thread_count(8, 273, true, 1920, 1080), {0, 273}},
  };
  for (const auto& [choice, expected] : choices) {
    EXPECT_EQ(std::pair(choice.thread_count, choice.estimate_mb),
              std::pair(expected.thread_count, expected.estimate_mb));
  }
}

TEST(ThreadCount, LargestCountStrictlyBelowTheLimitIsChosen) {
  CHEVCVideoEncoder encoder;
  int estimate = -1;
  const auto choose = [&](int limit) {
    return encoder.ChooseThreadCountForMemory(limit, 1920, 1080, 0, 0, &estimate);
  };

  encoder.SetThreadCount(9);
  // A non-zero value in either of the two arguments before the pointer is turned down before
  // anything is written, so the 9 and the -1 survive.
  EXPECT_EQ(encoder.ChooseThreadCountForMemory(500, 1920, 1080, 1, 0, &estimate), status::kNotImplemented);
  EXPECT_EQ(encoder.ChooseThreadCountForMemory(500, 1920, 1080, 0, 1, &estimate), status::kNotImplemented);
  EXPECT_EQ(std::pair(thread_count(encoder), estimate), std::pair(9, -1));

  EXPECT_EQ(choose(273), status::kOverMemoryLimit);
  EXPECT_EQ(std::pair(thread_count(encoder), estimate), std::pair(1, 273));

  // Six threads need exactly 669, so five, at 491, are the most that stay below. The 1 stored by
  // the previous call does not hold the search back.
  EXPECT_EQ(choose(669), status::kOk);
  EXPECT_EQ(thread_count(encoder), std::min(5, usable_processors()));
  // Computed rather than written as 491, because a machine with fewer than five processors settles
  // on a smaller count.
  EXPECT_EQ(estimate, estimate_memory_mb(thread_count(encoder), true, 1920, 1080));
}

}  // namespace
}  // namespace qxhevc::test
