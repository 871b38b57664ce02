/*
 * Puts frames that finish in any order back into coding order. push adds them to a heap under the
 * lock and wakes the thread, and run takes the top one for as long as it carries the next number
 * due. The lock is free during the callback, so a slow host does not hold up push.
 */
#include "pipeline/output_thread.h"

#include <algorithm>
#include <utility>

namespace qxhevc {

OutputThread::OutputThread(FrameQueue& queue, const FirstFailure& failure, int pool_size,
                           std::function<void(const CodedPicture&)> deliver)
    : queue_(queue), failure_(failure), deliver_(std::move(deliver)) {
  heap_.reserve(pool_size);
}

bool OutputThread::start() {
  return thread_.start([this] { run(); });
}

void OutputThread::push(FrameRecord& frame) {
  {
    const LockGuard guard(lock_);
    heap_.push_back(&frame);
    std::ranges::push_heap(heap_, std::greater{}, &FrameRecord::coding_number);
  }
  thread_.wake();
}

FrameRecord* OutputThread::pop_if_due() {
  const LockGuard guard(lock_);
  // A gap holds back everything behind it: with 3 due and 4 and 5 in the heap, nothing leaves
  // until 3 arrives.
  if (heap_.empty() || heap_.front()->coding_number != next_coding_number_) return nullptr;
  std::ranges::pop_heap(heap_, std::greater{}, &FrameRecord::coding_number);
  FrameRecord* frame = heap_.back();
  heap_.pop_back();
  ++next_coding_number_;
  return frame;
}

void OutputThread::run() {
  for (bool stopping = false; !stopping;) {
    thread_.wait();
    // Read before the heap: the stop comes after the last push, and their wake-ups may have merged.
    stopping = thread_.stop_requested();
    while (FrameRecord* frame = pop_if_due()) {
      if (!failure_.affects(frame->coding_number)) {
        deliver_({frame->output, frame->timestamp, frame->picture.type, frame->coding_time});
      }
      // A failed picture is released too. The release follows the callback, which is given the
      // frame's output.
      queue_.release(*frame);
    }
  }
}

}  // namespace qxhevc
