/*
 * Chooses a luma block's intra mode in two stages. Reference samples are built once from the
 * neighbourhood, then a ranking by prediction distortion alone cuts the modes down to a short
 * trial list, by SAD in the fast search and by SATD in the full one. The listed modes are then
 * coded and compared by squared error plus weighted bits, and the winner is copied to the buffers
 * the block points to. An empty trial list means that intra is given up before anything is
 * written. The 8x8 cost sum uses the same measurement on source samples, without coding.
 */
#include "analysis/intra_search.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "bitstream/rate_estimator.h"
#include "common/small_list.h"
#include "kernels/block_ops.h"
#include "kernels/intra_prediction.h"
#include "kernels/tu_residual.h"

namespace qxhevc {
namespace {

using TrialList = SmallList<std::uint8_t, 6>;

// Of two modes with equal distortion, the one that comes first in such an order is preferred.
struct ModeOrder {
  std::array<std::uint8_t, kIntraModes> mode_at{};
  std::array<std::uint32_t, kIntraModes> place_of{};

  // `first`, then the remaining modes of `next` upwards, then all others upwards.
  constexpr ModeOrder(std::initializer_list<int> first, IntraModeSet next) {
    IntraModeSet left = kAllIntraModes;
    int place = 0;
    const auto append = [&](int mode) {
      mode_at[place] = static_cast<std::uint8_t>(mode);
      place_of[mode] = place++;
      // Clearing the bit keeps a mode that is in both `first` and `next` from being appended
      // twice, which would run past the end of mode_at.
      left &= ~mode_bit(mode);
    };
    for (const int mode : first) append(mode);
    while (left != 0) append(std::countr_zero((left & next) != 0 ? left & next : left));
  }
};

// By log2 size - 2: DC, the modes that read raw references, then those that read smoothed ones.
constexpr ModeOrder kFullOrders[] = {{{kIntraDc}, ~smoothed_modes(4)},
                                     {{kIntraDc}, ~smoothed_modes(8)},
                                     {{kIntraDc}, ~smoothed_modes(16)},
                                     {{kIntraDc}, ~smoothed_modes(32)}};

// The fast search of 4x4 and 8x8 blocks measures seven anchors, and then the modes around the best of them.
constexpr ModeOrder kAnchorOrders[] = {{{kIntraDc, kIntraPlanar, 2, 10, 18, 26, 34}, 0},
                                       {{kIntraDc, kIntraPlanar, 2, 18, 34, 10, 26}, 0}};
constexpr IntraModeSet kAnchors = mode_bit(kIntraPlanar) | mode_bit(kIntraDc) | mode_bit(2) | mode_bit(10) |
                                  mode_bit(18) | mode_bit(26) | mode_bit(34);

constexpr IntraModeSet modes_around(int anchor) {
  // Bit 4 stands for the anchor itself. Shifting left before right drops modes below 0: anchor 2
  // yields bits 0, 1 and 3 to 6, of which planar and DC go as anchors, leaving 3 to 6. Anchor 10
  // yields 6 to 9 and 11 to 14.
  constexpr IntraModeSet kFourEachSide = 0b1111'0'1111;
  return kFourEachSide << anchor >> 4 & kAllIntraModes & ~kAnchors;
}

// Pre-selection: the modes by distortion alone, without any rate term.
class ModeRanking {
 public:
  explicit ModeRanking(const ModeOrder& order) : order_(order) { costs_.fill(kUnranked); }

  // May be called again with further modes: the fast search compares the results of both calls, so
  // costs outside `modes` have to survive.
  void measure(IntraModeSet modes, const IntraReferences& refs, const IntraLumaBlock& block, Metric metric) {
    intra_measure_modes(costs_, modes, refs, block.source, 1 << block.log2_size, metric);
  }
  void drop(int mode) { costs_[mode] = kUnranked; }

  [[nodiscard]] std::uint32_t cost(int mode) const { return costs_[mode]; }
  [[nodiscard]] bool ranked(int mode) const { return costs_[mode] != kUnranked; }

  [[nodiscard]] std::uint8_t best() const {
    std::uint32_t lowest = key(0);
    for (int mode = 1; mode < kIntraModes; ++mode) lowest = std::min(lowest, key(mode));
    return mode_of(lowest);
  }
  // If none of the three was measured, the result is still one of them, so callers check ranked()
  // first.
  [[nodiscard]] std::uint8_t best_of(const MostProbableModes& modes) const {
    return mode_of(std::min({key(modes[0]), key(modes[1]), key(modes[2])}));
  }

 private:
  static constexpr int kPlaceBits = 6;
  // The largest cost that survives the shift in key() without overflow; measured costs must stay
  // below it.
  static constexpr std::uint32_t kUnranked = std::numeric_limits<std::uint32_t>::max() >> kPlaceBits;

  // The cost and the place in one number, so that a plain minimum settles ties too.
  [[nodiscard]] std::uint32_t key(int mode) const {
    // Cost 100 at place 3 gives 6403 and at place 5 gives 6405, so the earlier place wins; cost
    // 101 gives at least 6464 and loses to both.
    return costs_[mode] << kPlaceBits | order_.place_of[mode];
  }
  [[nodiscard]] std::uint8_t mode_of(std::uint32_t key) const {
    return order_.mode_at[key & ((1 << kPlaceBits) - 1)];
  }

  // Only a reference, so the order must outlive the ranking; the constant tables do.
  const ModeOrder& order_;
  IntraModeCosts costs_;
};

// The best mode by SAD, and the best of the most probable modes that were measured.
TrialList preselect_fast(const IntraReferences& refs, const IntraLumaBlock& block, int best_pu0_cost) {
  const bool small = block.log2_size <= 3;
  ModeRanking ranking((small ? kAnchorOrders : kFullOrders)[block.log2_size - 2]);
  ranking.measure(small ? kAnchors : kAllIntraModes, refs, block, Metric::Sad);
  std::uint8_t best = ranking.best();
  // Planar and DC have no direction, hence no neighbouring angles to refine.
  if (small && best > kIntraDc) {
    ranking.measure(modes_around(best), refs, block, Metric::Sad);
    best = ranking.best();
  }

  TrialList trials;
  // With kNoPredictionCost as the limit this never triggers. An equal cost still goes to trial.
  if (block.log2_size == 5 && static_cast<int>(ranking.cost(best)) > best_pu0_cost) return trials;
  trials.push_back(best);
  const std::uint8_t probable = ranking.best_of(block.mpm);
  // A small block has measured only the anchors and perhaps one neighbourhood, so a probable mode
  // may have no cost.
  if (ranking.ranked(probable)) trials.push_unique(probable);
  return trials;
}

// The best mode by SATD (the best three for large blocks), and every most probable mode.
TrialList preselect_full(const IntraReferences& refs, const IntraLumaBlock& block) {
  ModeRanking ranking(kFullOrders[block.log2_size - 2]);
  ranking.measure(kAllIntraModes, refs, block, Metric::Satd);
  TrialList trials;
  for (int wanted = block.log2_size > 3 ? 3 : 1; wanted > 0; --wanted) {
    const std::uint8_t mode = ranking.best();
    trials.push_back(mode);
    // Dropping the winner lets the next round find the runner-up. It can still return as a most
    // probable mode, where push_unique keeps it from being coded twice; three plus three modes
    // just fill the list.
    ranking.drop(mode);
  }
  for (const std::uint8_t mode : block.mpm) trials.push_unique(mode);
  return trials;
}

struct Trial {
  alignas(16) std::array<std::uint8_t, kMaxTuSize * kMaxTuSize> samples;
  alignas(16) std::array<std::int16_t, kMaxTuSize * kMaxTuSize> levels;
  IntraLumaChoice choice;
};

void code_trial(Trial& trial, const QpState& qp, SecondPass pass, const IntraReferences& refs,
                const IntraLumaBlock& block, int mode) {
  const int size = 1 << block.log2_size;
  const Pixels samples{trial.samples.data(), size};
  intra_pred_luma(samples, refs, size, mode);
  const TuResult result =
      tu_residual(qp, TuKind::LumaIntra, pass, block.log2_size, block.source, samples, trial.levels.data());
  // The Matrix pass leaves the flag alone, so after a recoding it still tells the caller that the
  // cost came from the shortcut trial.
  if (pass == SecondPass::Butterfly) trial.choice.exact = result.exact;
  trial.choice.mode = mode;
  trial.choice.cbf = result.cbf();
  trial.choice.sse = result.sse;
}

IntraLumaChoice run_trials(const QpState& qp, const CabacCoder& coder, const IntraReferences& refs,
                           const IntraLumaBlock& block, const TrialList& modes) {
  // Two buffers suffice: a better trial swaps the pointers, and the loser's buffer is overwritten
  // by the next mode.
  std::array<Trial, 2> trials;
  Trial* best = &trials.front();
  Trial* next = &trials.back();
  for (const int mode : modes) {
    code_trial(*next, qp, SecondPass::Butterfly, refs, block, mode);
    if (next->choice.sse >= best->choice.cost) continue;  // no rate can save it
    const int bits =
        rate_intra_2nx2n_bits(coder, block.mpm, mode, block.log2_size, next->choice.cbf, next->levels.data());
    next->choice.cost = next->choice.sse + bits * qp.lambda;
    if (next->choice.cost < best->choice.cost) std::swap(best, next);
  }
  // Renews samples, levels, cbf and sse, but not the cost.
  if (!best->choice.exact) code_trial(*best, qp, SecondPass::Matrix, refs, block, best->choice.mode);

  const int size = 1 << block.log2_size;
  copy_block(block.reconstruction, Pixels{best->samples.data(), size}, size, size);
  // Without cbf the caller's levels keep their old contents, so readers must go by the flag.
  if (best->choice.cbf) std::copy_n(best->levels.data(), size * size, block.levels);
  return best->choice;
}

std::uint32_t intra_best_mode_satd_8x8(ConstPixels source) {
  constexpr int kSize = 8;
  IntraReferences refs;
  // Asks for all 16 samples on the left and 16 above, so the source must be readable beyond the
  // block's own edges.
  intra_build_ref_samples(refs, source, kSize, 2 * kSize, 2 * kSize);
  intra_filter_references(refs, kSize, false);
  IntraModeCosts costs;
  intra_measure_modes(costs, kAllIntraModes, refs, source, kSize, Metric::Satd);
  return std::ranges::min(costs);
}

}  // namespace

std::optional<IntraLumaChoice> decide_intra_luma_mode(const CtuWorkspace& workspace, const CabacCoder& coder,
                                                      const IntraLumaBlock& block, int best_pu0_cost) {
  if (block.log2_size < kLog2MinIntraSize || block.log2_size > kLog2MaxIntraSize) return std::nullopt;
  const int size = 1 << block.log2_size;
  IntraReferences refs;
  intra_build_ref_samples(refs, block.neighbourhood, size, block.available.left_count(),
                          block.available.above_count());
  // HEVC smooths no luma references at 4x4, so the raw ones are enough.
  if (size > 4)
    intra_filter_references(refs, size, workspace.seq().sets.sps.strong_intra_smoothing_enabled_flag);

  const TrialList modes =
      workspace.fast() ? preselect_fast(refs, block, best_pu0_cost) : preselect_full(refs, block);
  if (modes.size() == 0) return std::nullopt;
  return run_trials(workspace.qp, coder, refs, block, modes);
}

// `size` should be a multiple of 8, since a partial block would be measured whole; 16 gives four
// blocks.
std::uint32_t intra_cost_8x8_sum(ConstPixels source, int size) {
  std::uint32_t sum = 0;
  for (int y = 0; y < size; y += 8) {
    for (int x = 0; x < size; x += 8) sum += intra_best_mode_satd_8x8(source.at(x, y));
  }
  return sum;
}

}  // namespace qxhevc
