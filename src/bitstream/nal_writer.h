// Packs payloads as the NAL units of a byte stream (clause 7.3.1 and Annex B).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/slice_view.h"

namespace qxhevc {

// The bytes of one access unit.
using OutputBuffer = std::vector<std::uint8_t>;

// Appends bytes that are already in byte-stream form.
void nal_writer_append_bytes(OutputBuffer& output, std::span<const std::uint8_t> bytes);

// Appends an RBSP with its emulation prevention bytes. What stands before it must not end in a zero byte.
void nal_emulation_prevention(OutputBuffer& output, std::span<const std::uint8_t> rbsp);

// Appends a unit of layer 0 and sub-layer 0. Parameter sets and the first unit of an access unit take the
// zero_byte before their start code.
void write_nal_unit(OutputBuffer& output, NalUnitType type, std::span<const std::uint8_t> rbsp,
                    bool zero_byte);

}  // namespace qxhevc
