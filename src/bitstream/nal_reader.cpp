/*
 * Cuts a byte string at its start codes, checks each unit's header and removes the emulation
 * prevention bytes from its payload. A single malformed unit empties the whole result, so a caller
 * gets all units or none.
 */
#include "bitstream/nal_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qxhevc {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kHeaderBytes = 2;

Bytes without_trailing_zeros(Bytes bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  return bytes;
}

// Nothing for a byte sequence that clause 7.4.2 forbids: decoders differ on where such a unit ends.
std::optional<std::vector<std::uint8_t>> strip_emulation_prevention(Bytes payload) {
  std::vector<std::uint8_t> rbsp;
  int zeros = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const std::uint8_t byte = payload[i];
    if (zeros == 2 && byte <= 3) {
      // 0 0 3 1 yields 0 0 1, while 0 0 2, 0 0 3 4 and a final 0 0 3 are refused. A third zero is
      // refused too, so `zeros` never passes 2.
      if (byte != 3 || i + 1 == payload.size() || payload[i + 1] > 3) return std::nullopt;
      zeros = 0;
      continue;
    }
    rbsp.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// The mask 0x81 covers the forbidden bit and the top bit of the layer id, whose other bits lie in
// the second byte. A header without payload is refused.
std::optional<NalUnit> read_nal_unit(Bytes unit) {
  // Apart from the type, the header has one bit set: nuh_temporal_id_plus1 is 1.
  if (unit.size() <= kHeaderBytes || (unit[0] & 0x81) != 0 || unit[1] != 1) return std::nullopt;
  auto rbsp = strip_emulation_prevention(unit.subspan(kHeaderBytes));
  if (!rbsp) return std::nullopt;
  return NalUnit{static_cast<NalUnitType>(unit[0] >> 1), std::move(*rbsp)};
}

}  // namespace

std::vector<NalUnit> split_nal_units(Bytes bytes) {
  constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};
  const auto next_start_code = [&](Bytes::iterator from) {
    return std::search(from, bytes.end(), kStartCode.begin(), kStartCode.end());
  };
  auto start_code = next_start_code(bytes.begin());
  // Without a start code the search ends at the end of the bytes, so this also refuses a string
  // that has other bytes than zeros.
  if (!without_trailing_zeros({bytes.begin(), start_code}).empty()) return {};

  std::vector<NalUnit> units;
  while (start_code != bytes.end()) {
    const auto first = start_code + kStartCode.size();
    start_code = next_start_code(first);
    std::optional<NalUnit> unit = read_nal_unit(without_trailing_zeros({first, start_code}));
    if (!unit) return {};
    units.push_back(std::move(*unit));
  }
  return units;
}

}  // namespace qxhevc
