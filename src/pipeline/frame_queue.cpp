/*
 * Turns pictures from display order into coding order and recycles their records. B pictures are
 * held back until an anchor arrives, which is queued ahead of them. Links between pictures are
 * counted references, and a record whose count falls to 0 can be handed out again. Only the coding
 * order needs the lock; the counts are atomic, and the rest stays on the host's thread.
 */
#include "pipeline/frame_queue.h"

#include <algorithm>
#include <new>
#include <utility>

namespace qxhevc {
namespace {

// Ten mean pictures, or else an uncoded one; a larger picture makes the buffer grow.
std::size_t output_capacity(const EncoderSettings& settings) {
  const double uncoded = 1.5 * settings.aligned_width() * settings.aligned_height();
  return static_cast<std::size_t>(
      std::min(uncoded, 10.0 * settings.peak_bit_rate() / (8 * settings.frame_rate)));
}

}  // namespace

FrameQueue::FrameQueue(const SequenceContext& seq, int pool_size)
    : longest_b_run_(seq.settings.longest_b_run),
      hierarchical_b_(seq.settings.hierarchical_b),
      pool_(pool_size) {
  for (std::unique_ptr<FrameRecord>& record : pool_) {
    record.reset(new (std::nothrow) FrameRecord(seq));
    if (!record) throw_out_of_memory(MemoryLabel::StorablePicture);
    record->output.reserve(output_capacity(seq.settings));
    plane_loans_.push_back({ReferencePlanes(seq)});
  }
  pending_b_.reserve(longest_b_run_);
  coding_order_.reserve(pool_size);
}

FrameRecord& FrameQueue::get_free_record() {
  for (;;) {
    // Always the first free one: records that are never needed are never paged in.
    for (const std::unique_ptr<FrameRecord>& record : pool_) {
      if (record->reference_count != 0) continue;
      // A loan left in this record's name would look taken as soon as the count is 1 again, though
      // nothing uses the planes.
      for (PlaneLoan& loan : plane_loans_) {
        if (loan.borrower == record.get()) loan.borrower = nullptr;
      }
      record->reference_count = 1;
      record->referenced = false;
      record->pending_b_count = 0;
      record->rows_ready.reset();
      record->output.clear();
      return *record;
    }
    record_freed_.wait();
  }
}

void FrameQueue::release(FrameRecord& frame) {
  // The host may reuse the record as soon as the count is 0, so a caller must not touch it after
  // this.
  if (--frame.reference_count == 0) record_freed_.set();
}

void FrameQueue::submit(FrameRecord& frame) {
  frame.display_number = submitted_++;
  if (frame.picture.type == PictureType::B) {
    // With longest_b_run_ at 2, the third B picture in a row becomes a P picture and is coded
    // before the two that wait.
    if (std::ssize(pending_b_) < longest_b_run_) {
      pending_b_.push_back(&frame);
      return;
    }
    frame.picture.type = PictureType::P;
  }
  if (frame.idr) flush_pending();  // nothing may predict across an IDR picture
  queue_anchor(frame);
}

void FrameQueue::flush_pending() {
  if (pending_b_.empty()) return;
  FrameRecord& last = *pending_b_.back();
  pending_b_.pop_back();
  last.picture.type = PictureType::P;
  queue_anchor(last);
}

void FrameQueue::make_reference(FrameRecord& frame) {
  // The result is used unchecked because a free set must exist: there are as many as records, each
  // record borrows at most one, and this frame has none yet.
  PlaneLoan& loan = *std::ranges::find_if(plane_loans_, [](const PlaneLoan& candidate) {
    return candidate.borrower == nullptr || candidate.borrower->reference_count == 0;
  });
  loan.borrower = &frame;
  frame.referenced = true;
  frame.picture.luma = loan.planes.luma;
  frame.picture.output = loan.planes.output;
}

void FrameQueue::queue_anchor(FrameRecord& anchor) {
  const bool intra = anchor.picture.type == PictureType::I;
  make_reference(anchor);
  if (intra) anchor.pending_b_count = static_cast<int>(pending_b_.size());
  ++anchor.reference_count;
  FrameRecord* previous = std::exchange(newest_anchor_, &anchor);

  // One step for the frame workers: none may take the middle B picture, finish it and free its record before
  // the pictures that predict from it hold theirs.
  const LockGuard guard(lock_);
  append(anchor, {intra ? nullptr : previous});
  queue_pending(previous, anchor);
  // Released only now that the new pictures have counted their links to it; earlier, its count
  // could reach 0 while they still need it.
  if (previous != nullptr) release(*previous);
}

// For display order I0 B1 B2 B3 P4 the hierarchy codes P4, B2, B1, B3: B1 predicts from I0 and B2,
// and B3 from B2 and P4. With four waiting, the middle is the third.
void FrameQueue::queue_pending(FrameRecord* earlier, FrameRecord& later) {
  const auto count = std::ssize(pending_b_);
  if (hierarchical_b_ && count >= 3 && later.picture.type == PictureType::P) {
    FrameRecord* middle = pending_b_[count / 2];
    make_reference(*middle);
    append(*middle, {earlier, &later});
    for (int i = 0; i < count / 2; ++i) append(*pending_b_[i], {earlier, middle, &later});
    for (auto i = count / 2 + 1; i < count; ++i) append(*pending_b_[i], {middle, &later});
  } else {
    for (FrameRecord* frame : pending_b_) append(*frame, {earlier, &later});
  }
  pending_b_.clear();
}

// The caller holds lock_. The numbers must run without gaps, since a frame worker waits for the
// turn of exactly its picture's number.
void FrameQueue::append(FrameRecord& frame, const Links& links) {
  frame.coding_number = queued_++;
  frame.links = links;
  for (FrameRecord* link : links) {
    if (link != nullptr) ++link->reference_count;
  }
  coding_order_.push_back(&frame);
}

FrameRecord* FrameQueue::pop() {
  const LockGuard guard(lock_);
  if (coding_order_.empty()) return nullptr;
  FrameRecord* frame = coding_order_.front();
  coding_order_.erase(coding_order_.begin());
  return frame;
}

}  // namespace qxhevc
