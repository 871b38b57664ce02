// A byte stream cut into its units as they stand (Annex B), so that the judge sees each unit on its own, even
// one that the splitter refuses.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qxhevc::test {

inline constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};

// Each unit with the zero bytes and the start code before it; the first also with any bytes before the
// first start code.
std::vector<std::span<const std::uint8_t>> units_of(std::span<const std::uint8_t> stream);

// Empty when only zero bytes stand before the first start code, as a byte stream must begin; otherwise the
// judge's complaint, which names the first byte that is not zero. Both decoders pass over such bytes
// silently.
std::string fault_before_first_start_code(std::span<const std::uint8_t> stream);

}  // namespace qxhevc::test
