/*
 * Takes pictures from the queue in coding order and carries each through to the output thread. The
 * look-ahead of several pictures can overlap, their set-up goes strictly by coding number, and the
 * coding itself overlaps again. A picture gives up its references at the end and is passed on even
 * if it could not be coded.
 */
#include "pipeline/frame_worker.h"

#include <algorithm>
#include <chrono>

#include "bitstream/slice_header.h"
#include "pipeline/core_context.h"
#include "pipeline/lookahead.h"

namespace qxhevc {

FrameWorker::FrameWorker(CoreContext& core, int index)
    : core_(core),
      encoder_(core.seq, {core.rate_control.get(), &core.failure, &core.pool, core.workspaces}, index),
      slice_header_(kSliceHeaderBytes) {}

bool FrameWorker::start() {
  return thread_.start([this] { run(); });
}

void FrameWorker::run() {
  for (;;) {
    // Read before the queue: nothing is queued after the stop.
    const bool stopping = thread_.stop_requested();
    if (FrameRecord* frame = core_.queue.pop()) {
      process(*frame);
    } else if (stopping) {
      return;
    } else {
      thread_.wait();
    }
  }
}

void FrameWorker::process(FrameRecord& frame) {
  if (core_.rate_control) look_ahead(frame);

  // Picture 7 gets past this only after picture 6 has moved the counter to 7, so set-up has
  // picture_order to itself. The counter moves on before coding starts, or pictures could not
  // overlap.
  core_.pictures_set_up.wait_for(frame.coding_number);
  const auto start_time = std::chrono::steady_clock::now();
  setup_picture(encoder_.picture(), frame, core_.picture_order, core_.rate_control.get());
  core_.pictures_set_up.advance_to(frame.coding_number + 1);

  // encode_slices reports its own failures; this catches what the steps after it may throw, such
  // as the observer.
  try {
    encode_picture(frame);
  } catch (...) {
    core_.failure.report(frame.coding_number);
  }
  frame.coding_time = std::chrono::steady_clock::now() - start_time;

  // Not before coding is over: it reads the references' rows and rates, and the report reads their
  // display numbers.
  for (FrameRecord* link : frame.links) {
    if (link != nullptr) core_.queue.release(*link);
  }
  core_.output_thread.push(frame);
}

// Needs only source pictures, so it runs before the picture's turn and beside the others.
void FrameWorker::look_ahead(FrameRecord& frame) const {
  const PictureType type = frame.picture.type;
  frame.rate.cost =
      type == PictureType::B ? 0 : lookahead_frame_cost(core_.seq, frame.picture, frame.rate.rows);
  // The reference may still be uncoded, but the link's count keeps its record from being reused.
  if (type == PictureType::P) lookahead_start_vectors(core_.seq, frame.picture, frame.links[kL0]->picture);
}

void FrameWorker::encode_picture(FrameRecord& frame) {
  encoder_.encode_slices(frame);
  if (core_.failure.affects(frame.coding_number)) return;
  const int output_growths = write_access_unit(frame);

  std::int64_t bits = 0;
  for (const auto substream : encoder_.substreams()) bits += 8 * std::ssize(substream);
  if (core_.rate_control) rc_end_picture(*core_.rate_control, frame.rate, frame.rate_references(), bits);
  if (core_.observe) report(frame, bits, output_growths);
}

int FrameWorker::write_access_unit(FrameRecord& frame) {
  const SequenceContext& seq = core_.seq;
  const SliceView& slice = encoder_.picture().slice;
  int growths = 0;
  bool zero_byte = true;  // owed to the first NAL unit of the picture that is written here
  if (slice.type == PictureType::I) {
    growths += nal_writer_append_bytes(frame.output, core_.parameter_set_nals);
    // Parameter sets of our own already open the picture, so its slices owe no zero byte; the
    // host's verbatim bytes leave it owed to slice 0.
    zero_byte = core_.host_sets_verbatim;
  }
  for (int index = 0; index < seq.slices.count; ++index) {
    // Without the wavefront, substream and slice share an index; with it a slice has one substream
    // per CTU row, so the whole list goes along.
    const auto substreams =
        seq.settings.wavefront ? encoder_.substreams() : encoder_.substreams().subspan(index, 1);
    growths += write_slice_nal_unit(frame.output, slice_header_, seq, slice, index, substreams,
                                    zero_byte && index == 0);
  }
  return growths;
}

// The report refers to the worker's own picture context, which the next picture overwrites, so an
// observer must be done with it when it returns.
void FrameWorker::report(const FrameRecord& frame, std::int64_t slice_data_bits, int output_growths) {
  PictureReport report{.context = encoder_.picture(),
                       .display_number = frame.display_number,
                       .coding_number = frame.coding_number,
                       .referenced = frame.referenced,
                       .estimated_bits = encoder_.estimated_bits(),
                       .slice_data_bits = slice_data_bits,
                       .output_growths = output_growths};
  std::ranges::transform(frame.links, report.reference_display_numbers.begin(),
                         [](const FrameRecord* link) { return link != nullptr ? link->display_number : -1; });
  core_.observe(report);
}

}  // namespace qxhevc
