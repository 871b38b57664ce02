// The arithmetic decoder of clause 9.3.4.3, a bit at a time. It also adds up what its bins should cost.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitstream/bin_counter.h"
#include "bitstream/cabac_engine.h"

namespace qxhevc {

// Until terminating() returns true, range_ lies between 256 and 510 after each call and offset_
// stays below it. After that only ends_aligned() may follow, as the substream holds no more bins.
class CabacReader {
 public:
  CabacReader(std::span<const std::uint8_t> substream, const CabacContexts& start) : contexts(start) {
    int zeros = 0;
    for (const std::uint8_t byte : substream) {
      if (zeros == 2 && byte < 3) emulates_start_code = true;
      if (zeros != 2 || byte != 3) payload.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    for (int i = 0; i < 9; ++i) offset_ = 2 * offset_ + read_bit();
  }

  bool bin(int context) {
    const int state = contexts[context];
    // Bits 6 and 7 of the range pick its quarter: 510 >> 6 & 3 is 3, and 256 gives 0.
    const unsigned lps_range = kRangeTabLps[state_index(state)][range_ >> 6 & 3];
    range_ -= lps_range;
    const bool lps = offset_ >= range_;
    if (lps) {
      offset_ -= range_;
      range_ = lps_range;
    }
    renormalise();
    const bool value = most_probable_bin(state) != lps;
    contexts[context] = kNextState[state][value];
    cost_q15 += kBinCosts[state_index(state)][lps];
    return value;
  }

  unsigned bypass(int count = 1) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      // The range is left alone, so each bin costs one whole bit, which is 32768 in Q15.
      offset_ = 2 * offset_ + read_bit();
      value = 2 * value + (offset_ >= range_);
      if (offset_ >= range_) offset_ -= range_;
      cost_q15 += 32768;
    }
    return value;
  }

  bool terminating() {
    range_ -= 2;
    // A 1 ends the substream, so nothing is renormalised; ends_aligned() relies on position_
    // standing just past the last bit read.
    if (offset_ >= range_) return true;
    renormalise();
    return false;
  }

  // After a terminating 1: the last bit read is a 1, and only the zeros that fill its byte follow.
  bool ends_aligned() {
    --position_;
    bool aligned = read_bit() == 1;
    while (position_ % 8 != 0) aligned &= read_bit() == 0;
    return aligned && position_ == 8 * payload.size();
  }

  CabacContexts contexts;
  std::uint64_t cost_q15 = 0;
  std::vector<std::uint8_t> payload;  // without emulation prevention
  bool emulates_start_code = false;

 private:
  // Past the payload the bits read as 0, but position_ still advances, so an overrun shows in
  // ends_aligned().
  unsigned read_bit() {
    const std::size_t at = position_++;
    return at / 8 < payload.size() ? payload[at / 8] >> (7 - at % 8) & 1 : 0;
  }

  void renormalise() {
    for (; range_ < 256; range_ *= 2) offset_ = 2 * offset_ + read_bit();
  }

  std::size_t position_ = 0;
  unsigned range_ = 510;
  unsigned offset_ = 0;
};

}  // namespace qxhevc
