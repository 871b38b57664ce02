// The context variables of CABAC: where each syntax element keeps them, how they start and how they adapt.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/cabac_coder.h"
#include "common/picture_type.h"

namespace qxhevc {

// The index in CabacContexts of each element's first context; ctxInc (clause 9.3.4.2) is added to it.
namespace ctx {
inline constexpr int kSaoMergeFlag = 0;
inline constexpr int kSaoTypeIdx = 1;
inline constexpr int kSplitCuFlag = 2;
inline constexpr int kCuTransquantBypassFlag = 5;  // never coded
inline constexpr int kCuSkipFlag = 6;
inline constexpr int kPredModeFlag = 9;
inline constexpr int kPartMode = 10;
inline constexpr int kPrevIntraLumaPredFlag = 14;
inline constexpr int kIntraChromaPredMode = 15;
inline constexpr int kRqtRootCbf = 16;
inline constexpr int kMergeFlag = 17;
inline constexpr int kMergeIdx = 18;
inline constexpr int kInterPredIdc = 19;
inline constexpr int kRefIdx = 24;
inline constexpr int kMvpFlag = 26;
inline constexpr int kSplitTransformFlag = 27;
inline constexpr int kCbfLuma = 30;
inline constexpr int kCbfChroma = 32;
inline constexpr int kAbsMvdGreater0Flag = 36;
inline constexpr int kAbsMvdGreater1Flag = 37;
inline constexpr int kCuQpDeltaAbs = 38;
inline constexpr int kTransformSkipFlag = 40;  // never coded
inline constexpr int kLastSigCoeffXPrefix = 42;
inline constexpr int kLastSigCoeffYPrefix = 60;
inline constexpr int kCodedSubBlockFlag = 78;
inline constexpr int kSigCoeffFlag = 82;
inline constexpr int kGreater1Flag = 124;
inline constexpr int kGreater2Flag = 148;
}  // namespace ctx

// A context's byte is 2 * pStateIdx + valMps.
inline constexpr int kContextStates = 128;

constexpr int state_index(int state) { return state >> 1; }
constexpr bool most_probable_bin(int state) { return (state & 1) != 0; }

// The state after a bin, by state and bin (clause 9.3.4.3.2.2).
inline constexpr auto kNextState = [] {
  constexpr std::uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                             13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                             24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                             33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
  std::array<std::array<std::uint8_t, 2>, kContextStates> next{};
  for (int state = 0; state < kContextStates; ++state) {
    const int index = state_index(state);
    const int mps = state & 1;
    next[state][mps] = static_cast<std::uint8_t>(2 * std::min(index + 1, 62) + mps);
    next[state][1 - mps] = static_cast<std::uint8_t>(2 * kTransIdxLps[index] + (index == 0 ? 1 - mps : mps));
  }
  return next;
}();

// The contexts at the start of a slice whose cabac_init_flag is 0 (clause 9.3.2.2).
CabacContexts cabac_init_contexts(PictureType type, int slice_qp);

}  // namespace qxhevc
