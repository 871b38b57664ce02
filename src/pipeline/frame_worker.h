// A thread that takes pictures from the queue and sees each through to the output thread.
#pragma once

#include <cstdint>

#include "bitstream/rbsp_writer.h"
#include "pipeline/ctu_encoder.h"
#include "pipeline/worker_thread.h"

namespace qxhevc {

struct CoreContext;

class FrameWorker {
 public:
  FrameWorker(CoreContext& core, int index);

  [[nodiscard]] bool start();
  // The queue may have a picture.
  void wake() { thread_.wake(); }
  // The thread ends once the queue is empty.
  void stop() { thread_.stop(); }

 private:
  void run();
  void process(FrameRecord& frame);
  void look_ahead(FrameRecord& frame) const;
  void encode_picture(FrameRecord& frame);
  // Returns how often the frame's output grew.
  int write_access_unit(FrameRecord& frame);
  void report(const FrameRecord& frame, std::int64_t slice_data_bits, int output_growths);

  CoreContext& core_;
  CtuEncoder encoder_;
  RbspWriter slice_header_;
  WorkerThread thread_;
};

}  // namespace qxhevc
