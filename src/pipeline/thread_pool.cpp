/*
 * Runs submitted jobs on a fixed set of threads that share one ring. Two semaphores guard the
 * ring: one counts free places and holds back submitters, the other counts waiting jobs and holds
 * back workers. Each start builds a new crew, and destroying the crew is what stops it.
 */
#include "pipeline/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

namespace qxhevc {
namespace {

// Its user keeps it from running full or empty.
class JobRing {
 public:
  explicit JobRing(int capacity) : items_(capacity) {}

  void push(PoolJob job) {
    const LockGuard guard(lock_);
    items_[advance(write_index_)] = job;
  }

  PoolJob pop() {
    const LockGuard guard(lock_);
    return items_[advance(read_index_)];
  }

 private:
  // Returns the old index and stores the next one: with four places, 3 is returned and 0 stored.
  std::size_t advance(std::size_t& index) const { return std::exchange(index, (index + 1) % items_.size()); }

  Lock lock_;
  std::vector<PoolJob> items_;
  std::size_t read_index_ = 0;
  std::size_t write_index_ = 0;
};

void run_job(PoolJob job, int worker_index) {
  try {
    job.function(job.payload, worker_index);
  } catch (const std::bad_alloc&) {
    // The job is lost, the worker is not.
  } catch (const char*) {
    // Likewise: this is what throw_out_of_memory() throws.
  }
}

}  // namespace

// The workers of one start, and their ring. Its end is theirs.
class ThreadPool::Crew {
 public:
  Crew(int workers, int capacity) : ring_(capacity), free_places_(capacity), threads_(workers) {}

  // The flag must be up before the units are released. Each worker takes one more unit, sees the
  // flag and leaves without popping, which is why waiting jobs are dropped.
  ~Crew() {
    stop_flag_ = true;
    jobs_.release(size());
    for (Thread& thread : threads_) thread.join();
  }

  [[nodiscard]] bool start() {
    for (int index = 0; index < size(); ++index) {
      if (!threads_[index].start([this, index] { work(index); })) return false;
    }
    return true;
  }

  void submit(PoolJob job) {
    free_places_.acquire();
    ring_.push(job);
    jobs_.release();
  }

 private:
  [[nodiscard]] int size() const { return static_cast<int>(threads_.size()); }

  void work(int index) {
    for (jobs_.acquire(); !stop_flag_; jobs_.acquire()) {
      const PoolJob job = ring_.pop();
      // The place is given back after the pop, so no push overwrites an unread job, and before the
      // run, so the capacity counts waiting jobs only.
      free_places_.release();
      run_job(job, index);
    }
  }

  JobRing ring_;
  Semaphore jobs_;
  Semaphore free_places_;
  std::atomic<bool> stop_flag_ = false;
  std::vector<Thread> threads_;
};

ThreadPool::ThreadPool() = default;
ThreadPool::~ThreadPool() = default;

bool ThreadPool::start(int workers, int capacity) {
  stop();
  workers = std::max(workers, 1);
  // The crew is kept only once all its threads run; on failure its destructor joins those already
  // started.
  auto crew = std::make_unique<Crew>(workers, capacity < 1 ? 2 * workers : capacity);
  if (!crew->start()) return false;
  crew_ = std::move(crew);
  return true;
}

void ThreadPool::submit(PoolJob job) { crew_->submit(job); }

void ThreadPool::stop() { crew_.reset(); }

}  // namespace qxhevc
