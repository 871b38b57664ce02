// Workers that take jobs from a bounded ring, in the order of submission.
#pragma once

#include <memory>

namespace qxhevc {

// The payload belongs to the submitter, who learns by its own means that the job is done.
struct PoolJob {
  void (*function)(void* payload, int worker_index) = nullptr;
  void* payload = nullptr;
};

// start() and stop() are called by one thread, while nobody submits.
class ThreadPool {
 public:
  ThreadPool();
  ~ThreadPool();

  // Stops earlier workers first. Fewer than one worker counts as one, a capacity below one as two places per
  // worker. False when the system refuses a thread; then, as after an exception, no worker is left.
  [[nodiscard]] bool start(int workers, int capacity);

  // From any number of threads, on a started pool. Waits while the ring is full and never allocates. A job
  // that runs out of memory is cut short, and its worker goes on to the next.
  void submit(PoolJob job);

  // Running jobs are finished; those still in the ring are dropped.
  void stop();

 private:
  class Crew;
  std::unique_ptr<Crew> crew_;
};

}  // namespace qxhevc
