// The bin sink that writes: the arithmetic encoder of clause 9.3.4.3.
#pragma once

#include <cstdint>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "bitstream/cabac_writer.h"

namespace qxhevc {

// Table 9-46, by pStateIdx and qRangeIdx.
inline constexpr std::uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// Takes the encoder's next byte; bit 8 is a carry into the bytes before it.
void cabac_output_byte(CabacWriter& writer, unsigned value);

// Works on its own copy of the writer's registers, which commit() puts back.
class CabacEngine {
 public:
  static constexpr bool kEstimates = false;

  explicit CabacEngine(CabacWriter& writer) : writer_(&writer), registers_(writer.registers) {}

  void commit() const { writer_->registers = registers_; }

  [[gnu::always_inline]] void bin(int context, bool value) {
    const int state = writer_->contexts[context];
    writer_->contexts[context] = kNextState[state][value ? 1 : 0];

    const std::uint32_t lps_range = kRangeTabLps[state_index(state)][registers_.range >> 6 & 3];
    const std::uint32_t mps_range = registers_.range - lps_range;
    // All ones for the less probable bin: a branch here would be as hard to predict as the bin itself.
    const std::uint32_t lps = value == most_probable_bin(state) ? 0 : ~0U;
    registers_.low += mps_range & lps;
    renormalise(mps_range ^ ((mps_range ^ lps_range) & lps));
  }

  [[gnu::always_inline]] void bin_run(int context, BinRun run) {
    for (int i = highest_bit(run) - 1; i >= 0; --i) bin(context, (run >> i & 1) != 0);
  }

  [[gnu::always_inline]] void bypass(std::uint32_t bins, int count) {
    shift_low(count);
    registers_.low += std::uint64_t{registers_.range} * bins;
    output_bytes();
  }

  void terminating_zero() { renormalise(registers_.range - 2); }

  // A terminating 1 and the flush of clause 9.3.4.3.5. Together they output all ten bits of ivlLow with the
  // last forced to 1, which is also the first bit of the byte alignment.
  void terminating_one() {
    registers_.low = (registers_.low + registers_.range - 2) | 1;
    shift_low(kLowBits - 1);
    output_bytes();
    shift_low(-registers_.bit_pos);
    output_bytes();
  }

 private:
  static constexpr int kLowBits = 10;

  [[gnu::always_inline]] void renormalise(std::uint32_t range) {
    const int shift = 8 - highest_bit(range);
    registers_.range = range << shift;
    shift_low(shift);
    output_bytes();
  }

  void shift_low(int count) {
    registers_.low <<= count;
    registers_.bit_pos += count;
  }

  [[gnu::always_inline]] void output_bytes() {
    for (; registers_.bit_pos >= 0; registers_.bit_pos -= 8) {
      const int kept_bits = kLowBits + registers_.bit_pos;
      cabac_output_byte(*writer_, static_cast<unsigned>(registers_.low >> kept_bits));
      registers_.low &= (std::uint64_t{1} << kept_bits) - 1;
    }
  }

  CabacWriter* writer_;
  CabacRegisters registers_;
};

}  // namespace qxhevc
