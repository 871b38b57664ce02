/*
 * Finds the lowest level whose limits admit a stream's picture size, rates and tile counts, and
 * looks up single levels. Both work on one constant table sorted by level, in which no limit falls
 * from one row to the next. Each demand can therefore be searched for by itself, and the highest
 * of the answers meets them all.
 */
#include "bitstream/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/settings.h"

namespace qxhevc {
namespace {

struct LevelLimits {
  int level;
  double max_luma_picture_size;
  double max_luma_sample_rate;
  int main_tier_kbit_rate;
  int high_tier_kbit_rate;  // the high tier begins at level 4, whose rate stands in below it
  int max_tile_rows;
  int max_tile_columns;
};

// Tables A.1 and A.2.
constexpr std::array<LevelLimits, 13> kLevels = {{
    {30, 36'864, 552'960, 128, 30'000, 1, 1},
    {60, 122'880, 3'686'400, 1'500, 30'000, 1, 1},
    {63, 245'760, 7'372'800, 3'000, 30'000, 1, 1},
    {90, 552'960, 16'588'800, 6'000, 30'000, 2, 2},
    {93, 983'040, 33'177'600, 10'000, 30'000, 3, 3},
    {120, 2'228'224, 66'846'720, 12'000, 30'000, 5, 5},
    {123, 2'228'224, 133'693'440, 20'000, 50'000, 5, 5},
    {150, 8'912'896, 267'386'880, 25'000, 100'000, 11, 10},
    {153, 8'912'896, 534'773'760, 40'000, 160'000, 11, 10},
    {156, 8'912'896, 1'069'547'520, 60'000, 240'000, 11, 10},
    {180, kMaxLumaPictureSize, 1'069'547'520, 60'000, 240'000, 22, 20},
    {183, kMaxLumaPictureSize, 2'139'095'040, 120'000, 480'000, 22, 20},
    {186, kMaxLumaPictureSize, 4'278'190'080, 240'000, 800'000, 22, 20},
}};
constexpr int kHighestLevel = 186;
// The first row that allows kMaxLumaPictureSize and the largest tile counts, so it serves when a
// size or tile count exceeds every row.
constexpr int kLowestLevelOfLargestSize = 180;

const LevelLimits* find_level(int level) {
  const auto found = std::ranges::find(kLevels, level, &LevelLimits::level);
  return found == kLevels.end() ? nullptr : &*found;
}

// `limit` is the projection that picks the column, either a member pointer or a callable. The
// first row that reaches `needed` is the lowest only because the rows ascend.
template <class Limit>
int lowest_level_for(double needed, Limit limit, int otherwise) {
  const auto found = std::ranges::find_if(
      kLevels, [&](double allowed) { return needed <= allowed; }, limit);
  return found == kLevels.end() ? otherwise : found->level;
}

// Of the VCL, in bits per second.
int max_bit_rate_for_level(const LevelLimits& limits, bool high_tier) {
  return 1000 * (high_tier ? limits.high_tier_kbit_rate : limits.main_tier_kbit_rate);
}

}  // namespace

bool is_known_level(int level) { return find_level(level) != nullptr; }

int select_level(int profile, bool high_tier, const LevelDemand& demand) {
  const int bit_rate = std::max(demand.bit_rate, demand.max_bit_rate);
  if (bit_rate == 0) return kHighestLevel;

  // Neither side may exceed sqrt(8 * MaxLumaPs) (clause A.4.1).
  const double area = static_cast<double>(demand.width) * demand.height;
  const auto side = static_cast<float>(std::max(demand.width, demand.height));
  // For long, thin pictures the side decides: 4096x128 has an area of 524'288, which level 90
  // allows, but 4096 * 4096 / 8 is 2'097'152, which takes level 120.
  const double size = std::max<double>(area, std::trunc(0.125F * side * side + 0.5F));
  // For other profiles the rate stays 0, which the first row already meets, so it never raises the
  // result.
  const bool sample_rate_binds = profile == kMainProfile || profile == kMain10Profile;
  const float sample_rate =
      sample_rate_binds ? std::trunc(0.5F + static_cast<float>(area) * demand.frame_rate) : 0;
  const auto max_bit_rate = [&](const LevelLimits& limits) {
    return max_bit_rate_for_level(limits, high_tier);
  };

  // 1920x1080 at 60 frames per second needs 120 for its 2'073'600 samples but 123 for its
  // 124'416'000 samples per second, so the result is at least 123.
  return std::max({
      lowest_level_for(size, &LevelLimits::max_luma_picture_size, kLowestLevelOfLargestSize),
      lowest_level_for(sample_rate, &LevelLimits::max_luma_sample_rate, kHighestLevel),
      lowest_level_for(bit_rate, max_bit_rate, kHighestLevel),
      lowest_level_for(demand.tile_columns, &LevelLimits::max_tile_columns, kLowestLevelOfLargestSize),
      lowest_level_for(demand.tile_rows, &LevelLimits::max_tile_rows, kLowestLevelOfLargestSize),
  });
}

int max_tile_rows_for_level(int level) {
  const LevelLimits* limits = find_level(level);
  return limits != nullptr ? limits->max_tile_rows : 1;
}

}  // namespace qxhevc
