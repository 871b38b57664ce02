/*
 * Extends a filtered picture one CTU row at a time: first the edges of its output planes, then the
 * sub-sample planes made from the padded luma. Both steps turn a CTU row into a band of samples,
 * but the second shifts its band up by the filter's reach. The two functions at the end express
 * finished and needed CTU rows as luma rows, so that the two can be compared.
 */
#include "pipeline/reference_planes.h"

#include "kernels/interpolation.h"
#include "kernels/plane_ops.h"
#include "platform/sync.h"

namespace qxhevc {
namespace {

// The vertical filter reaches four rows down, so the last four rows of a CTU row wait for the next one.
constexpr int kFilterReach = 4;

}  // namespace

void pad_reference_rows(const SequenceContext& seq, const StorablePicture& picture, int row) {
  const int top = row * seq.ctu_size();
  const int rows = seq.lines_in_row(row);
  for (int component = 0; component < kComponents; ++component) {
    const int shift = subsampling_shift(component);
    const int border = kLumaBorder >> shift;
    const Margins margins{.left = border + kRowSlack,
                          .right = ((seq.settings.aligned_width() - seq.width) >> shift) + border + kRowSlack,
                          .above = row == 0 ? border : 0,
                          .below = row + 1 == seq.ctu_rows
                                       ? ((seq.settings.aligned_height() - seq.height) >> shift) + border
                                       : 0};
    pad_plane_borders(picture.output[component].at(0, top >> shift), seq.width >> shift, rows >> shift,
                      margins);
  }
}

// Further from the picture than the filter reaches, a sub-sample plane only repeats itself too.
void interpolate_reference_rows(const SequenceContext& seq, const StorablePicture& picture, int row) {
  constexpr int kColumnStep = 16;
  // With 64-sample CTUs the first band runs from -4 to 60 and the second from 60 to 124, so bands
  // meet without a gap; the last one ends 4 rows below the picture.
  const int top = row * seq.ctu_size() - kFilterReach;
  const int bottom = row + 1 == seq.ctu_rows ? seq.height + kFilterReach : top + seq.ctu_size();
  const int right = round_up(seq.width + kFilterReach, kColumnStep);
  const Rect area{-kColumnStep, top, right + kColumnStep, bottom - top};
  interpolate_subpel_planes(picture.luma, area);

  const Margins margins{
      .left = kLumaBorder - kColumnStep,
      .right = seq.settings.aligned_width() + kLumaBorder - right,
      .above = row == 0 ? kLumaBorder - kFilterReach : 0,
      .below = row + 1 == seq.ctu_rows ? seq.settings.aligned_height() + kLumaBorder - bottom : 0};
  for (int phase = 1; phase < kLumaPhases && picture.luma.origins[phase] != nullptr; ++phase) {
    pad_plane_borders(picture.luma[phase].at(area.x, area.y), area.width, area.height, margins);
  }
}

// kComplete also satisfies a need that lies below the last row, which a plain row count might not.
int rows_ready_after(const SequenceContext& seq, int ctu_rows) {
  return ctu_rows == seq.ctu_rows ? Progress::kComplete : ctu_rows * seq.ctu_size() - kFilterReach;
}

// With 64-sample CTUs and a downward limit of 16, row 0 needs 80 rows: one finished CTU row gives
// 60, two give 124.
int rows_needed_for(const SequenceContext& seq, int row) {
  return (row + 1) * seq.ctu_size() + seq.mv_limit_down;
}

}  // namespace qxhevc
