// What the slice data syntax asks of whoever takes its bins, and the binarisations that many elements share.
#pragma once

#include <concepts>
#include <cstdint>

namespace qxhevc {

// Up to four bins of one context: a marker 1, then the bins from first to last. The estimator prices a run
// in one step, an empty one too, so syntax that is cut into a fixed number of runs needs no branches.
using BinRun = unsigned;
inline constexpr int kMaxBinRun = 4;
inline constexpr BinRun kNoBins = 1;

constexpr BinRun append_bin(BinRun run, bool bin) { return 2 * run + (bin ? 1 : 0); }

// One bin or none.
constexpr BinRun bin_if(bool present, bool bin) {
  return kNoBins + (present ? 1 : 0) + (present && bin ? 1 : 0);
}

// A sink is a few words that are cheap to copy. Contexts are bytes, and a store to a byte may alias anything,
// so hot code works on a local copy of the sink, which the compiler can keep in registers.
template <class Sink>
concept BinSink = std::copyable<Sink> && requires(Sink sink, int context, BinRun run, std::uint32_t bins) {
  { Sink::kEstimates } -> std::convertible_to<bool>;  // only the cost counts, not the order of the bins
  sink.bin(context, true);
  sink.bin_run(context, run);
  sink.bypass(bins, 32);  // 0 to 32 bins, the first in the highest place; no bits are set above them
};

// For a value above 0; unlike std::bit_width it is one instruction on any processor.
constexpr int highest_bit(std::uint32_t value) { return 31 ^ __builtin_clz(value); }

constexpr std::uint32_t low_bits(int count) { return (1U << count) - 1; }

// `ones` ones, a zero, and the low `suffix_length` bits of `suffix`.
template <BinSink Sink>
[[gnu::always_inline]] inline void code_prefixed_bypass(Sink& sink, int ones, std::uint32_t suffix,
                                                        int suffix_length) {
  sink.bypass(low_bits(ones) << (suffix_length + 1) | (suffix & low_bits(suffix_length)),
              ones + 1 + suffix_length);
}

template <BinSink Sink>
void code_truncated_unary_bypass(Sink& sink, int value, int largest) {
  const int closing_zero = value < largest ? 1 : 0;
  sink.bypass(low_bits(value) << closing_zero, value + closing_zero);
}

// Clause 9.3.3.3.
template <BinSink Sink>
void code_exp_golomb_bypass(Sink& sink, int value, int order) {
  const std::uint32_t biased = value + (1U << order);
  const int suffix_length = highest_bit(biased);
  code_prefixed_bypass(sink, suffix_length - order, biased, suffix_length);
}

}  // namespace qxhevc
