// The price in bits of syntax that is not written. Every estimate adapts the contexts as writing would.
#pragma once

#include <cstdint>

#include "common/cabac_coder.h"
#include "common/ctu_info.h"
#include "common/picture_context.h"

namespace qxhevc {

// The CU's own entries in the CTU's maps are never read, only those of its neighbours.

// x and y are luma samples from the CTU's corner.
void rate_split_cu_flag_bits(CabacCoder& coder, const CtuInfo& ctu, int x, int y, int depth, bool split);

// All of coding_unit() but the split_transform_flag bins.
void rate_coding_unit_bits(CabacCoder& coder, const PictureContext& picture, const CtuInfo& ctu,
                           const CodingUnit& cu, const CuLevels& levels);

// The luma of an intra block alone: its mode, cbf_luma as at depth 0 and its residual. These two return whole
// bits and leave the coder as it is.
int rate_intra_2nx2n_bits(const CabacCoder& coder, const MostProbableModes& mpm, int mode, int log2_size,
                          bool cbf, const std::int16_t* levels);
// The four modes of an NxN CU, then each block's cbf_luma and residual.
int rate_intra_nxn_bits(const CabacCoder& coder, const CtuInfo& ctu, const CodingUnit& cu,
                        const std::int16_t* luma_levels);

void rate_sao_merge_flag_bits(CabacCoder& coder, bool merge);
void rate_sao_luma_bits(CabacCoder& coder, const SaoParams& sao);
void rate_sao_chroma_bits(CabacCoder& coder, const SaoParams& sao);

}  // namespace qxhevc
