// The bin sink that estimates: it adapts the contexts and adds up what the bins would cost.
#pragma once

#include <array>
#include <cstdint>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "common/cabac_coder.h"

namespace qxhevc {

// In 1/32768 bit, by pStateIdx: the cost of the more probable bin and of the less probable.
inline constexpr std::uint32_t kBinCosts[64][2] = {
    {31523, 34297}, {29856, 36028}, {28388, 37716}, {26612, 39963}, {24752, 42538}, {23196, 44891},
    {21645, 47445}, {20310, 49833}, {19079, 52215}, {17878, 54723}, {16708, 57371}, {15752, 59703},
    {14816, 62157}, {13923, 64670}, {13127, 67072}, {12368, 69525}, {11597, 72194}, {10963, 74547},
    {10350, 76973}, {9732, 79583},  {9253, 81736},  {8692, 84420},  {8254, 86651},  {7757, 89344},
    {7321, 91870},  {6936, 94231},  {6565, 96648},  {6209, 99111},  {5855, 101712}, {5593, 103751},
    {5244, 106627}, {5006, 108707}, {4689, 111640}, {4454, 113959}, {4200, 116603}, {3967, 119182},
    {3802, 121114}, {3609, 123476}, {3407, 126106}, {3216, 128736}, {3073, 130808}, {2911, 133297},
    {2742, 136034}, {2581, 138822}, {2440, 141405}, {2356, 143016}, {2216, 145842}, {2077, 148855},
    {1993, 150758}, {1891, 153187}, {1808, 155279}, {1696, 158246}, {1650, 159523}, {1512, 163576},
    {1466, 165045}, {1374, 168023}, {1292, 170923}, {1217, 173684}, {1191, 174686}, {1135, 176943},
    {1055, 180397}, {999, 182925},  {954, 185123},  {268, 245691}};

// By run and by state: the run's cost times 256, plus the state that it leaves.
inline constexpr auto kRunSteps = [] {
  std::array<std::array<std::uint32_t, kContextStates>, 2 << kMaxBinRun> steps{};
  for (int state = 0; state < kContextStates; ++state) {
    steps[kNoBins][state] = state;
    for (BinRun run = kNoBins + 1; run < steps.size(); ++run) {
      const std::uint32_t before = steps[run >> 1][state];  // the run without its last bin
      const std::uint32_t last_state = before & 0xFF;
      const std::uint32_t cost = (before >> 8) + kBinCosts[last_state >> 1][(last_state ^ run) & 1];
      steps[run][state] = cost << 8 | kNextState[last_state][run & 1];
    }
  }
  return steps;
}();

class BinCounter {
 public:
  static constexpr bool kEstimates = true;

  explicit BinCounter(CabacCoder& coder) : contexts_(coder.contexts.data()), bits_q15_(coder.bits_q15) {}

  [[nodiscard]] std::uint64_t bits_q15() const { return bits_q15_; }

  void bin(int context, bool value) { bin_run(context, append_bin(kNoBins, value)); }

  [[gnu::always_inline]] void bin_run(int context, BinRun run) {
    const std::uint32_t step = kRunSteps[run][contexts_[context]];
    contexts_[context] = static_cast<std::uint8_t>(step);
    bits_q15_ += step >> 8;
  }

  void bypass(std::uint32_t /*bins*/, int count) {
    bits_q15_ += static_cast<std::uint32_t>(count) << CabacCoder::kFractionBits;
  }

 private:
  std::uint8_t* contexts_;
  std::uint64_t bits_q15_;
};

}  // namespace qxhevc
