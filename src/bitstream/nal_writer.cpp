#include "bitstream/nal_writer.h"

#include <algorithm>
#include <array>

namespace qxhevc {

void nal_writer_reserve(OutputBuffer& output, std::size_t bytes) {
  const std::size_t needed = output.size() + bytes;
  if (needed > output.capacity()) output.reserve(std::max(2 * output.capacity(), needed));
}

void nal_writer_append_bytes(OutputBuffer& output, std::span<const std::uint8_t> bytes) {
  output.insert(output.end(), bytes.begin(), bytes.end());
}

void nal_emulation_prevention(OutputBuffer& output, std::span<const std::uint8_t> rbsp) {
  int zero_run = 0;
  for (const std::uint8_t byte : rbsp) nal_append_payload_byte(output, zero_run, byte);
}

void write_nal_unit(OutputBuffer& output, NalUnitType type, std::span<const std::uint8_t> rbsp,
                    bool zero_byte) {
  constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};
  if (zero_byte) output.push_back(0);
  nal_writer_append_bytes(output, kStartCode);
  output.push_back(static_cast<std::uint8_t>(static_cast<int>(type) << 1));
  output.push_back(1);  // nuh_temporal_id_plus1
  nal_emulation_prevention(output, rbsp);
}

}  // namespace qxhevc
