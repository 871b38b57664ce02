/*
 * Wraps std::thread so that a refused start is reported as false and a needless join does nothing.
 */
#include "platform/thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qxhevc {

bool Thread::start(std::function<void()> procedure) {
  try {
    // An earlier thread must be joined by now: assigning over a joinable std::thread terminates
    // the program.
    thread_ = std::thread(std::move(procedure));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::join() {
  if (thread_.joinable()) thread_.join();
}

int processor_count() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace qxhevc
