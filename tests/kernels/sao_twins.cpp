/*
 * Gathers sample adaptive offset statistics and applies the offsets one sample at a time. Both
 * paths classify a sample by its band or by comparing it with two neighbours, and both read only
 * the deblocked input for that, so results written earlier cannot alter a later class.
 */
#include "kernels/sao_twins.h"

#include <algorithm>

namespace qxhevc::twin {
namespace {

// A diagonal neighbour beyond a corner needs both of the sides it crosses.
inline bool counts(const SaoBlock& block, int x, int y) {
  return (x >= 0 || block.has_left) && (x < block.width || block.has_right) && (y >= 0 || block.has_above) &&
         (y < block.height || block.has_below);
}

inline int sign(int value) { return int{value > 0} - int{value < 0}; }

inline int edge_category(const SaoBlock& block, int eo_class, int x, int y) {
  static constexpr int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
  static constexpr int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
  static constexpr int kCategories[] = {1, 2, 0, 3, 4};
  // Starts in the middle of the table. A sample of 10 between 12 and 10 gives 2 - 1 + 0 = 1,
  // category 2; a local minimum reaches index 0 and a local maximum index 4.
  int index = 2;
  for (int i = 0; i < 2; ++i) {
    const int other_x = x + kDx[eo_class][i];
    const int other_y = y + kDy[eo_class][i];
    if (!counts(block, other_x, other_y)) return 0;
    index += sign(block.deblocked(x, y) - block.deblocked(other_x, other_y));
  }
  return kCategories[index];
}

}  // namespace

SaoStatistics sao_gather_statistics(const SaoBlock& block, ConstPixels source) {
  SaoStatistics statistics;
  for (int y = 0; y < block.height; ++y) {
    for (int x = 0; x < block.width; ++x) {
      const auto add_to = [&](SaoTally& tally) {
        ++tally.count;
        tally.sum += source(x, y) - block.deblocked(x, y);
      };
      // Eight neighbouring values share a band, which makes 32 bands.
      add_to(statistics.bands[block.deblocked(x, y) >> 3]);
      for (int eo_class = 0; eo_class < 4; ++eo_class) {
        const int category = edge_category(block, eo_class, x, y);
        if (category != 0) add_to(statistics.edges[eo_class][category - 1]);
      }
    }
  }
  return statistics;
}

void sao_add_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao) {
  if (sao.type == SaoType::Off) return;
  const bool band = sao.type == SaoType::Band;
  int table[32] = {};
  // Band positions wrap, so 30 covers 30, 31, 0 and 1. For edges, entry 0 stays zero and leaves
  // samples without a category unchanged.
  for (int i = 0; i < 4; ++i) table[band ? (sao.band_position + i) & 31 : i + 1] = sao.offsets[i];
  for (int y = 0; y < block.height; ++y) {
    for (int x = 0; x < block.width; ++x) {
      const int sample = block.deblocked(x, y);
      dst(x, y) =
          std::clamp(sample + table[band ? sample >> 3 : edge_category(block, sao.eo_class, x, y)], 0, 255);
    }
  }
}

}  // namespace qxhevc::twin
