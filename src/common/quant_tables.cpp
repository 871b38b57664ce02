/*
 * Fills one array with quantisation coefficients and dequantisation scales and hands out pointers
 * into it. init_quant_tables writes a block for each QP class, prediction kind and size from 4x4
 * to 32x32, and matrices finds it again through the same block_offset. The pointers are borrowed
 * from entries and must not outlive it.
 */
#include "common/quant_tables.h"

#include <initializer_list>

namespace qxhevc {
namespace {

constexpr int kQpClasses = 6;
// Each product with the matching level_scale is close to 2^20, for example 26214 * 40 = 1048560,
// so the two scalings undo each other up to a shift.
constexpr int quant_scale[kQpClasses] = {26214, 23302, 20560, 18396, 16384, 14564};
constexpr int level_scale[kQpClasses] = {40, 45, 51, 57, 64, 72};

constexpr int kFlatFactor = 16;

// Table 7-6 in raster order.
// clang-format off
constexpr int default_scaling_list_intra[8][8] = {
    {16, 16, 16, 16, 17, 18, 21, 24},
    {16, 16, 16, 16, 17, 19, 22, 25},
    {16, 16, 17, 18, 20, 22, 25, 29},
    {16, 16, 18, 21, 24, 27, 31, 36},
    {17, 17, 20, 24, 30, 35, 41, 47},
    {18, 19, 22, 27, 35, 44, 54, 65},
    {21, 22, 25, 31, 41, 54, 70, 88},
    {24, 25, 29, 36, 47, 65, 88, 115}};
constexpr int default_scaling_list_inter[8][8] = {
    {16, 16, 16, 16, 17, 18, 20, 24},
    {16, 16, 16, 17, 18, 20, 24, 25},
    {16, 16, 17, 18, 20, 24, 25, 28},
    {16, 17, 18, 20, 24, 25, 28, 33},
    {17, 18, 20, 24, 25, 28, 33, 41},
    {18, 20, 24, 25, 28, 33, 41, 54},
    {20, 24, 25, 28, 33, 41, 54, 71},
    {24, 25, 28, 33, 41, 54, 71, 91}};
// clang-format on

// ScalingFactor of clause 7.4.5. The default DC factor of the larger blocks equals the lists' first entry.
int default_scaling_factor(int log2_size, bool intra, int x, int y) {
  if (log2_size == 2) return kFlatFactor;
  const auto& list = intra ? default_scaling_list_intra : default_scaling_list_inter;
  // Larger blocks repeat each list entry over a square: at 32x32 the shift is 2, so x = 13 reads
  // column 3.
  return list[y >> (log2_size - 3)][x >> (log2_size - 3)];
}

// A set holds one block of each size, the smallest first. All coefficient sets come before all scale sets.
constexpr int entries_below(int log2_size) { return ((1 << 2 * log2_size) - 16) / 3; }
// The four sizes add up to 16 + 64 + 256 + 1024 = 1360 entries, so the scales start 2 * 6 * 1360 =
// 16320 entries after the coefficients.
constexpr int kSetEntries = entries_below(6);
constexpr int kScalesOffset = 2 * kQpClasses * kSetEntries;

constexpr int block_offset(int log2_size, bool intra, int qp_mod6) {
  return (2 * qp_mod6 + (intra ? 1 : 0)) * kSetEntries + entries_below(log2_size);
}

}  // namespace

QuantMatrices QuantTables::matrices(int log2_size, bool intra, int qp_mod6) const {
  const std::int16_t* block = entries.get() + block_offset(log2_size, intra, qp_mod6);
  return {block, block + kScalesOffset};
}

QuantTables init_quant_tables(bool scaling_lists_on) {
  QuantTables tables{new_aligned_array<std::int16_t>(2, kScalesOffset)};
  for (int qp_mod6 = 0; qp_mod6 < kQpClasses; ++qp_mod6) {
    for (const bool intra : {false, true}) {
      for (int log2_size = 2; log2_size <= 5; ++log2_size) {
        std::int16_t* block = tables.entries.get() + block_offset(log2_size, intra, qp_mod6);
        const int size = 1 << log2_size;
        for (int i = 0; i < size * size; ++i) {
          const int factor =
              scaling_lists_on ? default_scaling_factor(log2_size, intra, i % size, i / size) : kFlatFactor;
          // No factor is below 16, so the quotient never exceeds quant_scale and fits 16 bits. In
          // class 0 a factor of 115 gives 26214 * 16 / 115 = 3647.
          block[i] = static_cast<std::int16_t>(quant_scale[qp_mod6] * kFlatFactor / factor);
          block[kScalesOffset + i] = static_cast<std::int16_t>(level_scale[qp_mod6] * factor);
        }
      }
    }
  }
  return tables;
}

}  // namespace qxhevc
