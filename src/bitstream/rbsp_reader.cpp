/*
 * Reads flags, fixed-length values and Exp-Golomb codes bit by bit, all through read_flag, so its
 * one bounds check covers them too.
 */
#include "bitstream/rbsp_reader.h"

#include <algorithm>
#include <bit>

namespace qxhevc {

RbspReader::RbspReader(std::span<const std::uint8_t> rbsp) : rbsp_(rbsp) {
  require(!rbsp.empty() && rbsp.back() != 0);
  // The lowest set bit of the last byte is the stop bit: two bytes ending in 0x50 put it at 16 - 1
  // - 4 = 11. On failure end_ stays 0.
  if (!failed_) end_ = 8 * rbsp.size() - 1 - std::countr_zero(rbsp.back());
}

bool RbspReader::read_flag() {
  require(more_rbsp_data());
  if (failed_) return false;
  const bool bit = (rbsp_[position_ / 8] << position_ % 8 & 0x80) != 0;
  ++position_;
  return bit;
}

int RbspReader::read_bits(int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = 2 * value + (read_flag() ? 1 : 0);
  return failed_ ? 0 : value;
}

std::uint32_t RbspReader::read_u32() {
  const std::uint32_t high = read_bits(16);
  const std::uint32_t low = read_bits(16);
  return failed_ ? 0 : high << 16 | low;
}

int RbspReader::read_ue_capped() {
  constexpr std::uint32_t kCap = 1 << 22;
  int zeros = 0;
  while (!read_flag() && !failed_) require(++zeros < 32);
  // Unless the reader failed, zeros is at most 31, so the sum below fits 32 bits. The bits 00101
  // give 3 + 1 = 4.
  const std::uint32_t info = read_bits(zeros);
  return failed_ ? 0 : static_cast<int>(std::min((1U << zeros) - 1 + info, kCap));
}

int RbspReader::read_ue(int max) {
  const int value = read_ue_capped();
  require(value <= max);
  return failed_ ? 0 : value;
}

int RbspReader::read_se(int min, int max) {
  const int code = read_ue_capped();
  // Odd codes are positive: 3 gives 2, and 4 gives -2.
  const int value = code % 2 == 1 ? (code + 1) / 2 : -(code / 2);
  require(value >= min && value <= max);
  return failed_ ? 0 : value;
}

// A failed reader gives zeros from then on, so a long run that it cannot read is not walked bit by bit.
void RbspReader::skip_bits(int count) {
  for (int i = 0; i < count && !failed_; ++i) read_flag();
}

}  // namespace qxhevc
