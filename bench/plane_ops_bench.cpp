/*
 * Times the 2:1 luma downscale from 128x128 to 64x64 and the padding of a 64x64 plane by 32
 * samples on each side, beside their plain twins. The padding writes outside the 64x64 samples,
 * into the margin around the test block.
 */
#include "kernels/plane_ops.h"

#include <memory>

#include "kernels/plane_ops_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc {
namespace {

[[maybe_unused]] const bool kRegistered = [] {
  constexpr int kSize = 64;
  using Block = test::TestBlock<std::uint8_t>;
  const auto full = std::make_shared<Block>(2 * kSize, 2 * kSize);
  const auto half = std::make_shared<Block>(kSize, kSize);
  const auto downscale = [=](auto form) { return [=] { form(half->view(), full->view(), kSize, kSize); }; };
  bench::register_twins("downscale", kSize, downscale(downscale_luma_2to1),
                        downscale(twin::downscale_luma_2to1));
  const auto pad = [=](auto form) {
    return [=] { form(half->view(), kSize, kSize, Margins{32, 32, 32, 32}); };
  };
  bench::register_twins("pad_borders", kSize, pad(pad_plane_borders), pad(twin::pad_plane_borders));
  return true;
}();

}  // namespace
}  // namespace qxhevc
