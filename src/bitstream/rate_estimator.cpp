/*
 * Prices CABAC syntax by running the syntax functions on a BinCounter, which counts bits where a
 * writer would put them out. The void functions charge the cost to the coder they are given, so
 * their calls must come in coding order. The two intra functions work on a copy, so several
 * candidates can be priced from one state.
 */
#include "bitstream/rate_estimator.h"

#include "bitstream/bin_counter.h"
#include "bitstream/coding_unit_syntax.h"
#include "bitstream/sao_syntax.h"

namespace qxhevc {
namespace {

// The count is assigned back, not added, so the counter has to start from the total the coder
// already holds.
template <class Syntax>
void add_bits(CabacCoder& coder, Syntax syntax) {
  BinCounter counter(coder);
  syntax(counter);
  coder.bits_q15 = counter.bits_q15();
}

template <class Syntax>
int whole_bits_on_copy(const CabacCoder& coder, Syntax syntax) {
  CabacCoder copy = coder;
  add_bits(copy, syntax);
  // Each total is made whole before the subtraction, so a fraction the coder already holds can
  // shift the result by one bit.
  return static_cast<int>(copy.whole_bits() - coder.whole_bits());
}

}  // namespace

void rate_split_cu_flag_bits(CabacCoder& coder, const CtuInfo& ctu, int x, int y, int depth, bool split) {
  add_bits(coder, [&](BinCounter& counter) { code_split_cu_flag(counter, ctu, x, y, depth, split); });
}

void rate_coding_unit_bits(CabacCoder& coder, const PictureContext& picture, const CtuInfo& ctu,
                           const CodingUnit& cu, const CuLevels& levels) {
  add_bits(coder, [&](BinCounter& counter) { code_coding_unit(counter, picture, ctu, cu, levels); });
}

int rate_intra_2nx2n_bits(const CabacCoder& coder, const MostProbableModes& mpm, int mode, int log2_size,
                          bool cbf, const std::int16_t* levels) {
  return whole_bits_on_copy(coder, [&](BinCounter& counter) {
    const IntraModeCode code = intra_mode_code(mpm, mode);
    counter.bin(ctx::kPrevIntraLumaPredFlag, code.probable);
    code_intra_mode_index(counter, code);
    code_cbf_luma(counter, 0, cbf);
    // Without a coded residual, `levels` is not read.
    if (cbf) code_residual<false>(counter, levels, log2_size, intra_scan(mode, log2_size, false));
  });
}

int rate_intra_nxn_bits(const CabacCoder& coder, const CtuInfo& ctu, const CodingUnit& cu,
                        const std::int16_t* luma_levels) {
  return whole_bits_on_copy(coder, [&](BinCounter& counter) {
    code_intra_luma_modes(counter, ctu, cu);
    for (int block = 0; block < cu.block_count(kY); ++block) {
      // Bit n of the mask belongs to block n: a mask of 5 gives blocks 0 and 2 a residual.
      const bool cbf = (cu.cbf[kY] >> block & 1) != 0;
      code_cbf_luma(counter, 1, cbf);
      if (cbf) code_luma_residual(counter, cu, luma_levels, block);
    }
  });
}

void rate_sao_merge_flag_bits(CabacCoder& coder, bool merge) {
  add_bits(coder, [&](BinCounter& counter) { counter.bin(ctx::kSaoMergeFlag, merge); });
}

void rate_sao_luma_bits(CabacCoder& coder, const SaoParams& sao) {
  add_bits(coder, [&](BinCounter& counter) { code_sao_component(counter, sao, kY); });
}

void rate_sao_chroma_bits(CabacCoder& coder, const SaoParams& sao) {
  add_bits(coder, [&](BinCounter& counter) {
    code_sao_component(counter, sao, kCb);
    code_sao_component(counter, sao, kCr);
  });
}

}  // namespace qxhevc
