/*
 * Appends NAL units to a growing buffer and counts how often it grew. Each piece is measured with
 * its escapes before it is written, so it causes at most one reallocation.
 */
#include "bitstream/nal_writer.h"

#include <algorithm>
#include <array>

namespace qxhevc {

bool nal_writer_grow(OutputBuffer& output, std::size_t bytes) {
  const std::size_t capacity = output.capacity();
  // Reaching the capacity exactly also grows: with 90 of 100 bytes used, 10 more reserve 200.
  if (output.size() + bytes < capacity) return false;
  output.reserve(std::max(2 * capacity, capacity + bytes));
  return true;
}

// `bytes` must not point into `output`, since growing moves its storage.
int nal_writer_append_bytes(OutputBuffer& output, std::span<const std::uint8_t> bytes) {
  const bool grew = nal_writer_grow(output, bytes.size());
  output.insert(output.end(), bytes.begin(), bytes.end());
  return grew ? 1 : 0;
}

std::size_t nal_escaped_size(std::span<const std::uint8_t> rbsp) {
  std::size_t size = rbsp.size();
  int zero_run = 0;
  for (const std::uint8_t byte : rbsp) {
    // Must count as nal_append_payload_byte writes, or the room made is wrong. Four zeros take
    // five bytes: 0 0 3 0 0.
    if (needs_emulation_prevention(zero_run, byte)) {
      ++size;
      zero_run = 0;
    }
    zero_run = byte == 0 ? zero_run + 1 : 0;
  }
  return size;
}

int nal_emulation_prevention(OutputBuffer& output, std::span<const std::uint8_t> rbsp) {
  const bool grew = nal_writer_grow(output, nal_escaped_size(rbsp));
  int zero_run = 0;
  for (const std::uint8_t byte : rbsp) nal_append_payload_byte(output, zero_run, byte);
  return grew ? 1 : 0;
}

int write_nal_unit(OutputBuffer& output, NalUnitType type, std::span<const std::uint8_t> rbsp,
                   bool zero_byte) {
  const auto type_bits = static_cast<std::uint8_t>(static_cast<int>(type) << 1);
  constexpr std::uint8_t kTemporalIdPlus1 = 1;
  // The zero_byte, the start code and the NAL unit header.
  const std::array<std::uint8_t, 6> before_payload = {0, 0, 0, 1, type_bits, kTemporalIdPlus1};
  const auto prefix = std::span(before_payload).last(zero_byte ? 6 : 5);
  // A statement of its own, because the operands of + have no fixed order and the prefix must come
  // first.
  const int growths = nal_writer_append_bytes(output, prefix);
  return growths + nal_emulation_prevention(output, rbsp);
}

}  // namespace qxhevc
