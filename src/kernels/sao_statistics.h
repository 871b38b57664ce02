// What SAO could gain in a block: its errors, sorted by edge category and by band.
#pragma once

#include <array>

#include "common/view.h"
#include "kernels/sao_block.h"

namespace qxhevc {

// The samples that would share one offset.
struct SaoTally {
  int count = 0;
  int sum = 0;  // of source minus deblocked

  // How their squared error changes if they get `offset`.
  [[nodiscard]] int distortion_change(int offset) const { return offset * (count * offset - 2 * sum); }

  friend bool operator==(SaoTally, SaoTally) = default;
};

struct SaoStatistics {
  std::array<std::array<SaoTally, kSaoOffsets>, kSaoEdgeClasses> edges{};  // categories 1..4 of each class
  std::array<SaoTally, kSaoBands> bands{};

  friend bool operator==(const SaoStatistics&, const SaoStatistics&) = default;
};

// The rows of `source` are read up to the next multiple of 8 columns.
SaoStatistics sao_gather_statistics(const SaoBlock& block, ConstPixels source);

}  // namespace qxhevc
