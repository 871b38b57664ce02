/*
 * Tests the three primitives that threads use to wait for each other. An event remembers at most
 * one set, a semaphore counts units, and progress lets many readers wait for a row number. Plain,
 * non-atomic data is passed along as well, since the waits must also make earlier writes visible.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace qxhevc {
namespace {

using namespace std::chrono_literals;

TEST(Event, SetsThatNobodyTookMergeIntoOne) {
  Event event;
  Semaphore passed;
  event.set();
  event.set();
  const std::jthread waiter([&] {
    for (int i = 0; i < 2; ++i) {
      event.wait();
      passed.release();
    }
  });
  EXPECT_TRUE(passed.try_acquire_for(60s));
  EXPECT_FALSE(passed.try_acquire_for(50ms));
  // The waiter still needs its second pass; without this set, joining it would hang.
  event.set();
  EXPECT_TRUE(passed.try_acquire_for(60s));
}

TEST(Event, HandsPlainDataBackAndForth) {
  constexpr int kRounds = 2000;
  Event ping;
  Event pong;
  int ball = 0;
  const std::jthread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.wait();
      // Only the side whose turn it is touches the ball, so the two events alone order these
      // increments.
      ++ball;
      pong.set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ++ball;
    ping.set();
    pong.wait();
  }
  EXPECT_EQ(ball, 2 * kRounds);
}

TEST(Semaphore, OneReleaseOfSeveralUnitsLetsExactlyThatManyThrough) {
  Semaphore units(2);
  {
    std::vector<std::jthread> takers;
    for (int i = 0; i < 6; ++i) takers.emplace_back([&] { units.acquire(); });
    std::this_thread::sleep_for(20ms);  // so that four of them sleep
    // Two units and five more serve the six takers and leave one. Leaving the block joins them, so
    // a sleeper not woken would hang the test.
    units.release(5);
  }
  EXPECT_TRUE(units.try_acquire_for(0ms));
  EXPECT_FALSE(units.try_acquire_for(1ms));
}

TEST(Progress, ReadersAtDifferentPacesSeeWhatWasWrittenBefore) {
  constexpr int kRows = 3000;
  Progress progress;
  for (int picture = 1; picture <= 3; ++picture) {
    progress.reset();
    std::vector<int> rows(kRows + 1);
    std::vector<std::jthread> readers;
    for (const int step : {1, 7, 500, kRows}) {
      readers.emplace_back([&, step] {
        for (int row = step; row <= kRows; row += step) {
          progress.wait_for(row);
          ASSERT_EQ(rows[row], picture);
        }
      });
    }
    for (int row = 1; row <= kRows; ++row) {
      rows[row] = picture;
      progress.advance_to(row);
      // A lower value must not undo progress: after row 3000 this passes 1500, and a reader yet to
      // check for 3000 would wait forever.
      progress.advance_to(row / 2);
      std::this_thread::yield();
    }
  }
}

TEST(Progress, CompletionReleasesEveryWait) {
  Progress progress;
  const std::jthread some_rows([&] { progress.wait_for(1000); });
  // Waiting for kComplete itself must end too, not just waiting for a row below it.
  const std::jthread all_rows([&] { progress.wait_for(Progress::kComplete); });
  std::this_thread::sleep_for(20ms);
  progress.advance_to(Progress::kComplete);
}

}  // namespace
}  // namespace qxhevc
