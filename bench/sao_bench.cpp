/*
 * Times the gathering of SAO statistics and the adding of band and edge offsets beside their plain
 * twins, for blocks of 16, 32 and 64. Each callable has its own data. Offsets are written to the
 * second block, so the deblocked input is the same in every run.
 */
#include <memory>

#include "kernels/sao_offsets.h"
#include "kernels/sao_statistics.h"
#include "kernels/sao_twins.h"
#include "support/test_block.h"
#include "twin_benchmark.h"

namespace qxhevc::bench {
namespace {

// Samples from 80 to 175 span 96 values, which are 12 bands of 8. The generator is declared before
// the blocks it fills, and the SaoBlock after the samples it views.
struct Blocks {
  // The time of the statistics grows with the bands that occur; 12 is a CTU of fair contrast.
  explicit Blocks(int size)
      : deblocked(size, size, test::Fill::Random, random, 80, 175),
        other(size, size, test::Fill::Random, random, 80, 175),
        block{deblocked.view(), size, size} {}

  test::Random random{1};
  test::TestBlock<std::uint8_t> deblocked;
  test::TestBlock<std::uint8_t> other;  // the source, or the destination
  SaoBlock block;
};

void register_size(int size) {
  const auto gathering = [size](auto gather) {
    return [gather, data = std::make_shared<Blocks>(size)] {
      benchmark::DoNotOptimize(gather(data->block, data->other.view()));
    };
  };
  register_twins("sao_statistics", size, gathering(sao_gather_statistics),
                 gathering(twin::sao_gather_statistics));

  for (const SaoType type : {SaoType::Band, SaoType::Edge}) {
    const auto adding = [size, sao = SaoComponent{type, 2, 14, {3, 1, -1, -3}}](auto add) {
      return [add, sao, data = std::make_shared<Blocks>(size)] { add(data->other.view(), data->block, sao); };
    };
    register_twins(type == SaoType::Band ? "sao_band_offsets" : "sao_edge_offsets", size,
                   adding(sao_add_offsets), adding(twin::sao_add_offsets));
  }
}

[[maybe_unused]] const bool registered = [] {
  for (const int size : {16, 32, 64}) register_size(size);
  return true;
}();

}  // namespace
}  // namespace qxhevc::bench
