// Everything that lives from Start to Stop.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/memory.h"
#include "pipeline/core.h"
#include "pipeline/ctu_encoder.h"
#include "pipeline/frame_queue.h"
#include "pipeline/frame_worker.h"
#include "pipeline/output_thread.h"
#include "pipeline/picture_setup.h"
#include "pipeline/thread_pool.h"

namespace qxhevc {

// Members with threads come last, so that they end before anything that they use.
struct CoreContext {
  CoreContext(SequenceContext sequence, const HostParameterSets* host_sets, CoreCallbacks callbacks);

  const SequenceContext seq;
  const ThreadCounts threads;
  const int pool_size;
  const std::function<void(const PictureReport&)> observe;
  OutputBuffer parameter_set_nals;  // what goes before every I picture
  const bool host_sets_verbatim;    // they are the host's bytes and nothing of ours

  FrameQueue queue;
  std::unique_ptr<RateControl> rate_control;  // null at fixed QPs
  FirstFailure failure;
  // One per pool worker with the wavefront, else one per frame worker. Like the other work arrays of Start
  // they come from a labelled allocator, whose text tells the host what ran short.
  AlignedObjects<CtuWorkspace> workspaces;
  bool accepting_pictures = true;

  Progress pictures_set_up;    // the picture with this coding number has the turn
  PictureOrder picture_order;  // belongs to whoever has the turn

  OutputThread output_thread;
  ThreadPool pool;
  std::vector<std::unique_ptr<FrameWorker>> frame_workers;
};

}  // namespace qxhevc
