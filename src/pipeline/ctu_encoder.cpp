#include "pipeline/ctu_encoder.h"

#include <algorithm>

#include "bitstream/cabac_contexts.h"
#include "filters/deblocking.h"
#include "filters/sao.h"
#include "kernels/plane_ops.h"
#include "pipeline/reference_planes.h"

namespace qxhevc {
namespace {

// Thrown by a wait that ended because the picture was given up.
struct PictureAbandoned {};

// Room for the slice data of one substream, so that it need not grow at any but the lowest QPs: a CTU row of
// the wavefront gets half as much again as the size of its CTUs, a slice the size of the CTUs of the largest.
std::size_t substream_room(const SequenceContext& seq) {
  const auto ctu_area = static_cast<std::size_t>(seq.ctu_size()) * static_cast<std::size_t>(seq.ctu_size());
  const auto columns = static_cast<std::size_t>(seq.ctu_columns);
  if (seq.settings.wavefront) return ctu_area * columns * 3 / 2;
  return ctu_area * columns * static_cast<std::size_t>(seq.slices.most_rows());
}

// A wavefront row takes its contexts from the row above after this many CTUs (clause 9.3.2.2), and keeps that
// far behind it. In a picture one CTU wide every row keeps the initial contexts.
constexpr int kWavefrontLag = 2;

}  // namespace

CtuEncoder::CtuEncoder(const SequenceContext& seq, const CodingResources& resources, int frame_worker_index)
    : seq_(seq),
      resources_(resources),
      frame_worker_index_(frame_worker_index),
      picture_(seq),
      rows_(seq.ctu_rows),
      writers_(wavefront() ? seq.ctu_rows : seq.slices.count),
      substreams_(writers_.size()) {
  for (int row = 0; row < seq.ctu_rows; ++row) {
    rows_[row].encoder = this;
    rows_[row].index = row;
  }
  const std::size_t room = substream_room(seq);
  for (CabacWriter& writer : writers_) writer.substream.reserve(room);
}

// The filters and the syntax of a row depend on the deblocking of the row below, so they run one row behind.
void CtuEncoder::encode_row(int row, CtuWorkspace& workspace) {
  decide_row(row, workspace);
  if (frame_->referenced || seq_.settings.sao) deblock_row(row);
  if (row > 0) finish_row(row - 1);
  if (row + 1 == seq_.ctu_rows) finish_row(row);
  if (written_early(row)) write_row(row);
}

void CtuEncoder::finish_row(int row) {
  if (seq_.settings.sao) run_sao_ctu_row(row);
  if (frame_->referenced) extend_and_interpolate_row(row);
  if (!written_early(row)) write_row(row);
}

void CtuEncoder::decide_row(int row, CtuWorkspace& workspace) {
  DecisionState& state = rows_[row].decision;
  if (!wavefront() && !seq_.slices.starts_slice(row)) {
    state = rows_[row - 1].decision;
    state.estimator.drop_whole_bits();
  }
  int qp = picture_.slice.qp;
  if (resources_.rate_control != nullptr) {
    qp = rc_clamp_ctu_qp(frame_->rate, state.previous_qp);
    frame_->rate.rows[row].qp = qp;
  }

  for (int column = 0; column < seq_.ctu_columns; ++column) {
    if (row > 0) await(rows_[row - 1].ctus_decided, std::min(column + kWavefrontLag, seq_.ctu_columns));
    decide_ctu(workspace, picture_, column, row, qp, state);
    if (wavefront() && column + 1 == kWavefrontLag && row + 1 < seq_.ctu_rows) {
      rows_[row + 1].decision.estimator.contexts = state.estimator.contexts;
    }
    rows_[row].ctus_decided.advance_to(column + 1);
  }
}

// On a copy, as the row below still predicts from the unfiltered samples.
void CtuEncoder::deblock_row(int row) {
  const YuvPixels planes = seq_.settings.sao ? picture_.deblocked : frame_->picture.output;
  const int top = row * seq_.ctu_size();
  copy_picture_rows(planes.at(0, top), picture_.reconstruction.pixels.at(0, top), seq_.width,
                    seq_.lines_in_row(row));
  await(rows_deblocked_, row);
  deblock_ctu_row(picture_, planes, row);
  rows_deblocked_.advance_to(row + 1);
}

void CtuEncoder::run_sao_ctu_row(int row) {
  await(rows_with_sao_params_, row);
  sao_decide_ctu_row(picture_, rows_[row].decision.estimator.contexts, row);
  rows_with_sao_params_.advance_to(row + 1);
  if (frame_->referenced) sao_apply_ctu_row(picture_, frame_->picture.output, row);
}

// Neighbouring rows interpolate side by side; only the publication is in order.
void CtuEncoder::extend_and_interpolate_row(int row) {
  pad_reference_rows(seq_, frame_->picture, row);
  await(rows_padded_, row);
  rows_padded_.advance_to(row + 1);
  interpolate_reference_rows(seq_, frame_->picture, row);
  await(frame_->rows_ready, rows_ready_after(seq_, row));
  frame_->rows_ready.advance_to(rows_ready_after(seq_, row + 1));
}

void CtuEncoder::write_row(int row) {
  CabacWriter& writer = writers_[substream_of_row(row)];
  const bool ends_slice = seq_.slices.ends_slice(row);
  await(rows_handed_over_, row);
  for (int column = 0; column < seq_.ctu_columns; ++column) {
    const bool ends_row = column + 1 == seq_.ctu_columns;
    const std::int64_t bits_before = cabac_bits_written(writer);
    cabac_write_ctu(writer, picture_, picture_.ctu(column, row));
    if (!(ends_row && ends_slice)) {
      cabac_encode_end_of_slice_zero(writer);
      if (ends_row && wavefront()) cabac_finish(writer);
    }
    if (resources_.rate_control != nullptr) {
      rc_update_row(*resources_.rate_control, frame_->rate, frame_->rate_references(), column, row,
                    static_cast<int>(cabac_bits_written(writer) - bits_before));
    }
    if (column + 1 == kWavefrontLag) {
      if (wavefront() && !ends_slice) writers_[row + 1].contexts = writer.contexts;
      rows_handed_over_.advance_to(row + 1);
    }
  }
  rows_handed_over_.advance_to(row + 1);
  if (ends_slice) cabac_finish(writer);
}

void CtuEncoder::start_picture(FrameRecord& frame) {
  frame_ = &frame;
  const CabacContexts contexts = cabac_init_contexts(picture_.slice.type, picture_.slice.qp);
  for (Row& row : rows_) {
    row.decision = {.estimator = {contexts}, .previous_qp = picture_.slice.qp};
    row.ctus_decided.reset();
  }
  for (Progress* step : {&rows_deblocked_, &rows_with_sao_params_, &rows_padded_, &rows_handed_over_})
    step->reset();
  for (CabacWriter& writer : writers_) {
    writer.contexts = contexts;
    cabac_writer_start(writer);
  }
}

void CtuEncoder::wait_reference_rows(int row) {
  for (const int list : {kL0, kL1}) {
    if (frame_->links[list] != nullptr) await(frame_->links[list]->rows_ready, rows_needed_for(seq_, row));
  }
}

void CtuEncoder::ctu_row_job(void* payload, int worker_index) {
  const Row& row = *static_cast<Row*>(payload);
  CtuEncoder& encoder = *row.encoder;
  try {
    encoder.encode_row(row.index, encoder.resources_.workspaces[worker_index]);
  } catch (...) {
    encoder.abandon_picture();
  }
  encoder.jobs_done_.release();
}

void CtuEncoder::encode_slices(FrameRecord& frame) noexcept {
  int jobs = 0;
  try {
    start_picture(frame);
    for (int row = 0; row < seq_.ctu_rows; ++row) {
      wait_reference_rows(row);
      if (!wavefront()) {
        encode_row(row, resources_.workspaces[frame_worker_index_]);
        continue;
      }
      // A row that could not start yet would only keep a pool worker from other pictures.
      if (row > 0) await(rows_[row - 1].ctus_decided, std::min(kWavefrontLag, seq_.ctu_columns));
      resources_.pool->submit({ctu_row_job, &rows_[row]});
      ++jobs;
    }
  } catch (...) {
    abandon_picture();
  }
  for (; jobs > 0; --jobs) jobs_done_.acquire();
  std::ranges::transform(writers_, substreams_.begin(), cabac_substream);
}

std::int64_t CtuEncoder::estimated_bits() const {
  std::int64_t bits = 0;
  for (const Row& row : rows_) bits += row.decision.estimator.whole_bits();
  return bits;
}

void CtuEncoder::await(Progress& progress, int value) const {
  progress.wait_for(value);
  if (resources_.failure->affects(frame_->coding_number)) throw PictureAbandoned{};
}

// The failure is reported first, so whoever is woken here sees it and touches no unfinished row.
void CtuEncoder::abandon_picture() noexcept {
  resources_.failure->report(frame_->coding_number);
  for (Row& row : rows_) row.ctus_decided.advance_to(Progress::kComplete);
  for (Progress* step :
       {&rows_deblocked_, &rows_with_sao_params_, &rows_padded_, &rows_handed_over_, &frame_->rows_ready}) {
    step->advance_to(Progress::kComplete);
  }
}

}  // namespace qxhevc
