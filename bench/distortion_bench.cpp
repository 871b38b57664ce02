/*
 * Times the SAD, SATD, SSE and variance kernels beside their plain twins on random samples. One
 * set of blocks is shared by all sizes, and the callables work on views into it. The grouped
 * kernels measure four candidates in one call, while their plain side makes four single calls.
 */
#include "kernels/distortion.h"

#include <memory>

#include "kernels/distortion_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc {
namespace {

// The generator is declared first because both blocks draw from it while they are initialised.
struct Blocks {
  test::Random random{1};
  test::TestBlock<std::uint8_t> source{64, 64, test::Fill::Random, random};
  test::TestBlock<std::uint8_t> reference{80, 64, test::Fill::Random, random};
};

// Square, but for the widths 12, 24 and 48 of the asymmetric partitions 12x16, 24x32 and 48x64.
void register_size(const std::shared_ptr<Blocks>& blocks, int size) {
  const int height = twin::satd_height(size, size);
  const ConstPixels a = blocks->source.view();
  const ConstPixels b = blocks->reference.view().at(3, 0);
  const auto measure = [&](auto metric) {
    // The blocks are captured by name, though the body does not use them, because a and b are mere
    // views into them.
    return [blocks, metric, a, b, size, height] { benchmark::DoNotOptimize(metric(a, b, size, height)); };
  };
  bench::register_twins("sad", size, measure(sad_block), measure(twin::sad_block));
  bench::register_twins("satd", size, measure(satd_block), measure(twin::satd_block));
  bench::register_twins("sse", size, measure(sse_block), measure(twin::sse_block));

  // The four neighbours one sample above, left, right and below the reference position. That
  // position starts at column 3, so the left one is at column 2.
  const BlockGroup diamond = {&b(0, -1), &b(-1, 0), &b(1, 0), &b(0, 1)};
  const auto register_group = [&](const char* name, Metric metric, auto plain) {
    bench::register_twins(
        name, size,
        [=, kernel = group_kernel(metric, size, 4)] {
          GroupCosts costs;
          kernel(costs, a, diamond, b.stride, height);
        },
        [=] {
          for (const std::uint8_t* point : diamond)
            benchmark::DoNotOptimize(plain(a, {point, b.stride}, size, height));
        });
  };
  register_group("sad_x4", Metric::Sad, twin::sad_block);
  register_group("satd_x4", Metric::Satd, twin::satd_block);

  if (size == 8 || size == 16) {
    bench::register_twins(
        "variance", size, [=] { benchmark::DoNotOptimize(size == 8 ? variance_8x8(a) : variance_16x16(a)); },
        [=] { benchmark::DoNotOptimize(twin::variance(a, size)); });
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  const auto blocks = std::make_shared<Blocks>();
  for (const int size : {4, 8, 12, 16, 24, 32, 48, 64}) register_size(blocks, size);
  return true;
}();

}  // namespace
}  // namespace qxhevc
