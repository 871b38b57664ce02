// Whole encodes, and their judge. A stream test is often one line:
//
//   EXPECT_TRUE(decodes_exactly(encode({.gop = "IBBP", .sao = true}, generate_clip({.width = 66}))));
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "pipeline/core.h"
#include "platform/sync.h"
#include "support/clip.h"
#include "support/picture.h"
#include "support/stream_config.h"

namespace qxhevc::test {

// One call of the output callback.
struct Packet {
  std::vector<std::uint8_t> bytes;
  std::int64_t timestamp = 0;
  bool key = false;
};

// What the encoder's seam told of one picture: see PictureReport.
struct PictureFacts {
  int display_number = 0;
  int coding_number = 0;
  SliceView slice;  // type, NAL unit type, POC and QP
  std::array<int, 3> reference_display_numbers{};
  bool referenced = false;
  std::int64_t estimated_bits = 0;
  std::int64_t slice_data_bits = 0;
  // What a decoder must show. The encoder does not know that of a filtered picture that is no reference.
  std::optional<Picture> reconstruction;
};

struct Stream {
  std::string origin;                  // how to make it again, for failure messages
  std::vector<Packet> packets;         // as delivered
  std::vector<PictureFacts> pictures;  // in coding order

  [[nodiscard]] std::vector<std::uint8_t> bytes() const;
};

// Runs on the frame workers, but never twice at once, so it needs no lock of its own.
using Observer = std::function<void(const PictureReport&)>;

// Configures a new encoder, submits the clip with the display numbers as timestamps, flushes and stops.
// Throws when the encoder refuses a step or does not deliver one packet for each picture.
Stream encode(const StreamConfig& config, const Clip& clip, Observer observer = {});

enum class Judges { Libde265, Both };

// Passes when the entry points hold (see fault_in_entry_points), only zero bytes stand before the first start
// code, the decoders find nothing to warn of and give one picture for each packet, libde265's equal every
// known reconstruction, and ffmpeg's equal libde265's. Otherwise it names the first fault, or the first
// sample that differs, in coding order, and leaves the stream in a file.
testing::AssertionResult decodes_exactly(const Stream& stream, Judges judges = Judges::Libde265);

// The pieces of encode(), for tests that drive an encoder themselves.

PictureFacts facts_of(const PictureReport& report);

// Takes the encoder's output callback and picture observer. Make it before Start, and keep it until Stop.
class StreamRecorder {
 public:
  explicit StreamRecorder(CHEVCVideoEncoder& encoder, Observer observer = {});

  // All that came since the last call. Call it after Flush or Stop.
  Stream take();

 private:
  Lock lock_;
  Observer observer_;
  Stream stream_;
};

// Pads the picture to the aligned size and returns what EncodeFrame returns.
std::int32_t submit(IMPEGVideoEncoder& encoder, const Picture& picture, std::int64_t timestamp,
                    int scene_hint = 0);

}  // namespace qxhevc::test
