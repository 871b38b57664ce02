// Takes a byte stream of parameter sets apart (Annex B and clause 7.3.1).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/slice_view.h"

namespace qxhevc {

struct NalUnit {
  NalUnitType type{};
  std::vector<std::uint8_t> rbsp;  // without emulation prevention; its last byte is not zero

  bool operator==(const NalUnit&) const = default;
};

// Empty unless the bytes are nothing but well-formed units of layer 0 and sub-layer 0, and zeros between
// them.
std::vector<NalUnit> split_nal_units(std::span<const std::uint8_t> bytes);

}  // namespace qxhevc
