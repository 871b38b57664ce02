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

// Makes room for `bytes` more before they are appended, so that the buffer grows at most once for them:
// to twice its capacity, or more where that is not enough.
void nal_writer_reserve(OutputBuffer& output, std::size_t bytes);

// Appends bytes that are already in byte-stream form.
void nal_writer_append_bytes(OutputBuffer& output, std::span<const std::uint8_t> bytes);

// Appends one payload byte, after an emulation prevention byte if it needs one (clause 7.4.2). `zero_run`
// counts the zero bytes at the end of the output.
inline void nal_append_payload_byte(OutputBuffer& output, int& zero_run, std::uint8_t byte) {
  constexpr std::uint8_t kEmulationPreventionByte = 3;
  if (zero_run == 2 && byte <= kEmulationPreventionByte) {
    output.push_back(kEmulationPreventionByte);
    zero_run = 0;
  }
  output.push_back(byte);
  zero_run = byte == 0 ? zero_run + 1 : 0;
}

// Appends an RBSP with its emulation prevention bytes. What stands before it must not end in a zero byte.
void nal_emulation_prevention(OutputBuffer& output, std::span<const std::uint8_t> rbsp);

// Appends a unit of layer 0 and sub-layer 0. Parameter sets and the first unit of an access unit take the
// zero_byte before their start code.
void write_nal_unit(OutputBuffer& output, NalUnitType type, std::span<const std::uint8_t> rbsp,
                    bool zero_byte);

}  // namespace qxhevc
