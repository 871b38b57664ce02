/*
 * Builds the encoder, feeds it pictures and takes it down again, all through one CoreContext. A
 * submitted picture is copied into a record of the queue, which settles the coding order; the
 * frame workers code it and hand it to the output thread. Stopping ends the threads in the order
 * in which they feed each other.
 */
#include "pipeline/core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitstream/parameter_set_writer.h"
#include "pipeline/core_context.h"
#include "pipeline/lookahead.h"
#include "pipeline/sequence_setup.h"

namespace qxhevc {
namespace {

ThreadCounts threads_for(const EncoderSettings& settings) {
  // Rows wait for each other all the time, so one that has to queue for a processor holds up all below it:
  // more workers than processors are slower, by a fifth on eight.
  ThreadCounts counts = map_thread_counts(settings.thread_count, settings.wavefront);
  // Only the pool is cut down: 16 threads with the wavefront map to 8 frame workers and 32 pool
  // workers, and on 8 processors the pool shrinks to 8.
  counts.pool_workers = std::min(counts.pool_workers, processor_count());
  return counts;
}

bool start_threads(CoreContext& core) {
  const int pool_workers = core.threads.pool_workers;
  if (pool_workers > 0 && !core.pool.start(pool_workers, pool_workers)) return false;
  return core.output_thread.start() &&
         std::ranges::all_of(core.frame_workers, [](const auto& worker) { return worker->start(); });
}

}  // namespace

ThreadCounts map_thread_counts(int thread_count, bool wavefront) {
  if (!wavefront) return {thread_count, 0};
  if (thread_count <= 1) return {1, 1};
  if (thread_count == 2) return {2, 6};
  if (thread_count <= 5) return {3, 2 * thread_count};
  if (thread_count == 6) return {4, 12};
  return {(thread_count + 1) / 2, 2 * thread_count};
}

int frame_pool_size(int thread_count, int frame_workers) {
  if (thread_count <= 2) return 4;
  if (thread_count == 3) return 5;
  if (thread_count <= 5) return 7;
  return 2 * frame_workers + 2;
}

CoreContext::CoreContext(SequenceContext sequence, const HostParameterSets* host_sets,
                         CoreCallbacks callbacks)
    : seq(std::move(sequence)),
      threads(threads_for(seq.settings)),
      pool_size(std::max(frame_pool_size(seq.settings.thread_count, threads.frame_workers),
                         seq.settings.longest_b_run + 2)),
      observe(std::move(callbacks.observe)),
      host_sets_verbatim(host_sets != nullptr && !host_sets->regenerate_pps),
      queue(seq, pool_size),
      workspaces(seq.settings.wavefront ? threads.pool_workers : threads.frame_workers,
                 MemoryLabel::GetMem1Dnew),
      output_thread(queue, failure, pool_size, std::move(callbacks.deliver)) {
  write_parameter_set_nals(parameter_set_nals, seq.sets, host_sets);
  // Must come before the frame workers are made: their constructor copies the raw pointer, and
  // would otherwise keep a null one.
  if (seq.settings.rate_control()) rate_control = std::make_unique<RateControl>(seq, threads.frame_workers);
  for (int index = 0; index < threads.frame_workers; ++index) {
    frame_workers.push_back(std::make_unique<FrameWorker>(*this, index));
  }
}

void CoreDeleter::operator()(CoreContext* core) const noexcept {
  stop_encoder(*core);
  delete core;
}

CorePointer init_encoder(const EncoderSettings& settings, const HostParameterSets* adopted,
                         CoreCallbacks callbacks) {
  std::optional<SequenceContext> seq = make_sequence_context(settings, adopted);
  if (!seq) return nullptr;
  CorePointer core(new CoreContext(std::move(*seq), adopted, std::move(callbacks)));
  // On failure the deleter runs stop_encoder, which ends the threads that did start.
  if (!start_threads(*core)) return nullptr;
  return core;
}

int get_frame_thread_count(const CoreContext& core) { return core.threads.frame_workers; }

const EncoderSettings& settings_in_force(const CoreContext& core) { return core.seq.settings; }

bool submit_picture(CoreContext& core, const std::uint8_t* picture, PictureRequest request,
                    std::int64_t timestamp) {
  // A picture submitted after a failure would get a later coding number than the failed one and be
  // given up anyway.
  if (!core.accepting_pictures || core.failure.any()) return false;

  FrameRecord& frame = core.queue.get_free_record();
  std::memcpy(frame.picture.source.storage.get(), picture, frame.picture.source.bytes);
  if (core.rate_control) build_lowres(core.seq, frame.picture);
  frame.picture.type = core.seq.intra_only ? PictureType::I : request.type;
  frame.idr = request.idr;
  frame.timestamp = timestamp;

  // From here on a frame worker may already hold the record, so its fields are filled in before.
  core.queue.submit(frame);
  // One anchor can bring a whole run of B pictures into the coding order, so all workers are
  // woken.
  for (const auto& worker : core.frame_workers) worker->wake();
  return true;
}

void flush_encoder(CoreContext& core) {
  // After a stop no worker is left to take what this would queue.
  if (core.accepting_pictures) core.queue.flush_pending();
  stop_encoder(core);
}

void stop_encoder(CoreContext& core) {
  core.accepting_pictures = false;
  // All are woken before any is joined, so that they share what is still queued.
  for (const auto& worker : core.frame_workers) worker->wake();
  // Frame workers go first: they submit rows to the pool and push pictures to the output thread,
  // so both must run until the last of them has ended.
  for (const auto& worker : core.frame_workers) worker->stop();
  core.pool.stop();
  core.output_thread.stop();
}

}  // namespace qxhevc
