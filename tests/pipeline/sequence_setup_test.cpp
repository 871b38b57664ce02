/*
 * Checks what a sequence context makes of the encoder settings. One helper fills in picture size,
 * thread count and coding tree, and both tests compare the resulting fields with tables of
 * expected values. Sizes that do not fit together are adjusted, not refused.
 */
#include "pipeline/sequence_setup.h"

#include <gtest/gtest.h>

#include "pipeline/core.h"

namespace qxhevc {
namespace {

SequenceContext sequence_for(int width, int height, int threads, CodingTreeSizes tree = {}) {
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.thread_count = threads;
  settings.tree = tree;
  return make_sequence_context(settings, nullptr).value();
}

TEST(SequenceSetup, TakesTheNearestLegalBlockSizes) {
  // As log2 of the CTU, the minimum CU, the minimum TU and the maximum TU.
  using Sizes = std::array<int, 4>;
  // A CTU of 8 (log2 3) is raised to 16, and the maximum TU then drops from 32 to 16 to fit inside
  // it.
  const std::pair<Sizes, Sizes> kCases[] = {
      {{6, 3, 2, 5}, {6, 3, 2, 5}}, {{3, 3, 2, 5}, {4, 3, 2, 4}}, {{6, 6, 5, 5}, {6, 5, 4, 5}},
      {{6, 3, 2, 2}, {6, 3, 2, 4}}, {{5, 5, 3, 3}, {5, 5, 3, 5}}, {{5, 3, 4, 4}, {5, 3, 2, 4}},
  };
  for (const auto& [asked, expected] : kCases) {
    const CodingTreeSizes tree = sequence_for(64, 64, 1, {asked[0], asked[1], asked[2], asked[3]}).tree();
    EXPECT_EQ(
        (Sizes{tree.log2_ctu_size, tree.log2_min_cu_size, tree.log2_min_tu_size, tree.log2_max_tu_size}),
        expected);
  }
}

TEST(SequenceSetup, SharesTheHeightAmongTheFrameWorkers) {
  // At 1920x1080 one thread leaves both limits at 1920, while eight cut only the downward one, to
  // 128. With 32 threads on 64 rows it is still 16.
  const struct {
    int width, height, threads, limit, limit_down;
  } kCases[] = {{1920, 1080, 1, 1920, 1920},
                {1920, 1080, 8, 1920, 128},
                {3840, 2160, 2, 2048, 544},
                {320, 64, 32, 320, 16},
                {64, 2000, 2, 64, 64}};
  for (const auto& [width, height, threads, limit, limit_down] : kCases) {
    const SequenceContext seq = sequence_for(width, height, threads);
    EXPECT_EQ(seq.mv_limit, limit);
    EXPECT_EQ(seq.mv_limit_down, limit_down) << width << "x" << height << " with " << threads;
  }
}

}  // namespace
}  // namespace qxhevc
