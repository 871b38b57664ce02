/*
 * Runs the sample adaptive offset kernels and their twins on the same random blocks. A shared
 * generator varies width, height, content, value range and which borders are available, and hands
 * each block to a check. One check compares the gathered statistics, the other the samples after
 * offsets are added.
 */
#include <gtest/gtest.h>

#include "kernels/plane_ops.h"
#include "kernels/sao_offsets.h"
#include "kernels/sao_statistics.h"
#include "kernels/sao_twins.h"
#include "support/test_block.h"

namespace qxhevc::test {
namespace {

using Block = TestBlock<std::uint8_t>;

struct Range {
  int low;
  int high;
};
// Errors that do not fit a byte, the largest that do, and few bands at both ends and in the middle.
constexpr Range kRanges[] = {{0, 255}, {0, 128}, {64, 191}, {0, 3}, {118, 139}, {219, 255}};

// Every width, with each kind of content and changing heights and borders.
template <class Check>
void for_each_block(Check check) {
  Random random(1);
  for (int width = 4; width <= 64; width += 4) {
    for (const Fill fill : kFills) {
      for (const Range range : kRanges) {
        // Half of the blocks have the full height of 64, the others a random multiple of 4.
        const int height = random() % 2 == 0 ? 64 : 4 * random_int(random, 1, 16);
        const Block deblocked(width, height, fill, random, range.low, range.high);
        const auto coin = [&] { return random() % 2 == 0; };
        SCOPED_TRACE(testing::Message() << width << "x" << height << ", fill " << static_cast<int>(fill)
                                        << ", " << range.low << ".." << range.high);
        // Braces evaluate the four tosses from left to right, so a seed gives the same borders
        // each time.
        check(SaoBlock{deblocked.view(), width, height, coin(), coin(), coin(), coin()}, range, random);
      }
    }
  }
}

TEST(SaoKernels, StatisticsEqualTheTwins) {
  for_each_block([](const SaoBlock& block, Range range, Random& random) {
    for (const Fill fill : kFills) {
      const Block source(block.width, block.height, fill, random, range.low, range.high);
      ASSERT_TRUE(sao_gather_statistics(block, source.view()) ==
                  twin::sao_gather_statistics(block, source.view()));
    }
  });
}

TEST(SaoKernels, OffsetsEqualTheTwins) {
  for_each_block([](const SaoBlock& block, Range range, Random& random) {
    for (int trial = 0; trial < 7; ++trial) {
      // Trials 0 to 3 go through the four edge classes, and 4 to 6 use bands.
      SaoComponent sao{.type = trial < 4 ? SaoType::Edge : SaoType::Band};
      sao.eo_class = trial % 4;
      // Starts at or just below a band that the content can hit, so offsets take effect. Adding 32
      // keeps the value positive: band 0 in trial 5 gives 31, which covers bands 31, 0, 1 and 2.
      sao.band_position = (random_int(random, range.low, range.high) / 8 + 32 - trial % 4) % 32;
      for (std::int8_t& offset : sao.offsets) offset = random_int(random, -7, 7);

      const Block actual(block.width, block.height), expected(block.width, block.height);
      // The destinations begin as the deblocked samples, so a kernel may skip samples it does not
      // change.
      for (const Block* dst : {&actual, &expected})
        copy_plane_rows(dst->view(), block.deblocked, block.width, block.height);
      sao_add_offsets(actual.view(), block, sao);
      twin::sao_add_offsets(expected.view(), block, sao);
      ASSERT_TRUE(actual == expected) << "trial " << trial;
    }
  });
}

}  // namespace
}  // namespace qxhevc::test
