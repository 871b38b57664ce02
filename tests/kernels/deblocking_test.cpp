/*
 * Filters pairs of equal blocks, one with the tested kernel and one with its plain twin, and
 * demands that they are still equal afterwards. The seed gives the block, and a second generator
 * gives beta and tc. The edge direction is a template argument of the kernels but an ordinary one
 * of the twins.
 */
#include <gtest/gtest.h>

#include "kernels/deblocking_filters.h"
#include "kernels/deblocking_twins.h"
#include "support/blocky_samples.h"
#include "support/test_block.h"

namespace qxhevc::test {
namespace {

// With edges at column and row 8. Equal seeds give equal blocks.
TestBlock<std::uint8_t> block_for(int seed) {
  Random random(seed);
  TestBlock<std::uint8_t> block(16, 16);
  constexpr int kLevels[] = {0, 4, 128, 251, 255};
  constexpr int kSteps[] = {2, 10, 40, 255};
  constexpr int kNoises[] = {0, 1, 2, 4, 12, 255};
  fill_blocky(block.view(), 16, 16, random, kLevels[random() % 5], kSteps[random() % 4],
              kNoises[random() % 6]);
  // The middle lines of a segment take no part in its decisions, so they may hold anything.
  if (seed % 4 == 0) {
    // Row 9 is the second line of a vertical edge's first segment and column 10 the third of a
    // horizontal edge's; 4 to 11 are the samples p3 to q3.
    for (int i = 4; i < 12; ++i) block.view()(i, 9) = block.view()(10, i) = random() % 2 * 255;
  }
  return block;
}

template <EdgeDir kDir>
void expect_filters_equal_twins() {
  Random random(1);
  for (int seed = 0; seed < 6000; ++seed) {
    const int beta = random_int(random, 0, 64);
    const TcPair tc = {random_int(random, 0, 24), random_int(random, 0, 3)};
    // One tc runs up to 24 and the other only to 3. Swapping them at odd seeds brings both ranges
    // to both segments.
    const TcPair tcs = seed % 2 == 0 ? tc : TcPair{tc[1], tc[0]};

    const auto luma = block_for(seed), expected_luma = block_for(seed);
    deblock_luma_edge<kDir>(luma.view().at(8, 8), beta, tcs);
    twin::deblock_luma_edge(kDir, expected_luma.view().at(8, 8), beta, tcs);
    ASSERT_TRUE(luma == expected_luma) << "seed " << seed;

    const auto chroma = block_for(seed), expected_chroma = block_for(seed);
    const auto cr_of = [](Pixels block) {
      return kDir == EdgeDir::Vertical ? block.at(8, 1) : block.at(1, 8);
    };
    deblock_chroma_edge<kDir>(chroma.view().at(8, 8), cr_of(chroma.view()), tcs);
    twin::deblock_chroma_edge(kDir, expected_chroma.view().at(8, 8), cr_of(expected_chroma.view()), tcs);
    ASSERT_TRUE(chroma == expected_chroma) << "seed " << seed;
  }
}

TEST(DeblockingKernels, VerticalEdgesEqualTheTwins) { expect_filters_equal_twins<EdgeDir::Vertical>(); }
TEST(DeblockingKernels, HorizontalEdgesEqualTheTwins) { expect_filters_equal_twins<EdgeDir::Horizontal>(); }

}  // namespace
}  // namespace qxhevc::test
