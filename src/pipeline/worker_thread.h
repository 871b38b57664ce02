// One thread with a wake event and a stop flag.
#pragma once

#include <atomic>
#include <functional>

#include "platform/sync.h"
#include "platform/thread.h"

namespace qxhevc {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { stop(); }

  // Stops an earlier thread first. False when the system refuses another thread.
  [[nodiscard]] bool start(std::function<void()> procedure);
  // Raises the stop flag, wakes the thread and joins it. Returns at once when no thread runs.
  void stop();
  // From any thread. A wake that comes before the wait is kept.
  void wake() { wake_event_.set(); }

  // For the procedure, which tests the stop flag whenever it wakes.
  void wait() { wake_event_.wait(); }
  [[nodiscard]] bool stop_requested() const { return stop_flag_.load(); }

 private:
  Event wake_event_;
  std::atomic<bool> stop_flag_ = false;
  Thread thread_;
};

}  // namespace qxhevc
