// Packs payloads as the NAL units of a byte stream (clause 7.3.1 and Annex B).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/slice_view.h"

namespace qxhevc {

// The bytes of one access unit.
using OutputBuffer = std::vector<std::uint8_t>;

// Every append below first makes room for its bytes by this rule: when they would reach the capacity, the
// capacity doubles, or grows by their number where that is more. Returns whether the buffer grew. Each
// append returns how often it grew the buffer, 0 or 1 for each piece it appends.
bool nal_writer_grow(OutputBuffer& output, std::size_t bytes);

// Appends bytes that are already in byte-stream form, as one piece.
int nal_writer_append_bytes(OutputBuffer& output, std::span<const std::uint8_t> bytes);

inline constexpr std::uint8_t kEmulationPreventionByte = 3;

// After two zero bytes, a byte up to 3 would make a start code or pass for an emulation prevention byte.
constexpr bool needs_emulation_prevention(int zero_run, std::uint8_t byte) {
  return zero_run == 2 && byte <= kEmulationPreventionByte;
}

// Appends one payload byte, after an emulation prevention byte if it needs one (clause 7.4.2). `zero_run`
// counts the zero bytes at the end of the output. It makes no room of its own: a substream grows as vectors
// do, and the pieces of an access unit make their room first.
inline void nal_append_payload_byte(OutputBuffer& output, int& zero_run, std::uint8_t byte) {
  if (needs_emulation_prevention(zero_run, byte)) {
    output.push_back(kEmulationPreventionByte);
    zero_run = 0;
  }
  output.push_back(byte);
  zero_run = byte == 0 ? zero_run + 1 : 0;
}

// How many bytes an RBSP takes with its emulation prevention bytes.
std::size_t nal_escaped_size(std::span<const std::uint8_t> rbsp);

// Appends an RBSP with its emulation prevention bytes, as one piece. What stands before it must not end in a
// zero byte.
int nal_emulation_prevention(OutputBuffer& output, std::span<const std::uint8_t> rbsp);

// Appends a unit of layer 0 and sub-layer 0, in two pieces: what comes before the payload, then the payload.
// Parameter sets and the first unit of an access unit take the zero_byte before their start code.
int write_nal_unit(OutputBuffer& output, NalUnitType type, std::span<const std::uint8_t> rbsp,
                   bool zero_byte);

}  // namespace qxhevc
