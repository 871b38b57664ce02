// The sample adaptive offset of one CTU (clause 7.3.8.3).
#pragma once

#include <array>
#include <cstdint>

#include "common/view.h"

namespace qxhevc {

enum class SaoType : std::uint8_t { Off, Band, Edge };  // SaoTypeIdx

struct SaoComponent {
  SaoType type = SaoType::Off;
  std::uint8_t eo_class = 0;  // 0 horizontal, 1 vertical, 2 along 135 degrees, 3 along 45 degrees
  std::uint8_t band_position = 0;
  // For four consecutive bands, or for edge categories 1..4 (the first two >= 0, the last two <= 0).
  std::array<std::int8_t, 4> offsets{};
};

struct SaoParams {
  bool merge_left = false;
  bool merge_up = false;
  // Filled for a merged CTU too. Cb and Cr have the same type and edge class.
  std::array<SaoComponent, kComponents> components{};
};

}  // namespace qxhevc
