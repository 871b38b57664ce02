// Hands finished pictures to the host, strictly in coding order.
#pragma once

#include <functional>
#include <vector>

#include "pipeline/core.h"
#include "pipeline/first_failure.h"
#include "pipeline/frame_queue.h"
#include "pipeline/worker_thread.h"

namespace qxhevc {

class OutputThread {
 public:
  OutputThread(FrameQueue& queue, const FirstFailure& failure, int pool_size,
               std::function<void(const CodedPicture&)> deliver);

  [[nodiscard]] bool start();
  // From the frame workers, in any order. Never allocates, and never waits for the host's callback.
  void push(FrameRecord& frame);
  // Delivers what has been pushed, then ends the thread.
  void stop() { thread_.stop(); }

 private:
  void run();
  FrameRecord* pop_if_due();

  FrameQueue& queue_;
  const FirstFailure& failure_;
  const std::function<void(const CodedPicture&)> deliver_;
  int next_coding_number_ = 0;

  Lock lock_;                       // guards the heap
  std::vector<FrameRecord*> heap_;  // lowest coding number first
  WorkerThread thread_;
};

}  // namespace qxhevc
