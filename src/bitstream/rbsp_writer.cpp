/*
 * Packs bits into bytes from the highest bit down; every write ends in write_flag.
 */
#include "bitstream/rbsp_writer.h"

#include <bit>

namespace qxhevc {

void RbspWriter::write_flag(bool value) {
  if (free_bits_ == 0) {
    bytes_.push_back(0);
    free_bits_ = 8;
  }
  --free_bits_;
  if (value) bytes_.back() |= 1U << free_bits_;
}

void RbspWriter::write_bits(int count, std::uint64_t value) {
  for (int bit = count - 1; bit >= 0; --bit) write_flag((value >> bit & 1) != 0);
}

// A value of 4 has the codeword 101 and goes out as 00101. The 64-bit type keeps the + 1 from
// overflowing.
void RbspWriter::write_ue(std::uint32_t value) {
  const std::uint64_t codeword = std::uint64_t{value} + 1;
  const int length = static_cast<int>(std::bit_width(codeword));
  write_bits(length - 1, 0);
  write_bits(length, codeword);
}

void RbspWriter::write_se(int value) { write_ue(value > 0 ? 2 * value - 1 : -2 * value); }

void RbspWriter::write_rbsp_trailing_bits() {
  write_flag(true);
  // The rest of the byte is already zero, and a later write would open a new one.
  free_bits_ = 0;
}

}  // namespace qxhevc
