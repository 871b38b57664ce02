// Which of the host's pictures become I, P and B pictures, and which I pictures are IDR pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pipeline/core.h"
#include "qxhevc/encoder.h"

namespace qxhevc {

// The default stands for "no pattern".
struct GopPattern {
  std::array<char, kGopPatternBufferSize> letters{};  // zero-terminated
  int length = 0;
  int longest_b_run = 2;
};

// Empty unless the text is 1 to 399 of the letters I, P and B, with an I among them.
std::optional<GopPattern> parse_gop_pattern(const char* text);

// The host may change these between any two pictures.
struct PictureTypeRules {
  GopPattern pattern;
  bool adaptive = false;
  int idr_interval_ms = 3000;
};

// How far a stream has come, in display numbers.
struct GopPosition {
  std::int64_t next = 0;
  std::int64_t last_idr = 0;
  std::int64_t last_adaptive_i = 0;
};

// Decides the picture at `position` and moves on to the next.
PictureRequest next_picture_type(GopPosition& position, const PictureTypeRules& rules, float frame_rate,
                                 int scene_hint);

}  // namespace qxhevc
