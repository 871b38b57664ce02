#pragma once

#include "common/sao_params.h"
#include "common/view.h"
#include "kernels/sao_block.h"
#include "kernels/sao_statistics.h"

// These take blocks of any size, a whole plane included.
namespace qxhevc::twin {

SaoStatistics sao_gather_statistics(const SaoBlock& block, ConstPixels source);
void sao_add_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao);

}  // namespace qxhevc::twin
