#include "analysis/intra_decision.h"

#include <algorithm>
#include <cmath>

#include "bitstream/rate_estimator.h"
#include "common/qp_tables.h"
#include "kernels/block_ops.h"
#include "kernels/intra_prediction.h"
#include "kernels/tu_residual.h"

namespace qxhevc {
namespace {

constexpr int kMaxChromaSize = kMaxTuSize / 2;
constexpr int kChromaCandidates = 5;

// By chroma QP: how many bits the chroma decision reckons for each unit of level magnitude.
constexpr std::array<double, chroma_qp_for(kMaxQp) + 1> kBitsPerChromaLevel = {
    0.0001, 0.786,  1.1182, 1.3125, 1.4503, 1.5572, 1.6446, 1.7185, 1.7825, 1.8389, 1.8894, 1.9351,
    1.9768, 2.0151, 2.0506, 2.0837, 2.1146, 2.1437, 2.1711, 2.197,  2.2216, 2.2449, 2.2672, 2.2885,
    2.3089, 2.3285, 2.3473, 2.3654, 2.3828, 2.3996, 2.4159, 2.4316, 2.4468, 2.4615, 2.4758, 2.4897,
    2.5032, 2.5164, 2.5291, 2.5416, 2.5537, 2.5655, 2.5771, 2.5884, 2.5994, 2.6102};

bool worth_trying_nxn(const CtuWorkspace& workspace, const CuSite& site) {
  if (site.depth != workspace.seq().tree().max_depth()) return false;
  if (!workspace.fast() || workspace.slice_type() == PictureType::I) return true;
  return variance_8x8(site.source[kY]) > workspace.qp.variance_threshold;
}

// Codes the luma as four blocks, in the picture itself since each predicts from those before it. The
// candidate takes them over, and this returns true, if they cost less than `cost_to_beat`.
bool try_nxn(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder, double cost_to_beat,
             CuCandidate& candidate) {
  const int half = site.size() / 2;
  CodingUnit cu = candidate.cu;
  cu.part_mode = PartMode::kNxN;
  cu.log2_tu_size = static_cast<std::uint8_t>(site.log2_size - 1);
  cu.cbf = {};
  alignas(16) std::array<std::int16_t, kMaxTuSize * kMaxTuSize> levels;

  std::uint32_t sse = 0;
  for (int block = 0; block < 4; ++block) {
    const int x = z_scan_x(block) * half;
    const int y = z_scan_y(block) * half;
    const IntraLumaBlock luma{.log2_size = cu.log2_tu_size,
                              .available = derive_sub_cu_availability(site.available, site.size(), block),
                              .mpm = workspace.ctu->most_probable_modes(cu, block),
                              .source = site.source[kY].at(x, y),
                              .neighbourhood = site.reconstruction[kY].at(x, y),
                              .reconstruction = site.reconstruction[kY].at(x, y),
                              .levels = &levels[block * half * half]};
    const IntraLumaChoice choice = *decide_intra_luma_mode(workspace, coder, luma, kNoPredictionCost);
    cu.intra_luma_modes[block] = static_cast<std::uint8_t>(choice.mode);
    if (choice.cbf) cu.cbf[kY] |= 1U << block;
    sse += choice.sse;
    if (sse >= cost_to_beat) return false;
  }
  if (sse + rate_intra_nxn_bits(coder, *workspace.ctu, cu, levels.data()) * workspace.qp.lambda >=
      cost_to_beat)
    return false;

  candidate.cu = cu;
  candidate.sse[kY] = sse;
  copy_block(candidate.samples()[kY], site.reconstruction[kY], site.size(), site.size());
  std::copy_n(levels.data(), site.size() * site.size(), candidate.levels()[kY]);
  return true;
}

// Both indexed by component - kCb.
using ChromaReferences = std::array<IntraReferences, 2>;

// Over Cb and Cr. The fast decision takes the SAD; the full one codes the blocks and takes the level
// magnitudes for their rate.
double chroma_mode_cost(const CtuWorkspace& workspace, const CuSite& site, const ChromaReferences& refs,
                        int mode) {
  const int size = site.size() / 2;
  alignas(16) std::array<std::uint8_t, kMaxChromaSize * kMaxChromaSize> storage;
  alignas(16) std::array<std::int16_t, kMaxChromaSize * kMaxChromaSize> levels;
  const Pixels samples{storage.data(), size};

  std::uint32_t distortion = 0;
  std::uint32_t level_sum = 0;
  for (const int component : {kCb, kCr}) {
    const ConstPixels source = site.source[component];
    intra_pred_chroma(samples, refs[component - kCb], size, mode);
    if (workspace.fast()) {
      distortion += sad_block(source, samples, size, size);
      continue;
    }
    const TuResult result = tu_residual(workspace.qp, TuKind::ChromaIntra, SecondPass::Butterfly,
                                        site.log2_size - 1, source, samples, levels.data());
    level_sum += result.level_sum;
    distortion += result.sse;
  }
  return distortion +
         level_sum * workspace.qp.chroma_lambda * kBitsPerChromaLevel[chroma_qp_for(workspace.qp.qp)];
}

// Tries the five modes that the syntax can express beside this luma mode; returns intra_chroma_pred_mode.
int decide_chroma_mode(const CtuWorkspace& workspace, const CuSite& site, const ChromaReferences& refs,
                       int luma_mode) {
  // In the order planar, vertical, horizontal, DC, other. A listed mode that equals the luma mode is coded as
  // "from luma", and its own value then stands for mode 34.
  std::array<int, kChromaCandidates> values = {0, 1, 2, 3, kChromaFromLuma};
  for (int listed = 0; listed < kChromaFromLuma; ++listed) {
    if (kListedChromaModes[listed] == luma_mode) std::swap(values[listed], values.back());
  }

  int best_value = 0;
  double best_cost = std::numeric_limits<double>::max();
  for (const int value : values) {
    const double cost = chroma_mode_cost(workspace, site, refs, chroma_prediction_mode(value, luma_mode));
    if (cost < best_cost) {
      best_cost = cost;
      best_value = value;
    }
  }
  return best_value;
}

// Predicts and codes chroma transform block `block` of the candidate, at `samples`.
void code_chroma_block(const QpState& qp, const IntraReferences& refs, int component, int block,
                       ConstPixels source, Pixels samples, CuCandidate& candidate) {
  CodingUnit& cu = candidate.cu;
  const int log2_size = cu.log2_block_size(component);
  intra_pred_chroma(samples, refs, 1 << log2_size,
                    chroma_prediction_mode(cu.intra_chroma_pred_mode, cu.intra_luma_modes[0]));
  const TuResult result = tu_residual(qp, TuKind::ChromaIntra, SecondPass::Matrix, log2_size, source, samples,
                                      candidate.levels()[component] + (block << 2 * log2_size));
  if (result.cbf()) cu.cbf[component] |= 1U << block;
  candidate.sse[component] += result.sse;
}

// An NxN CU above 8x8 has one chroma mode but four blocks, each predicted from those before it.
void code_split_chroma(const QpState& qp, const CuSite& site, int component, CuCandidate& candidate) {
  const int size = site.size() / 2;
  const int half = size / 2;
  IntraReferences refs;
  for (int block = 0; block < 4; ++block) {
    const int x = z_scan_x(block) * half;
    const int y = z_scan_y(block) * half;
    const Pixels samples = site.reconstruction[component].at(x, y);
    const Availability available = derive_sub_cu_availability(site.available.for_chroma(), size, block);
    intra_build_ref_samples(refs, samples, half, available.left_count(), available.above_count());
    code_chroma_block(qp, refs, component, block, site.source[component].at(x, y), samples, candidate);
  }
  copy_block(candidate.samples()[component], site.reconstruction[component], size, size);
}

void decide_and_code_chroma(const CtuWorkspace& workspace, const CuSite& site, CuCandidate& candidate) {
  CodingUnit& cu = candidate.cu;
  const Availability available = site.available.for_chroma();
  ChromaReferences refs;
  for (const int component : {kCb, kCr}) {
    intra_build_ref_samples(refs[component - kCb], site.reconstruction[component], site.size() / 2,
                            available.left_count(), available.above_count());
  }
  cu.intra_chroma_pred_mode =
      static_cast<std::uint8_t>(decide_chroma_mode(workspace, site, refs, cu.intra_luma_modes[0]));

  for (const int component : {kCb, kCr}) {
    if (cu.block_count(component) > 1) {
      code_split_chroma(workspace.qp, site, component, candidate);
    } else {
      code_chroma_block(workspace.qp, refs[component - kCb], component, 0, site.source[component],
                        candidate.samples()[component], candidate);
    }
  }
}

}  // namespace

bool decide_intra_cu(const CtuWorkspace& workspace, const CuSite& site, const CabacCoder& coder,
                     IntraRival rival, CuCandidate& candidate) {
  if (site.log2_size > workspace.seq().tree().log2_max_tu_size) return false;

  CodingUnit& cu = candidate.cu;
  const IntraLumaBlock luma{.log2_size = site.log2_size,
                            .available = site.available,
                            .mpm = workspace.ctu->most_probable_modes(cu, 0),
                            .source = site.source[kY],
                            .neighbourhood = site.reconstruction[kY],
                            .reconstruction = candidate.samples()[kY],
                            .levels = candidate.levels()[kY]};
  const std::optional<IntraLumaChoice> whole =
      decide_intra_luma_mode(workspace, coder, luma, rival.best_pu0_cost);
  if (!whole) return false;

  cu.intra = true;
  cu.part_mode = PartMode::k2Nx2N;
  cu.intra_luma_modes[0] = static_cast<std::uint8_t>(whole->mode);
  cu.log2_tu_size = cu.log2_size;
  cu.cbf = {whole->cbf, 0, 0};
  candidate.sse = {whole->sse, 0, 0};

  // The whole CU costs at least what its luma does, so a luma dearer than the rival settles it.
  const double cost_to_beat =
      whole->exact ? std::min(whole->cost, std::nextafter(rival.cost, kNoCandidate)) : whole->cost;
  const bool split =
      worth_trying_nxn(workspace, site) && try_nxn(workspace, site, coder, cost_to_beat, candidate);
  if (!split && whole->exact && whole->cost > rival.cost) return false;
  decide_and_code_chroma(workspace, site, candidate);
  return true;
}

}  // namespace qxhevc
