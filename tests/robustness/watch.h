// What every test here looks out for: a hang, and threads or bytes that are left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <thread>

#include "platform/sync.h"

namespace qxhevc::test {

// Aborts the program, naming `task`, if it still exists after far longer than any task needs.
class Watchdog {
 public:
  explicit Watchdog(std::string task);
  ~Watchdog();

 private:
  Semaphore done_;
  std::thread thread_;
};

// The ids of this process's threads, but for those that are ending.
std::set<pid_t> running_threads();

// Notes the threads and the heap of the process. Make it after the watchdog, which has a thread itself.
class Footprint {
 public:
  Footprint();
  [[nodiscard]] testing::AssertionResult unchanged() const;

 private:
  std::ptrdiff_t threads_;
  std::int64_t bytes_;
};

}  // namespace qxhevc::test
