// The state of the picture that one frame worker is coding. It is reused from picture to picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/ctu_info.h"
#include "common/memory.h"
#include "common/sequence_context.h"
#include "common/slice_view.h"
#include "common/storable_picture.h"

namespace qxhevc {

// What a frame worker reconstructs before the filters, each plane dense. The luma plane is one
// two-dimensional array and the chroma planes, Cb above Cr, are another, so that a shortage of either throws
// the label of those.
struct Reconstruction {
  Reconstruction(int width, int height);

  AlignedArray<std::uint8_t> luma_storage;
  AlignedArray<std::uint8_t> chroma_storage;
  YuvPixels pixels;
};

struct PictureContext {
  explicit PictureContext(const SequenceContext& sequence);

  const SequenceContext& seq;
  SliceView slice;
  double lambda_factor = 0;
  StorablePicture* picture = nullptr;
  std::array<const StorablePicture*, kRefLists> references{};  // the first entry of each list, or null

  Reconstruction reconstruction;  // unfiltered: what intra prediction reads
  Plane deblocked_storage[kComponents];
  YuvPixels deblocked;  // the input of SAO, with room for vector loads on all sides; only with SAO on

  std::vector<CtuInfo> ctus;  // in raster order
  AlignedArray<std::uint8_t> map_storage;
  AlignedArray<CodingUnit> cu_storage;
  AlignedArray<std::int16_t> level_storage;

  CtuInfo& ctu(int column, int row) { return ctus[row * seq.ctu_columns + column]; }
  [[nodiscard]] const CtuInfo& ctu(int column, int row) const { return ctus[row * seq.ctu_columns + column]; }
};

}  // namespace qxhevc
