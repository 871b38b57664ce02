/*
 * Models a stream's memory as a cost for each frame record and frame worker plus a fixed part, and
 * finds the largest thread count whose estimate stays strictly below a limit.
 */
#include "api/memory_estimate.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "pipeline/core.h"

namespace qxhevc {

int estimate_memory_mb(int thread_count, bool wavefront, int width, int height) {
  const int frame_workers = map_thread_counts(thread_count, wavefront).frame_workers;
  const int frame_records = frame_pool_size(thread_count, frame_workers);

  // Borders grow with the sides and planes with the area. Both are exact in 64 bits, whatever the sides.
  const auto area = static_cast<double>(std::int64_t{width} * height);
  const double sides = static_cast<double>(std::int64_t{width} + height);
  // For 1920x1080 this is 8,160,000 + 39,139,200 + 448,000 = 47,747,200 bytes, about 45.5 MB.
  const double record_bytes = 2720 * sides + 18.875 * area + 448000;
  const double worker_bytes = 1280 * sides + 18.80175781 * area + 204800;

  constexpr double kFixedMb = 50;
  const double mb = (frame_records * record_bytes + frame_workers * worker_bytes) / (1 << 20) + kFixedMb;
  using Limits = std::numeric_limits<int>;
  // The clamp must come before the cast, since converting a double beyond the range of int is
  // undefined.
  return static_cast<int>(std::clamp<double>(mb, Limits::min(), Limits::max()));
}

ThreadChoice choose_thread_count(int processors, int limit_mb, bool wavefront, int width, int height) {
  for (int count = processors; count >= 1; --count) {
    const int estimate = estimate_memory_mb(count, wavefront, width, height);
    if (estimate < limit_mb) return {count, estimate};
  }
  return {0, estimate_memory_mb(1, wavefront, width, height)};
}

}  // namespace qxhevc
