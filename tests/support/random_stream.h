// Seeded settings and clips, for the sweeps.
#pragma once

#include <initializer_list>
#include <string>

#include "support/clip.h"
#include "support/stream_config.h"
#include "support/test_block.h"

namespace qxhevc::test {

inline bool one_in(Random& random, int chances) { return random_int(random, 1, chances) == 1; }

template <class T>
T one_of(Random& random, std::initializer_list<T> choices) {
  return choices.begin()[random_int(random, 0, static_cast<int>(choices.size()) - 1)];
}

// Any valid pattern: B runs may be too long, wrap round or open the stream.
std::string random_gop(Random& random);

// Every setting that changes the coding, including block sizes that Start must make legal.
StreamConfig random_config(Random& random);

// Mostly small; now and then one CTU wide or high, or tall enough for several slices.
ClipRecipe random_recipe(Random& random);

// The seeds of a sweep: `count` from 1, unless the variable <name>_COUNT or <name>_FIRST says otherwise.
struct SeedRange {
  unsigned first = 1;
  unsigned end = 1;
};
SeedRange sweep_seeds(const std::string& name, unsigned count);

}  // namespace qxhevc::test
