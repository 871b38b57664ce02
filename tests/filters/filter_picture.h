// A picture with just enough around it for the in-loop filters.
#pragma once

#include <array>
#include <memory>

#include "common/picture_context.h"
#include "support/blocky_samples.h"
#include "support/test_block.h"

namespace qxhevc::test {

// A second slice starts at CTU row `second_slice_row` unless that is 0.
inline std::unique_ptr<SequenceContext> filter_sequence(int width, int height, int log2_ctu_size,
                                                        int second_slice_row = 0) {
  auto seq = std::make_unique<SequenceContext>();
  seq->settings.width = seq->width = width;
  seq->settings.height = seq->height = height;
  seq->settings.tree.log2_ctu_size = log2_ctu_size;
  seq->settings.sao = true;
  seq->settings.all_subpel_planes = false;
  // Rounds up, so a CTU cut short by the border counts: 168 samples in CTUs of 64 make 3 columns.
  seq->ctu_columns = ceil_div(width, seq->ctu_size());
  seq->ctu_rows = ceil_div(height, seq->ctu_size());
  // The first rows are closed by the total number of rows. With 3 rows and a second slice at row 2
  // the list is 0, 2, 3; with one slice it is 0, 3.
  seq->slices = second_slice_row == 0 ? SliceTable{1, {0, seq->ctu_rows}}
                                      : SliceTable{2, {0, second_slice_row, seq->ctu_rows}};
  // Filtering across slices is on unless a test turns it off afterwards.
  seq->sets.pps.pps_loop_filter_across_slices_enabled_flag = true;
  return seq;
}

struct FilterPicture {
  // The context points at the picture stored beside it, so the object has to stay where it was
  // built.
  explicit FilterPicture(const SequenceContext& seq) : stored(seq), context(seq) {
    context.picture = &stored;
  }

  StorablePicture stored;
  PictureContext context;
};

// Three planes, each inside guard values.
class GuardedPlanes {
 public:
  explicit GuardedPlanes(const SequenceContext& seq)
      : planes_{{{seq.width, seq.height}, {seq.width / 2, seq.height / 2}, {seq.width / 2, seq.height / 2}}} {
  }

  // Gives writable pixels even from a const object, which is how the tests fill and filter their
  // planes.
  [[nodiscard]] YuvPixels view() const {
    return {{planes_[kY].view(), planes_[kCb].view(), planes_[kCr].view()}};
  }

  friend bool operator==(const GuardedPlanes&, const GuardedPlanes&) = default;

 private:
  std::array<TestBlock<std::uint8_t>, kComponents> planes_;
};

// Equal seeds give equal samples.
inline void fill_blocky_picture(YuvPixels planes, const SequenceContext& seq, int seed) {
  // One generator runs through the three planes in order, so each plane continues the sequence of
  // the one before.
  Random random(seed);
  for (int component = 0; component < kComponents; ++component) {
    const int shift = subsampling_shift(component);
    // The shift goes through 4, 8, 16 and 32 as the seed rises, then starts again.
    fill_blocky(planes[component], seq.width >> shift, seq.height >> shift, random, 128, 4 << seed % 4, 3);
  }
}

}  // namespace qxhevc::test
