#include "analysis/inter_decision.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "analysis/cu_cost.h"
#include "analysis/motion_compensation.h"
#include "analysis/motion_search.h"
#include "analysis/mv_prediction.h"
#include "kernels/cu_residual.h"

namespace qxhevc {
namespace {

constexpr SearchEffort kFullEffort{.hex_steps = 28, .half_iters = 2, .quarter_iters = 2};
constexpr SearchEffort kFastEffort{.hex_steps = 22, .half_iters = 2, .quarter_iters = 2};

// What the searches of one CU share.
struct InterSearchContext {
  const PictureContext& picture;
  const CtuInfo& ctu;
  const CuSite& site;
  int lists = 1;
  Metric metric = Metric::Satd;
  MotionSearchState me;
  MergeList merge_list{};
  bool single_merge_list = false;  // every unit takes the list of the whole CU (clause 8.5.3.2.2)
};

// One prediction unit under search.
struct PuSite {
  PuNeighbours neighbours;
  ConstPixels source;

  [[nodiscard]] Rect area() const { return neighbours.area; }
};

InterSearchContext setup_motion_search_cu(const CtuWorkspace& workspace, const CuSite& site) {
  const SequenceContext& seq = workspace.seq();
  const CtuInfo& ctu = *workspace.ctu;
  const SearchEffort effort = workspace.fast() ? kFastEffort : kFullEffort;
  const Metric metric = workspace.fast() ? Metric::Sad : Metric::Satd;
  const SearchWindow window = search_window(effort, {seq.mv_limit, seq.mv_limit, seq.mv_limit_down},
                                            {ctu.x, ctu.y, seq.ctu_size(), seq.ctu_size()},
                                            seq.settings.aligned_width(), seq.settings.aligned_height());
  return {.picture = *workspace.picture,
          .ctu = ctu,
          .site = site,
          .lists = workspace.slice_type() == PictureType::B ? 2 : 1,
          .metric = metric,
          .me = {effort, window, seq.mv_cost_tables.for_qp(workspace.qp.qp), metric},
          .single_merge_list = seq.sets.pps.log2_parallel_merge_level > 2 && site.size() == 8};
}

struct MergeChoice {
  int index = 0;
  int cost = std::numeric_limits<int>::max();  // distortion alone; stays so when no candidate is allowed
};

MergeChoice choose_merge_candidate(const InterSearchContext& search, const PuSite& unit) {
  // Rows further down may not be ready in the reference.
  const int lowest_y = 4 * search.picture.seq.mv_limit_down;
  const MergeList& list = search.merge_list;
  unsigned contenders = 0;  // a candidate that repeats an earlier one cannot win
  for (int index = 0; index < kMaxNumMergeCand; ++index) {
    bool contends = std::max(list[index].mv[kL0].y, list[index].mv[kL1].y) <= lowest_y;
    for (int earlier = 0; earlier < index; ++earlier) contends &= list[earlier] != list[index];
    contenders |= static_cast<unsigned>(contends) << index;
  }

  MergeChoice best;
  for (; contenders != 0; contenders &= contenders - 1) {
    const int index = std::countr_zero(contenders);
    const int cost =
        estimate_inter_cost(search.picture, list[index], unit.area(), unit.source, search.metric);
    if (cost < best.cost) best = {index, cost};
  }
  return best;
}

// Clause 8.5.3.2.2. All units that share such a list are of this size.
void restrict_to_one_list(MergeList& list) {
  for (int index = 0; index < kMaxNumMergeCand; ++index) {
    if (list[index].inter_dir == InterDir::Bi) list[index] = {{list[index].mv[kL0]}, InterDir::L0};
  }
}

// The vector of a list that the candidate does not use stays: later searches take it as a hint.
void apply_merge_candidate(PredictionUnit& pu, const MergeList& candidates, int index) {
  const Motion& motion = candidates[index];
  pu.merge_idx = static_cast<std::uint8_t>(index);
  pu.motion.inter_dir = motion.inter_dir;
  for (const int list : {kL0, kL1}) {
    if (motion.uses(list)) pu.motion.mv[list] = motion.mv[list];
  }
}

// `hints` is the best coding of the CU so far.
MotionSearchResult search_motion_list(const InterSearchContext& search, const PuSite& unit,
                                      const CodingUnit& hints, int list, PredictionUnit& pu) {
  const AmvpList amvp = build_amvp_list(search.picture, unit.neighbours, list);
  SmallList<Mv, 5> candidates;
  for (const Mv predictor : amvp) candidates.push_back(predictor);
  candidates.push_unique({});
  if (search.lists == 1 || search.site.depth > 0) {
    for (int index = 0; index < hints.pu_count(); ++index)
      candidates.push_unique(hints.pu[index].motion.mv[list]);
  }

  const MotionSearchResult found =
      motion_search(search.me, search.picture.references[list]->luma, unit.source, unit.area(), candidates);
  pu.motion.mv[list] = found.mv;
  pu.mvp_idx[list] = static_cast<std::uint8_t>(found.mvp_index);
  pu.mvp[list] = amvp[found.mvp_index];
  return found;
}

// Searches every list and takes the cheapest of list 0, list 1 and both; returns its cost.
int search_motion(const InterSearchContext& search, const PuSite& unit, const CodingUnit& hints,
                  PredictionUnit& pu) {
  const MotionSearchResult l0 = search_motion_list(search, unit, hints, kL0, pu);
  pu.motion.inter_dir = InterDir::L0;
  if (search.lists == 1) return l0.cost;

  const MotionSearchResult l1 = search_motion_list(search, unit, hints, kL1, pu);
  if (l1.cost < l0.cost) pu.motion.inter_dir = InterDir::L1;
  const int single_cost = std::min(l0.cost, l1.cost);
  if (!allows_bi_prediction(unit.area())) return single_cost;

  const Motion both{pu.motion.mv, InterDir::Bi};
  const int bi_cost = l0.mv_cost + l1.mv_cost +
                      estimate_inter_cost(search.picture, both, unit.area(), unit.source, search.metric);
  if (bi_cost < single_cost) pu.motion = both;
  return std::min(bi_cost, single_cost);
}

// Chooses between merge and a search for unit `index` of the CU's partition mode; returns the chosen cost.
int decide_pu(InterSearchContext& search, const CodingUnit& hints, CodingUnit& cu, int index) {
  const Rect rect = pu_rect(cu.part_mode, cu.size(), index);
  PuSite unit{locate_pu_neighbours(search.picture, search.ctu,
                                   {cu.x + rect.x, cu.y + rect.y, rect.width, rect.height}),
              search.site.source[kY].at(rect.x, rect.y)};

  // The second unit may not merge with the first, but predicts its vector from it.
  if (!search.single_merge_list || cu.part_mode == PartMode::k2Nx2N) {
    build_merge_list(search.merge_list, search.picture, unit.neighbours);
  }
  if (!allows_bi_prediction(rect)) restrict_to_one_list(search.merge_list);
  if (index == 1) (rect.y > 0 ? unit.neighbours.b1 : unit.neighbours.a1) = cu.pu[0].motion;

  // An error of about one per sample is not worth a search.
  const MergeChoice merge = choose_merge_candidate(search, unit);
  const int area = rect.width * rect.height;
  const bool good_enough = search.lists == 1 ? merge.cost <= area : merge.cost < area;

  PredictionUnit& pu = cu.pu[index];
  const int search_cost = good_enough ? merge.cost : search_motion(search, unit, hints, pu);
  pu.merge_flag = search_cost >= merge.cost;
  if (pu.merge_flag) apply_merge_candidate(pu, search.merge_list, merge.index);
  return std::min(search_cost, merge.cost);
}

// Predicts, codes and costs a candidate whose motion is set; returns whether its levels are exact.
bool code_inter_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                   SecondPass pass, CuCandidate& candidate) {
  CodingUnit& cu = candidate.cu;
  const YuvPixels samples = candidate.samples();
  for (int index = 0; index < cu.pu_count(); ++index) {
    const Rect rect = pu_rect(cu.part_mode, cu.size(), index);
    const Rect area{workspace.ctu->x + cu.x + rect.x, workspace.ctu->y + cu.y + rect.y, rect.width,
                    rect.height};
    motion_compensate_pu(*workspace.picture, cu.pu[index].motion, area, samples.at(rect.x, rect.y));
  }
  const CuResidual residual =
      encode_cu_residual(cu, workspace.qp, pass, workspace.seq().tree().log2_max_tu_size, site.source,
                         samples, candidate.levels());
  candidate.sse = residual.sse;
  rd_cost_cu(workspace, coder, candidate);
  return residual.exact;
}

// A whole CU that costs neither residual nor vector difference cannot be bettered by much.
bool needs_no_partition(const CodingUnit& cu, int lists) {
  const PredictionUnit& pu = cu.pu[0];
  return !cu.root_cbf() &&
         (pu.merge_flag || std::equal(pu.mvp.begin(), pu.mvp.begin() + lists, pu.motion.mv.begin()));
}

}  // namespace

InterDecision decide_inter_cu(CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder) {
  InterSearchContext search = setup_motion_search_cu(workspace, site);
  InterDecision decision;
  // A fast decision has one candidate only, so its trial is the final coding.
  const SecondPass pass = workspace.fast() ? SecondPass::Matrix : SecondPass::Butterfly;
  const auto best = [&]() -> const CuCandidate& { return *workspace.best[site.depth]; };

  const auto evaluate = [&](PartMode mode) {
    CuCandidate& candidate = *workspace.work;
    candidate.cu.part_mode = mode;
    for (int index = 0; index < candidate.cu.pu_count(); ++index) {
      const int cost = decide_pu(search, best().cu, candidate.cu, index);
      if (mode == PartMode::k2Nx2N) decision.best_pu0_cost = cost;
    }
    const bool exact = code_inter_cu(workspace, site, coder, pass, candidate);
    if (candidate.cost < best().cost) {
      decision.exact = exact;
      workspace.accept_work(site.depth);
    }
  };

  workspace.work->cu = best().cu;
  evaluate(PartMode::k2Nx2N);
  if (workspace.fast() || needs_no_partition(best().cu, search.lists)) return decision;

  evaluate(PartMode::k2NxN);
  evaluate(PartMode::kNx2N);
  const SequenceContext& seq = workspace.seq();
  if (!seq.sets.sps.amp_enabled_flag || site.log2_size == seq.tree().log2_min_cu_size) return decision;

  // Asymmetric modes only in the direction that has paid off.
  if (best().cu.part_mode == PartMode::k2NxN) {
    evaluate(PartMode::k2NxnU);
    evaluate(PartMode::k2NxnD);
  } else if (best().cu.part_mode == PartMode::kNx2N) {
    evaluate(PartMode::knLx2N);
    evaluate(PartMode::knRx2N);
  }
  return decision;
}

void recode_inter_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                     CuCandidate& candidate) {
  code_inter_cu(workspace, site, coder, SecondPass::Matrix, candidate);
}

}  // namespace qxhevc
