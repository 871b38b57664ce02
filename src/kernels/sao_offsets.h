// Adding the offsets of SAO to a block (clause 8.7.3.2).
#pragma once

#include "common/sao_params.h"
#include "common/view.h"
#include "kernels/sao_block.h"

namespace qxhevc {

// `dst` must hold a copy of the block already, for rows that cannot change are not written. Nothing outside
// the block is.
void sao_add_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao);

}  // namespace qxhevc
