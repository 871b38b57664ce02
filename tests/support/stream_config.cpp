/*
 * Turns a StreamConfig into calls on an encoder, and into text. configure() goes through the
 * setters and the numbered properties in a fixed order, which matters for the size ranges and the
 * VUI records, and require() turns a refusal into an exception. The output operator prints the
 * fields that differ from a default StreamConfig, with an overload of literal() for each kind of
 * value. encode() puts that text into a stream's origin, so that a failure message shows how to
 * repeat it.
 */
#include "support/stream_config.h"

#include <bit>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace qxhevc::test {
namespace {

// Each element passes through int, so that bytes come out as numbers and not as characters: the
// bytes 0, 0, 1 give {0, 0, 1}. No elements give {}.
template <class Numbers>
std::string braced(const Numbers& numbers) {
  std::string text;
  for (const int number : numbers) text.append(text.empty() ? "" : ", ").append(std::to_string(number));
  return "{" + text + "}";
}

// Each value as C++ would have it in an initialiser.
std::string literal(bool value) { return value ? "true" : "false"; }
std::string literal(int value) { return std::to_string(value); }
std::string literal(const std::string& value) { return '"' + value + '"'; }
std::string literal(const std::array<int, 3>& value) { return braced(value); }

// With max_digits10 digits the text reads back as the very same float: 29.97F is written as
// 29.9699993. Fewer digits could repeat a failure with another value.
std::string literal(float value) {
  std::ostringstream text;
  text << std::setprecision(std::numeric_limits<float>::max_digits10) << value;
  return text.str();
}

std::string literal(const HostSetBytes& sets) {
  return "{" + braced(sets.vps) + ", " + braced(sets.sps) + ", " + braced(sets.pps) + "}";
}

// Takes the VUI records, without naming their members, as a row of 32-bit integers: one of 12
// bytes gives three numbers. The cast does not compile for a record whose size is not a multiple
// of 4.
template <class VuiRecord>
std::string literal(const VuiRecord& record) {
  return braced(std::bit_cast<std::array<std::int32_t, sizeof record / 4>>(record));
}

template <class T>
std::string literal(const std::optional<T>& value) {
  return value ? "{" + literal(*value) + "}" : "{}";
}

// Success is exactly 1; zero, negative and other codes all throw.
void require(std::int32_t accepted, const std::string& what) {
  if (accepted != 1) throw std::runtime_error("the encoder refused " + what);
}

// The size sent is that of T, so changing the type of a field in StreamConfig also changes what
// the encoder receives.
template <class T>
void set_property(IMPEGVideoEncoder& encoder, std::int32_t id, const T& value) {
  require(encoder.SetProperty(id, &value, sizeof value), "property " + std::to_string(id));
}

// A minimum and a maximum are each checked against the other's present value, so the minimum makes way first.
void set_size_range(IMPEGVideoEncoder& encoder, std::int32_t min_id, int min_size, std::int32_t max_id,
                    int max_size) {
  // 8 and 4 are the smallest coding and transform block sizes of HEVC. If a used encoder has a
  // minimum CU size of 32 and the new range is 8 to 16, setting the maximum to 16 first would
  // clash with the 32; lowering the minimum to 8 makes room for it.
  set_property(encoder, min_id, min_id == property::kMinCuSize ? 8 : 4);
  set_property(encoder, max_id, max_size);
  set_property(encoder, min_id, min_size);
}

void adopt(IMPEGVideoEncoder& encoder, const std::optional<HostSetBytes>& sets) {
  // The encoder is called even when there are no sets, since it may have been configured before.
  if (!sets) {
    encoder.SetParameterSets(nullptr);
    return;
  }
  ParamSetBuffers buffers = buffers_of(*sets);
  const std::int32_t adopted = encoder.SetParameterSets(&buffers);
  // On a refusal the code is read from vps_size, so the message must use the buffers after the
  // call and not the size of the set that was passed in.
  require(adopted, "the parameter sets with code " + std::to_string(buffers.vps_size));
}

}  // namespace

ParamSetBuffers buffers_of(const HostSetBytes& sets, const ExpectedStreamSettings* expected) {
  // The cast is needed because a size_t does not narrow to 32 bits inside braces. The result owns
  // nothing, so the sets must outlive it and stay unchanged.
  const auto size = [](const auto& bytes) { return static_cast<std::uint32_t>(bytes.size()); };
  return {size(sets.vps), sets.vps.data(), size(sets.sps), sets.sps.data(),
          size(sets.pps), sets.pps.data(), expected};
}

std::ostream& operator<<(std::ostream& out, const StreamConfig& config) {
  const StreamConfig defaults;
  const char* separator = "";
  // Compares the printed texts and not the values, so the records need no equality operator. The
  // separator is empty until a first field is printed.
  const auto field = [&](const char* name, auto member) {
    const std::string value = literal(config.*member);
    if (value == literal(defaults.*member)) return;
    out << separator << "." << name << " = " << value;
    separator = ", ";
  };
  out << "{";
#define FIELD(name) field(#name, &StreamConfig::name)
  // Designated initialisers must follow the order of declaration, so this list keeps the order of
  // StreamConfig; otherwise the pasted text would not compile. A setting that is not listed is
  // missing from failure messages.
  FIELD(gop), FIELD(adaptive_gop), FIELD(hierarchical_b), FIELD(idr_interval_ms);
  FIELD(qp), FIELD(bit_rate), FIELD(max_bit_rate), FIELD(frame_rate);
  FIELD(quality), FIELD(threads), FIELD(wavefront), FIELD(deblocking), FIELD(sao), FIELD(scaling_lists);
  FIELD(amp), FIELD(all_subpel_planes), FIELD(rule_8k);
  FIELD(ctu_size), FIELD(min_cu_size), FIELD(max_tu_size), FIELD(min_tu_size);
  FIELD(level), FIELD(high_tier), FIELD(require_aspect_ratio), FIELD(interlaced);
  FIELD(display_aspect_ratio), FIELD(colour_description), FIELD(video_signal_type), FIELD(host_sets);
#undef FIELD
  return out << "}";
}

void configure(IMPEGVideoEncoder& encoder, const StreamConfig& config) {
  if (!config.gop.empty()) require(encoder.SetGopPattern(config.gop.c_str()), "the GOP pattern");
  encoder.SetAdaptiveGop(config.adaptive_gop);
  encoder.SetHierarchicalB(config.hierarchical_b);
  encoder.SetIdrIntervalMs(config.idr_interval_ms);

  encoder.SetFixedQp(config.qp[0], config.qp[1], config.qp[2]);
  encoder.SetBitrate(config.bit_rate);
  encoder.SetMaxBitrate(config.max_bit_rate, 0);
  encoder.SetFrameRate(config.frame_rate);

  encoder.SetQualityLevel(config.quality);
  require(encoder.SetThreadCount(config.threads), "the thread count");
  encoder.SetWavefront(config.wavefront);
  encoder.SetDeblockingEnabled(config.deblocking);
  encoder.SetSaoEnabled(config.sao);
  encoder.SetScalingListEnabled(config.scaling_lists);
  set_property(encoder, property::kAsymmetricPartitions, config.amp);
  set_property(encoder, property::kAllSubpelPlanes, config.all_subpel_planes);
  set_property(encoder, property::k8kRule, config.rule_8k);

  set_size_range(encoder, property::kMinCuSize, config.min_cu_size, property::kCtuSize, config.ctu_size);
  set_size_range(encoder, property::kMinTuSize, config.min_tu_size, property::kMaxTuSize, config.max_tu_size);

  // Level and flags are joined in one word. One of the two tiers is named in every case, while the
  // aspect ratio flag is added or left out.
  encoder.SetLevelTier(level_tier::level(static_cast<std::uint8_t>(config.level)) |
                       (config.high_tier ? level_tier::kHighTier : level_tier::kMainTier) |
                       (config.require_aspect_ratio ? level_tier::kRequireAspectRatio : 0));
  encoder.SetInterlaced(config.interlaced);
  encoder.SetDisplayAspectRatio(config.display_aspect_ratio);
  // The two records share the colour description and the later one sets it, so an absent one goes first.
  set_property(encoder, property::kVuiVideoSignalType, VuiVideoSignalType{});
  // An absent description is sent as a default record, which clears one left by an earlier
  // configuration. If both records are present, the video signal type is set last and its colour
  // description holds.
  set_property(encoder, property::kVuiColourDescription,
               config.colour_description.value_or(VuiColourDescription{}));
  if (config.video_signal_type)
    set_property(encoder, property::kVuiVideoSignalType, *config.video_signal_type);

  // Comes last, so that the sets meet an encoder that already has its other settings.
  adopt(encoder, config.host_sets);
}

}  // namespace qxhevc::test
