// Samples on which the in-loop filters take all their paths; on plain noise deblocking does nothing.
#pragma once

#include <algorithm>

#include "common/view.h"
#include "support/test_block.h"

namespace qxhevc::test {

// 8x8 tiles up to `step` away from `level`, each with noise of its own strength, at most `noise`.
inline void fill_blocky(Pixels area, int width, int height, Random& random, int level, int step, int noise) {
  for (int top = 0; top < height; top += 8) {
    for (int left = 0; left < width; left += 8) {
      const int mean = level + random_int(random, -step, step);
      const int spread = random_int(random, 0, noise);
      for (int y = top; y < std::min(top + 8, height); ++y) {
        for (int x = left; x < std::min(left + 8, width); ++x)
          area(x, y) = std::clamp(mean + random_int(random, -spread, spread), 0, 255);
      }
    }
  }
}

}  // namespace qxhevc::test
