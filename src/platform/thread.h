// Threads and the processor count.
#pragma once

#include <functional>
#include <thread>

namespace qxhevc {

// A thread that is joined, at the latest, when its owner goes.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // False when the system refuses another thread.
  [[nodiscard]] bool start(std::function<void()> procedure);
  // Returns at once when no thread runs.
  void join();
  [[nodiscard]] bool running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

// At least 1.
int processor_count();

}  // namespace qxhevc
