// Every stream test trusts decodes_exactly(), so here it is shown streams that it must reject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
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
  EXPECT_NE(decode_with_ffmpeg(stream_.bytes()).complaints, "");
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

// The streams that the rows of the judge's table are made from.
enum class Source {
  C036bd12,   // a fuzz input's: wavefront, 80x104 in 64x64 CTBs, so two CTU rows, in five pictures
  Flat16,     // wavefront, eight CTU rows of 16x16 CTBs, each of a few bytes
  Tiles,      // four tile rows, a slice for each, in three pictures
  ThreeRows,  // wavefront, three CTU rows
  LowRate,    // a thousandth of a picture a second
  Scene247,   // wavefront, 247x62 in 16x16 CTBs, so four CTU rows, at QP 43
  Flat49,     // wavefront, 49x109 in 32x32 CTBs, so four CTU rows, with SAO
};

Stream made(Source source) {
  switch (source) {
    case Source::C036bd12:
      return host_sets_stream(FuzzInput::read(std::filesystem::path(QXHEVC_CORPUS_PATH) / "c036bd12"));
    case Source::Flat16:
      return encode({.gop = "IPPP", .threads = 1, .ctu_size = 16, .min_cu_size = 8},
                    generate_clip({.width = 16, .height = 128, .length = 4, .content = Content::Flat}));
    case Source::Tiles:
      return encode({.gop = "IPBP", .threads = 1, .wavefront = false},
                    generate_clip({.width = 200, .height = 720, .length = 3}));
    case Source::ThreeRows:
      return encode({.gop = "IP", .idr_interval_ms = 0, .deblocking = false},
                    generate_clip({.width = 70, .height = 130, .length = 3}));
    case Source::LowRate:
      return encode({.gop = "IBP", .frame_rate = 0.001F, .display_aspect_ratio = 1.5F},
                    generate_clip({.width = 70, .height = 50, .length = 3}));
    case Source::Scene247:
      return encode({.gop = "IPPP", .qp = {43, 43, 43}, .ctu_size = 16},
                    generate_clip({.width = 247, .height = 62, .length = 2, .content = Content::Scene}));
    case Source::Flat49:
      return encode({.gop = "I", .qp = {22, 22, 22}, .sao = true, .ctu_size = 32},
                    generate_clip({.width = 49, .height = 109, .length = 2, .content = Content::Flat}));
  }
  throw std::invalid_argument("no such source");
}

// The entry point syntax of one slice segment header written again; all else stays as the encoder coded it.
struct Rewrite {
  int packet = 0;
  int segment = 0;                         // among the packet's slice segments
  std::optional<int> offset_len_minus1{};  // by default the header's, or what the offsets need
  std::optional<std::vector<std::uint32_t>> offsets_minus1{};  // by default the header's
  int last_moved_by = 0;                                       // in bytes
  // Writes every unit of the packet again from its RBSP, each after a zero byte, and puts the bytes of
  // `unit_before` before the segment's unit as they stand: they need not make a unit that parses.
  bool all_with_zero_byte = false;
  std::vector<std::uint8_t> unit_before{};
};

// Writes the unit at `index` of the bytes again, from its RBSP; the other units keep their bytes.
void replace_unit(std::vector<std::uint8_t>& bytes, std::size_t index, const NalUnit& unit) {
  constexpr std::array<std::uint8_t, 3> kStartCode = {0, 0, 1};
  std::vector<std::vector<std::uint8_t>::iterator> starts;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), kStartCode.begin(), kStartCode.end())) != bytes.end(); ++at) {
    starts.push_back(at);
  }
  const bool zero_byte = starts.at(index) != bytes.begin() && starts[index][-1] == 0;
  const auto begin = starts[index] - (zero_byte ? 1 : 0);
  auto end = index + 1 < starts.size() ? starts[index + 1] : bytes.end();
  while (end != bytes.end() && end[-1] == 0) --end;  // the next unit's zero bytes
  OutputBuffer written;
  write_nal_unit(written, unit.type, unit.rbsp, zero_byte);
  bytes.insert(bytes.erase(begin, end), written.begin(), written.end());
}

Stream rewritten(Stream stream, const Rewrite& rewrite) {
  std::vector<std::uint8_t>& bytes = stream.packets.at(rewrite.packet).bytes;
  const std::vector<NalUnit> units = split_nal_units(bytes);
  std::vector<std::size_t> slices;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i].type < NalUnitType::Vps) slices.push_back(i);
  }
  const std::size_t index = slices.at(rewrite.segment);
  NalUnit slice = units[index];
  const SliceHeaderLayout header = read_slice_header(slice, sets_up_to(stream, rewrite.packet)).value();

  std::vector<std::uint32_t> offsets = rewrite.offsets_minus1.value_or(header.offsets_minus1);
  if (rewrite.last_moved_by != 0) offsets.at(offsets.size() - 1) += rewrite.last_moved_by;
  int bits = header.offset_bits;
  for (const std::uint32_t offset : offsets) bits = std::max(bits, static_cast<int>(std::bit_width(offset)));
  slice.rbsp = with_entry_points(slice, header, rewrite.offset_len_minus1.value_or(bits - 1) + 1, offsets);
  if (!rewrite.all_with_zero_byte) {
    replace_unit(bytes, index, slice);
    return stream;
  }
  bytes.clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i == index) bytes.insert(bytes.end(), rewrite.unit_before.begin(), rewrite.unit_before.end());
    const NalUnit& unit = i == index ? slice : units[i];
    write_nal_unit(bytes, unit.type, unit.rbsp, true);
  }
  return stream;
}

constexpr const char* kSound = nullptr;
constexpr const char* kWrongOffset = "libde265 complains:\nIncorrect entry-point offsets\n";

// Sound streams that a judge once failed, and wrong ones that it passed; a wrong one names what is heard.
// libde265 checks each entry point against the end of the substream before it, but not their count; ffmpeg
// reads none of them. In C036bd12 the slice segment header of packet 2 holds an emulation prevention byte,
// which libde265 counts in the first substream. Where that depends on the low bits of the first offset, as at
// the widths 22 and 26 there and at 28 in Flat16, a recount of it alternates. Neither that nor libde265's
// warning, which it gives once in a stream, may hide a wrong entry point there or later.
TEST(JudgeVerdicts, PassEverySoundStreamAndFailEveryWrongOne) {
  using enum Source;
  struct Row {
    const char* name;
    Source source;
    std::optional<Rewrite> rewrite;
    const char* heard;
    std::vector<std::uint8_t> before_stream{};  // before the first start code
  };
  const std::vector<std::uint32_t> flat16_plus1 = {10, 2, 2, 2, 2, 2, 2};
  // One entry point too many in the first slice of Tiles, which holds one tile, and what the splitter refuses
  // elsewhere in the stream: a unit of type 48 with TemporalId 1, a PPS of nuh_layer_id 1, which a decoder of
  // layer 0 drops, a unit with a byte sequence that clause 7.4.2 forbids, or a byte before the first start
  // code, where the entry points are named first.
  const Rewrite extra_entry_point = {.offset_len_minus1 = 6, .offsets_minus1 = {{100}}};
  const auto extra_entry_point_after = [&](std::vector<std::uint8_t> unit) {
    Rewrite rewrite = extra_entry_point;
    rewrite.all_with_zero_byte = true;
    rewrite.unit_before = std::move(unit);
    return rewrite;
  };
  const std::vector<std::uint8_t> leading_byte = {0x55};
  constexpr const char* kExtraEntryPoint =
      "picture 0 in coding order, slice segment 0: num_entry_point_offsets is 1 for CTBs 0 to 11";
  constexpr const char* kLeadingByte =
      "the judge rejects byte 0 of the stream, 0x55, before the first start code";
  const Row rows[] = {
      {"c036bd12-p3-len22-sound", C036bd12, {{.packet = 3, .offset_len_minus1 = 22}}, kSound},
      {"c036bd12-p2-len26-sound", C036bd12, {{.packet = 2, .offset_len_minus1 = 26}}, kSound},
      {"c036bd12-p3-len21-sound", C036bd12, {{.packet = 3, .offset_len_minus1 = 21}}, kSound},
      {"c036bd12-p2-last-minus2-wrong", C036bd12, {{.packet = 2, .last_moved_by = -2}}, kWrongOffset},
      {"c036bd12-p4-last-plus1-wrong", C036bd12, {{.packet = 4, .last_moved_by = 1}}, kWrongOffset},
      {"c036bd12-p4-last-plus2-wrong", C036bd12, {{.packet = 4, .last_moved_by = 2}}, kWrongOffset},
      {"flat16-p0-len28-sound", Flat16, {{.offset_len_minus1 = 28}}, kSound},
      {"flat16-p0-len28-plus1-wrong",
       Flat16,
       {{.offset_len_minus1 = 28, .offsets_minus1 = flat16_plus1}},
       kWrongOffset},
      {"flat16-p0-len27-plus1-wrong",
       Flat16,
       {{.offset_len_minus1 = 27, .offsets_minus1 = flat16_plus1}},
       kWrongOffset},
      {"tiles-200x720-sound", Tiles, std::nullopt, kSound},
      {"tiles-200x720-extra-entry-point-wrong", Tiles, extra_entry_point, kExtraEntryPoint},
      {"tiles-200x720-extra-entry-point-tid1-unit-wrong", Tiles,
       extra_entry_point_after({0, 0, 0, 1, 0x60, 0x02, 0xAA}), kExtraEntryPoint},
      {"tiles-200x720-extra-entry-point-layer1-pps-wrong", Tiles,
       extra_entry_point_after({0, 0, 0, 1, 0x44, 0x09, 0xAA}), kExtraEntryPoint},
      {"tiles-200x720-extra-entry-point-forbidden-bytes-unit-wrong", Tiles,
       extra_entry_point_after({0, 0, 0, 1, 0x60, 0x01, 0, 0, 3, 4, 0xAA}), kExtraEntryPoint},
      {"tiles-200x720-extra-entry-point-leading-byte-wrong", Tiles, extra_entry_point_after({}),
       kExtraEntryPoint, leading_byte},
      {"tiles-200x720-leading-byte-wrong", Tiles, std::nullopt, kLeadingByte, leading_byte},
      {"three-rows-p1-last-plus1-wrong", ThreeRows, {{.packet = 1, .last_moved_by = 1}}, kWrongOffset},
      {"three-rows-p2-last-minus1-wrong", ThreeRows, {{.packet = 2, .last_moved_by = -1}}, kWrongOffset},
      {"three-rows-p1-past-the-end-wrong",
       ThreeRows,
       {{.packet = 1, .last_moved_by = 1 << 20}},
       "picture 1 in coding order, slice segment 0: its entry points reach byte"},
      {"three-rows-p2-one-missing-wrong",
       ThreeRows,
       {{.packet = 2, .offsets_minus1 = {{0}}}},
       "picture 2 in coding order, slice segment 0: num_entry_point_offsets is 1 for CTBs 0 to 5"},
      // ffmpeg's raw video output derives a bit rate from the picture rate, and warns that this one is too
      // low.
      {"low-rate-with-aspect-ratio-sound", LowRate, std::nullopt, kSound},
      // Lawful widths (offset_len_minus1 may be 31) at which no count of the header's emulation prevention
      // bytes holds, so that libde265 must be given its entry points at a narrower one.
      {"wave-seed1-p0-len31-sound", Scene247, {{.offset_len_minus1 = 31}}, kSound},
      {"wave-seed4-p1-len31-sound", Flat49, {{.packet = 1, .offset_len_minus1 = 31}}, kSound},
  };

  std::map<Source, Stream> sources;
  for (const Row& row : rows) {
    if (!sources.contains(row.source)) sources.emplace(row.source, made(row.source));
    Stream stream = row.rewrite ? rewritten(sources.at(row.source), *row.rewrite) : sources.at(row.source);
    std::vector<std::uint8_t>& first = stream.packets.at(0).bytes;
    first.insert(first.begin(), row.before_stream.begin(), row.before_stream.end());
    const testing::AssertionResult verdict = decodes_exactly(stream, Judges::Both);
    if (row.heard == kSound) {
      EXPECT_TRUE(verdict) << row.name;
    } else {
      EXPECT_THAT(verdict.message(), HasSubstr(row.heard)) << row.name;
    }
  }

  // What the rows of C036bd12 rest on.
  const Stream& escaped = sources.at(C036bd12);
  const NalUnit slice = split_nal_units(escaped.packets.at(2).bytes).back();
  const SliceHeaderLayout header = read_slice_header(slice, sets_up_to(escaped, 2)).value();
  OutputBuffer header_bytes;
  nal_emulation_prevention(header_bytes, std::span(slice.rbsp).first(header.size));
  EXPECT_GT(header_bytes.size(), header.size) << "no emulation prevention byte in the header of packet 2";
}

}  // namespace
}  // namespace qxhevc::test
