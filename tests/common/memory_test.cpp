/*
 * Checks the aligned allocators by what they return and by what they throw. A labelled request
 * that fails throws its text as a char*, which failure_of() turns into a string to compare, while
 * an unlabelled one throws std::bad_alloc. Logged keeps its record of construction and destruction
 * in static members, so its test resets them before each case. A small table of ceil_log2 results
 * closes the tests.
 */
#include "common/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/arithmetic.h"

// Left to themselves, the sanitizers end the process when an allocation is refused.
#pragma GCC visibility push(default)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#pragma GCC visibility pop

namespace qxhevc {
namespace {

// The handler takes char* and does not match a const char*. An exception of another type passes
// through and fails the calling test.
template <class Allocation>
std::string failure_of(Allocation allocate) {
  try {
    allocate();
  } catch (char* text) {
    return text;
  }
  return "no failure";
}

TEST(AlignedMemory, ArraysAreAlignedAndWritableToTheirEnd) {
  for (const int rows : {0, 1, 3, 1000}) {
    const auto array = get_mem2d<std::int16_t>(rows, 5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.get()) % kAlignment, 0U);
    // Writing and counting both run up to the last element, so a block that is too short would be
    // overrun here. With 0 rows nothing is touched.
    std::fill_n(array.get(), rows * 5, -1);
    EXPECT_EQ(std::count(array.get(), array.get() + rows * 5, -1), rows * 5);
  }
}

TEST(AlignedMemory, NegativeAndImpossibleSizesThrowTheLabelledText) {
  // 2^32 x 2^32 is 2^64 elements, which is 0 in 64 bits. 2^31 x 2^31 is 2^62 elements, and at 4
  // bytes each that is 2^64 bytes, again 0.
  constexpr std::int64_t k2To31 = std::int64_t{1} << 31;
  // A product that is positive, one that wraps round to 0 elements, and one that wraps round to 0 bytes.
  const std::pair<std::int64_t, std::int64_t> sizes[] = {
      {-1, 4}, {4, -1}, {-4, -4}, {2 * k2To31, 2 * k2To31}, {k2To31, k2To31}};
  for (const auto& size : sizes) {
    EXPECT_EQ(failure_of([&] { get_mem2d<std::int32_t>(size.first, size.second); }),
              "Could not allocate memory: get_mem")
        << size.first << " x " << size.second;
  }
  EXPECT_EQ(failure_of([] { get_mem1Dnew<char>(-1); }), "Could not allocate memory: get_mem1Dnew");
}

TEST(AlignedMemory, ARefusedAllocationThrowsTheLabelledText) {
  // 2^30 x 2^30 is 2^60 bytes, which fits in 64 bits, so this failure does not depend on a product
  // that wraps round.
  EXPECT_EQ(failure_of([] { get_mem2d<char>(1 << 30, 1 << 30, MemoryLabel::LowResolutionY); }),
            "Could not allocate memory: alloc_storable_picture : p_low_y_buf");
}

// Such as the maps of motion and of CTUs.
TEST(AlignedMemory, ArraysWithoutALabelThrowTheStandardException) {
  EXPECT_THROW(new_aligned_array<char>(-1, 4), std::bad_alloc);
  EXPECT_THROW(new_aligned_array<char>(1 << 30, 1 << 30), std::bad_alloc);
}

// Logs +n when the n-th is built and -n when it is destroyed; the one numbered `refused` throws instead.
struct Logged {
  Logged() : number(++built) {
    // Throwing before the push leaves no entry, and an object whose constructor throws is not
    // destroyed. Refusing number 3 therefore logs 1, 2, -2, -1.
    if (number == refused) throw std::runtime_error("refused");
    log.push_back(number);
  }
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;
  ~Logged() { log.push_back(-number); }

  int number;
  static inline int built = 0;
  static inline int refused = 0;
  static inline std::vector<int> log;
};

TEST(AlignedMemory, RecordsAreBuiltInOrderAndDestroyedInReverseWhateverThrows) {
  const std::pair<int, std::vector<int>> cases[] = {{0, {1, 2, 3, -3, -2, -1}}, {1, {}}, {3, {1, 2, -2, -1}}};
  for (const auto& [refused, log] : cases) {
    Logged::built = 0;
    Logged::refused = refused;
    Logged::log.clear();
    try {
      // The records live inside the try block, so their destructors have written to the log before
      // it is compared below.
      AlignedObjects<Logged> records(3, MemoryLabel::GetMem1Dnew);
      const std::span<Logged> seen = records;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(seen.data()) % kAlignment, 0U);
      EXPECT_EQ(seen.size(), 3U);
      EXPECT_EQ(seen[2].number, 3);
    } catch (const std::runtime_error&) {
      EXPECT_NE(refused, 0);
    }
    EXPECT_EQ(Logged::log, log) << "the record that throws: " << refused;
  }
  EXPECT_EQ(failure_of([] { AlignedObjects<Logged>(-1, MemoryLabel::GetMem1Dnew); }),
            "Could not allocate memory: get_mem1Dnew");
}

TEST(AlignedMemory, ALongLabelIsCutOff) {
  const std::string label(1000, 'x');
  EXPECT_EQ(failure_of([&] { throw_out_of_memory(label.c_str()); }).size(), 299U);
}

TEST(Arithmetic, CeilLog2CountsTheBitsOfTheLargestValue) {
  // The largest of 5 values counted from 0 is 4, binary 100, hence 3 bits; 0 values give 32.
  const std::pair<int, int> cases[] = {{0, 32}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {25, 5}, {217, 8}};
  for (const auto& [values, bits] : cases) EXPECT_EQ(ceil_log2(values), bits) << values;
}

}  // namespace
}  // namespace qxhevc
