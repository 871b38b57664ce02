#include "analysis/intra_search.h"

#include <algorithm>
#include <span>

#include "bitstream/rate_estimator.h"
#include "common/small_list.h"
#include "kernels/block_ops.h"
#include "kernels/intra_prediction.h"
#include "kernels/tu_residual.h"

namespace qxhevc {
namespace {

// Of two modes with equal distortion the one earlier in the list is preferred.
using ModeList = SmallList<std::uint8_t, kIntraModes>;
using TrialList = SmallList<std::uint8_t, 6>;

// DC, the modes that read raw references, then those that read smoothed ones; by log2 size - 2.
constexpr auto kAllModesInOrder = [] {
  std::array<ModeList, 4> lists{};
  for (int log2_size = 2; log2_size <= 5; ++log2_size) {
    ModeList& list = lists[log2_size - 2];
    list.push_back(kIntraDc);
    for (const bool smoothed : {false, true}) {
      for (std::uint8_t mode = 0; mode < kIntraModes; ++mode) {
        if (mode != kIntraDc && ((smoothed_modes(1 << log2_size) & mode_bit(mode)) != 0) == smoothed)
          list.push_back(mode);
      }
    }
  }
  return lists;
}();

// The fast search of small blocks measures these first, and then the modes around the best.
constexpr int kAnchorSpacing = 8;
constexpr IntraModeSet kAnchors = mode_bit(kIntraPlanar) | mode_bit(kIntraDc) | mode_bit(2) | mode_bit(10) |
                                  mode_bit(18) | mode_bit(26) | mode_bit(34);

constexpr auto kAnchorsInOrder = [] {
  std::array<ModeList, 2> lists{};
  for (const std::uint8_t mode : {1, 0, 2, 10, 18, 26, 34}) lists[0].push_back(mode);
  for (const std::uint8_t mode : {1, 0, 2, 18, 34, 10, 26}) lists[1].push_back(mode);
  return lists;
}();

// Pre-selection: distortions alone, without any rate term.
struct Measurements {
  ModeList modes;
  IntraModeCosts costs;

  // The best of the modes that `eligible` accepts, if any.
  template <class Predicate>
  [[nodiscard]] std::optional<std::uint8_t> best(Predicate eligible) const {
    std::optional<std::uint8_t> found;
    for (const std::uint8_t mode : modes) {
      if ((!found || costs[mode] < costs[*found]) && eligible(mode)) found = mode;
    }
    return found;
  }
  [[nodiscard]] std::uint8_t best() const {
    return *std::min_element(modes.begin(), modes.end(),
                             [this](int a, int b) { return costs[a] < costs[b]; });
  }
};

Measurements measure_all_modes(IntraReferences& refs, const IntraLumaBlock& block, Metric metric) {
  Measurements measured;
  measured.modes = kAllModesInOrder[block.log2_size - 2];
  intra_measure_modes(measured.costs, kAllIntraModes, refs, block.source, 1 << block.log2_size, metric);
  return measured;
}

Measurements measure_around_anchors(IntraReferences& refs, const IntraLumaBlock& block) {
  const int size = 1 << block.log2_size;
  Measurements measured;
  measured.modes = kAnchorsInOrder[block.log2_size - 2];
  intra_measure_modes(measured.costs, kAnchors, refs, block.source, size, Metric::Sad);

  const int anchor = measured.best();
  if (anchor <= kIntraDc) return measured;
  IntraModeSet around = 0;
  const int last = std::min(anchor + kAnchorSpacing / 2, kIntraLastAngular);
  for (int mode = std::max(anchor - kAnchorSpacing / 2, 2); mode <= last; ++mode) {
    if (mode == anchor) continue;
    around |= mode_bit(mode);
    measured.modes.push_back(static_cast<std::uint8_t>(mode));
  }
  intra_measure_modes(measured.costs, around, refs, block.source, size, Metric::Sad);
  return measured;
}

// The best mode by SAD, and the best of the most probable modes that were measured.
TrialList preselect_fast(IntraReferences& refs, const IntraLumaBlock& block, int best_pu0_cost) {
  const Measurements measured = block.log2_size <= 3 ? measure_around_anchors(refs, block)
                                                     : measure_all_modes(refs, block, Metric::Sad);
  const std::uint8_t best = measured.best();
  TrialList trials;
  if (block.log2_size == 5 && static_cast<int>(measured.costs[best]) > best_pu0_cost) return trials;

  trials.push_back(best);
  const auto probable = measured.best([&](int mode) { return std::ranges::count(block.mpm, mode) != 0; });
  if (probable) trials.push_unique(*probable);
  return trials;
}

// The best mode by SATD (the best three for large blocks), and every most probable mode.
TrialList preselect_full(IntraReferences& refs, const IntraLumaBlock& block) {
  const Measurements measured = measure_all_modes(refs, block, Metric::Satd);
  TrialList trials;
  trials.push_back(measured.best());
  while (block.log2_size > 3 && trials.size() < 3) {
    trials.push_back(*measured.best([&](std::uint8_t mode) { return !trials.contains(mode); }));
  }
  for (const std::uint8_t mode : block.mpm) trials.push_unique(mode);
  return trials;
}

struct Trial {
  alignas(16) std::array<std::uint8_t, kMaxTuSize * kMaxTuSize> samples;
  alignas(16) std::array<std::int16_t, kMaxTuSize * kMaxTuSize> levels;
  IntraLumaChoice choice;
  bool exact = true;
};

template <SecondPass kPass>
void code_trial(Trial& trial, const QpState& qp, IntraReferences& refs, const IntraLumaBlock& block,
                int mode) {
  const int size = 1 << block.log2_size;
  const Pixels samples{trial.samples.data(), size};
  intra_pred_luma(samples, refs, size, mode);
  const TuResult result = tu_residual<TuKind::LumaIntra, kPass>(qp, block.log2_size, block.source, samples,
                                                                samples, trial.levels.data());
  trial.exact = result.exact;
  trial.choice.mode = mode;
  trial.choice.cbf = result.cbf();
  trial.choice.sse = sse_block(block.source, samples, size, size);
}

IntraLumaChoice run_trials(const QpState& qp, const CabacCoder& coder, IntraReferences& refs,
                           const IntraLumaBlock& block, const TrialList& modes) {
  std::array<Trial, 2> trials;
  Trial* best = &trials.front();
  Trial* next = &trials.back();
  for (const int mode : modes) {
    code_trial<SecondPass::Butterfly>(*next, qp, refs, block, mode);
    if (next->choice.sse >= best->choice.cost) continue;  // no rate can save it
    const int bits =
        rate_intra_2nx2n_bits(coder, block.mpm, mode, block.log2_size, next->choice.cbf, next->levels.data());
    next->choice.cost = next->choice.sse + bits * qp.lambda;
    if (next->choice.cost < best->choice.cost) std::swap(best, next);
  }
  if (!best->exact) code_trial<SecondPass::Matrix>(*best, qp, refs, block, best->choice.mode);

  const int size = 1 << block.log2_size;
  copy_block(block.reconstruction, Pixels{best->samples.data(), size}, size, size);
  if (best->choice.cbf) std::copy_n(best->levels.data(), size * size, block.levels);
  return best->choice;
}

std::uint32_t intra_best_mode_satd_8x8(ConstPixels source) {
  constexpr int kSize = 8;
  IntraReferences refs;
  intra_build_ref_samples(refs, source, kSize, 2 * kSize, 2 * kSize);
  intra_filter_references(refs, kSize, false);
  IntraModeCosts costs;
  intra_measure_modes(costs, kAllIntraModes, refs, source, kSize, Metric::Satd);
  return std::ranges::min(costs);
}

}  // namespace

std::optional<IntraLumaChoice> decide_intra_luma_mode(const CtuWorkspace& workspace, const CabacCoder& coder,
                                                      const IntraLumaBlock& block, int best_pu0_cost) {
  const int size = 1 << block.log2_size;
  IntraReferences refs;
  intra_build_ref_samples(refs, block.neighbourhood, size, block.available.left_count(),
                          block.available.above_count());
  if (size > 4)
    intra_filter_references(refs, size, workspace.seq().sets.sps.strong_intra_smoothing_enabled_flag);

  const TrialList modes =
      workspace.fast() ? preselect_fast(refs, block, best_pu0_cost) : preselect_full(refs, block);
  if (modes.size() == 0) return std::nullopt;
  return run_trials(workspace.qp, coder, refs, block, modes);
}

std::uint32_t intra_cost_8x8_sum(ConstPixels source, int size) {
  std::uint32_t sum = 0;
  for (int y = 0; y < size; y += 8) {
    for (int x = 0; x < size; x += 8) sum += intra_best_mode_satd_8x8(source.at(x, y));
  }
  return sum;
}

}  // namespace qxhevc
