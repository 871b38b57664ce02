/*
 * Detects what a finished task may hide: a hang, or something left behind. A helper thread waits
 * on a semaphore and aborts the process unless the destructor releases it in time. A footprint
 * counts running threads, read from /proc, and live heap bytes when it is made, and counts again
 * to compare.
 */
#include "robustness/watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "robustness/heap.h"

namespace qxhevc::test {
namespace {

// Enough for a sanitizer on an overloaded machine.
constexpr std::chrono::minutes kPatience{4};

// A thread stays listed for a moment after it has been joined, with PF_EXITING among its flags: see proc(5).
bool is_running(const std::filesystem::path& task) {
  constexpr int kFlagsField = 9;
  constexpr unsigned long kExiting = 4;
  std::ifstream stat(task / "stat");
  std::string field;
  for (int i = 0; i < kFlagsField; ++i) stat >> field;
  // A thread that has gone leaves the stream failed; testing that first keeps std::stoul from
  // throwing on an empty string.
  return stat && (std::stoul(field) & kExiting) == 0;
}

}  // namespace

Watchdog::Watchdog(std::string task)
    : thread_([this, name = std::move(task)] {
        if (done_.try_acquire_for(kPatience)) return;
        std::fprintf(stderr, "Hang in %s\n", name.c_str());
        std::abort();
      }) {}

Watchdog::~Watchdog() {
  // The release comes first, or the join would last until the thread aborts.
  done_.release();
  thread_.join();
}

std::set<pid_t> running_threads() {
  std::set<pid_t> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (is_running(task)) threads.insert(std::stoi(task.path().filename()));
  }
  return threads;
}

// The temporary set is freed before live_bytes() runs, so its nodes are not counted.
Footprint::Footprint() : threads_(std::ssize(running_threads())), bytes_(live_bytes()) {}

testing::AssertionResult Footprint::unchanged() const {
  const Footprint now;
  if (now.threads_ == threads_ && now.bytes_ == bytes_) return testing::AssertionSuccess();
  return testing::AssertionFailure() << now.threads_ - threads_ << " threads and " << now.bytes_ - bytes_
                                     << " bytes are left behind";
}

}  // namespace qxhevc::test
