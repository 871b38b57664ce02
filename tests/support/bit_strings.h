// Syntax as strings of '0' and '1', for writing units bit by bit and for comparing them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"

namespace qxhevc::test {

// Expected bits are written with a space between elements.
inline std::string without_spaces(std::string bits) {
  std::erase(bits, ' ');
  return bits;
}

// The bits before the stop bit.
inline std::string bits_of(std::span<const std::uint8_t> rbsp) {
  std::string bits;
  for (const std::uint8_t byte : rbsp) {
    for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit & 1) != 0 ? '1' : '0';
  }
  return bits.substr(0, bits.rfind('1'));
}

// Adds the trailing bits.
inline std::vector<std::uint8_t> rbsp_of(const std::string& spaced_bits) {
  const std::string bits = without_spaces(spaced_bits) + '1';
  std::vector<std::uint8_t> rbsp((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i) rbsp[i / 8] |= (bits[i] - '0') << (7 - i % 8);
  return rbsp;
}

// Of the first unit.
inline std::string bits_of_unit(const OutputBuffer& unit) {
  return bits_of(split_nal_units(unit).at(0).rbsp);
}

}  // namespace qxhevc::test
