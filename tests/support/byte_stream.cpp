/*
 * Finds start codes by linear search, to cut a stream into adjoining spans that together cover it
 * and to check the bytes before the first start code. The spans point into the caller's bytes,
 * which must outlive them.
 */
#include "support/byte_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace qxhevc::test {

std::vector<std::span<const std::uint8_t>> units_of(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  const auto start_code = [&](auto from) {
    return std::search(from, stream.end(), kStartCode.begin(), kStartCode.end());
  };
  for (auto unit = stream.begin(); unit != stream.end();) {
    const auto found = start_code(unit);
    const auto payload = found == stream.end() ? found : found + kStartCode.size();
    // Zeros before the next start code go to the next unit: 00 00 01 40 00 00 00 01 is cut after
    // 40. Zeros that end the stream become a last span without a start code.
    auto next = start_code(payload);
    while (next != payload && next[-1] == 0) --next;
    units.emplace_back(unit, next);
    unit = next;
  }
  return units;
}

std::string fault_before_first_start_code(std::span<const std::uint8_t> stream) {
  const auto first = std::search(stream.begin(), stream.end(), kStartCode.begin(), kStartCode.end());
  const auto stray = std::find_if(stream.begin(), first, [](std::uint8_t byte) { return byte != 0; });
  if (stray == first) return {};
  std::array<char, 5> value{};  // "0x" and two digits
  std::snprintf(value.data(), value.size(), "0x%02X", *stray);
  return "the judge rejects byte " + std::to_string(stray - stream.begin()) + " of the stream, " +
         value.data() + ", before the first start code, where only zero bytes may stand";
}

}  // namespace qxhevc::test
