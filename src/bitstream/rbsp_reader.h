// Reads the syntax elements of an RBSP that cannot be trusted (clauses 7.2 and 9.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qxhevc {

// Reading into the stop bit, or a value outside its range, makes the reader fail for good. From then on it
// returns zeros, so a parser runs to its end through the shortest syntax and asks once.
class RbspReader {
 public:
  explicit RbspReader(std::span<const std::uint8_t> rbsp);

  bool read_flag();
  std::uint32_t read_u32();
  int read_bits(int count);  // at most 31
  int read_ue(int max);
  int read_se(int min, int max);  // the range includes 0

  // For an element whose excess has a result code of its own: a huge value comes back as 2^22, which
  // leaves room in an int to compute with it.
  int read_ue_capped();

  void skip_bits(int count);
  void skip_extension_data() { position_ = end_; }
  void require(bool condition) { failed_ = failed_ || !condition; }

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool more_rbsp_data() const { return position_ < end_; }
  [[nodiscard]] std::size_t bits_read() const { return position_; }

 private:
  std::span<const std::uint8_t> rbsp_;
  std::size_t position_ = 0;  // in bits
  std::size_t end_ = 0;       // the position of the stop bit
  bool failed_ = false;
};

}  // namespace qxhevc
