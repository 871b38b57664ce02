// The object behind IMPEGVideoEncoder. The public header says what each operation does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "api/picture_types.h"
#include "api/timing_dump.h"
#include "pipeline/core.h"
#include "platform/sync.h"
#include "qxhevc/encoder.h"

namespace qxhevc {

// Two threads meet in this object: the host's calls, and the output thread that runs deliver. The
// members from receiver_lock_ to timing_dump_ are what they share. The settings wait in settings_
// for the next Start, whereas the picture type rules can change between two pictures.
class CHEVCVideoEncoder final : public IMPEGVideoEncoder {
 public:
  CHEVCVideoEncoder();
  // The unique_ptr and the atomic member rule out copying in any case; deleting the pair states it
  // where a reader looks first.
  CHEVCVideoEncoder(const CHEVCVideoEncoder&) = delete;
  CHEVCVideoEncoder& operator=(const CHEVCVideoEncoder&) = delete;
  ~CHEVCVideoEncoder();

  // For tests and tools: sees the inner state of each picture from the next Start on.
  void set_picture_observer(std::function<void(const PictureReport&)> observer);

  // The stream.
  void* Destroy(unsigned flags) noexcept override;
  std::int32_t Start() override;
  void Stop() noexcept override;
  void Flush() noexcept override;
  std::int32_t EncodeFrame(const std::uint8_t* picture, void* ignored1, void* ignored2,
                           std::int64_t timestamp, std::int32_t ignored3, std::int32_t scene_hint) override;
  void SetOutputCallback(void* context, OutputCallback callback) override;
  std::uint64_t GetOutputFrameCount(std::uint64_t* count) override;

  // Picture types.
  std::int32_t SetGopPattern(const char* pattern) override;
  // No size is passed, so the host's buffer has to have room for the longest pattern that
  // parse_gop_pattern accepts: 399 letters and the closing zero.
  std::int32_t GetGopPattern(char* pattern) override;
  void SetIdrIntervalMs(std::int32_t milliseconds) override;
  void SetAdaptiveGop(std::int32_t enabled) override;
  void SetHierarchicalB(std::int32_t enabled) override;

  // The source.
  std::int32_t SetResolution(std::int32_t width, std::int32_t height) override;
  std::int32_t GetAlignedSize(std::int32_t* width, std::int32_t* height) override;
  void SetFrameRate(float frame_rate) override;
  float SetDisplayAspectRatio(float ratio) override;
  std::int32_t SetInterlaced(std::int32_t interlaced) override;

  // Rates and coding tools.
  std::int32_t SetBitrate(std::int32_t bit_rate) override;
  void SetMaxBitrate(std::int32_t max_bit_rate, std::int32_t ignored) override;
  void SetFixedQp(std::int32_t qp_i, std::int32_t qp_p, std::int32_t qp_b) override;
  void SetQualityLevel(std::int32_t level) override;
  std::int32_t GetQualityLevel() override;
  std::int32_t SetLevelTier(std::uint32_t packed) override;
  void SetDeblockingEnabled(std::int32_t enabled) override;
  void SetSaoEnabled(std::int32_t enabled) override;
  void SetScalingListEnabled(std::int32_t enabled) override;
  std::int32_t IsPropertySupported(std::int32_t id) override;
  std::int32_t IsPropertyAvailable(std::int32_t id) override;
  std::int32_t SetProperty(std::int32_t id, const void* value, std::int32_t size) override;

  // Threads.
  void SetWavefront(std::int32_t enabled) override;
  std::int32_t SetThreadCount(std::int32_t count) override;
  std::int32_t GetThreadCount(std::int32_t* count) override;
  std::int32_t ChooseThreadCountForMemory(std::int32_t limit_mb, std::int32_t width, std::int32_t height,
                                          std::int32_t must_be_zero1, std::uint8_t must_be_zero2,
                                          std::int32_t* estimate_mb) override;

  // The host's parameter sets.
  std::int32_t CheckParameterSets(ParamSetBuffers* sets) override;
  std::int32_t SetParameterSets(ParamSetBuffers* sets) override;
  std::int32_t GetReferenceListCount(std::int32_t* count) override;

  // Slots without effect.
  std::int32_t SetPatternLength(std::int32_t length) override;
  std::int32_t SetIgnoredIndex(std::int32_t index) override;
  void SetIgnoredValue(std::int32_t /*value*/) override {}
  void SetIgnoredByte(std::int32_t /*value*/) override {}
  // These two report a failure to the host, where the reserved slots below answer with a plain 0.
  std::int32_t NotImplemented47() override { return status::kFail; }
  std::int32_t NotImplemented55() override { return status::kFail; }
  std::int32_t Reserved6() override { return 0; }
  std::int32_t Reserved9() override { return 0; }
  std::int32_t Reserved10() override { return 0; }
  std::int32_t Reserved11() override { return 0; }
  std::int32_t Reserved19() override { return 0; }
  std::int32_t Reserved23() override { return 0; }
  std::int32_t Reserved48() override { return 0; }
  std::int32_t Reserved49() override { return 0; }
  std::int32_t Reserved50() override { return 0; }
  std::int32_t Reserved64() override { return 0; }
  void ReservedVoid28() override {}
  void ReservedVoid29() override {}
  void ReservedVoid31() override {}
  void ReservedVoid33() override {}
  void ReservedVoid34() override {}
  void ReservedVoid35() override {}
  void ReservedVoid36() override {}
  void ReservedVoid39() override {}
  void ReservedVoid57() override {}
  void ReservedVoid58() override {}
  void ReservedVoid59() override {}
  void ReservedVoid60() override {}
  void ReservedVoid61() override {}

 private:
  // Context and callback form one value, so that replacing or copying them under the lock cannot
  // pair an old context with a new callback.
  struct Receiver {
    void* context = nullptr;
    OutputCallback callback = nullptr;
  };

  // Returns a copy, which stays usable after the lock is given up and is untouched by a later
  // SetOutputCallback.
  Receiver current_receiver();
  void deliver(const CodedPicture& picture);  // on the output thread

  EncoderSettings settings_;  // for the next Start: the running core has its own copy

  // What the last Start made of the host's profile, level and tier, until the host sets them again. The check
  // of host sets compares with these.
  struct LevelTier {
    int profile = kMainProfile;
    int level = kAutomaticLevel;
    bool high_tier = false;
  };
  // Empty before the first Start, when there is no such result to compare with.
  std::optional<LevelTier> level_tier_in_force_;
  int quality_level_ = 0;
  // Rules without a pattern count as adaptive, whatever the switch says. With the default run of
  // two B pictures, a stream then goes I B B P B B P in display order.
  PictureTypeRules type_rules_;
  std::unique_ptr<HostParameterSets> adopted_sets_;
  std::function<void(const PictureReport&)> observer_;

  // Shared with the output thread.
  Lock receiver_lock_;
  Receiver receiver_;
  // Atomic, so that the host can ask for the count while the output thread raises it, without
  // taking receiver_lock_.
  std::atomic<std::uint64_t> delivered_pictures_ = 0;
  // Has no lock of its own: begin() must come before the output thread's first picture and
  // finish() after its last, or the tallies would be read and written at once.
  TimingDump timing_dump_;

  // A new stream has to begin with all three numbers at zero. Only next == 0 forces an IDR
  // picture; from any other position the first picture could come out as P or B.
  GopPosition gop_position_;
  // Declared last and therefore destroyed first, while the receiver, its lock, the counter and the
  // timing dump that the output thread uses still exist. Keep it below them.
  CorePointer core_;  // null while stopped
};

}  // namespace qxhevc
