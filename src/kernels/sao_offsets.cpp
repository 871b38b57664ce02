/*
 * Adds SAO offsets to a block by looking up an offset for each sample, 16 at a time. The band and
 * edge variants each supply a function that classifies samples, and shared code walks the block in
 * vertical strips and stores the sums. Samples are always read from the deblocked picture and
 * written to dst. The two must be separate, because edge classification still needs unmodified
 * neighbours after earlier rows and strips are written.
 */
#include "kernels/sao_offsets.h"

#include "kernels/sao_lanes.h"
#include "kernels/simd.h"

namespace qxhevc {
namespace {

// Writes the given rows of kWidth columns from x on. `offsets_of` takes the address of 16 samples.
template <int kWidth, class OffsetsOf>
void offset_strip(Pixels dst, ConstPixels src, int x, int first_row, int end_row, OffsetsOf offsets_of) {
  for (int y = first_row; y < end_row; ++y) {
    const std::uint8_t* from = &src(x, y);
    // With the sign bits flipped, signed saturation clips to 0..255: 250 becomes 122, adding 7
    // stops at 127, and flipping back gives 255.
    const __m128i samples = simd::flip_sign_bits(simd::load(from));
    simd::store<kWidth>(&dst(x, y), simd::flip_sign_bits(_mm_adds_epi8(samples, offsets_of(from))));
  }
}

// `for_strip` makes the `offsets_of` of the strip that starts at a given column.
template <class ForStrip>
void offset_rows(Pixels dst, const SaoBlock& block, int first_row, int end_row, ForStrip for_strip) {
  // A width of 60 is covered as three strips of 16, one of 8 and one of 4. Narrow strips still
  // load 16 samples but store only their own width.
  int x = 0;
  for (; x + 16 <= block.width; x += 16)
    offset_strip<16>(dst, block.deblocked, x, first_row, end_row, for_strip(x));
  if ((block.width & 8) != 0) {
    offset_strip<8>(dst, block.deblocked, x, first_row, end_row, for_strip(x));
    x += 8;
  }
  if (x < block.width) offset_strip<4>(dst, block.deblocked, x, first_row, end_row, for_strip(x));
}

void add_band_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao) {
  const __m128i table = simd::load<kSaoOffsets>(sao.offsets.data());
  const __m128i start = _mm_set1_epi8(static_cast<char>(sao.band_position << kSaoBandShift));
  const auto offsets_of = [=](const std::uint8_t* from) {
    // The subtraction wraps from the last band to the first, as the band table does.
    const __m128i index = simd::sao_bands(_mm_sub_epi8(simd::load(from), start));
    // Bands outside the four are capped to index 4, whose table entry has to be zero. With
    // band_position 30, a sample of 8 becomes 8 - 240 = 24 modulo 256, which is index 3.
    return _mm_shuffle_epi8(table, _mm_min_epu8(index, _mm_set1_epi8(kSaoOffsets)));
  };
  offset_rows(dst, block, 0, block.height, [=](int) { return offsets_of; });
}

void add_edge_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao) {
  const auto [valley, concave, convex, peak] = sao.offsets;
  // Indexed by the edge shape plus 2, so a sample below both neighbours, shape -2, takes entry 0.
  // Entry 2 is zero and also serves the masked columns, which are stored unchanged.
  const __m128i table = _mm_setr_epi8(valley, concave, 0, convex, peak, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const SaoStep step = kSaoSteps[sao.eo_class];
  // The distance in memory to one neighbour; the other lies as far the opposite way. For the step
  // {-1, 1} it is stride - 1.
  const std::ptrdiff_t reach = step.y * block.deblocked.stride + step.x;
  offset_rows(dst, block, block.first_row(step), block.end_row(step), [&](int x) {
    return [table, reach, columns = simd::sao_edge_columns(block, step, x)](const std::uint8_t* from) {
      const auto at = [from](std::ptrdiff_t offset) {
        return simd::flip_sign_bits(simd::load(from + offset));
      };
      const __m128i shape = simd::sao_edge_shape(at(0), at(-reach), at(reach), columns);
      return _mm_shuffle_epi8(table, _mm_add_epi8(shape, _mm_set1_epi8(2)));
    };
  });
}

}  // namespace

void sao_add_offsets(Pixels dst, const SaoBlock& block, const SaoComponent& sao) {
  if (sao.type == SaoType::Band) add_band_offsets(dst, block, sao);
  if (sao.type == SaoType::Edge) add_edge_offsets(dst, block, sao);
}

}  // namespace qxhevc
