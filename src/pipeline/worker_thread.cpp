/*
 * Starts and ends one thread, raising the stop flag before the wake and clearing it only after the
 * join.
 */
#include "pipeline/worker_thread.h"

#include <utility>

namespace qxhevc {

bool WorkerThread::start(std::function<void()> procedure) {
  stop();
  return thread_.start(std::move(procedure));
}

void WorkerThread::stop() {
  if (!thread_.running()) return;
  stop_flag_ = true;
  wake();
  thread_.join();
  stop_flag_ = false;
}

}  // namespace qxhevc
