#include "filters/sao_offset_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qxhevc {
namespace {

constexpr int kLargestOffset = 5;  // that is tried; the syntax would carry 7

struct PricedOffset {
  int offset = 0;
  double cost = 0;  // in squared error; 0 for the offset 0
};

// The mean error, rounded half away from zero and limited to what is tried.
int mean_error(SaoTally tally) {
  if (tally.count == 0) return 0;
  const int magnitude = std::min((2 * std::abs(tally.sum) + tally.count) / (2 * tally.count), kLargestOffset);
  return tally.sum < 0 ? -magnitude : magnitude;
}

// Walks from `start` towards 0, because a smaller offset has a shorter unary code.
PricedOffset refine_offset(SaoTally tally, int start, int sign_bits, double lambda) {
  PricedOffset best;
  double cost_to_beat = lambda;  // the single bin of the offset 0
  for (int offset = start; offset != 0; offset += start < 0 ? 1 : -1) {
    const double cost = tally.distortion_change(offset) + lambda * (std::abs(offset) + 1 + sign_bits);
    if (cost < cost_to_beat) {
      best = {offset, cost};
      cost_to_beat = cost;
    }
  }
  return best;
}

SaoComponent best_edge_offsets(const SaoStatistics& statistics, int eo_class, double lambda) {
  SaoComponent sao{.type = SaoType::Edge, .eo_class = static_cast<std::uint8_t>(eo_class)};
  for (int i = 0; i < kSaoOffsets; ++i) {
    // Edge offsets only smooth: they raise the two kinds of dip and lower the two kinds of peak.
    const SaoTally tally = statistics.edges[eo_class][i];
    const int start = i < 2 ? std::max(mean_error(tally), 0) : std::min(mean_error(tally), 0);
    sao.offsets[i] = static_cast<std::int8_t>(refine_offset(tally, start, 0, lambda).offset);
  }
  return sao;
}

SaoComponent best_band_offsets(const SaoStatistics& statistics, double lambda) {
  std::array<PricedOffset, kSaoBands> bands;
  std::ranges::transform(statistics.bands, bands.begin(), [lambda](SaoTally tally) {
    return refine_offset(tally, mean_error(tally), 1, lambda);
  });

  SaoComponent sao{.type = SaoType::Band};
  double best_cost = std::numeric_limits<double>::infinity();
  for (int first = 0; first + kSaoOffsets <= kSaoBands; ++first) {
    const double cost =
        bands[first].cost + bands[first + 1].cost + bands[first + 2].cost + bands[first + 3].cost;
    if (cost < best_cost) {
      best_cost = cost;
      sao.band_position = static_cast<std::uint8_t>(first);
    }
  }
  for (int i = 0; i < kSaoOffsets; ++i)
    sao.offsets[i] = static_cast<std::int8_t>(bands[sao.band_position + i].offset);
  return sao;
}

}  // namespace

SaoComponent sao_offsets_for_type(const SaoStatistics& statistics, int sao_class, double lambda) {
  return sao_class == kSaoBandClass ? best_band_offsets(statistics, lambda)
                                    : best_edge_offsets(statistics, sao_class, lambda);
}

int sao_distortion_change(const SaoStatistics& statistics, const SaoComponent& sao) {
  if (sao.type == SaoType::Off) return 0;
  int change = 0;
  for (int i = 0; i < kSaoOffsets; ++i) {
    const SaoTally tally = sao.type == SaoType::Edge ? statistics.edges[sao.eo_class][i]
                                                     : statistics.bands[(sao.band_position + i) % kSaoBands];
    change += tally.distortion_change(sao.offsets[i]);
  }
  return change;
}

}  // namespace qxhevc
