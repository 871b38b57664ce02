// An application round one encoder, which keeps account of what it submits and what it gets back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "support/stream.h"

namespace qxhevc::test {

// Its own allocations, on whichever thread, pass by an AllocationGate.
class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() { destroy(); }

  // Set these while stopped.
  std::function<void(int delivered_before)> in_callback;
  Observer in_observer;

  [[nodiscard]] IMPEGVideoEncoder& encoder() const { return *encoder_; }
  [[nodiscard]] bool destroyed() const { return encoder_ == nullptr; }
  void destroy();

  // Makes the settings for the next Start. The clip must outlive the stream, and may be played past its end.
  void prepare(const StreamConfig& config, const Clip& clip);
  // The clip's next picture; returns what EncodeFrame returns.
  std::int32_t submit_next(int scene_hint = 0);
  [[nodiscard]] int accepted() const { return accepted_; }

  // All that came since the last call; the host keeps no byte of it. Call it after Flush or Stop.
  Stream take();

  // From prepare() to take(), with the whole clip and a Flush. Throws when the encoder refuses a step.
  Stream play(const StreamConfig& config, const Clip& clip);

 private:
  void receive(std::span<const std::uint8_t> bytes, std::int64_t timestamp, bool key);
  void observe(const PictureReport& report);

  CHEVCVideoEncoder* encoder_ = new CHEVCVideoEncoder();
  const Clip* clip_ = nullptr;
  int accepted_ = 0;
  std::vector<Packet> packets_;  // only the output thread touches them

  Lock lock_;  // among the frame workers
  std::multimap<int, PictureFacts> by_coding_number_;
};

// The packets are the first pictures in coding order, each once and with its own timestamp and key flag.
testing::AssertionResult arrived_in_order(const Stream& stream);

// The stream's packets equal the first ones of `whole`.
testing::AssertionResult is_beginning_of(const Stream& stream, const Stream& whole);

}  // namespace qxhevc::test
