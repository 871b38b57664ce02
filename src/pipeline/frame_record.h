// One picture on its way from the host to the callback, and for as long as others predict from it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "bitstream/nal_writer.h"
#include "common/storable_picture.h"
#include "pipeline/rate_control.h"
#include "platform/sync.h"

namespace qxhevc {

struct FrameRecord {
  explicit FrameRecord(const SequenceContext& seq) : picture(seq), rate(seq.ctu_rows) {}

  StorablePicture picture;
  RcPicture rate;
  OutputBuffer output;

  // Settled before the picture enters the coding order.
  std::int64_t timestamp = 0;
  bool idr = false;
  bool referenced = false;  // every I and P picture, and the middle of a run of hierarchical B pictures
  int display_number = 0;   // both count from 0 after Start
  int coding_number = 0;
  int pending_b_count = 0;  // for an I picture, the B pictures before it that are coded after it

  // The first entry of list 0, the first of list 1 and the second of list 1; null where there is none. The
  // last is never predicted from: it keeps the later anchor in the decoder's buffer.
  std::array<FrameRecord*, 3> links{};

  Progress rows_ready;  // luma rows that other pictures may predict from
  std::chrono::nanoseconds coding_time{};

  // One for the picture itself until it is delivered, one for each link to it until that picture is coded,
  // and one while it is the newest anchor. At 0 the record is free.
  std::atomic<int> reference_count = 0;

  [[nodiscard]] RcReferences rate_references() const {
    const auto rate_of = [](const FrameRecord* link) { return link != nullptr ? &link->rate : nullptr; };
    return {rate_of(links[kL0]), rate_of(links[kL1])};
  }
};

}  // namespace qxhevc
