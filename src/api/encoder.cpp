/*
 * Implements the encoder object that a host drives. Setters mostly just store settings and picture
 * type rules; Start checks them and builds a core, whose presence is what marks the encoder as
 * running. EncodeFrame then picks a type for each picture from the GOP position and the rules and
 * submits it to the core, and coded pictures come back through deliver to the host's callback.
 * Stop takes the core down again and leaves the settings for another Start. The receiver has a
 * lock of its own, so it can be replaced while pictures are being delivered.
 */
#include "api/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "api/memory_estimate.h"
#include "api/properties.h"
#include "platform/thread.h"

namespace qxhevc {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kLowestThoroughQuality = 6;
constexpr int kLastIgnoredIndex = 5;

template <class T>
void write_if_wanted(T* destination, T value) {
  if (destination != nullptr) *destination = value;
}

// A host that passes a one-byte flag leaves the rest of the register undefined.
bool low_byte_set(std::int32_t value) { return (value & 0xFF) != 0; }

int usable_processors() { return std::min(processor_count(), kMaxThreadCount); }

// For any side, even one that Start will refuse.
int aligned_side(int side) {
  // Negative sides become 0, and the upper limit leaves room for rounding up without overflowing
  // an int.
  return round_up(std::clamp(side, 0, kIntMax - kPictureAlignment), kPictureAlignment);
}

bool can_be_coded(const EncoderSettings& settings) {
  const auto side_is_legal = [](int side) { return side >= 1 && side <= kMaxPictureSide; };
  // An infinite frame rate passes the test in SetFrameRate and is turned away here.
  return side_is_legal(settings.width) && side_is_legal(settings.height) &&
         std::isfinite(settings.frame_rate);
}

ParameterSetBytes bytes_of(const ParamSetBuffers& sets) {
  const auto span_of = [](const std::uint8_t* bytes, std::uint32_t size) {
    // A null pointer gives an empty span even if the host states a size for it.
    return std::span(bytes, bytes != nullptr ? size : 0);
  };
  return {span_of(sets.vps, sets.vps_size), span_of(sets.sps, sets.sps_size),
          span_of(sets.pps, sets.pps_size)};
}

// A missing record expects an empty picture, which no SPS describes.
ExpectedStream expected_stream(const ExpectedStreamSettings* record) {
  if (record == nullptr) return {};
  return {.width = record->width,
          .height = record->height,
          .frame_rate = record->frame_rate,
          .bit_rate = record->bit_rate,
          .max_bit_rate = record->max_bit_rate,
          .aspect_numerator = record->aspect_numerator,
          .aspect_denominator = record->aspect_denominator};
}

// Whether the sets were accepted; tells the host why not.
bool report_code(ParamSetCode code, ParamSetBuffers& sets) {
  // The reason replaces the host's VPS size, so the host has to set that field again before it
  // passes the same record once more. On acceptance the record is left untouched.
  if (code != ParamSetCode::Accepted) sets.vps_size = static_cast<std::uint32_t>(code);
  return code == ParamSetCode::Accepted;
}

}  // namespace

CHEVCVideoEncoder::CHEVCVideoEncoder() { settings_.thread_count = usable_processors(); }

// The core holds a callback that captures this object, so it has to be gone before the members are
// destroyed.
CHEVCVideoEncoder::~CHEVCVideoEncoder() { Stop(); }

void CHEVCVideoEncoder::set_picture_observer(std::function<void(const PictureReport&)> observer) {
  observer_ = std::move(observer);
}

void* CHEVCVideoEncoder::Destroy(unsigned flags) noexcept {
  // Kept as a number, because the pointer is not to be used once its storage is freed.
  const auto address = reinterpret_cast<std::uintptr_t>(this);
  if ((flags & kFreeObject) != 0) {
    delete this;
  } else {
    // Without the flag only the destructor runs, and the storage remains the caller's to release.
    std::destroy_at(this);
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr,clang-analyzer-cplusplus.NewDelete)
  return reinterpret_cast<void*>(address);
}

// Fails if a core is already running. The new core is held in a local until everything else is
// set, so a failed Start leaves the encoder stopped.
std::int32_t CHEVCVideoEncoder::Start() {
  if (core_) return status::kFail;
  level_tier_in_force_.reset();  // the host's own, as with a Start that fails
  if (!can_be_coded(settings_)) return status::kFail;
  // The pattern belongs to the type rules, so its shape is copied into the settings that
  // init_encoder receives. A pattern set later reaches these two fields only at the next Start.
  settings_.gop_pattern_length = type_rules_.pattern.length;
  settings_.longest_b_run = type_rules_.pattern.longest_b_run;

  CorePointer core = init_encoder(
      settings_, adopted_sets_.get(),
      {.deliver = [this](const CodedPicture& picture) { deliver(picture); }, .observe = observer_});
  if (!core) return status::kFail;
  timing_dump_.begin();

  // Nothing fails from here on.
  settings_.thread_count = get_frame_thread_count(*core);
  const EncoderSettings& in_force = settings_in_force(*core);
  // Kept apart from settings_, so that the host's own profile, level and tier stay as they were
  // for the next Start.
  level_tier_in_force_ = LevelTier{in_force.profile, in_force.level, in_force.high_tier};
  gop_position_ = {};
  delivered_pictures_ = 0;
  core_ = std::move(core);
  return status::kOk;
}

void CHEVCVideoEncoder::Stop() noexcept {
  if (!core_) return;
  stop_encoder(*core_);
  core_.reset();
  // Comes after the core is gone, so that any picture delivered while it stops is still counted.
  // The level and tier in force are kept, and CheckParameterSets goes on using them after a Stop.
  timing_dump_.finish();
}

void CHEVCVideoEncoder::Flush() noexcept {
  if (core_) flush_encoder(*core_);
}

std::int32_t CHEVCVideoEncoder::EncodeFrame(const std::uint8_t* picture, void* /*ignored1*/,
                                            void* /*ignored2*/, std::int64_t timestamp,
                                            std::int32_t /*ignored3*/, std::int32_t scene_hint) {
  // Tested before a type is chosen, so that a call without a core or a picture leaves the GOP
  // position as it was.
  if (!core_ || picture == nullptr) return status::kFail;
  const PictureRequest request =
      next_picture_type(gop_position_, type_rules_, settings_.frame_rate, scene_hint);
  return submit_picture(*core_, picture, request, timestamp) ? status::kOk : status::kFail;
}

// Callback and context change together under the lock, so a delivery never pairs one with the
// other's predecessor. A delivery that has already fetched the former pair may still call it after
// this returns, so the old context must stay valid until then.
void CHEVCVideoEncoder::SetOutputCallback(void* context, OutputCallback callback) {
  const LockGuard guard(receiver_lock_);
  receiver_ = {context, callback};
}

CHEVCVideoEncoder::Receiver CHEVCVideoEncoder::current_receiver() {
  const LockGuard guard(receiver_lock_);
  return receiver_;
}

void CHEVCVideoEncoder::deliver(const CodedPicture& picture) {
  // No lock is held across the call: the callback may be waiting for the very thread that replaces it.
  if (const Receiver receiver = current_receiver(); receiver.callback != nullptr) {
    receiver.callback(receiver.context, picture.bytes.data(),
                      static_cast<std::uint32_t>(picture.bytes.size()), picture.timestamp,
                      picture.type == PictureType::I);
  }
  timing_dump_.count(picture.type, picture.coding_time);
  // Pictures count even when no callback is set. The count rises only after the callback returns,
  // so a host that reads it from inside the callback does not yet see the current picture.
  ++delivered_pictures_;
}

std::uint64_t CHEVCVideoEncoder::GetOutputFrameCount(std::uint64_t* count) {
  // Read once, so that both results agree even if a delivery comes in between.
  const std::uint64_t delivered = delivered_pictures_;
  write_if_wanted(count, delivered);
  return delivered;
}

// Returns 1 or 0 rather than a status code. A pattern that cannot be parsed leaves the earlier one
// in place.
std::int32_t CHEVCVideoEncoder::SetGopPattern(const char* pattern) {
  const std::optional<GopPattern> parsed = parse_gop_pattern(pattern);
  if (parsed) type_rules_.pattern = *parsed;
  return parsed.has_value();
}

std::int32_t CHEVCVideoEncoder::GetGopPattern(char* pattern) {
  const GopPattern& stored = type_rules_.pattern;
  // Copies one byte more than the pattern's length, so a pattern of length 4 needs a buffer of
  // five bytes.
  if (pattern != nullptr) std::copy_n(stored.letters.begin(), stored.length + 1, pattern);
  return status::kOk;
}

void CHEVCVideoEncoder::SetIdrIntervalMs(std::int32_t milliseconds) {
  type_rules_.idr_interval_ms = milliseconds;
}

void CHEVCVideoEncoder::SetAdaptiveGop(std::int32_t enabled) { type_rules_.adaptive = low_byte_set(enabled); }

void CHEVCVideoEncoder::SetHierarchicalB(std::int32_t enabled) {
  settings_.hierarchical_b = low_byte_set(enabled);
}

// Any size is stored and reported as fine; the limits are applied in Start.
std::int32_t CHEVCVideoEncoder::SetResolution(std::int32_t width, std::int32_t height) {
  settings_.width = width;
  settings_.height = height;
  return status::kOk;
}

std::int32_t CHEVCVideoEncoder::GetAlignedSize(std::int32_t* width, std::int32_t* height) {
  write_if_wanted(width, aligned_side(settings_.width));
  write_if_wanted(height, aligned_side(settings_.height));
  return status::kOk;
}

void CHEVCVideoEncoder::SetFrameRate(float frame_rate) {
  // Zero, negative values and NaN all fail this comparison and keep the earlier rate.
  if (frame_rate > 0) settings_.frame_rate = frame_rate;
}

float CHEVCVideoEncoder::SetDisplayAspectRatio(float ratio) {
  settings_.display_aspect_ratio = ratio;
  return ratio;
}

std::int32_t CHEVCVideoEncoder::SetInterlaced(std::int32_t interlaced) {
  settings_.interlaced = interlaced != 0;
  return 1;
}

// Returns the argument, not the stored value: -5 stores 0 and returns -5.
std::int32_t CHEVCVideoEncoder::SetBitrate(std::int32_t bit_rate) {
  settings_.bit_rate = std::max(bit_rate, 0);
  return bit_rate;
}

void CHEVCVideoEncoder::SetMaxBitrate(std::int32_t max_bit_rate, std::int32_t /*ignored*/) {
  settings_.max_bit_rate = std::max(max_bit_rate, 0);
}

void CHEVCVideoEncoder::SetFixedQp(std::int32_t qp_i, std::int32_t qp_p, std::int32_t qp_b) {
  settings_.fixed_qps[index_of(PictureType::I)] = std::clamp(qp_i, 0, kMaxQp);
  settings_.fixed_qps[index_of(PictureType::P)] = std::clamp(qp_p, 0, kMaxQp);
  settings_.fixed_qps[index_of(PictureType::B)] = std::clamp(qp_b, 0, kMaxQp);
}

void CHEVCVideoEncoder::SetQualityLevel(std::int32_t level) {
  quality_level_ = level;
  // Level 5 still takes the fast decisions, and level 6 is the first that does not.
  settings_.fast_decisions = level < kLowestThoroughQuality;
}

std::int32_t CHEVCVideoEncoder::GetQualityLevel() { return quality_level_; }

// Unpacks the low three bytes, lowest first: 0x017801 means high tier, level value 120 and a
// required aspect check. The top byte is ignored. Clearing the values in force makes
// CheckParameterSets use the host's new choice.
std::int32_t CHEVCVideoEncoder::SetLevelTier(std::uint32_t packed) {
  const auto byte = [packed](int index) { return static_cast<std::uint8_t>(packed >> (8 * index)); };
  settings_.high_tier = byte(0) != 0;
  settings_.level = byte(1);
  settings_.aspect_check_required = byte(2) != 0;
  level_tier_in_force_.reset();
  return settings_.high_tier;
}

void CHEVCVideoEncoder::SetDeblockingEnabled(std::int32_t enabled) { settings_.deblocking = enabled != 0; }

void CHEVCVideoEncoder::SetSaoEnabled(std::int32_t enabled) { settings_.sao = low_byte_set(enabled); }

void CHEVCVideoEncoder::SetScalingListEnabled(std::int32_t enabled) {
  settings_.scaling_lists = low_byte_set(enabled);
}

std::int32_t CHEVCVideoEncoder::IsPropertySupported(std::int32_t id) { return is_property_supported(id); }

std::int32_t CHEVCVideoEncoder::IsPropertyAvailable(std::int32_t id) { return is_property_available(id); }

std::int32_t CHEVCVideoEncoder::SetProperty(std::int32_t id, const void* value, std::int32_t size) {
  return set_property(settings_, id, value, size);
}

void CHEVCVideoEncoder::SetWavefront(std::int32_t enabled) { settings_.wavefront = low_byte_set(enabled); }

std::int32_t CHEVCVideoEncoder::SetThreadCount(std::int32_t count) {
  // Refused while a core runs, because the stored count then describes that core. Otherwise 0 asks
  // for all usable processors.
  if (count < 0 || core_) return 0;
  settings_.thread_count = count == 0 ? usable_processors() : std::min(count, kMaxThreadCount);
  return 1;
}

std::int32_t CHEVCVideoEncoder::GetThreadCount(std::int32_t* count) {
  write_if_wanted(count, settings_.thread_count);
  return status::kOk;
}

std::int32_t CHEVCVideoEncoder::ChooseThreadCountForMemory(std::int32_t limit_mb, std::int32_t width,
                                                           std::int32_t height, std::int32_t must_be_zero1,
                                                           std::uint8_t must_be_zero2,
                                                           std::int32_t* estimate_mb) {
  if (must_be_zero1 != 0 || must_be_zero2 != 0) return status::kNotImplemented;
  // The wavefront setting enters the choice, so it should be set before this call.
  const ThreadChoice choice =
      choose_thread_count(processor_count(), limit_mb, settings_.wavefront, width, height);
  write_if_wanted(estimate_mb, choice.estimate_mb);
  // Zero means that no count fits the limit. One thread is set all the same, and the estimate has
  // already been written for the host to see.
  if (choice.thread_count == 0) {
    SetThreadCount(1);
    return status::kOverMemoryLimit;
  }
  return SetThreadCount(choice.thread_count) != 0 ? status::kOk : status::kFail;
}

std::int32_t CHEVCVideoEncoder::CheckParameterSets(ParamSetBuffers* sets) {
  if (sets == nullptr) return status::kFail;
  // A copy, so that the values in force can replace the host's for this check alone.
  EncoderSettings settings = settings_;
  if (level_tier_in_force_) {
    settings.profile = level_tier_in_force_->profile;
    settings.level = level_tier_in_force_->level;
    settings.high_tier = level_tier_in_force_->high_tier;
  }
  const ParamSetCode code = check_parameter_sets(bytes_of(*sets), settings, expected_stream(sets->expected));
  return report_code(code, *sets) ? status::kOk : status::kFail;
}

std::int32_t CHEVCVideoEncoder::SetParameterSets(ParamSetBuffers* sets) {
  // The earlier sets go first, so null or refused sets leave none adopted. Passing null is thus
  // the way to drop them, although it returns 0.
  adopted_sets_.reset();
  if (sets == nullptr) return 0;
  // Imported into a fresh object, so that a partly filled one is never adopted.
  auto imported = std::make_unique<HostParameterSets>();
  if (!report_code(import_parameter_sets(*imported, bytes_of(*sets)), *sets)) return 0;
  adopted_sets_ = std::move(imported);
  return 1;
}

std::int32_t CHEVCVideoEncoder::GetReferenceListCount(std::int32_t* count) {
  int lists = 2;
  if (adopted_sets_) {
    const PicParameterSet& pps = adopted_sets_->sets.pps;
    // Each list counts once if its default is nonzero, whatever the number: defaults of 3 and 0
    // give one list.
    lists = (pps.num_ref_idx_l0_default_active != 0) + (pps.num_ref_idx_l1_default_active != 0);
  }
  write_if_wanted(count, lists);
  return status::kOk;
}

std::int32_t CHEVCVideoEncoder::SetPatternLength(std::int32_t length) {
  // The length is not stored. The lowest int has no positive counterpart, so it is raised by one
  // first and gives 2147483647.
  return std::abs(std::max(length, -kIntMax));
}

std::int32_t CHEVCVideoEncoder::SetIgnoredIndex(std::int32_t index) {
  // Only tells whether the index lies in 0 to 5; nothing is stored.
  return index >= 0 && index <= kLastIgnoredIndex;
}

}  // namespace qxhevc
