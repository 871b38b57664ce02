// sao() of clause 7.3.8.3.
#pragma once

#include <cstdlib>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "common/ctu_info.h"
#include "common/sao_params.h"

namespace qxhevc {

// Codes one component in bitstream order: type, offset magnitudes, then signs and position for a
// band, or the class for an edge. Cr gets no type bins, so its `type` must equal Cb's, or the
// decoder would misread what follows.
template <BinSink Sink>
void code_sao_component(Sink& sink, const SaoParams& sao, int component) {
  constexpr int kLargestOffset = 7;
  const SaoComponent& params = sao.components[component];
  const bool shares_with_cb = component == kCr;  // the type and the edge class
  if (!shares_with_cb) sink.bin(ctx::kSaoTypeIdx, params.type != SaoType::Off);
  if (params.type == SaoType::Off) return;
  if (!shares_with_cb) sink.bypass(params.type == SaoType::Edge ? 1 : 0, 1);

  for (const int offset : params.offsets) code_truncated_unary_bypass(sink, std::abs(offset), kLargestOffset);
  if (params.type == SaoType::Band) {
    for (const int offset : params.offsets) {
      // Signs go out for bands only, as the standard fixes those of edge offsets by category. A
      // zero has none: offsets 3, 0, -1, 0 give four magnitudes, then the sign bins 0 and 1.
      if (offset != 0) sink.bypass(offset < 0 ? 1 : 0, 1);
    }
    sink.bypass(params.band_position, 5);
  } else if (!shares_with_cb) {
    sink.bypass(params.eo_class, 2);
  }
}

// For a slice with SAO on in luma and in chroma.
template <BinSink Sink>
void code_sao(Sink& sink, const CtuInfo& ctu) {
  if (ctu.has_left) {
    sink.bin(ctx::kSaoMergeFlag, ctu.sao.merge_left);
    if (ctu.sao.merge_left) return;
  }
  if (ctu.has_above) {
    sink.bin(ctx::kSaoMergeFlag, ctu.sao.merge_up);
    if (ctu.sao.merge_up) return;
  }
  for (int component = 0; component < kComponents; ++component) code_sao_component(sink, ctu.sao, component);
}

}  // namespace qxhevc
