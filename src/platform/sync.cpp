/*
 * Puts threads to sleep on a condition variable and wakes them once the state they wait for,
 * changed under the same lock, has arrived. Each wait tests that state again after waking, so
 * spurious wake-ups do no harm.
 */
#include "platform/sync.h"

#include <algorithm>

namespace qxhevc {

// Every notification is made under the lock, so a woken thread may destroy the object at once.

void Event::set() {
  const LockGuard guard(lock_);
  signalled_ = true;
  changed_.notify_one();
}

void Event::wait() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return signalled_; });
  signalled_ = false;
}

void Semaphore::release(int units) {
  const LockGuard guard(lock_);
  count_ += units;
  for (int i = 0; i < units; ++i) changed_.notify_one();
}

void Semaphore::acquire() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::try_acquire_for(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  if (!changed_.wait_for(guard, limit, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Progress::advance_to(int value) {
  const LockGuard guard(lock_);
  if (value <= value_.load(std::memory_order_relaxed)) return;
  value_.store(value, std::memory_order_release);
  // Resetting the mark is sound because sleepers register again: with waits for 60 and 124,
  // reaching 60 wakes both, and the second puts 124 back.
  if (value >= lowest_awaited_) {
    lowest_awaited_ = kComplete;
    changed_.notify_all();
  }
}

void Progress::sleep_until(int value) {
  std::unique_lock guard(lock_);
  while (value_.load(std::memory_order_relaxed) < value) {
    lowest_awaited_ = std::min(lowest_awaited_, value);
    changed_.wait(guard);
  }
}

}  // namespace qxhevc
