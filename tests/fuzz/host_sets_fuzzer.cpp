// libFuzzer's entry points. scripts/fuzz.sh builds and runs this.
#include <algorithm>
#include <cstdio>
#include <map>

#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "support/host_sets.h"
#include "support/host_sets_trial.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

// A change of bytes seldom leaves a set readable: a new value mostly has another length, and moves all the
// bits after it. This replaces a few bits by a few others.
void splice_bits(Random& random, std::vector<std::uint8_t>& rbsp) {
  std::vector<bool> bits;
  for (const int byte : rbsp) {
    for (int bit = 7; bit >= 0; --bit) bits.push_back((byte >> bit & 1) != 0);
  }
  const int size = static_cast<int>(bits.size());
  const int first = random_int(random, 0, size);
  bits.erase(bits.begin() + first, bits.begin() + std::min(first + random_int(random, 0, 5), size));
  for (int count = random_int(random, 0, one_in(random, 8) ? 70 : 5); count > 0; --count) {
    bits.insert(bits.begin() + first, one_in(random, 2));
  }

  rbsp.assign((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) rbsp[i / 8] |= bits[i] ? 0x80 >> i % 8 : 0;
}

// Changes, or repeats and changes, one NAL unit.
void mutate_unit(Random& random, std::vector<std::uint8_t>& string) {
  std::vector<NalUnit> units = split_nal_units(string);
  if (units.empty()) return;
  const int index = random_int(random, 0, static_cast<int>(units.size()) - 1);
  if (one_in(random, 16)) units.push_back(units[index]);
  splice_bits(random, units[index].rbsp);
  string.clear();
  for (const NalUnit& unit : units) write_nal_unit(string, unit.type, unit.rbsp, /*zero_byte=*/true);
}

std::vector<std::uint8_t> mutated(Random& random, FuzzInput input) {
  if (one_in(random, 256)) {
    const int width = one_in(random, 4) ? 256 : random_int(random, 1, 100);
    input.seed = static_cast<std::uint8_t>(random());
    input.sets = written(random_host_sets(random, width, random_int(random, 1, 160)));
  } else {
    mutate_unit(random,
                *one_of(random, {&input.sets.vps, &input.sets.sps, &input.sets.sps, &input.sets.pps}));
  }
  return input.pack();
}

// Tells at the end how far the inputs got: a run that codes few of them proves little.
struct Tally {
  ~Tally() {
    std::fprintf(stderr, "%ld inputs were refused, %ld not started and %ld coded\n", counts[Outcome::Refused],
                 counts[Outcome::NotStarted], counts[Outcome::Coded]);
  }

  std::map<Outcome, long> counts;
};

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" [[gnu::visibility("default")]] std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data,
                                                                              std::size_t size,
                                                                              std::size_t max_size,
                                                                              unsigned seed) {
  Random random(seed);
  if (one_in(random, 2)) return LLVMFuzzerMutate(data, size, max_size);
  const std::vector<std::uint8_t> bytes = mutated(random, FuzzInput::unpack({data, size}));
  return std::copy_n(bytes.begin(), std::min(bytes.size(), max_size), data) - data;
}

// An exception ends the program, and libFuzzer keeps the input. Starting ffmpeg would take most of the time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Tally tally;
  ++tally.counts[try_host_sets(FuzzInput::unpack({data, size}), Judges::Libde265)];
  return 0;
}

}  // namespace qxhevc::test
