#include "support/byte_stream.h"

#include <algorithm>
#include <array>

namespace qxhevc::test {
namespace {

constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};

}  // namespace

std::vector<std::span<const std::uint8_t>> units_of(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  const auto start_code = [&](auto from) {
    return std::search(from, stream.end(), kStartCode.begin(), kStartCode.end());
  };
  for (auto unit = stream.begin(); unit != stream.end();) {
    const auto found = start_code(unit);
    const auto payload = found == stream.end() ? found : found + kStartCode.size();
    auto next = start_code(payload);
    while (next != payload && next[-1] == 0) --next;
    units.emplace_back(unit, next);
    unit = next;
  }
  return units;
}

}  // namespace qxhevc::test
