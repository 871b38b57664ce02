#include "bitstream/cabac_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bitstream/cabac_reader.h"

namespace qxhevc {
namespace {

struct Symbol {
  enum Kind { kBin, kBypass, kTerminatingZero } kind;
  int argument;  // the context, or the number of bypass bins
  unsigned value;
};

// Writes the symbols as one substream, checks that they are read back, and returns the payload.
std::vector<std::uint8_t> round_trip(CabacWriter& writer, const std::vector<Symbol>& symbols) {
  const CabacContexts start = writer.contexts;
  cabac_writer_start(writer);
  EXPECT_EQ(cabac_bits_written(writer), -9);
  for (const Symbol& symbol : symbols) {
    CabacEngine engine(writer);
    if (symbol.kind == Symbol::kBin) engine.bin(symbol.argument, symbol.value != 0);
    if (symbol.kind == Symbol::kBypass) engine.bypass(symbol.value, symbol.argument);
    engine.commit();
    if (symbol.kind == Symbol::kTerminatingZero) cabac_encode_end_of_slice_zero(writer);
  }
  cabac_finish(writer);

  CabacReader reader(cabac_substream(writer), start);
  const auto reads_back = [&reader](const Symbol& symbol) {
    if (symbol.kind == Symbol::kTerminatingZero) return !reader.terminating();
    return symbol.value ==
           (symbol.kind == Symbol::kBin ? reader.bin(symbol.argument) : reader.bypass(symbol.argument));
  };
  EXPECT_TRUE(std::ranges::all_of(symbols, reads_back) && reader.terminating() && reader.ends_aligned());
  EXPECT_FALSE(reader.emulates_start_code);
  EXPECT_EQ(reader.contexts, writer.contexts);
  EXPECT_EQ(cabac_bits_written(writer), 8 * std::ssize(reader.payload) - 8);
  return reader.payload;
}

TEST(CabacEngine, RandomBinsAreReadBack) {
  std::mt19937 random(1);
  CabacWriter writer;
  for (int trial = 0; trial < 2000 && !HasFailure(); ++trial) {
    writer.contexts = cabac_init_contexts(PictureType::B, trial % 52);
    std::vector<Symbol> symbols(trial % 500 == 499 ? 200'000 : trial % 100);
    for (Symbol& symbol : symbols) {
      const int pick = random() % 40;
      const int bins = random() % 33;
      symbol = {Symbol::kBin, pick, random() % (2 + pick * pick) == 0};
      if (pick == 0) symbol = {Symbol::kTerminatingZero, 0, 0};
      if (pick > 35)
        symbol = {Symbol::kBypass, bins, static_cast<unsigned>(std::uint64_t{random()} >> (32 - bins))};
    }
    round_trip(writer, symbols);
  }
}

// Bins decoded from chosen bytes make the encoder produce those bytes. It closes in on a run of zeros from
// below, holding back 0xFF bytes until a carry turns them all.
TEST(CabacEngine, CarriesAndEmulationPreventionOnChosenBytes) {
  constexpr std::uint8_t kBytes[] = {0, 0, 0, 0, 1, 2, 4, 0x80, 0xFE, 0xFF, 0xFF};
  std::mt19937 random(2);
  CabacWriter writer;
  int escaped = 0;
  int escaped_at_end = 0;
  for (int trial = 0; trial < 5000 && !HasFailure(); ++trial) {
    std::vector<std::uint8_t> wanted = {0x5A};
    std::vector<std::uint8_t> escaped_wanted = wanted;
    for (int zeros = 0; wanted.size() < 60;) {
      const std::uint8_t byte = kBytes[random() % std::size(kBytes)];
      for (int repeat = random() % 4 == 0 ? 9 : 1; repeat > 0; --repeat) {
        if (zeros == 2 && byte <= 3) escaped_wanted.push_back(3), zeros = 0;
        zeros = byte == 0 ? zeros + 1 : 0;
        wanted.push_back(byte);
        escaped_wanted.push_back(byte);
      }
    }
    writer.contexts = cabac_init_contexts(PictureType::P, 30);
    CabacReader source(escaped_wanted, writer.contexts);
    std::vector<Symbol> symbols;
    // Ending where the bytes hold a terminating 1 keeps them to the last bit.
    while (symbols.size() < 50 || (symbols.size() < 200 && !CabacReader(source).terminating())) {
      const int pick = random() % 8;
      symbols.push_back(pick < 4 ? Symbol{Symbol::kBypass, pick, source.bypass(pick)}
                                 : Symbol{Symbol::kBin, pick, source.bin(pick)});
    }
    const std::size_t payload_size = round_trip(writer, symbols).size();
    const auto substream = cabac_substream(writer);
    escaped += substream.size() > payload_size;
    escaped_at_end += std::ranges::equal(substream.last(4).first(3), std::array{0, 0, 3});
  }
  EXPECT_GT(escaped, 1000);
  EXPECT_GT(escaped_at_end, 0);
}

TEST(CabacContextsInit, FollowsSliceTypeAndClipsQp) {
  // initValue 200: m = 15, n = 48. initValue 185: m = 10, n = 56. initValue 160: m = 5, n = -16.
  EXPECT_EQ(cabac_init_contexts(PictureType::I, 26)[ctx::kSaoTypeIdx], 2 * 8 + 1);
  EXPECT_EQ(cabac_init_contexts(PictureType::P, 0)[ctx::kSaoTypeIdx], 2 * 7);
  EXPECT_EQ(cabac_init_contexts(PictureType::B, 26)[ctx::kSaoTypeIdx], 2 * 62);
  // initValue 63: m = -30, n = 104, and -30 * 27 >> 4 rounds down to -51.
  EXPECT_EQ(cabac_init_contexts(PictureType::I, 27)[ctx::kIntraChromaPredMode], 2 * 10);
  EXPECT_EQ(cabac_init_contexts(PictureType::P, 60), cabac_init_contexts(PictureType::P, 51));
  EXPECT_EQ(cabac_init_contexts(PictureType::P, -5), cabac_init_contexts(PictureType::P, 0));
}

// The reader shares these tables, so they are held against the probability model that they come from.
TEST(CabacTables, MatchTheProbabilityModel) {
  const double alpha = std::pow(0.01875 / 0.5, 1.0 / 63);
  for (int index = 0; index < 63; ++index) {
    const double lps = 0.5 * std::pow(alpha, index);
    for (int quarter = 0; quarter < 4; ++quarter) {
      const double range = 64 / std::log((quarter + 5.0) / (quarter + 4.0));
      EXPECT_NEAR(kRangeTabLps[index][quarter], std::min(lps * range, quarter == 0 ? 128.0 : 256.0), 0.6)
          << index;
    }
    const double after_lps = std::log((alpha * lps + 1 - alpha) / 0.5) / std::log(alpha);
    EXPECT_NEAR(state_index(kNextState[2 * index][1]), std::max(after_lps, 0.0), 1.0) << index;
    EXPECT_NEAR(kBinCosts[index][1] / 32768.0, -std::log2(lps), 0.06) << index;
  }
}

}  // namespace
}  // namespace qxhevc
