/*
 * Allocates the buffers that one frame worker codes into and gives each CTU its share of them. The
 * context builds the reconstruction first, then the planes for deblocked samples if SAO is on, and
 * last the CTU array with three storages behind it. The CTUs hold raw pointers into those
 * storages, so the pointers are valid only while the context keeps them.
 */
#include "common/picture_context.h"

namespace qxhevc {
namespace {

constexpr std::uint8_t* CtuInfo::*kMaps[] = {&CtuInfo::depth_map,     &CtuInfo::skip_map,
                                             &CtuInfo::pred_mode_map, &CtuInfo::intra_mode_map,
                                             &CtuInfo::cbf_y_map,     &CtuInfo::qp_map};

void allocate_ctus(PictureContext& context) {
  const SequenceContext& seq = context.seq;
  const int size = seq.ctu_size();
  const int map_size = bordered_map_size(size);
  // The shift count is the whole product. With 64x64 CTUs and 8x8 minimum CUs the depth is 3,
  // which gives 1 << 6 = 64 CUs.
  const int most_cus = 1 << 2 * seq.tree().max_depth();

  context.ctus.resize(seq.ctu_count());
  context.map_storage = new_aligned_array<std::uint8_t>(seq.ctu_count(), std::ssize(kMaps) * map_size);
  context.cu_storage = new_aligned_array<CodingUnit>(seq.ctu_count(), most_cus);
  context.level_storage = new_aligned_array<std::int16_t>(seq.ctu_count(), size * size * 3 / 2);

  std::uint8_t* maps = context.map_storage.get();
  CodingUnit* cus = context.cu_storage.get();
  std::int16_t* levels = context.level_storage.get();
  for (int row = 0; row < seq.ctu_rows; ++row) {
    for (int column = 0; column < seq.ctu_columns; ++column) {
      CtuInfo& ctu = context.ctu(column, row);
      ctu.x = column * size;
      ctu.y = row * size;
      // Slices are whole CTU rows, so the left neighbour depends on the column alone, while a
      // slice's first row must not predict from the row above.
      ctu.has_left = column > 0;
      ctu.has_above = !seq.slices.starts_slice(row);
      for (const auto map : kMaps) {
        ctu.*map = maps;
        maps += map_size;
      }
      ctu.cus = cus;
      cus += most_cus;
      for (int component = 0; component < kComponents; ++component) {
        ctu.levels[component] = levels;
        // A 64x64 CTU takes 4096 levels for luma and 1024 for each chroma component, 6144 in all,
        // which matches its share of level_storage.
        levels += size * size >> 2 * subsampling_shift(component);
      }
    }
  }
}

}  // namespace

Reconstruction::Reconstruction(int width, int height)
    : luma_storage(get_mem2d<std::uint8_t>(height, width)),
      chroma_storage(get_mem2d<std::uint8_t>(2 * (height / 2), width / 2)) {
  std::uint8_t* const cb = chroma_storage.get();
  pixels = {{Pixels{luma_storage.get(), width}, Pixels{cb, width / 2},
             Pixels{cb + (height / 2) * (width / 2), width / 2}}};
}

PictureContext::PictureContext(const SequenceContext& sequence)
    : seq(sequence), reconstruction(seq.settings.aligned_width(), seq.settings.aligned_height()) {
  if (seq.settings.sao) {
    for (int component = 0; component < kComponents; ++component) {
      const int shift = subsampling_shift(component);
      deblocked_storage[component] =
          alloc_padded_plane(seq.settings.aligned_width() >> shift, seq.settings.aligned_height() >> shift, 1,
                             MemoryLabel::GetMem);
      deblocked.planes[component] = deblocked_storage[component].pixels;
    }
  }
  allocate_ctus(*this);
}

}  // namespace qxhevc
