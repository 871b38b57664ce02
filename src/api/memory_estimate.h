// How much memory a stream is reckoned to need, and how many threads fit into a limit.
#pragma once

namespace qxhevc {

// In units of 2^20 bytes, for the thread count that the host would set; saturates. The sides and their
// product are taken as they stand, negative ones too.
int estimate_memory_mb(int thread_count, bool wavefront, int width, int height);

struct ThreadChoice {
  int thread_count = 0;  // the largest whose estimate is below the limit, or 0 when none is
  int estimate_mb = 0;   // for that count, or else for one thread
};

// Tries every count from the number of processors down.
ThreadChoice choose_thread_count(int processors, int limit_mb, bool wavefront, int width, int height);

}  // namespace qxhevc
