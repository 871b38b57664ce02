/*
 * Converts between display aspect ratios and the sample aspect ratio fields of the VUI. When
 * deriving, a display ratio near a usual one gives a table index for a known picture format and an
 * exact reduced fraction for other sizes; the remaining ratios are approximated by a search. When
 * checking, the index or the explicit terms become a fraction again, which is combined with the
 * picture size and compared with the expected ratio, with a second attempt for standard-definition
 * widths.
 */
#include "bitstream/aspect_ratio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>

namespace qxhevc {
namespace {

constexpr int kUnspecifiedSar = 0;
// The terms are written as 16-bit fields, so neither may exceed this.
constexpr int kMaxSarTerm = 65'535;
constexpr float kTolerance = 0.005F;

struct Ratio {
  int width;
  int height;
};

// Table E.1, from aspect_ratio_idc 1 on.
constexpr std::array<Ratio, 16> kSampleAspectRatios = {{{1, 1},
                                                        {12, 11},
                                                        {10, 11},
                                                        {16, 11},
                                                        {40, 33},
                                                        {24, 11},
                                                        {20, 11},
                                                        {32, 11},
                                                        {80, 33},
                                                        {18, 11},
                                                        {15, 11},
                                                        {64, 33},
                                                        {160, 99},
                                                        {4, 3},
                                                        {3, 2},
                                                        {2, 1}}};

// The examples of Table E.1.
struct KnownFormat {
  int width;
  int height;
  int aspect_ratio_idc;
};
constexpr KnownFormat kFormats4By3[] = {
    {640, 480, 1}, {720, 576, 2}, {352, 288, 2}, {720, 480, 3},  {352, 240, 3},  {528, 576, 4},
    {528, 480, 5}, {352, 576, 6}, {352, 480, 7}, {480, 576, 10}, {480, 480, 11},
};
constexpr KnownFormat kFormats16By9[] = {
    {7680, 4320, 1}, {3840, 2160, 1}, {1280, 720, 1},   {1920, 1080, 1},  {720, 576, 4},
    {720, 480, 5},   {480, 576, 6},   {480, 480, 7},    {352, 576, 8},    {352, 480, 9},
    {528, 576, 12},  {528, 480, 13},  {1440, 1080, 14}, {1280, 1080, 15}, {960, 1080, 16},
};

// A display ratio from `low` to `high` is taken to mean `exact`.
struct UsualRatio {
  // Both bounds belong to the range. Where they are equal, only that very float matches: 0.8F
  // means 4:5, but 0.81F goes to the approximation.
  float low;
  float high;
  Ratio exact;
  std::span<const KnownFormat> formats;
};
constexpr UsualRatio kUsualRatios[] = {
    {0.8F, 0.8F, {4, 5}, {}},
    {1, 1, {1, 1}, {}},
    {1.33F, 1.34F, {4, 3}, kFormats4By3},
    {1.77F, 1.78F, {16, 9}, kFormats16By9},
    {2, 2, {2, 1}, {}},
    {2.33F, 2.40F, {64, 27}, {}},
    {2.66F, 2.67F, {8, 3}, {}},
    {3.55F, 3.56F, {32, 9}, {}},
};

// Its float parameters convert integer arguments first, so quotient(16, 9) is about 1.778 and not
// 1.
float quotient(float numerator, float denominator) { return numerator / denominator; }

void set_extended_sar(VuiParameters& vui, Ratio sar) {
  vui.aspect_ratio_idc = kExtendedSar;
  vui.sar_width = sar.width;
  vui.sar_height = sar.height;
}

void set_usual_ratio(VuiParameters& vui, int width, int height, const UsualRatio& usual) {
  for (const KnownFormat& format : usual.formats) {
    if (format.width == width && format.height == height) {
      vui.aspect_ratio_idc = format.aspect_ratio_idc;
      return;
    }
  }
  // Sample ratio = display ratio * height / width. For 704x576 at 4:3, which is not in the list,
  // this is 2304:2112; the divisor 192 makes it 12:11, written as explicit terms.
  Ratio sar = {usual.exact.width * height, usual.exact.height * width};
  const int divisor = std::gcd(sar.width, sar.height);
  sar = {sar.width / divisor, sar.height / divisor};
  // If the reduced terms are still too large, the index stays at the unspecified value that the
  // caller has set.
  if (std::max(sar.width, sar.height) <= kMaxSarTerm) set_extended_sar(vui, sar);
}

// The first fraction that is near enough, its terms raised one step at a time.
Ratio approximate(float value) {
  Ratio ratio = {1, 1};
  while (std::max(ratio.width, ratio.height) < kMaxSarTerm) {
    const float reached = quotient(ratio.width, ratio.height);
    if (std::abs(value - reached) < 0.00001) break;
    // Raises the height when the fraction is too large and the width otherwise. For 1.5 the path
    // is 1/1, 2/1, 2/2, 3/2. Each step raises one term, so the limit on the larger term ends the
    // loop.
    ++(reached > value ? ratio.height : ratio.width);
  }
  return ratio;
}

std::optional<Ratio> sample_aspect_ratio(const VuiParameters& vui) {
  if (vui.aspect_ratio_idc == kExtendedSar) return Ratio{vui.sar_width, vui.sar_height};
  // Index 0, for unspecified, and indexes past the table yield no ratio.
  if (vui.aspect_ratio_idc < 1 || vui.aspect_ratio_idc > std::ssize(kSampleAspectRatios)) return std::nullopt;
  return kSampleAspectRatios[vui.aspect_ratio_idc - 1];
}

float display_ratio_of(int width, int height, Ratio sar) {
  return quotient(width * sar.width, height * sar.height);
}

bool matches(float ratio, float expected) { return std::abs(ratio - expected) <= kTolerance; }

// Standard-definition formats have their nominal ratio without the horizontal overscan: 704 samples of 720.
bool check_aspect_ratio_sd(int aspect_ratio_idc, Ratio sar, int width, int height, float expected) {
  if (width != 480 && width != 720) return false;
  if ((aspect_ratio_idc >= 2 && aspect_ratio_idc <= 5) || aspect_ratio_idc == kExtendedSar) {
    // For 720x576 with 12:11, the full width gives 1.364 and misses 4:3 by more than the
    // tolerance, while 704 samples give 1.333 and match.
    return matches(display_ratio_of(width == 720 ? 704 : width, height, sar), expected);
  }
  if (width != 480) return false;
  const auto is_format = [&](int idc, int lines) { return aspect_ratio_idc == idc && height == lines; };
  // These pairs are accepted by format, because the arithmetic misses: 480x576 with 24:11 gives
  // 1.818, not 1.778.
  if (is_format(6, 576) || is_format(7, 480)) return matches(quotient(16, 9), expected);
  if (is_format(10, 576) || is_format(11, 480)) return matches(quotient(4, 3), expected);
  return false;
}

}  // namespace

void derive_sample_aspect_ratio(VuiParameters& vui, int width, int height, float display_ratio) {
  vui.aspect_ratio_info_present_flag = true;
  vui.aspect_ratio_idc = kUnspecifiedSar;
  // An empty picture would mean a division by zero here; it keeps the unspecified index with the
  // present flag set.
  if (width <= 0 || height <= 0) return;
  for (const UsualRatio& usual : kUsualRatios) {
    if (display_ratio >= usual.low && display_ratio <= usual.high) {
      set_usual_ratio(vui, width, height, usual);
      return;
    }
  }
  // No fraction goes beyond the largest term, and the bound keeps the value within a float.
  const double sar = std::min<double>(static_cast<double>(height) / width * display_ratio, kMaxSarTerm);
  set_extended_sar(vui, approximate(static_cast<float>(sar)));
}

bool check_aspect_ratio(const VuiParameters& vui, bool required, int width, int height, float expected) {
  // Absent information passes unless it is required. Information that is present but yields no
  // ratio, such as index 0, fails below in either case.
  if (!vui.aspect_ratio_info_present_flag) return !required;
  const std::optional<Ratio> sar = sample_aspect_ratio(vui);
  return sar && (matches(display_ratio_of(width, height, *sar), expected) ||
                 check_aspect_ratio_sd(vui.aspect_ratio_idc, *sar, width, height, expected));
}

}  // namespace qxhevc
