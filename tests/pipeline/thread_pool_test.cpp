/*
 * Runs the thread pool and the single worker thread through ordering, restarts, several
 * submitters, a full ring, throwing jobs and refused threads. Jobs report back through semaphores
 * and progress counters, so the tests wait for events and use short timeouts only to show that
 * nothing happens.
 */
#include "pipeline/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "common/memory.h"
#include "pipeline/worker_thread.h"
#include "support/thread_shortage.h"

namespace qxhevc {
namespace {

using namespace std::chrono_literals;
using Task = std::function<void(int worker_index)>;

// The job carries just the address of the task, so the Task must stay alive and in place until a
// worker has run it.
PoolJob job_of(Task& task) {
  return {[](void* payload, int worker_index) { (*static_cast<Task*>(payload))(worker_index); }, &task};
}

TEST(ThreadPool, TakesJobsInOrderThroughASmallRing) {
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  std::vector<int> order;
  Semaphore done;
  std::vector<Task> tasks;
  for (const int number : expected) {
    tasks.emplace_back([&, number](int) {
      order.push_back(number);
      done.release();
    });
  }

  ThreadPool pool;
  ASSERT_TRUE(pool.start(1, 3));
  // Submitting starts only after the vector is full, because growing it would move tasks whose
  // addresses are already in the ring.
  for (Task& task : tasks) pool.submit(job_of(task));
  for (std::size_t i = 0; i < tasks.size(); ++i) done.acquire();
  EXPECT_EQ(order, expected);
}

TEST(ThreadPool, AllWorkersRunAtOnceEachUnderItsOwnIndexAfterEveryRestart) {
  ThreadPool pool;
  for (const int workers : {4, 1, 32, 2}) {
    ASSERT_TRUE(pool.start(workers, workers));
    std::vector<int> visits(workers);
    std::atomic<int> arrivals = 0;
    Progress arrived;
    // Each job holds its worker until all have arrived, so no worker can take two, and one visit
    // per index follows. With too few workers this would hang.
    Task meet = [&](int worker_index) {
      ++visits.at(worker_index);
      // Two workers may get here out of order, say with 3 before 2, which works because a smaller
      // value does not take progress back.
      arrived.advance_to(++arrivals);
      arrived.wait_for(workers);
    };
    for (int i = 0; i < workers; ++i) pool.submit(job_of(meet));
    arrived.wait_for(workers);
    pool.stop();
    EXPECT_EQ(visits, std::vector<int>(workers, 1));
  }
}

TEST(ThreadPool, RunsEveryJobOfSeveralSubmittersOnce) {
  constexpr int kSubmitters = 4;
  constexpr int kJobsEach = 2000;
  Semaphore done;
  Task task = [&](int) { done.release(); };
  ThreadPool pool;
  ASSERT_TRUE(pool.start(8, 8));
  // Starting again without a stop must replace the eight workers and leave a usable pool with a
  // smaller ring.
  ASSERT_TRUE(pool.start(3, 2));
  {
    std::vector<std::jthread> submitters;
    for (int i = 0; i < kSubmitters; ++i) {
      submitters.emplace_back([&] {
        for (int j = 0; j < kJobsEach; ++j) pool.submit(job_of(task));
      });
    }
  }
  for (int i = 0; i < kSubmitters * kJobsEach; ++i) done.acquire();
  pool.stop();
  // All 8000 units have been taken by now, so one left over would mean that a job ran twice.
  EXPECT_FALSE(done.try_acquire_for(0ms));
}

TEST(ThreadPool, TheSmallestPoolHasOneWorkerAndTwoPlaces) {
  Semaphore gate;
  Semaphore submitted;
  Task blocked = [&](int) { gate.acquire(); };
  ThreadPool pool;
  ASSERT_TRUE(pool.start(0, 0));
  // One job occupies the worker and two fill the ring, so a fourth submit has to wait until the
  // gate opens.
  for (int i = 0; i < 3; ++i) pool.submit(job_of(blocked));

  const std::jthread fourth([&] {
    pool.submit(job_of(blocked));
    submitted.release();
  });
  EXPECT_FALSE(submitted.try_acquire_for(50ms));
  gate.release(4);
  EXPECT_TRUE(submitted.try_acquire_for(60s));
}

TEST(ThreadPool, AWorkerSurvivesJobsThatRunOutOfMemory) {
  Semaphore done;
  Task tasks[] = {[](int) { throw std::bad_alloc(); }, [](int) { throw_out_of_memory("job"); },
                  [&](int) { done.release(); }};
  ThreadPool pool;
  // With a single worker, the third job can only run on the thread that has already met both
  // exceptions.
  ASSERT_TRUE(pool.start(1, 1));
  for (Task& task : tasks) pool.submit(job_of(task));
  EXPECT_TRUE(done.try_acquire_for(60s));
}

TEST(ThreadPool, ReportsARefusedThreadAndStartsAfterwards) {
  ThreadPool pool;
  WorkerThread worker;
  {
    const test::ThreadShortage shortage;
    EXPECT_FALSE(pool.start(4, 4));
    EXPECT_FALSE(worker.start([] {}));
  }
  EXPECT_TRUE(pool.start(4, 4));
  EXPECT_TRUE(worker.start([] {}));
}

TEST(WorkerThread, WakesStopsAndRestarts) {
  Semaphore woken;
  int finished_runs = 0;
  {
    WorkerThread worker;
    worker.stop();
    const auto procedure = [&] {
      for (worker.wait(); !worker.stop_requested(); worker.wait()) woken.release();
      ++finished_runs;
    };
    for (int run = 0; run < 50; ++run) {
      ASSERT_TRUE(worker.start(procedure));
      worker.wake();
      // Stopping before the wake is served could let the loop see the stop request first and leave
      // without a release.
      ASSERT_TRUE(woken.try_acquire_for(60s));
      worker.stop();
      worker.stop();
      ASSERT_EQ(finished_runs, run + 1);
    }
    // This run is never woken or stopped by hand; the destructor must end it, which makes the 51st
    // finished run.
    ASSERT_TRUE(worker.start(procedure));
  }
  EXPECT_EQ(finished_runs, 51);
}

}  // namespace
}  // namespace qxhevc
