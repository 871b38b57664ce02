/*
 * Answers the host's questions about property ids from fixed lists and applies the few ids that
 * change the encoder settings. A value arrives as a bare pointer and size; PropertyValue turns it
 * into a typed copy or nothing, and each setter reports whether that worked. The lists and the
 * switch in set_property do not consult each other, so a new id has to be entered in each place
 * where it matters.
 */
#include "api/properties.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "qxhevc/encoder.h"

namespace qxhevc {
namespace {

// Hosts ask about these, though few of them can be set.
constexpr std::array kSupportedAndAvailable = {
    114948, 114950, 114951, 114952, 114953, 114956, 114957, 114958, 114962, 114965, 114969,
    114971, 114978, 114995, 114997, 122880, 122881, 122884, 180528, 188420, 270337, 270338,
    270339, 270340, 270341, 270342, 270343, 270344, 270345, 270346, 270347, 274433, 274434};
// The two questions differ for these ids alone: 246044 and 246272 are supported but not available,
// and 122883 is available but not supported.
constexpr std::array kOnlySupported = {246044, 246272};
constexpr std::array kOnlyAvailable = {122883};

constexpr int kLog2SmallestCu = 3;
constexpr int kLog2LargestCu = ceil_log2(kMaxCtuSize);
constexpr int kLog2SmallestTu = 2;
constexpr int kLog2LargestTu = ceil_log2(kMaxTuSize);

template <class Ids>
bool listed(const Ids& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The host's bytes, which need not be aligned.
struct PropertyValue {
  const void* bytes;
  int size;

  template <class T>
  [[nodiscard]] std::optional<T> as() const {
    // The size must match exactly. A four-byte value for a one-byte switch is refused, not cut
    // down.
    if (bytes == nullptr || size != static_cast<int>(sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
};

bool set_switch(bool& setting, PropertyValue value) {
  const auto byte = value.as<std::uint8_t>();
  if (byte) setting = *byte != 0;
  return byte.has_value();
}

// A size that is no power of two within the bounds is ignored, and still counts as applied.
bool set_block_size(int& log2_setting, PropertyValue value, int log2_lowest, int log2_highest) {
  const auto size = value.as<std::int32_t>();
  for (int log2_size = log2_lowest; log2_size <= log2_highest; ++log2_size) {
    // A missing value equals no power of two, so the loop then leaves the setting alone. With
    // bounds 3 and 5, a size of 16 stores 4, while 24 matches nothing.
    if (size == 1 << log2_size) log2_setting = log2_size;
  }
  return size.has_value();
}

// A template because the two VUI records are separate types that share these field names.
template <class Record>
void take_colour_description(VuiSettings& vui, const Record& record) {
  vui.colour_description_present_flag = record.colour_description_present_flag != 0;
  vui.colour_primaries = record.colour_primaries;
  vui.transfer_characteristics = record.transfer_characteristics;
  vui.matrix_coeffs = record.matrix_coeffs;
}

// The colour fields are stored even when the record is not enabled. The video signal type property
// writes the same fields, so the later of the two calls decides them.
bool set_vui_colour_description(VuiSettings& vui, PropertyValue value) {
  const auto record = value.as<VuiColourDescription>();
  if (!record) return false;
  vui.colour_description_enabled = record->enabled != 0;
  take_colour_description(vui, *record);
  return true;
}

bool set_vui_video_signal_type(VuiSettings& vui, PropertyValue value) {
  const auto record = value.as<VuiVideoSignalType>();
  if (!record) return false;
  vui.video_signal_enabled = record->enabled != 0;
  vui.video_signal_type_present_flag = record->video_signal_type_present_flag != 0;
  vui.video_format = record->video_format;
  vui.video_full_range_flag = record->video_full_range_flag != 0;
  take_colour_description(vui, *record);
  return true;
}

}  // namespace

bool is_property_supported(int id) {
  return listed(kSupportedAndAvailable, id) || listed(kOnlySupported, id);
}

bool is_property_available(int id) {
  return listed(kSupportedAndAvailable, id) || listed(kOnlyAvailable, id);
}

bool set_property(EncoderSettings& settings, int id, const void* value, int size) {
  const PropertyValue given{value, size};
  CodingTreeSizes& tree = settings.tree;
  switch (id) {
    case property::kAllSubpelPlanes:
      return set_switch(settings.all_subpel_planes, given);
    case property::kAsymmetricPartitions:
      return set_switch(settings.amp, given);
    case property::k8kRule:
      return set_switch(settings.rule_8k, given);
    case property::kMinCuSize:
      // Each size is bounded by the present value of its partner, which keeps the smallest from
      // passing the largest. The order of calls therefore counts: a smallest CU of 32 is ignored
      // while the CTU size is 16.
      return set_block_size(tree.log2_min_cu_size, given, kLog2SmallestCu, tree.log2_ctu_size);
    case property::kCtuSize:
      return set_block_size(tree.log2_ctu_size, given, tree.log2_min_cu_size, kLog2LargestCu);
    case property::kMinTuSize:
      return set_block_size(tree.log2_min_tu_size, given, kLog2SmallestTu, tree.log2_max_tu_size);
    case property::kMaxTuSize:
      return set_block_size(tree.log2_max_tu_size, given, tree.log2_min_tu_size, kLog2LargestTu);
    case property::kVuiColourDescription:
      return set_vui_colour_description(settings.vui, given);
    case property::kVuiVideoSignalType:
      return set_vui_video_signal_type(settings.vui, given);
    default:
      return false;
  }
}

}  // namespace qxhevc
