#include <gtest/gtest.h>

#include <string>

#include "support/stream.h"

namespace qxhevc::test {
namespace {

// In coding order: the kind of picture, its display number, and the display numbers of its references.
// N and W are IDR pictures without and with leading pictures allowed, C is a CRA picture, R a B picture that
// leads one, and b a B picture that is no reference.
std::string describe(const Stream& stream) {
  std::string text;
  for (const PictureFacts& picture : stream.pictures) {
    if (!text.empty()) text += ' ';
    switch (picture.slice.nal_unit_type) {
      case NalUnitType::IdrNLp:
        text += 'N';
        break;
      case NalUnitType::IdrWRadl:
        text += 'W';
        break;
      case NalUnitType::Cra:
        text += 'C';
        break;
      case NalUnitType::RaslR:
        text += 'R';
        break;
      default:
        text += picture.slice.type == PictureType::P ? 'P' : picture.referenced ? 'B' : 'b';
    }
    text += std::to_string(picture.display_number);
    char separator = ':';
    for (const int reference : picture.reference_display_numbers) {
      if (reference >= 0) text += std::exchange(separator, ',') + std::to_string(reference);
    }
  }
  return text;
}

TEST(PictureOrder, FollowsThePattern) {
  const struct {
    StreamConfig config;
    int length;
    const char* expected;
  } kCases[] = {
      {{.gop = "IBBPBBP"}, 7, "N0 P3:0 b1:0,3 b2:0,3 P6:3 b4:3,6 b5:3,6"},
      {{.gop = "IBBBBP", .hierarchical_b = true}, 6, "N0 P5:0 B3:0,5 b1:0,3,5 b2:0,3,5 b4:3,5"},
      {{.gop = "IBBP", .hierarchical_b = true}, 4, "N0 P3:0 b1:0,3 b2:0,3"},
      // A flush or an IDR picture makes the last waiting picture an anchor.
      {{.gop = "IBBBBBP", .hierarchical_b = true}, 5, "N0 P4:0 B2:0,4 b1:0,2,4 b3:2,4"},
      {{.gop = "IBB", .idr_interval_ms = 0}, 5, "N0 P2:0 b1:0,2 W3 P4:3"},
      // A run before an open GOP is never hierarchical.
      {{.gop = "IBBB", .hierarchical_b = true}, 6, "N0 C4 R1:0,4 R2:0,4 R3:0,4 P5:4"},
      {{.gop = "IP", .idr_interval_ms = 170}, 7, "N0 P1:0 C2 P3:2 W4 P5:4 C6"},
      // The first picture is an IDR picture whatever the pattern says, and a run that wraps round is cut.
      {{.gop = "BIB"}, 5, "N0 C1 P3:1 b2:1,3 C4"},
      {{}, 5, "N0 P3:0 b1:0,3 b2:0,3 P4:3"},
  };
  for (const auto& [config, length, expected] : kCases) {
    const Stream stream = encode(config, generate_clip({.width = 32, .height = 32, .length = length}));
    EXPECT_EQ(describe(stream), expected) << config;
    for (int number = 0; number < length; ++number) {
      EXPECT_EQ(stream.packets[number].timestamp, stream.pictures[number].display_number) << config;
      EXPECT_EQ(stream.packets[number].key, stream.pictures[number].slice.type == PictureType::I) << config;
    }
    EXPECT_TRUE(decodes_exactly(stream));
  }
}

TEST(PictureOrder, CutsABRunAtFourteen) {
  const Stream stream = encode({.gop = "I" + std::string(30, 'B'), .threads = 1},
                               generate_clip({.width = 32, .height = 32, .length = 17}));
  EXPECT_EQ(stream.pictures[1].display_number, 15);
  EXPECT_EQ(stream.pictures[1].slice.type, PictureType::P);
}

}  // namespace
}  // namespace qxhevc::test
