/*
 * Checks how header bits are written and read, and how payloads become a byte stream and are found
 * in it again. The Rbsp tests pass values through RbspWriter, compare the result with literal bit
 * strings and read the values back with RbspReader. The NalUnits tests send payloads through
 * write_nal_unit, which adds start code, header and emulation prevention bytes, and through
 * split_nal_units, which takes them off. They also pin down when the output buffer may grow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "bitstream/header_bits.h"
#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "bitstream/rbsp_reader.h"
#include "bitstream/rbsp_writer.h"

namespace qxhevc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Rbsp, ElementsHaveTheStandardsCodesAndAreReadBack) {
  RbspWriter writer;
  // ue(v) writes value + 1 in binary behind one zero fewer than it has digits: 4 becomes 5, which
  // is 101, so 00101. 0xFFFF'FFFE gives 31 zeros and 32 ones.
  for (const std::uint32_t value : {0U, 4U, 6U, 0xFFFF'FFFEU}) writer.write_ue(value);
  for (const int value : {0, 1, -1, -2}) writer.write_se(value);
  writer.write_bits(3, 0xFD);  // only the low bits count
  writer.write_bits(32, 0x8000'0001);
  writer.write_bits(44, 0);
  writer.write_rbsp_trailing_bits();
  // The expected string stops after the 44 zeros, so bits_of leaves out the stop bit and its
  // padding.
  EXPECT_EQ(bits_of(writer.bytes()),
            without_spaces("1 00101 00111" + std::string(31, '0') + std::string(32, '1') +
                           "1 010 011 00101 101 1" + std::string(30, '0') + "1" + std::string(44, '0')));

  RbspReader reader(writer.bytes());
  // The fourth value is over the cap and comes back as 1 << 22. All 63 bits of its code must still
  // be consumed, or the elements behind it would no longer line up.
  for (const int value : {0, 4, 6, 1 << 22}) EXPECT_EQ(reader.read_ue_capped(), value);
  for (const int value : {0, 1, -1, -2}) EXPECT_EQ(reader.read_se(-2, 1), value);
  EXPECT_EQ(reader.read_bits(3), 5);
  EXPECT_EQ(reader.read_u32(), 0x8000'0001);
  reader.skip_bits(44);
  EXPECT_FALSE(reader.failed() || reader.more_rbsp_data());
  // Only the trailing bits are left, and the first of them is 1. Getting false shows that the
  // reader fails rather than handing out the stop bit as data.
  EXPECT_FALSE(reader.read_flag());
  EXPECT_TRUE(reader.failed());
}

TEST(Rbsp, ReaderFailsForGoodOnAValueOutOfRange) {
  // 7, 2^31 + 1 and 2^32 + 1: the last two must not pass for what is left of them in an int.
  for (const std::string& bits :
       {std::string("0001000"), std::string(31, '0') + "1" + std::string(29, '0') + "10",
        std::string(32, '0') + "1" + std::string(30, '0') + "10"}) {
    // Cut to 32 bits, 2^32 + 1 would be 1 and 2^31 + 1 negative, both within the limit of 6. The
    // 1111 behind the code would read as 15 if the reader went on after failing.
    const Bytes rbsp = rbsp_of(bits + "1111");
    RbspReader reader(rbsp);
    EXPECT_EQ(reader.read_ue(6), 0);
    EXPECT_EQ(reader.read_bits(4), 0);
    EXPECT_TRUE(reader.failed()) << bits;
  }
}

TEST(NalUnits, EmulationPrevention) {
  // An inserted 3 starts the count of zeros afresh, so a run of five zeros needs two of them.
  const std::pair<Bytes, Bytes> cases[] = {
      {{0, 0, 1}, {0, 0, 3, 1}},    {{0, 0, 3}, {0, 0, 3, 3}},
      {{0, 0, 4}, {0, 0, 4}},       {{0, 0, 0, 0, 0, 9}, {0, 0, 3, 0, 0, 3, 0, 9}},
      {{0, 1, 0, 2}, {0, 1, 0, 2}},
  };
  for (const auto& [rbsp, payload] : cases) {
    OutputBuffer output;
    write_nal_unit(output, NalUnitType::Sps, rbsp, true);
    // The start code with its zero_byte, then the header: type 33 shifted left by one is 0x42, and
    // 1 means layer 0, sub-layer 0.
    Bytes expected = {0, 0, 0, 1, 0x42, 1};
    nal_writer_append_bytes(expected, payload);
    EXPECT_EQ(output, expected);
  }
}

// Before each piece, the capacity doubles, or grows by the piece where that is more, when the piece would
// reach it. Emulation prevention bytes count.
TEST(NalUnits, AnAccessUnitGrowsOnlyBeforeAPieceThatWouldReachItsCapacity) {
  struct Case {
    const char* appended;
    std::function<int(OutputBuffer&)> append;
    std::size_t capacity;
    int growths;
  };
  const auto bytes = [](std::size_t count) {
    return [count](OutputBuffer& output) { return nal_writer_append_bytes(output, Bytes(count, 7)); };
  };
  const auto unit = [](const Bytes& rbsp, bool zero_byte) {
    return [=](OutputBuffer& output) { return write_nal_unit(output, NalUnitType::Pps, rbsp, zero_byte); };
  };
  const Case cases[] = {
      {"20 bytes", bytes(20), 200, 1},
      {"150 bytes", bytes(150), 250, 1},
      {"10 bytes, which fill it", bytes(10), 200, 1},
      {"9 bytes", bytes(9), 100, 0},
      // 6 bytes before the payload, then 4 with the emulation prevention byte
      {"a unit of 00 00 01", unit({0, 0, 1}, true), 200, 1},
      {"a unit of 00 00 04", unit({0, 0, 4}, true), 100, 0},
      {"a unit of 00 00 01 without its zero_byte", unit({0, 0, 1}, false), 100, 0},
  };
  for (const Case& test : cases) {
    OutputBuffer output;
    // With 90 of 100 bytes used, a piece of 10 reaches the capacity and one of 9 stops at 99. The
    // expected capacities count on reserve giving exactly 100.
    output.reserve(100);
    for (int n = 0; n < 90; ++n) output.push_back(static_cast<std::uint8_t>(n));
    const Bytes before = output;
    EXPECT_EQ(test.append(output), test.growths) << test.appended;
    EXPECT_EQ(output.capacity(), test.capacity) << test.appended;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), output.begin())) << test.appended;
  }

  OutputBuffer empty;
  // Doubling a capacity of 0 gains nothing, so the first growth is by the size of the piece.
  EXPECT_EQ(write_nal_unit(empty, NalUnitType::Vps, Bytes{0x80}, true), 2);
  EXPECT_EQ(empty.capacity(), 12U);  // 6 for the bytes before the payload, then twice that
}

TEST(NalUnits, PayloadsFullOfStartCodesAreSplitAsTheyWereWritten) {
  std::mt19937 random(1);
  std::vector<NalUnit> units(200, {NalUnitType::Pps, {}});
  OutputBuffer stream;
  for (NalUnit& unit : units) {
    // About six bytes in ten are 0 and the others at most 4, so start codes and sequences needing
    // a 3 turn up often.
    for (unsigned n = random() % 20; n > 0; --n) unit.rbsp.push_back(random() % 2 == 0 ? 0 : random() % 5);
    // The last byte must not be 0: the splitter could not tell it from trailing_zero_8bits or from
    // the next unit's zero_byte.
    unit.rbsp.push_back(1 + random() % 4);
    write_nal_unit(stream, unit.type, unit.rbsp, random() % 2 == 0);
    stream.resize(stream.size() + random() % 3);  // trailing_zero_8bits
  }
  EXPECT_TRUE(split_nal_units(stream) == units);
}

TEST(NalUnits, AFaultAnywhereSpoilsTheWholeString) {
  const Bytes good = {0, 0, 1, 0x44, 1, 0x80};
  const Bytes faults[] = {
      {7},                                // no start code
      {0, 0, 1},                          // no header
      {0, 0, 1, 0x44, 1},                 // no payload
      {0, 0, 1, 0xC4, 1, 0x80},           // forbidden_zero_bit
      {0, 0, 1, 0x45, 1, 0x80},           // layer 32
      {0, 0, 1, 0x44, 9, 0x80},           // layer 1
      {0, 0, 1, 0x44, 2, 0x80},           // sub-layer 1
      {0, 0, 1, 0x44, 1, 0, 0, 0, 0x80},  // forbidden sequences
      {0, 0, 1, 0x44, 1, 0, 0, 2, 0x80},
      {0, 0, 1, 0x44, 1, 0, 0, 3, 0x80},
      {0, 0, 1, 0x44, 1, 0x80, 0, 0, 3},
  };
  // Shows that the unit appended below is accepted by itself, so an empty result comes from the
  // fault before it.
  ASSERT_EQ(split_nal_units(good).size(), 1U);
  for (Bytes bytes : faults) {
    nal_writer_append_bytes(bytes, good);
    EXPECT_TRUE(split_nal_units(bytes).empty()) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace qxhevc::test
