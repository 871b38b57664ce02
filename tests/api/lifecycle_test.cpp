// The interface's states, its results in each of them, and the callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "api/encoder.h"
#include "support/stream.h"
#include "support/thread_shortage.h"

namespace qxhevc::test {
namespace {

using Timestamps = std::vector<std::int64_t>;

// Fixture with a small, ready-to-start encoder whose callback records timestamps. The lists have
// no lock, so a test reads them from its own thread only once Flush or Stop has returned.
class EncoderLife : public testing::Test {
 protected:
  EncoderLife() {
    encoder_.SetResolution(clip_.width, clip_.height);
    encoder_.SetThreadCount(2);
    // The callback is a plain function pointer, so the lambda captures nothing and gets the
    // fixture back through the user pointer.
    encoder_.SetOutputCallback(
        this, [](void* test, const std::uint8_t*, std::uint32_t, std::int64_t timestamp, int key) {
          static_cast<EncoderLife*>(test)->receive(timestamp, key);
          return 0;
        });
  }

  // The number n selects the picture and is its timestamp as well, so delivered timestamps can be
  // read as picture numbers. The assertion leaves only this helper, not the calling test.
  void submit_pictures(int first, int count) {
    for (int n = first; n < first + count; ++n) ASSERT_EQ(submit(encoder_, clip_.picture(n), n), status::kOk);
  }

  void receive(std::int64_t timestamp, int key) {
    delivered_.push_back(timestamp);
    if (key == 1) keys_.push_back(timestamp);
    // Runs after the timestamp is stored, so a hook finds its own picture already in delivered_.
    // Calling an empty std::function would throw, hence the check.
    if (in_callback_) in_callback_();
  }

  const Clip clip_ = generate_clip({.width = 40, .height = 24, .length = 64});
  Timestamps delivered_;
  Timestamps keys_;
  std::function<void()> in_callback_;
  // Declared last and therefore destroyed first, while the lists and the hook that its callback
  // uses still exist.
  CHEVCVideoEncoder encoder_;
};

TEST_F(EncoderLife, RefusedStartStartsAndChangesNothing) {
  encoder_.SetThreadCount(8);
  // The other side stays valid in both attempts, so each failure is due to one side alone. 16889
  // is just past the limit: the final Start succeeds with 16888x1.
  for (const int side : {0, -64, 16889, std::numeric_limits<int>::max()}) {
    encoder_.SetResolution(side, 24);
    EXPECT_EQ(encoder_.Start(), status::kFail) << side;
    encoder_.SetResolution(40, side);
    EXPECT_EQ(encoder_.Start(), status::kFail) << side;
  }
  encoder_.SetResolution(16888, 1);
  encoder_.SetFrameRate(std::numeric_limits<float>::infinity());
  EXPECT_EQ(encoder_.Start(), status::kFail);
  encoder_.SetFrameRate(25);
  {
    // The shortage lasts for this block only; the Start at the end of the test needs threads
    // again.
    const ThreadShortage no_threads;
    EXPECT_EQ(encoder_.Start(), status::kFail);
  }
  int threads = 0;
  encoder_.GetThreadCount(&threads);
  // A successful Start may rewrite the thread count, so finding 8 here shows that the failed ones
  // left it alone. SetThreadCount answering 1 shows that no stream is open.
  EXPECT_EQ(threads, 8);
  EXPECT_EQ(encoder_.SetThreadCount(1), 1);
  EXPECT_EQ(encoder_.Start(), status::kOk);
}

TEST_F(EncoderLife, PicturesAreTakenOnlyWhileRunning) {
  // The timestamp 99 would stand out in delivered_ if such a picture were taken after all.
  const auto refused = [&] { return submit(encoder_, clip_.picture(0), 99) == status::kFail; };
  encoder_.Flush();
  encoder_.Stop();
  EXPECT_TRUE(refused());

  ASSERT_EQ(encoder_.Start(), status::kOk);
  submit_pictures(0, 2);
  // Neither of these disturbs the stream.
  EXPECT_EQ(encoder_.EncodeFrame(nullptr, nullptr, nullptr, 99, 0, 0), status::kFail);
  EXPECT_EQ(encoder_.Start(), status::kFail);
  submit_pictures(2, 4);
  encoder_.Flush();
  // Pictures come in coding order: 3 precedes the B pictures 1 and 2, which refer to it. At the
  // flush, 4 still waits for a later reference, so 5, the last picture, is coded before it.
  EXPECT_EQ(delivered_, (Timestamps{0, 3, 1, 2, 5, 4}));

  encoder_.Flush();
  // After Flush the stream is still open but finished: it takes no pictures, and a new Start is
  // refused until Stop.
  EXPECT_TRUE(refused());
  EXPECT_EQ(encoder_.Start(), status::kFail);
  encoder_.Stop();
  encoder_.Stop();
  EXPECT_TRUE(refused());
  EXPECT_EQ(encoder_.GetOutputFrameCount(nullptr), 6U);
}

TEST_F(EncoderLife, StopDropsWaitingBPicturesAndStartBeginsAfresh) {
  encoder_.SetGopPattern("IBBP");
  ASSERT_EQ(encoder_.Start(), status::kOk);
  submit_pictures(0, 7);
  encoder_.Stop();
  // Pictures 5 and 6 are B pictures whose following reference never came, so Stop discards them.
  // The exchange empties the list for the second stream.
  EXPECT_EQ(std::exchange(delivered_, {}), (Timestamps{0, 3, 1, 2, 4}));

  ASSERT_EQ(encoder_.Start(), status::kOk);
  // The count of the former stream outlives Stop and is reset by Start.
  EXPECT_EQ(encoder_.GetOutputFrameCount(nullptr), 0U);
  submit_pictures(10, 4);
  encoder_.Flush();
  EXPECT_EQ(delivered_, (Timestamps{10, 13, 11, 12}));
  EXPECT_EQ(keys_, (Timestamps{0, 4, 10}));
}

TEST_F(EncoderLife, TypeRulesChangeFromTheNextPicture) {
  const StreamRecorder recorder(encoder_, [&](const PictureReport& report) {
    const NalUnitType nal = report.context.slice.nal_unit_type;
    if (nal == NalUnitType::IdrNLp || nal == NalUnitType::IdrWRadl) keys_.push_back(report.display_number);
  });
  encoder_.SetGopPattern("IPPP");
  ASSERT_EQ(encoder_.Start(), status::kOk);
  submit_pictures(0, 5);
  encoder_.SetIdrIntervalMs(0);
  submit_pictures(5, 4);
  encoder_.SetGopPattern("IP");
  submit_pictures(9, 2);
  encoder_.SetAdaptiveGop(1);
  submit_pictures(11, 2);
  submit(encoder_, clip_.picture(13), 13, /*scene_hint=*/7);
  encoder_.Stop();
  std::ranges::sort(keys_);
  EXPECT_EQ(keys_, (Timestamps{0, 8, 10, 13}));
}

TEST_F(EncoderLife, CallbackRunsElsewhereAndIsCountedAfterwards) {
  in_callback_ = [&, host = std::this_thread::get_id()] {
    EXPECT_NE(std::this_thread::get_id(), host);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // so that Stop is under way
    // The count rises only after the callback returns, so it lags by the picture now being
    // delivered.
    EXPECT_EQ(encoder_.GetOutputFrameCount(nullptr), delivered_.size() - 1);
  };
  ASSERT_EQ(encoder_.Start(), status::kOk);
  // With the default types the seventh picture is a P picture, so no B picture is left waiting and
  // Stop delivers all seven.
  submit_pictures(0, 7);
  encoder_.Stop();
  EXPECT_EQ(delivered_.size(), 7U);
}

TEST_F(EncoderLife, CallbackCanBeRemovedWhileItWaitsForTheHost) {
  Event entered;
  Event removed;
  in_callback_ = [&] {
    entered.set();
    removed.wait();
  };
  ASSERT_EQ(encoder_.Start(), status::kOk);
  submit_pictures(0, 1);
  entered.wait();
  // This call must return while the callback is still blocked; if it waited for the callback, the
  // line that releases it would never be reached.
  encoder_.SetOutputCallback(nullptr, nullptr);
  removed.set();
  submit_pictures(1, 20);
  encoder_.Flush();
  EXPECT_EQ(delivered_, Timestamps{0});
  // Pictures finished without a callback still count: 1 + 20.
  EXPECT_EQ(encoder_.GetOutputFrameCount(nullptr), 21U);
}

TEST_F(EncoderLife, DestroyStopsTheStreamAndFreesOnlyOnRequest) {
  for (const unsigned flags : {kFreeObject, 0U}) {
    auto* encoder = new CHEVCVideoEncoder();
    // Saved as an integer because the pointer may no longer be used once the object has been
    // freed.
    const auto address = reinterpret_cast<std::uintptr_t>(encoder);
    StreamRecorder recorder(*encoder);
    configure(*encoder, {.gop = "IP"});
    encoder->SetResolution(clip_.width, clip_.height);
    EXPECT_EQ(encoder->Start(), status::kOk);
    for (int n = 0; n < 3; ++n) submit(*encoder, clip_.picture(n), n);
    // No Flush or Stop comes first, so Destroy itself has to finish the three pictures. With flags
    // 0 it ends the object but leaves its memory to the caller, who must release it without
    // running the destructor again.
    void* const storage = encoder->Destroy(flags);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage), address);
    EXPECT_EQ(recorder.take().packets.size(), 3U);
    if (flags == 0) operator delete(storage);
  }
}

}  // namespace
}  // namespace qxhevc::test
