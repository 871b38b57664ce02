// The test-side writer of parameter sets, on which the host-set sweeps rest.
#include "support/raw_parameter_sets.h"

#include <gtest/gtest.h>

#include "support/host_sets.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

// Where our records hold a whole set, the test-side units are ours bit for bit; only the fields of their own
// make them differ, so that a sweep judges the unit that it meant.
TEST(RawParameterSets, WhereOurRecordsHoldTheSetTheUnitsAreOurs) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Random random(seed);
    const ParameterSets sets =
        random_host_sets(random, random_int(random, 8, 700), random_int(random, 8, 700));
    const HostSetBytes ours = written(sets);
    EXPECT_EQ(unit_of(RawVps{sets.vps}), ours.vps) << "seed " << seed;
    EXPECT_EQ(unit_of(RawSps{sets.sps}), ours.sps) << "seed " << seed;
    EXPECT_EQ(unit_of(RawPps{sets.pps}), ours.pps) << "seed " << seed;
  }
}

}  // namespace
}  // namespace qxhevc::test
