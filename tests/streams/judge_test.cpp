// Every stream test trusts decodes_exactly(), so here it is shown streams that it must reject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "bitstream/parameter_set_parser.h"
#include "bitstream/parameter_set_writer.h"
#include "support/decoders.h"
#include "support/host_sets_trial.h"
#include "support/slice_header_reader.h"
#include "support/stream.h"

namespace qxhevc::test {
namespace {

using testing::HasSubstr;

class Judge : public testing::Test {
 protected:
  [[nodiscard]] std::string verdict(Judges judges = Judges::Libde265) const {
    return decodes_exactly(stream_, judges).message();
  }

  const Clip clip_ = generate_clip({.width = 70, .height = 50, .length = 4});
  Stream stream_ = encode({.gop = "IBBP", .deblocking = false}, clip_);
};

TEST_F(Judge, AcceptsASoundStreamThatShowsItsSource) {
  ASSERT_TRUE(decodes_exactly(stream_, Judges::Both));
  const Decoded decoded = decode_with_libde265(stream_.bytes());
  for (int number = 0; number < clip_.length; ++number) {
    EXPECT_GT(luma_psnr(clip_.picture(number), decoded.pictures[number]), 28) << number;
  }
}

TEST_F(Judge, NamesOneWrongSampleInAPictureThatIsNoReference) {
  PictureFacts& facts = stream_.pictures.back();
  ASSERT_FALSE(facts.referenced);
  facts.reconstruction.value().plane(kCr)(34, 24) ^= 1;
  EXPECT_THAT(verdict(), testing::AllOf(HasSubstr("picture 2 (B"), HasSubstr("plane Cr at (34, 24)"),
                                        HasSubstr(R"(encode({.gop = "IBBP", .deblocking = false}, )")));
}

TEST_F(Judge, NoticesALostPicture) {
  stream_.packets.back().bytes.clear();
  EXPECT_THAT(verdict(), HasSubstr("gives 3 pictures for 4 packets"));
}

TEST_F(Judge, HearsBothDecodersComplainOfALostParameterSet) {
  constexpr std::uint8_t kPpsStart[] = {0, 0, 1, 0x44, 0x01};
  std::vector<std::uint8_t>& bytes = stream_.packets[0].bytes;
  const auto start = std::search(bytes.begin(), bytes.end(), std::begin(kPpsStart), std::end(kPpsStart));
  ASSERT_TRUE(start != bytes.end());
  start[3] = 0x60;  // now a NAL unit of type 48, which decoders skip
  EXPECT_THAT(verdict(), HasSubstr("libde265 complains"));
  EXPECT_NE(decode_with_ffmpeg(stream_.bytes(), clip_.width, clip_.height).complaints, "");
}

// An SPS with the id of an earlier one and other bytes replaces it, even when it repeats one before that.
TEST_F(Judge, TakesTheLastOfSpssWithOneId) {
  std::vector<std::uint8_t>& bytes = stream_.packets[0].bytes;
  const std::vector<NalUnit> units = split_nal_units(bytes);
  ASSERT_EQ(units.at(1).type, NalUnitType::Sps);
  SeqParameterSet taller = parse_sps(units[1].rbsp, parse_vps(units[0].rbsp).set).set;
  taller.pic_height_in_luma_samples += 64;
  bytes.clear();
  for (const NalUnit& unit : units) {
    write_nal_unit(bytes, unit.type, unit.rbsp, true);
    if (unit.type != NalUnitType::Sps) continue;
    write_sps_nal(bytes, taller);
    write_nal_unit(bytes, unit.type, unit.rbsp, true);
  }
  EXPECT_TRUE(decodes_exactly(stream_, Judges::Both));
}

TEST_F(Judge, FailsWithoutFfmpeg) {
  const std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_THAT(verdict(Judges::Both), HasSubstr("ffmpeg failed"));
  setenv("PATH", path.c_str(), 1);
}

// The sets that the slices of a packet are read under.
ParameterSetStore sets_up_to(const Stream& stream, int packet) {
  ParameterSetStore sets;
  for (int number = 0; number <= packet; ++number) {
    for (const NalUnit& unit : split_nal_units(stream.packets[number].bytes)) sets.receive(unit);
  }
  return sets;
}

// Writes the last unit of a packet again, from its RBSP.
void replace_last_unit(Stream& stream, int packet, const NalUnit& unit) {
  constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};
  std::vector<std::uint8_t>& bytes = stream.packets[packet].bytes;
  const auto start = std::find_end(bytes.begin(), bytes.end(), kStartCode.begin(), kStartCode.end());
  const bool zero_byte = start != bytes.begin() && start[-1] == 0;
  bytes.erase(start - (zero_byte ? 1 : 0), bytes.end());
  write_nal_unit(bytes, unit.type, unit.rbsp, zero_byte);
}

constexpr const char* kWrongEntryPoint = "libde265 complains:\nIncorrect entry-point offsets\n";

// libde265 checks every entry point against the end of the substream before it, and must be heard when one is
// a byte off: before the sets of a key picture, and at the end of the stream.
TEST(JudgeOfEntryPoints, HearsLibde265ComplainOfOneThatIsOff) {
  const Stream sound = encode({.gop = "IP", .idr_interval_ms = 0, .deblocking = false},
                              generate_clip({.width = 70, .height = 130, .length = 3}));  // three CTU rows
  for (const int wrong : {1, 2}) {
    Stream stream = sound;
    NalUnit slice = split_nal_units(stream.packets[wrong].bytes).back();
    const SliceHeaderLayout header = read_slice_header(slice, sets_up_to(stream, wrong)).value();
    ASSERT_FALSE(header.offsets_minus1.empty()) << "packet " << wrong;
    const std::size_t bit = header.after_offsets - 1;  // the lowest of the last entry_point_offset_minus1
    slice.rbsp[bit / 8] ^= 0x80 >> bit % 8;
    replace_last_unit(stream, wrong, slice);
    EXPECT_THAT(decodes_exactly(stream).message(), HasSubstr(kWrongEntryPoint)) << "packet " << wrong;
  }
}

// In this stream of two tiles, the slice segment header of the third picture holds an emulation prevention
// byte, which libde265 counts in the first substream. Neither that nor its warning, which libde265 gives once
// in a stream, may hide a wrong entry point there or later.
TEST(JudgeOfEntryPoints, HearsEveryOneThatIsWrongAroundAHeaderWithEmulationPrevention) {
  constexpr int kEscaped = 2;  // the packet
  const Stream sound =
      host_sets_stream(FuzzInput::read(std::filesystem::path(QXHEVC_CORPUS_PATH) / "c036bd12"));
  ASSERT_TRUE(decodes_exactly(sound, Judges::Both));
  {
    const NalUnit slice = split_nal_units(sound.packets.at(kEscaped).bytes).back();
    const SliceHeaderLayout header = read_slice_header(slice, sets_up_to(sound, kEscaped)).value();
    OutputBuffer escaped;
    nal_emulation_prevention(escaped, std::span(slice.rbsp).first(header.size));
    ASSERT_GT(escaped.size(), header.size);
    ASSERT_EQ(header.offsets_minus1, std::vector<std::uint32_t>{2});  // the first tile takes 3 bytes
  }

  struct Case {
    int packet;
    int move;  // the last entry point, in bytes
  };
  const Case cases[] = {{kEscaped, -2}, {kEscaped + 2, 1}, {kEscaped + 2, 2}};
  for (const Case& c : cases) {
    Stream stream = sound;
    NalUnit slice = split_nal_units(stream.packets.at(c.packet).bytes).back();
    const SliceHeaderLayout header = read_slice_header(slice, sets_up_to(stream, c.packet)).value();
    ASSERT_FALSE(header.offsets_minus1.empty()) << "packet " << c.packet;
    // The new offset in the bits of the old, which it fits.
    const std::uint32_t offset = header.offsets_minus1.back() + c.move;
    ASSERT_LT(offset, 1U << header.offset_bits);
    for (int bit = 0; bit < header.offset_bits; ++bit) {
      const std::size_t at = header.after_offsets - 1 - bit;
      slice.rbsp[at / 8] = (slice.rbsp[at / 8] & ~(0x80 >> at % 8)) | ((offset >> bit & 1) << 7 >> at % 8);
    }
    replace_last_unit(stream, c.packet, slice);
    EXPECT_THAT(decodes_exactly(stream).message(), HasSubstr(kWrongEntryPoint))
        << "packet " << c.packet << " moved by " << c.move;
  }
}

}  // namespace
}  // namespace qxhevc::test
