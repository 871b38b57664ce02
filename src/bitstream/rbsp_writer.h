// Writes the syntax elements of headers, most significant bit first (clauses 7.2 and 9.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qxhevc {

class RbspWriter {
 public:
  RbspWriter() = default;
  // Room for `bytes` before the writer has to grow.
  explicit RbspWriter(std::size_t bytes) { bytes_.reserve(bytes); }

  // Empties the writer and keeps its room.
  void clear() {
    bytes_.clear();
    free_bits_ = 0;
  }

  // u(n): the low `count` bits of the value, at most 64.
  void write_bits(int count, std::uint64_t value);
  void write_flag(bool value);
  void write_ue(std::uint32_t value);
  void write_se(int value);

  // A one, then zeros up to the byte boundary; byte_alignment() is the same bits.
  void write_rbsp_trailing_bits();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int free_bits_ = 0;  // of the last byte; they are zero
};

}  // namespace qxhevc
