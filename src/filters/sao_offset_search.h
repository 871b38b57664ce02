// The best offsets of one component, once the type of SAO is given.
#pragma once

#include "common/sao_params.h"
#include "kernels/sao_statistics.h"

namespace qxhevc {

// The types worth trying, in order: the four edge classes, then band offset.
inline constexpr int kSaoBandClass = kSaoEdgeClasses;
inline constexpr int kSaoClasses = kSaoBandClass + 1;

// `lambda` is the squared error that a bit is worth.
SaoComponent sao_offsets_for_type(const SaoStatistics& statistics, int sao_class, double lambda);

// How the component's squared error changes under `sao`, clipping aside. A gain is negative.
int sao_distortion_change(const SaoStatistics& statistics, const SaoComponent& sao);

}  // namespace qxhevc
