/*
 * Picks the SAO parameters of a CTU row from left to right. For each CTU a CtuSearch gathers error
 * statistics once, builds new parameters channel by channel, and prices them against copying those
 * of the left or upper CTU. A Candidate pairs parameters with the coder state after their syntax.
 * The winner's state starts the next CTU, so the price of later choices depends on earlier ones
 * and the columns must be taken in order.
 */
#include <array>

#include "bitstream/rate_estimator.h"
#include "common/qp_tables.h"
#include "filters/boundaries.h"
#include "filters/sao.h"
#include "filters/sao_offset_search.h"
#include "kernels/sao_statistics.h"

namespace qxhevc {
namespace {

// Components that share their type and edge class: luma, or Cb and Cr.
struct Channel {
  int first_component;
  int last_component;
  double lambda;
  void (*rate_bits)(CabacCoder&, const SaoParams&);
  bool may_look_sideways = true;

  // Without sideways looks, band offset and the edge classes whose step has x = 0 are left.
  [[nodiscard]] bool allows(int sao_class) const {
    return may_look_sideways || sao_class == kSaoBandClass || kSaoSteps[sao_class].x == 0;
  }
};

using Channels = std::array<Channel, 2>;

// One QP stands for the whole row.
Channels channels_of_row(const PictureContext& picture, int row) {
  const int qp = picture.ctu(0, row).qp_map[bordered_index(0, 0)];
  // With CTUs of 16, ffmpeg's decoder classifies a CTU's last chroma column against samples on its right that
  // it has not finished deblocking, contrary to clause 8.7.3.1. The edge classes that look there are left
  // unused.
  const bool chroma_sideways = picture.seq.ctu_size() > 16 || !picture.seq.settings.deblocking;
  return {{{kY, kY, picture.lambda_factor * lambda_table[qp], rate_sao_luma_bits},
           {kCb, kCr, picture.lambda_factor * lambda_table[chroma_qp_for(qp)], rate_sao_chroma_bits,
            chroma_sideways}}};
}

struct Candidate {
  SaoParams params;
  CabacCoder coder;  // after their syntax
};

// Holds references to the CTU and the channels, so both must outlive it. The coder is copied, and
// every candidate starts from that copy.
class CtuSearch {
 public:
  CtuSearch(const PictureContext& picture, const CtuInfo& ctu, const Channels& channels,
            const CabacCoder& coder)
      : ctu_(ctu), channels_(channels), start_(coder) {
    const YuvPixels source = picture.picture->source.pixels.at(ctu.x, ctu.y);
    for (int component = 0; component < kComponents; ++component)
      statistics_[component] =
          sao_gather_statistics(sao_block_of(picture, ctu, component), source[component]);
  }

  [[nodiscard]] Candidate own_parameters() const {
    // Luma is settled first and chroma goes on from its coder state, as each result is the base of
    // the next channel.
    Candidate candidate = after_merge_flags({});
    for (const Channel& channel : channels_) candidate = with_best_type(candidate, channel);
    return candidate;
  }

  // Only the neighbour's components are taken over, not its merge flags, since it may have merged
  // itself.
  [[nodiscard]] Candidate merged_left(const SaoParams& left) const {
    return after_merge_flags({.merge_left = true, .components = left.components});
  }

  [[nodiscard]] Candidate merged_up(const SaoParams& above) const {
    return after_merge_flags({.merge_up = true, .components = above.components});
  }

  // In bits, since luma and chroma have different lambdas.
  [[nodiscard]] double cost(const Candidate& candidate) const {
    // With a lambda of 50, a channel that saves 200 of squared error lowers the cost by 4 bits.
    double cost = bits_between(start_, candidate.coder);
    for (const Channel& channel : channels_)
      cost += distortion_change(candidate.params, channel) / channel.lambda;
    return cost;
  }

 private:
  static double bits_between(const CabacCoder& before, const CabacCoder& after) {
    return static_cast<double>(after.whole_bits() - before.whole_bits());
  }

  [[nodiscard]] Candidate after_merge_flags(const SaoParams& params) const {
    Candidate candidate{params, start_};
    if (ctu_.has_left) rate_sao_merge_flag_bits(candidate.coder, params.merge_left);
    // Merging left settles the matter, so the second flag is counted only when the first is 0.
    if (ctu_.has_above && !params.merge_left) rate_sao_merge_flag_bits(candidate.coder, params.merge_up);
    return candidate;
  }

  [[nodiscard]] int distortion_change(const SaoParams& params, const Channel& channel) const {
    int change = 0;
    for (int component = channel.first_component; component <= channel.last_component; ++component)
      change += sao_distortion_change(statistics_[component], params.components[component]);
    return change;
  }

  // `base` has the channel off and its syntax not yet priced.
  [[nodiscard]] Candidate with_best_type(const Candidate& base, const Channel& channel) const {
    // Moves the candidate's coder past the channel's syntax. base.coder stays as it is, so each
    // type is priced from the same point.
    const auto price = [&](Candidate& candidate) {
      channel.rate_bits(candidate.coder, candidate.params);
      return channel.lambda * bits_between(base.coder, candidate.coder) +
             distortion_change(candidate.params, channel);
    };
    Candidate best = base;
    // Leaving the channel off is the first choice to beat, and the strict comparison below keeps
    // it on a tie.
    double best_cost = price(best);
    for (int sao_class = 0; sao_class < kSaoClasses; ++sao_class) {
      if (!channel.allows(sao_class)) continue;
      Candidate candidate = base;
      for (int component = channel.first_component; component <= channel.last_component; ++component) {
        candidate.params.components[component] =
            sao_offsets_for_type(statistics_[component], sao_class, channel.lambda);
      }
      const double cost = price(candidate);
      if (cost < best_cost) {
        best = candidate;
        best_cost = cost;
      }
    }
    return best;
  }

  const CtuInfo& ctu_;
  const Channels& channels_;
  CabacCoder start_;
  std::array<SaoStatistics, kComponents> statistics_;
};

}  // namespace

void sao_decide_ctu_row(PictureContext& picture, const CabacContexts& contexts, int row) {
  const Channels channels = channels_of_row(picture, row);
  CabacCoder coder{.contexts = contexts};
  for (int column = 0; column < picture.seq.ctu_columns; ++column) {
    CtuInfo& ctu = picture.ctu(column, row);
    const CtuSearch search(picture, ctu, channels, coder);
    Candidate best = search.own_parameters();
    const auto consider = [&](const Candidate& candidate) {
      // A tie changes nothing, so own parameters win over merging left, and left over up.
      if (search.cost(candidate) < search.cost(best)) best = candidate;
    };
    if (ctu.has_left) consider(search.merged_left(picture.ctu(column - 1, row).sao));
    if (ctu.has_above) consider(search.merged_up(picture.ctu(column, row - 1).sao));
    ctu.sao = best.params;
    coder = best.coder;
  }
}

}  // namespace qxhevc
