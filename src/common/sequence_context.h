// All that stays the same from Start to Stop. Every thread reads it, none writes it.
#pragma once

#include <algorithm>
#include <array>

#include "common/limits.h"
#include "common/mv_cost_tables.h"
#include "common/parameter_sets.h"
#include "common/quant_tables.h"
#include "common/settings.h"

namespace qxhevc {

// Slices are whole CTU rows; with tiles on, each slice is one tile.
struct SliceTable {
  int count = 1;
  std::array<int, kMaxSlices + 1> first_row{};  // entry `count` is the number of CTU rows

  [[nodiscard]] int slice_of_row(int row) const {
    int slice = 0;
    while (row >= first_row[slice + 1]) ++slice;
    return slice;
  }
  [[nodiscard]] bool starts_slice(int row) const { return first_row[slice_of_row(row)] == row; }
  [[nodiscard]] bool ends_slice(int row) const { return first_row[slice_of_row(row) + 1] == row + 1; }
  [[nodiscard]] int most_rows() const {
    int most = 0;
    for (int slice = 0; slice < count; ++slice)
      most = std::max(most, first_row[slice + 1] - first_row[slice]);
    return most;
  }
};

struct SequenceContext {
  // The settings in force: the host's, made legal and brought into line with the parameter sets.
  EncoderSettings settings;
  ParameterSets sets;
  bool intra_only = false;  // an adopted SPS has no buffer for a reference picture
  int max_qp = kMaxQp;      // lower under a few adopted PPSs

  int width = 0;  // of the coded picture, as in the SPS: a multiple of the minimum CU size
  int height = 0;
  int ctu_columns = 0;
  int ctu_rows = 0;
  SliceTable slices;

  // In whole luma samples. Downwards the limit is tighter, so that a picture can start before its
  // references are finished; the search, the merge choice and the wait for reference rows all obey it.
  int mv_limit = 0;
  int mv_limit_down = 0;

  QuantTables quant_tables;
  MvCostTables mv_cost_tables;

  [[nodiscard]] const CodingTreeSizes& tree() const { return settings.tree; }
  [[nodiscard]] int ctu_size() const { return settings.tree.ctu_size(); }
  [[nodiscard]] int ctu_count() const { return ctu_columns * ctu_rows; }
  // Luma lines of a CTU row that lie in the picture.
  [[nodiscard]] int lines_in_row(int row) const { return std::min(ctu_size(), height - row * ctu_size()); }
};

}  // namespace qxhevc
