/*
 * Checks intra_derive_mpm against a table of left and above modes with the three candidates
 * expected in order.
 */
#include <gtest/gtest.h>

#include "common/coding_unit.h"

namespace qxhevc {
namespace {

// Equal modes from 2 up bring their two neighbours, wrapping so that 33 gives 32 and 2. Different
// modes are completed by the first of 0, 1 and 26 not yet in the list.
TEST(MostProbableModeList, FollowsTheNeighbours) {
  const struct {
    int left;
    int above;
    MostProbableModes expected;
  } cases[] = {
      {0, 0, {0, 1, 26}},    {1, 1, {0, 1, 26}},    {2, 2, {2, 33, 3}},    {18, 18, {18, 17, 19}},
      {33, 33, {33, 32, 2}}, {34, 34, {34, 33, 3}}, {10, 26, {10, 26, 0}}, {1, 7, {1, 7, 0}},
      {0, 7, {0, 7, 1}},     {7, 0, {7, 0, 1}},     {0, 1, {0, 1, 26}},    {1, 0, {1, 0, 26}},
  };
  for (const auto& [left, above, expected] : cases) {
    EXPECT_EQ(intra_derive_mpm(left, above), expected) << left << ", " << above;
  }
}

}  // namespace
}  // namespace qxhevc
