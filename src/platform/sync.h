// Locks and the ways in which one thread waits for another. No wait polls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace qxhevc {

using Lock = std::mutex;
using LockGuard = std::lock_guard<Lock>;

// An auto-reset event: set() lets one wait() through, now or later. Sets that nobody has taken merge.
class Event {
 public:
  void set();
  void wait();

 private:
  Lock lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// A counting semaphore.
class Semaphore {
 public:
  explicit Semaphore(int count = 0) : count_(count) {}

  void release(int units = 1);
  void acquire();
  bool try_acquire_for(std::chrono::milliseconds limit);

 private:
  Lock lock_;
  std::condition_variable changed_;
  int count_;
};

// A count that only grows and that any number of threads can wait on. Whatever was written before
// advance_to(n) is visible to a thread that returns from wait_for(n).
class Progress {
 public:
  static constexpr int kComplete = std::numeric_limits<int>::max();

  // Only while nobody waits or advances.
  void reset() { value_.store(0, std::memory_order_relaxed); }

  // A value below the current one changes nothing.
  void advance_to(int value);

  void wait_for(int value) {
    if (value_.load(std::memory_order_acquire) < value) sleep_until(value);
  }

 private:
  void sleep_until(int value);

  std::atomic<int> value_ = 0;
  Lock lock_;
  std::condition_variable changed_;
  int lowest_awaited_ = kComplete;  // spares the sleepers a wake-up that cannot satisfy any of them
};

}  // namespace qxhevc
