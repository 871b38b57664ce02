#include "api/picture_types.h"

#include <algorithm>
#include <cmath>

namespace qxhevc {
namespace {

constexpr int kLongestAdaptiveGop = 250;  // pictures, with the I pictures at both ends

// A stream's opening pictures need a stronger hint for a new scene than later ones.
constexpr int kOpeningPictures = 124;
constexpr int kOpeningSceneHint = 7;
constexpr int kLaterSceneHint = 3;

PictureType adaptive_type(const GopPosition& position, const GopPattern& pattern, int scene_hint) {
  const std::int64_t distance = position.next - position.last_adaptive_i;
  const bool new_scene =
      scene_hint >= (position.next < kOpeningPictures ? kOpeningSceneHint : kLaterSceneHint);
  if (new_scene && distance + 1 >= pattern.length) return PictureType::I;
  // The limit may be long past when the host switches to this rule in mid-stream.
  if (distance + 1 >= kLongestAdaptiveGop) return PictureType::I;
  return distance % (pattern.longest_b_run + 1) == 0 ? PictureType::P : PictureType::B;
}

PictureType pattern_type(const GopPosition& position, const GopPattern& pattern) {
  const char letter = pattern.letters[position.next % pattern.length];
  if (letter == 'I') return PictureType::I;
  return letter == 'P' ? PictureType::P : PictureType::B;
}

// Whether the same place in the pattern's next round would be too late for an IDR picture.
bool idr_is_due(const GopPosition& position, const PictureTypeRules& rules, float frame_rate) {
  // Stays a float: the host's values can make it larger than any integer.
  const float interval = std::trunc(static_cast<float>(rules.idr_interval_ms) * frame_rate / 1000.0F);
  return static_cast<double>(position.next - position.last_idr + rules.pattern.length) > interval;
}

PictureRequest decide(const GopPosition& position, const PictureTypeRules& rules, bool adaptive,
                      float frame_rate, int scene_hint) {
  if (position.next == 0) return {PictureType::I, true};
  const PictureType type =
      adaptive ? adaptive_type(position, rules.pattern, scene_hint) : pattern_type(position, rules.pattern);
  return {type, type == PictureType::I && (adaptive || idr_is_due(position, rules, frame_rate))};
}

}  // namespace

std::optional<GopPattern> parse_gop_pattern(const char* text) {
  if (text == nullptr) return std::nullopt;
  GopPattern pattern{.longest_b_run = 0};
  bool has_i = false;
  int b_run = 0;
  for (; *text != '\0'; ++text) {
    const char letter = *text;
    if (letter != 'I' && letter != 'P' && letter != 'B') return std::nullopt;
    if (pattern.length == kGopPatternBufferSize - 1) return std::nullopt;
    pattern.letters[pattern.length++] = letter;
    has_i = has_i || letter == 'I';
    b_run = letter == 'B' ? b_run + 1 : 0;
    pattern.longest_b_run = std::max(pattern.longest_b_run, b_run);
  }
  if (!has_i) return std::nullopt;
  return pattern;
}

PictureRequest next_picture_type(GopPosition& position, const PictureTypeRules& rules, float frame_rate,
                                 int scene_hint) {
  const bool adaptive = rules.adaptive || rules.pattern.length == 0;
  const PictureRequest request = decide(position, rules, adaptive, frame_rate, scene_hint);
  if (request.idr) position.last_idr = position.next;
  if (request.idr && adaptive) position.last_adaptive_i = position.next;
  ++position.next;
  return request;
}

}  // namespace qxhevc
