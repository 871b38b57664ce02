#include "kernels/transform_twins.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "kernels/transform_matrix.h"

namespace qxhevc::twin {
namespace {

using Square = std::array<std::array<int, 32>, 32>;

// The DST, then the DCTs by size.
constexpr auto kMatrices = [] {
  std::array<Square, 5> matrices{};
  for (int k = 0; k < 16; ++k) matrices[0][k / 4][k % 4] = dst_entry(k / 4, k % 4);
  for (int log2_size = 2; log2_size <= 5; ++log2_size) {
    for (int k = 0; k < 1 << log2_size; ++k) {
      for (int n = 0; n < 1 << log2_size; ++n) matrices[log2_size - 1][k][n] = dct_entry(log2_size, k, n);
    }
  }
  return matrices;
}();

const Square& matrix_of(Transform transform) {
  return kMatrices[transform.dst ? 0 : transform.log2_size - 1];
}

std::int16_t sat16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// The rounded, shifted and saturated sum of term(0) .. term(count - 1).
template <class Term>
std::int16_t sum_of(int count, int shift, Term term) {
  int sum = 1 << (shift - 1);
  for (int i = 0; i < count; ++i) sum += term(i);
  return sat16(sum >> shift);
}

}  // namespace

void forward_transform(Transform transform, SecondPass pass, ConstPixels source, ConstPixels prediction,
                       std::int16_t* coeffs) {
  const Square& matrix = matrix_of(transform);
  const int size = 1 << transform.log2_size;
  for (int u = 0; u < size; ++u) {
    std::array<int, 32> column;
    for (int y = 0; y < size; ++y) {
      column[y] = sum_of(size, transform.log2_size - 1,
                         [&](int x) { return matrix[u][x] * (source(x, y) - prediction(x, y)); });
    }
    const auto put = [&](int v, const std::array<int, 32>& line, int length) {
      coeffs[v * size + u] =
          sum_of(length, transform.log2_size + 6, [&](int y) { return matrix[v][y] * line[y]; });
    };

    int step = 1;  // between the frequencies that `column` still stands for
    for (; pass == SecondPass::Butterfly && size / step > 8; step *= 2) {
      const int length = size / step;
      std::array<int, 32> odd;
      for (int y = 0; y < length / 2; ++y) {
        odd[y] = sat16(column[y] - column[length - 1 - y]);
        column[y] = sat16(column[y] + column[length - 1 - y]);
      }
      for (int v = step; v < size; v += 2 * step) put(v, odd, length / 2);
    }
    for (int v = 0; v < size; v += step) put(v, column, size / step);
  }
}

void inverse_transform_add(Transform transform, const std::int16_t* coeffs, ConstPixels prediction,
                           Pixels reconstruction) {
  const Square& matrix = matrix_of(transform);
  const int size = 1 << transform.log2_size;
  for (int y = 0; y < size; ++y) {
    std::array<int, 32> row;
    for (int u = 0; u < size; ++u) {
      row[u] = sum_of(size, 7, [&](int v) { return matrix[v][y] * coeffs[v * size + u]; });
    }
    for (int x = 0; x < size; ++x) {
      const int residual = sum_of(size, 12, [&](int u) { return matrix[u][x] * row[u]; });
      reconstruction(x, y) = static_cast<std::uint8_t>(std::clamp(prediction(x, y) + residual, 0, 255));
    }
  }
}

std::uint32_t quant(int log2_size, const std::int16_t* coeffs, const std::int16_t* quant_coeff, int qp,
                    int rounding, std::int16_t* levels) {
  const int shift = 21 + qp / 6 - log2_size;
  std::uint32_t sum = 0;
  for (int i = 0; i < 1 << 2 * log2_size; ++i) {
    const int magnitude = (std::abs(coeffs[i]) * quant_coeff[i] + (rounding << (shift - 9))) >> shift;
    levels[i] = static_cast<std::int16_t>(coeffs[i] < 0 ? -magnitude : magnitude);
    sum += magnitude;
  }
  return sum;
}

void dequant(int log2_size, const std::int16_t* levels, const std::int16_t* dequant_scale, int qp,
             std::int16_t* coeffs) {
  const int bd_shift = log2_size + 3;
  for (int i = 0; i < 1 << 2 * log2_size; ++i) {
    coeffs[i] =
        sat16(((std::int64_t{levels[i]} * dequant_scale[i] << qp / 6) + (1 << (bd_shift - 1))) >> bd_shift);
  }
}

std::uint32_t tu_residual(TuKind kind, SecondPass pass, const QpState& qp, int log2_size, ConstPixels source,
                          ConstPixels prediction, Pixels reconstruction, std::int16_t* levels) {
  const int block_qp = kind == TuKind::LumaIntra || kind == TuKind::LumaInter ? qp.qp : qp.chroma_qp;
  const bool intra = kind == TuKind::LumaIntra || kind == TuKind::ChromaIntra;
  const QuantMatrices matrices = qp.tables->matrices(log2_size, intra, block_qp % 6);
  const Transform transform{log2_size, kind == TuKind::LumaIntra && log2_size == 2};

  std::int16_t coeffs[32 * 32];
  forward_transform(transform, pass, source, prediction, coeffs);
  const std::uint32_t sum = quant(log2_size, coeffs, matrices.quant_coeff, block_qp, qp.rounding, levels);
  dequant(log2_size, levels, matrices.dequant_scale, block_qp, coeffs);
  inverse_transform_add(transform, coeffs, prediction, reconstruction);
  return sum;
}

}  // namespace qxhevc::twin
