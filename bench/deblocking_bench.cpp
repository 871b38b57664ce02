/*
 * Times the luma and chroma edge filters beside their plain twins, for both edge directions and
 * squares of 16, 32 and 64. Each callable owns its own set of noisy samples, so the vector and the
 * plain form never filter each other's output. A run takes the next square from that set and
 * filters it in place.
 */
#include <memory>
#include <vector>

#include "kernels/deblocking_filters.h"
#include "kernels/deblocking_twins.h"
#include "support/blocky_samples.h"
#include "twin_benchmark.h"

namespace qxhevc::bench {
namespace {

// Blocks to filter, taken in turn and restored now and then: filtering one block over and over would smooth
// it and teach the processor every decision.
class Blocks {
 public:
  // The stride equals the block size, so the blocks lie below one another. Size 64 gives 64 blocks
  // in 4096 rows, plus 16 spare rows.
  explicit Blocks(int size) : size_(size), count_(kArea / (size * size)), fresh_(kArea + 16 * size) {
    test::Random random(1);
    test::fill_blocky({fresh_.data(), size}, size, kArea / size + 16, random, 128, 6, 2);
    samples_ = fresh_;
  }

  Pixels next() {
    if (++index_ == count_) {
      index_ = 0;
      samples_ = fresh_;
    }
    // Starting at row 8 leaves spare rows on both sides, as the filters also touch samples before
    // an edge. Left of x = 0 lies the end of the row above.
    return Pixels{samples_.data(), size_}.at(0, 8 + index_ * size_);
  }

 private:
  static constexpr int kArea = 256 * 1024;

  int size_;
  int count_;
  int index_ = 0;
  std::vector<std::uint8_t> fresh_;
  std::vector<std::uint8_t> samples_;
};

// One side of every 8x8 block of a square.
template <class Filter>
auto over_edges(int size, Filter filter) {
  return [size, filter, blocks = std::make_shared<Blocks>(size)] {
    const Pixels block = blocks->next();
    for (int y = 0; y < size; y += 8) {
      for (int x = 0; x < size; x += 8) filter(block.at(x, y));
    }
  };
}

template <EdgeDir kDir>
void register_direction(const std::string& name) {
  static constexpr int kBeta = 32;  // about QP 35
  static constexpr TcPair kTc = {4, 4};
  // Cr is taken from the same samples as Cb, four further along the edge: down for a vertical
  // edge, to the right for a horizontal one.
  static constexpr auto cr_of = [](Pixels cb) {
    return kDir == EdgeDir::Vertical ? cb.at(0, 4) : cb.at(4, 0);
  };
  for (const int size : {16, 32, 64}) {
    register_twins("deblock_luma_" + name, size,
                   over_edges(size, [](Pixels edge) { deblock_luma_edge<kDir>(edge, kBeta, kTc); }),
                   over_edges(size, [](Pixels edge) { twin::deblock_luma_edge(kDir, edge, kBeta, kTc); }));
    register_twins("deblock_chroma_" + name, size,
                   over_edges(size, [](Pixels cb) { deblock_chroma_edge<kDir>(cb, cr_of(cb), kTc); }),
                   over_edges(size, [](Pixels cb) { twin::deblock_chroma_edge(kDir, cb, cr_of(cb), kTc); }));
  }
}

[[maybe_unused]] const bool registered = [] {
  register_direction<EdgeDir::Vertical>("vertical");
  register_direction<EdgeDir::Horizontal>("horizontal");
  return true;
}();

}  // namespace
}  // namespace qxhevc::bench
