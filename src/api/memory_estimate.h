// How much memory a stream is reckoned to need.
#pragma once

namespace qxhevc {

// In units of 2^20 bytes, for the thread count that the host would set. Saturates; a negative side counts as
// 0.
int estimate_memory_mb(int thread_count, bool wavefront, int width, int height);

}  // namespace qxhevc
