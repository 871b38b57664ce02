// The running encoder, as the interface sees it. All of these are called on the host's thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "bitstream/host_parameter_sets.h"
#include "common/picture_context.h"
#include "common/settings.h"

namespace qxhevc {

// Threads and buffers from Start to Stop. Deleting it stops the threads first.
struct CoreContext;
struct CoreDeleter {
  void operator()(CoreContext* core) const noexcept;
};
using CorePointer = std::unique_ptr<CoreContext, CoreDeleter>;

struct CodedPicture {
  std::span<const std::uint8_t> bytes;
  std::int64_t timestamp = 0;
  PictureType type = PictureType::I;
  std::chrono::nanoseconds coding_time{};  // on its frame worker, from its set-up to its last byte
};

// A picture's inner state at the moment when it has been coded, for tests and tools.
struct PictureReport {
  const PictureContext& context;
  int display_number = 0;
  int coding_number = 0;
  std::array<int, 3> reference_display_numbers{};  // list 0, list 1, second of list 1; -1 for none
  bool referenced =
      false;  // context.picture->output holds the picture; otherwise only the unfiltered one exists
  std::int64_t estimated_bits = 0;  // what mode decision reckoned the slice data at
  std::int64_t slice_data_bits = 0;
  // How often the buffer of its access unit grew for it, each time one allocation.
  int output_growths = 0;
};

struct CoreCallbacks {
  std::function<void(const CodedPicture&)> deliver;   // on the output thread, in coding order
  std::function<void(const PictureReport&)> observe;  // optional; on the frame workers, several at once
};

struct ThreadCounts {
  int frame_workers = 1;
  int pool_workers = 0;
};

ThreadCounts map_thread_counts(int thread_count, bool wavefront);
// Before room is made for a long run of B pictures.
int frame_pool_size(int thread_count, int frame_workers);

// Allocates everything and starts the threads; `adopted` is null without host parameter sets and is copied.
// Returns null when the adopted sets do not suit the settings or a thread cannot be created. A failed
// allocation throws and leaves nothing behind.
CorePointer init_encoder(const EncoderSettings& settings, const HostParameterSets* adopted,
                         CoreCallbacks callbacks);

int get_frame_thread_count(const CoreContext& core);
// Those of the host with what Start made of them: the level it chose, or those of the adopted sets.
const EncoderSettings& settings_in_force(const CoreContext& core);

struct PictureRequest {
  PictureType type = PictureType::I;  // the core turns a B picture too many into a P picture
  bool idr = false;                   // the first picture must be one
};

// Copies the picture, waiting for a free frame record if need be. False after a flush, and once an earlier
// picture could not be coded.
bool submit_picture(CoreContext& core, const std::uint8_t* picture, PictureRequest request,
                    std::int64_t timestamp);

// Codes and delivers every submitted picture and ends the threads. A second call does nothing.
void flush_encoder(CoreContext& core);

// Likewise, but B pictures that still wait for their later anchor are dropped.
void stop_encoder(CoreContext& core);

}  // namespace qxhevc
