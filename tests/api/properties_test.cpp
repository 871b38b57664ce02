/*
 * Sets encoder properties through their numeric ids and raw bytes, then reads the changed fields
 * straight from the settings. The tests cover which ids are known, which byte count an id accepts,
 * and how a new value combines with those already stored. Where the combination matters, one
 * settings object is kept through a series of calls, so the order of the steps is part of the
 * test.
 */
#include "api/properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "qxhevc/encoder.h"

namespace qxhevc {
namespace {

// The size passed on is that of T, so the caller must choose a type as wide as the property. The
// bytes start at offset 1 of the buffer, so the value must be copied out rather than read through
// a cast pointer.
template <class T>
bool set(EncoderSettings& settings, int id, const T& value) {
  // Misaligned, and ending where its allocation does.
  std::vector<char> bytes(1 + sizeof(value));
  std::memcpy(&bytes[1], &value, sizeof(value));
  return set_property(settings, id, &bytes[1], sizeof(value));
}

TEST(Properties, QueriesKnowTheirLists) {
  int in_both = 0;
  std::set<int> only_supported;
  std::set<int> only_available;
  for (int id = -1; id < 300000; ++id) {
    const bool supported = is_property_supported(id);
    const bool available = is_property_available(id);
    in_both += supported && available;
    // An id on one list alone is recorded under that list, so a failure shows which id moved.
    if (supported != available) (supported ? only_supported : only_available).insert(id);
  }
  EXPECT_EQ(in_both, 33);
  EXPECT_EQ(only_supported, (std::set{246044, 246272}));
  EXPECT_EQ(only_available, (std::set{122883}));
}

TEST(Properties, EachIdTakesItsOwnSizeAlone) {
  // The size -9 lies outside the range tried below, so 270340 must refuse every size although it
  // counts as supported.
  const std::pair<int, int> sizes[] = {{270341, 1}, {270342, 1}, {270343, 4},  {270344, 4},  {270345, 4},
                                       {270346, 4}, {270347, 1}, {274433, 20}, {274434, 32}, {270340, -9}};
  // As long as the largest size tried, so an accepted call stays within the array.
  const std::array<char, 40> zeros{};
  EncoderSettings settings;
  for (const auto& [id, own_size] : sizes) {
    EXPECT_TRUE(is_property_supported(id)) << id;
    EXPECT_FALSE(set_property(settings, id, nullptr, own_size)) << id;
    for (int size = -1; size <= 40; ++size) {
      EXPECT_EQ(set_property(settings, id, zeros.data(), size), size == own_size) << id << ", " << size;
    }
  }
}

TEST(Properties, SwitchesAreIndependent) {
  const std::array ids = {property::kAllSubpelPlanes, property::kAsymmetricPartitions, property::k8kRule};
  for (const int id : ids) {
    EncoderSettings settings;
    // Lists the fields in the same order as the ids above, which lets the comparison below go by
    // position.
    const auto switches = [&] {
      return std::array{settings.all_subpel_planes, settings.amp, settings.rule_8k};
    };
    set(settings, id, std::uint8_t{0});
    EXPECT_EQ(switches(), (std::array{id != ids[0], id != ids[1], id != ids[2]}));
    set(settings, id, std::uint8_t{0x80});
    // 0x80 has its lowest bit clear, so the whole byte has to be tested for being non-zero.
    EXPECT_EQ(switches(), (std::array{true, true, true}));
  }
}

TEST(Properties, BlockSizesStayInOrder) {
  // The steps build on one another. A size is ignored if it is no power of two, out of range, or
  // would break the order: minimum CU 16 fails while the CTU is 8, and CTU 32 fails once the
  // minimum CU is 64. Equal sizes are allowed.
  const struct {
    int id;
    int size;
    std::array<int, 4> afterwards;  // CTU, minimum CU, maximum TU, minimum TU
  } steps[] = {
      {property::kCtuSize, 12, {64, 8, 32, 4}},     {property::kCtuSize, 128, {64, 8, 32, 4}},
      {property::kCtuSize, -64, {64, 8, 32, 4}},    {property::kMinCuSize, 4, {64, 8, 32, 4}},
      {property::kCtuSize, 8, {8, 8, 32, 4}},       {property::kMinCuSize, 16, {8, 8, 32, 4}},
      {property::kCtuSize, 64, {64, 8, 32, 4}},     {property::kMinCuSize, 64, {64, 64, 32, 4}},
      {property::kCtuSize, 32, {64, 64, 32, 4}},    {property::kMaxTuSize, 64, {64, 64, 32, 4}},
      {property::kMinTuSize, 2, {64, 64, 32, 4}},   {property::kMaxTuSize, 4, {64, 64, 4, 4}},
      {property::kMinTuSize, 8, {64, 64, 4, 4}},    {property::kMaxTuSize, 32, {64, 64, 32, 4}},
      {property::kMinTuSize, 32, {64, 64, 32, 32}}, {property::kMaxTuSize, 16, {64, 64, 32, 32}},
  };
  EncoderSettings settings;
  const CodingTreeSizes& tree = settings.tree;
  for (const auto& [id, size, afterwards] : steps) {
    // The answer is true even for a size that is ignored, so only the stored values tell the two
    // cases apart.
    EXPECT_TRUE(set(settings, id, size));
    const std::array sizes = {1 << tree.log2_ctu_size, 1 << tree.log2_min_cu_size, 1 << tree.log2_max_tu_size,
                              1 << tree.log2_min_tu_size};
    EXPECT_EQ(sizes, afterwards) << id << " set to " << size;
  }
}

TEST(Properties, VuiRecordsShareTheColourDescription) {
  EncoderSettings settings;
  const VuiSettings& vui = settings.vui;
  const auto fields = [&]() -> std::vector<int> {
    return {vui.colour_description_enabled,
            vui.video_signal_enabled,
            vui.video_signal_type_present_flag,
            vui.video_format,
            vui.video_full_range_flag,
            vui.colour_description_present_flag,
            vui.colour_primaries,
            vui.transfer_characteristics,
            vui.matrix_coeffs};
  };
  set(settings, property::kVuiVideoSignalType, std::array{256, 256, 3, 256, 0, 9, 14, 10});
  // Flags are given as 256, whose low byte is zero, and still become 1, so they are tested as
  // whole integers. The colour values 9, 14 and 10 are stored although their own flag is 0.
  EXPECT_EQ(fields(), (std::vector{0, 1, 1, 3, 1, 0, 9, 14, 10}));
  set(settings, property::kVuiColourDescription, std::array{256, 256, 5, 6, 7});
  // The shorter record replaces the three colour values and raises the shared present flag,
  // leaving the video format and range as the longer record set them.
  EXPECT_EQ(fields(), (std::vector{1, 1, 1, 3, 1, 1, 5, 6, 7}));
}

}  // namespace
}  // namespace qxhevc
