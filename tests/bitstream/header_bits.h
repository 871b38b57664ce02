// Headers as strings of '0' and '1', and a sequence to write them for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "bitstream/parameter_set_derivation.h"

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

inline std::string bits_of_unit(const OutputBuffer& unit) {
  return bits_of(split_nal_units(unit).at(0).rbsp);
}

// 1080p at 30 pictures a second and level 4, Main tier, runs of two B pictures.
inline EncoderSettings hd_settings() {
  EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.frame_rate = 30;
  settings.level = 120;
  settings.high_tier = false;
  return settings;
}

inline SequenceContext derive_sequence(const EncoderSettings& settings) {
  SequenceContext seq;
  seq.settings = settings;
  init_parameter_sets(seq);
  return seq;
}

}  // namespace qxhevc::test
