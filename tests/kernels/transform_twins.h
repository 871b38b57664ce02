// Plain forms of the transforms, the quantiser and the whole residual path.
#pragma once

#include <cstdint>

#include "common/view.h"
#include "kernels/tu_residual.h"

namespace qxhevc::twin {

struct Transform {
  int log2_size = 0;
  bool dst = false;
};

void forward_transform(Transform transform, SecondPass pass, ConstPixels source, ConstPixels prediction,
                       std::int16_t* coeffs);
void inverse_transform_add(Transform transform, const std::int16_t* coeffs, ConstPixels prediction,
                           Pixels reconstruction);

std::uint32_t quant(int log2_size, const std::int16_t* coeffs, const std::int16_t* quant_coeff, int qp,
                    int rounding, std::int16_t* levels);
void dequant(int log2_size, const std::int16_t* levels, const std::int16_t* dequant_scale, int qp,
             std::int16_t* coeffs);

// Returns the level sum.
std::uint32_t tu_residual(TuKind kind, SecondPass pass, const QpState& qp, int log2_size, ConstPixels source,
                          ConstPixels prediction, Pixels reconstruction, std::int16_t* levels);

}  // namespace qxhevc::twin
