// The pool of frame records, and the turn from the host's order into coding order.
#pragma once

#include <memory>
#include <vector>

#include "pipeline/frame_record.h"
#include "platform/sync.h"

namespace qxhevc {

// Nothing allocates after construction. All but pop() and release() are for the host's thread.
class FrameQueue {
 public:
  // `pool_size` must cover the longest B run and its two anchors.
  FrameQueue(const SequenceContext& seq, int pool_size);

  // Waits until a record is free, and hands it out reset and held once.
  FrameRecord& get_free_record();

  // A B picture waits for its later anchor; an anchor enters the coding order, followed by those that waited.
  // A B picture that would make the run too long becomes a P picture.
  void submit(FrameRecord& frame);

  // Ends a run of B pictures that has no later anchor: its last picture becomes one.
  void flush_pending();

  // The next picture in coding order, or null.
  FrameRecord* pop();

  void release(FrameRecord& frame);

 private:
  using Links = decltype(FrameRecord::links);

  // The planes are most of the memory. There is a set for every record, but a reference picture borrows the
  // first free one, so that as few as possible are ever paged in and cached.
  struct PlaneLoan {
    ReferencePlanes planes;
    const FrameRecord* borrower = nullptr;
  };

  void make_reference(FrameRecord& frame);
  void queue_anchor(FrameRecord& anchor);
  void queue_pending(FrameRecord* earlier, FrameRecord& later);
  void append(FrameRecord& frame, const Links& links);

  const int longest_b_run_;
  const bool hierarchical_b_;
  std::vector<std::unique_ptr<FrameRecord>> pool_;
  std::vector<PlaneLoan> plane_loans_;
  Event record_freed_;

  int submitted_ = 0;
  int queued_ = 0;
  FrameRecord* newest_anchor_ = nullptr;
  std::vector<FrameRecord*> pending_b_;

  Lock lock_;  // guards the coding order
  std::vector<FrameRecord*> coding_order_;
};

}  // namespace qxhevc
