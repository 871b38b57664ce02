// The CTU rows of one picture: their steps, and the order that the steps of different rows must keep.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/ctu_decision.h"
#include "bitstream/cabac_writer.h"
#include "common/picture_context.h"
#include "pipeline/first_failure.h"
#include "pipeline/frame_record.h"
#include "pipeline/rate_control.h"
#include "pipeline/thread_pool.h"
#include "platform/sync.h"

namespace qxhevc {

// What the frame workers of one encoder share.
struct CodingResources {
  RateControl* rate_control = nullptr;  // null at fixed QPs
  FirstFailure* failure = nullptr;
  ThreadPool* pool = nullptr;
  // One per pool worker with the wavefront, else one per frame worker.
  std::span<CtuWorkspace> workspaces;
};

// One per frame worker. With the wavefront each row is a job on the pool; without it the frame worker runs
// the same rows itself, one after another, and finds every wait already satisfied.
//
// A row waits only for rows above it, whose jobs were submitted earlier, so the pool cannot deadlock.
class CtuEncoder {
 public:
  CtuEncoder(const SequenceContext& seq, const CodingResources& resources, int frame_worker_index);

  // The caller sets the picture up in here before encode_slices.
  PictureContext& picture() { return picture_; }

  // Codes the slice data of all slices. Whatever happens, no row is left running and nobody left waiting for
  // the frame's rows; if it could not be coded, the shared FirstFailure says so.
  void encode_slices(FrameRecord& frame) noexcept;

  // After encode_slices: one per CTU row with the wavefront, else one per slice.
  [[nodiscard]] std::span<const std::span<const std::uint8_t>> substreams() const { return substreams_; }
  [[nodiscard]] std::int64_t estimated_bits() const;

 private:
  struct Row {
    CtuEncoder* encoder = nullptr;  // a Row is the payload of its job
    int index = 0;
    DecisionState decision;
    Progress ctus_decided;
  };

  static void ctu_row_job(void* payload, int worker_index);
  void start_picture(FrameRecord& frame);
  void wait_reference_rows(int row);
  void encode_row(int row, CtuWorkspace& workspace);

  void decide_row(int row, CtuWorkspace& workspace);
  void deblock_row(int row);
  void finish_row(int row);
  void run_sao_ctu_row(int row);
  void extend_and_interpolate_row(int row);
  void write_row(int row);

  void await(Progress& progress, int value) const;
  void abandon_picture() noexcept;

  [[nodiscard]] bool wavefront() const { return seq_.settings.wavefront; }
  [[nodiscard]] int substream_of_row(int row) const {
    return wavefront() ? row : seq_.slices.slice_of_row(row);
  }
  // A slice's last row can be written at once, unless its SAO must wait for the row below.
  [[nodiscard]] bool written_early(int row) const {
    return !seq_.settings.sao && seq_.slices.ends_slice(row) && row + 1 < seq_.ctu_rows;
  }

  const SequenceContext& seq_;
  const CodingResources resources_;
  const int frame_worker_index_;
  PictureContext picture_;
  FrameRecord* frame_ = nullptr;

  std::vector<Row> rows_;
  std::vector<CabacWriter> writers_;
  std::vector<std::span<const std::uint8_t>> substreams_;

  // Each counts the rows, from the top, that have been through a step.
  Progress rows_deblocked_;
  Progress rows_with_sao_params_;
  Progress rows_padded_;
  Progress rows_handed_over_;  // their writer's contexts, to the row below
  Semaphore jobs_done_;
};

}  // namespace qxhevc
