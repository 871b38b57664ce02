/*
 * Registers timings of the block copy and the square fill beside their plain twins during static
 * initialisation, on one pair of 64x64 blocks that the copied shared pointers keep alive. The
 * fill's twin takes a width and a height, so it gets the size twice.
 */
#include <memory>

#include "kernels/block_ops.h"
#include "kernels/block_ops_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc {
namespace {

const bool kRegistered = [] {
  const auto from = std::make_shared<test::TestBlock<std::uint8_t>>(64, 64);
  const auto to = std::make_shared<test::TestBlock<std::uint8_t>>(64, 64);
  for (const int size : {4, 8, 16, 32, 64}) {
    bench::register_twins(
        "copy_block", size, [=] { copy_block(to->view(), from->view(), size, size); },
        [=] { twin::copy_block(to->view(), from->view(), size, size); });
  }
  for (const int size : {2, 4, 8, 16}) {
    bench::register_twins(
        "fill_square_u8", size, [=] { fill_square_u8(to->view(), 1, size); },
        [=] { twin::fill_rect_u8(to->view(), 1, size, size); });
  }
  return true;
}();

}  // namespace
}  // namespace qxhevc
