/*
 * Checks how the type of each picture is chosen, by asking for one type after another and writing
 * the answers as a string of letters that can be compared at a glance. A Host holds the settings
 * and scene hints, which types() turns into rules; the GopPosition it passes along is the only
 * state carried from picture to picture. Tests that change the rules in mid-stream keep that
 * position across calls, while the others start with a new one. Reading pattern text is tested on
 * its own first, since the later tests depend on it.
 */
#include "api/picture_types.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace qxhevc {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

struct Host {
  const char* pattern = "";  // none
  bool adaptive = false;
  int idr_interval_ms = 3000;
  float frame_rate = 29.97F;
  std::map<std::int64_t, int> hints{};  // by display number
};

// One letter for each picture, with D for an IDR picture.
std::string types(const Host& host, int pictures, GopPosition& position) {
  // An empty text is refused by the parser, and the default GopPattern then stands for having no
  // pattern.
  const PictureTypeRules rules{parse_gop_pattern(host.pattern).value_or(GopPattern{}), host.adaptive,
                               host.idr_interval_ms};
  std::string letters;
  for (int i = 0; i < pictures; ++i) {
    // The hint has to be looked up first, because next_picture_type moves position.next on to the
    // following picture.
    const int hint = host.hints.contains(position.next) ? host.hints.at(position.next) : 0;
    const PictureRequest request = next_picture_type(position, rules, host.frame_rate, hint);
    EXPECT_TRUE(!request.idr || request.type == PictureType::I);
    // index_of gives 0 for B, 1 for P and 2 for I, which is the order of the letters in the
    // string.
    letters += request.idr ? 'D' : "BPI"[index_of(request.type)];
  }
  return letters;
}

std::string types(const Host& host, int pictures) {
  GopPosition position;
  return types(host, pictures, position);
}

std::vector<int> idr_numbers(const Host& host, int pictures) {
  const std::string letters = types(host, pictures);
  std::vector<int> numbers;
  for (int i = 0; i < pictures; ++i) {
    if (letters[i] == 'D') numbers.push_back(i);
  }
  return numbers;
}

TEST(GopPatternText, GivesLengthAndLongestBRun) {
  // Runs are not joined across the repetition of the pattern: BIBB repeated has three B pictures
  // in a row, yet its answer is 2. The longest text accepted has 399 letters.
  const std::pair<std::string, int> cases[] = {{"IBBPBBPBBPBB", 2}, {"IBBB", 3},
                                               {"IPPP", 0},         {"PBI", 1},
                                               {"BIBB", 2},         {"I" + std::string(398, 'B'), 398}};
  for (const auto& [text, b_run] : cases) {
    const GopPattern pattern = parse_gop_pattern(text.c_str()).value();
    EXPECT_EQ(pattern.letters.data(), text);
    EXPECT_EQ(pattern.length, std::ssize(text));
    EXPECT_EQ(pattern.longest_b_run, b_run) << text;
  }
  const std::string too_long(400, 'I');
  for (const char* text : {"IXP", "PPP", "", "ipp", too_long.c_str(), static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(parse_gop_pattern(text)) << text;
  }
}

TEST(PictureTypeRule, GivesTheExpectedSequences) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const std::pair<Host, std::string> cases[] = {
      {{.pattern = "IBBP", .hints = {{5, 9}}}, "DBBPIBBPI"},
      {{.pattern = "IBBP", .idr_interval_ms = 0}, "DBBPDBBPD"},
      {{.pattern = "IP", .idr_interval_ms = -kIntMax - 1}, "DPDPD"},
      // An interval of 6 pictures, and of 5.9.
      {{.pattern = "IP", .idr_interval_ms = 600, .frame_rate = 10}, "DPIPIPDPI"},
      {{.pattern = "IP", .idr_interval_ms = 590, .frame_rate = 10}, "DPIPDPIPD"},
      // The first picture is an IDR picture whatever its letter and however long the interval.
      {{.pattern = "BBIP"}, "DBIPBBIP"},
      {{.pattern = "IP", .idr_interval_ms = kIntMax, .frame_rate = 1e30F}, "DPIPI"},
      {{.pattern = "IP", .frame_rate = kInfinity}, "DPIPI"},
      // Without a pattern every hint that is strong enough counts.
      {{}, "DBBPBBPBBP"},
      {{.hints = {{1, 7}, {2, 6}, {5, 7}}}, "DDBBPDBBP"},
      // With one, the hints at 5 and 6 come too soon.
      {{.pattern = "IBBPBBPP", .adaptive = true, .hints = {{5, 7}, {6, 7}, {7, 7}}}, "DBBPBBPDBBP"},
      {{.pattern = "IP", .adaptive = true}, "DPPPP"},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(types(host, static_cast<int>(expected.size())), expected) << host.pattern;
  }
}

TEST(PictureTypeRule, SpacesIdrPicturesOverLongStreams) {
  using Numbers = std::vector<int>;
  EXPECT_EQ(idr_numbers({.pattern = "IBBPBBPBBPBB"}, 200), (Numbers{0, 84, 168}));  // 84 + 12 > 89
  EXPECT_EQ(idr_numbers({}, 600), (Numbers{0, 249, 498}));
  // The strength a hint needs falls with the distance from the last IDR picture: 6 is too weak at
  // 123, but 3 is enough at 124. The longest gap, 249, is then counted from there.
  EXPECT_EQ(idr_numbers({.hints = {{123, 6}, {124, 3}, {130, 2}}}, 400), (Numbers{0, 124, 373}));
}

TEST(PictureTypeRule, LateSwitchToAdaptiveStillBringsIdrPictures) {
  GopPosition position;
  types({.pattern = "IBBP"}, 301, position);
  // Picture 301 would be a B picture in the pattern, so the IDR picture here comes from the
  // switch.
  EXPECT_EQ(types({.pattern = "IBBP", .adaptive = true}, 5, position), "DBBPB");
}

TEST(PictureTypeRule, CountsPastThirtyTwoBits) {
  // Picture numbers pass 2^32 at the fifth of the nine pictures. The first number is a multiple of
  // 3, so the pattern IBP starts on its I, and a number cut to 32 bits would break the sequence.
  constexpr std::int64_t kLate = (std::int64_t{1} << 32) - 4;
  GopPosition position{.next = kLate, .last_idr = 0};
  EXPECT_EQ(types({.pattern = "IBP"}, 9, position), "DBPIBPIBP");
}

}  // namespace
}  // namespace qxhevc
