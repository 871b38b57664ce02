#include "api/memory_estimate.h"

#include <algorithm>
#include <limits>

#include "pipeline/core.h"

namespace qxhevc {

int estimate_memory_mb(int thread_count, bool wavefront, int width, int height) {
  const int frame_workers = map_thread_counts(thread_count, wavefront).frame_workers;
  const int frame_records = frame_pool_size(thread_count, frame_workers);

  // Borders grow with the sides and planes with the area.
  const double w = std::max(width, 0);
  const double h = std::max(height, 0);
  const double record_bytes = 2720 * (w + h) + 18.875 * (w * h) + 448000;
  const double worker_bytes = 1280 * (w + h) + 18.80175781 * (w * h) + 204800;

  constexpr double kFixedMb = 50;
  const double mb = (frame_records * record_bytes + frame_workers * worker_bytes) / (1 << 20) + kFixedMb;
  return static_cast<int>(std::min<double>(mb, std::numeric_limits<int>::max()));
}

}  // namespace qxhevc
