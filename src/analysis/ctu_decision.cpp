/*
 * Decides a CTU by weighing, node by node, one whole CU against its four quadrants. setup_ctu
 * binds the workspace and empties the root candidate; the recursion then works on the CTU record,
 * the reconstruction and one rate estimator. A whole CU waits in its depth's candidate while the
 * quadrants store their results at once, so that later quadrants find real neighbours. If the
 * split loses, storing the whole CU overwrites them. QPs are assigned last, from the final list of
 * CUs.
 */
#include "analysis/ctu_decision.h"

#include <algorithm>

#include "analysis/cu_cost.h"
#include "analysis/cu_store.h"
#include "analysis/inter_decision.h"
#include "analysis/intra_decision.h"
#include "bitstream/rate_estimator.h"
#include "kernels/distortion.h"

namespace qxhevc {
namespace {

// A split must beat the whole CU by more than this.
constexpr double kCostMargin = 0.0001;

// Nodes shallower than `min` skip the whole-CU trial; a CU at depth `max` splits only if it has no
// whole coding.
struct DepthRange {
  int min = 0;
  int max = kMaxCuDepth;
};

// Neighbouring CUs tend to be of similar size.
DepthRange predict_depth_range(const CtuWorkspace& workspace, const CuSite& site) {
  const CtuInfo& ctu = *workspace.ctu;
  if (ctu.x == 0 || ctu.y == 0) return {};

  const std::uint8_t* unit = ctu.depth_map + bordered_index(site.x, site.y);
  // Neighbour depths 2, 2 and 2 give 2.0 and the range 1..3; depths 3, 3 and 3 give 3.0 and the
  // range 2..3.
  const double expected = 0.425 * (unit[-kMapStride] + unit[-1]) + 0.15 * unit[-kMapStride - 1];
  if (expected == 0) return {0, workspace.fast() ? 1 : 2};
  if (expected <= 0.5 && workspace.fast()) return {0, 2};
  if (expected <= 1.5) return {0, 3};
  return {expected <= 2.5 ? 1 : 2, 3};
}

// Empties the best candidate of a depth for the CU at `site`. Its search will start from `start`; if it has
// none, its children inherit both vectors as they are.
void reset_candidate(CuCandidate& candidate, const CuSite& site, const std::array<Mv, kRefLists>& start) {
  // Assigning a fresh CodingUnit also clears what the previous CU at this depth left in the other
  // fields; the sample and level buffers keep old data.
  candidate.cu = {.x = static_cast<std::uint8_t>(site.x),
                  .y = static_cast<std::uint8_t>(site.y),
                  .log2_size = static_cast<std::uint8_t>(site.log2_size)};
  candidate.cu.pu[0].motion = {start, InterDir::Bi};
  candidate.cost = kNoCandidate;
}

// The motion that the parent found for a quadrant, mirrored into a list that it does not use.
std::array<Mv, kRefLists> starting_motion(const CodingUnit& parent, int quadrant) {
  int index = 0;
  if (parent.pu_count() == 2) {
    // Quadrant 2, the lower left, takes the second unit of a stacked pair but the first of a
    // side-by-side pair.
    index = is_stacked(parent.part_mode) ? z_scan_y(quadrant) : z_scan_x(quadrant);
  }
  const Motion& motion = parent.pu[index].motion;
  // A vector (4, -2) used only in list 0 gives list 1 the start (-4, 2).
  return {motion.uses(kL0) ? motion.mv[kL0] : -motion.mv[kL1],
          motion.uses(kL1) ? motion.mv[kL1] : -motion.mv[kL0]};
}

// Siblings share one candidate slot, so this must run after the previous sibling is stored. The
// parent's slot is still intact, as deeper searches swap only their own slots with the spare.
CuSite setup_sub_cu(CtuWorkspace& workspace, const CuSite& parent, int quadrant) {
  const int dx = z_scan_x(quadrant) * parent.size() / 2;
  const int dy = z_scan_y(quadrant) * parent.size() / 2;
  const CuSite child{.x = parent.x + dx,
                     .y = parent.y + dy,
                     .log2_size = parent.log2_size - 1,
                     .depth = parent.depth + 1,
                     .available = derive_sub_cu_availability(parent.available, parent.size(), quadrant),
                     .source = parent.source.at(dx, dy),
                     .reconstruction = parent.reconstruction.at(dx, dy)};
  reset_candidate(*workspace.best[child.depth], child,
                  starting_motion(workspace.best[parent.depth]->cu, quadrant));
  return child;
}

// Intra takes the place of the best candidate unless it costs more. Returns whether it did.
bool try_intra(CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder, int best_pu0_cost) {
  const CuCandidate& best = *workspace.best[site.depth];
  CuCandidate& intra = *workspace.work;
  intra.cu = best.cu;  // the motion stays, for the children to start from
  if (!decide_intra_cu(workspace, site, coder, {best.cost, best_pu0_cost}, intra)) return false;
  rd_cost_cu(workspace, coder, intra);
  // A tie goes to intra, and an empty best, at kNoCandidate, loses to any real cost.
  if (intra.cost > best.cost) return false;
  workspace.accept_work(site.depth);
  return true;
}

// Leaves the best coding of the unsplit CU, if there is one, in workspace.best.
void decide_whole_cu(CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder) {
  if (workspace.slice_type() == PictureType::I) {
    try_intra(workspace, site, coder, kNoPredictionCost);
    return;
  }

  const InterDecision inter = decide_inter_cu(workspace, site, coder);
  const CodingUnit& cu = workspace.best[site.depth]->cu;
  const bool poorly_predicted = workspace.fast() ? (cu.cbf[kY] & 1) != 0 : cu.root_cbf();
  // Once intra is accepted, best holds the intra CU, so the inter recoding below must not run.
  if (poorly_predicted && try_intra(workspace, site, coder, inter.best_pu0_cost)) return;
  if (!inter.exact) recode_inter_cu(workspace, site, coder, *workspace.best[site.depth]);
}

bool worth_splitting(const CtuWorkspace& workspace, const CuSite& site, DepthRange range) {
  if (site.depth >= workspace.seq().tree().max_depth()) return false;
  const CuCandidate& whole = *workspace.best[site.depth];
  // Tested before range.max: a node that overhangs the picture or is shallower than range.min has
  // no coding yet and must split.
  if (whole.cost == kNoCandidate) return true;
  if (!whole.cu.root_cbf() || site.depth == range.max) return false;
  const bool smooth = workspace.fast() && site.size() == 16 && workspace.slice_type() != PictureType::I &&
                      variance_16x16(site.source[kY]) < workspace.qp.variance_threshold;
  return !smooth;
}

// Prices split_cu_flag on `coder`.
double split_flag_cost(const CtuWorkspace& workspace, const CuSite& site, CabacCoder& coder, bool split) {
  const std::int64_t before = coder.whole_bits();
  rate_split_cu_flag_bits(coder, *workspace.ctu, site.x, site.y, site.depth, split);
  return workspace.qp.lambda * static_cast<double>(coder.whole_bits() - before);
}

// Stores the best coding of the node and returns its cost; `coder` advances over it.
double decide_cu_quadtree(CtuWorkspace& workspace, const CuSite& site, CabacCoder& coder) {
  const SequenceContext& seq = workspace.seq();
  CtuInfo& ctu = *workspace.ctu;
  // With 56 rows left, a 64x64 root must split; its quadrants at y = 32 have 24 rows and split
  // again, and an 8x8 node at y = 56 has none and costs nothing.
  const int room = std::min(seq.width - ctu.x - site.x, seq.height - ctu.y - site.y);
  if (room <= 0) return 0;

  const DepthRange range = predict_depth_range(workspace, site);
  double whole_cost = kNoCandidate;
  if (site.depth >= range.min && site.size() <= room) {
    // The whole CU runs on a copy, because the split trial must start from the same estimator
    // state.
    CabacCoder after_flag = coder;
    const double flag_cost =
        site.depth < seq.tree().max_depth() ? split_flag_cost(workspace, site, after_flag, false) : 0;
    decide_whole_cu(workspace, site, after_flag);
    // Keeps the sentinel exact: kNoCandidate plus a flag cost would fail the equality tests below.
    whole_cost = std::min(workspace.best[site.depth]->cost + flag_cost, kNoCandidate);
  }

  if (worth_splitting(workspace, site, range)) {
    const int cus_before = ctu.cu_count;
    double split_cost = split_flag_cost(workspace, site, coder, true);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      split_cost += decide_cu_quadtree(workspace, setup_sub_cu(workspace, site, quadrant), coder);
      // Further quadrants only add cost, so a split that is already behind cannot recover.
      if (split_cost - whole_cost > kCostMargin && whole_cost != kNoCandidate) break;
    }
    // A split at 999.99995 does not displace a whole CU at 1000. When the split wins, its CUs are
    // already stored and `coder` already stands after them.
    if (whole_cost - split_cost > kCostMargin || whole_cost == kNoCandidate) return split_cost;
    ctu.cu_count = cus_before;
  }

  CuCandidate& whole = *workspace.best[site.depth];
  store_cu_decisions(workspace, site, whole);
  coder = whole.coder;
  return whole_cost;
}

CuSite setup_ctu(CtuWorkspace& workspace, PictureContext& picture, int column, int row, int qp) {
  const SequenceContext& seq = picture.seq;
  CtuInfo& ctu = picture.ctu(column, row);
  workspace.picture = &picture;
  workspace.ctu = &ctu;
  set_qp_state(workspace.qp, seq.quant_tables, qp, seq.sets.pps.pps_cb_qp_offset, picture.slice.type,
               picture.lambda_factor);
  prepare_ctu_info(picture, column, row);

  // The row above may reach into the next CTU, the left column only to this CTU's bottom. At x =
  // 1856 in a picture 1920 wide, a 64x64 CTU gets a ref_width of 64.
  const CuSite root{.log2_size = seq.tree().log2_ctu_size,
                    .available = {.left = ctu.has_left,
                                  .above = ctu.has_above,
                                  .ref_width = std::min(seq.width - ctu.x, 2 * seq.ctu_size()),
                                  .ref_height = std::min(seq.height - ctu.y, seq.ctu_size())},
                    .source = picture.picture->source.pixels.at(ctu.x, ctu.y),
                    .reconstruction = picture.reconstruction.pixels.at(ctu.x, ctu.y)};

  const Mv start = picture.slice.type == PictureType::P
                       ? picture.picture->start_mvs[row * seq.ctu_columns + column]
                       : Mv{};
  reset_candidate(*workspace.best[0], root, {start, Mv{}});
  return root;
}

}  // namespace

void decide_ctu(CtuWorkspace& workspace, PictureContext& picture, int column, int row, int qp,
                DecisionState& state) {
  const CuSite root = setup_ctu(workspace, picture, column, row, qp);
  decide_cu_quadtree(workspace, root, state.estimator);
  // Runs after the recursion because the residual flags of the chosen CUs decide where a QP delta
  // is coded.
  state.previous_qp = store_ctu_qps(picture.seq, *workspace.ctu, qp, state.previous_qp);
}

}  // namespace qxhevc
