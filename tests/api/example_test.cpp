// Runs qxhevc-encode as a user does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/stream.h"
#include "support/temporary_file.h"

namespace qxhevc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::HasSubstr;
using testing::StartsWith;

// Fixture for running the program in a shell. GoogleTest builds a new fixture for each test, so
// tests share no files, but several runs within one test reuse the same three and see what the
// previous run left there.
class ExampleHost : public testing::Test {
 protected:
  // The size is fixed at the front and the tags follow it, so a caller can add a second W field,
  // as SaysWhatIsWrong does, or leave fields out. The picture data always matches 75x41, whatever
  // the tags claim.
  [[nodiscard]] std::string y4m(const std::string& tags = "F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG") const {
    std::string text = "YUV4MPEG2 W75 H41 " + tags + "\n";
    for (int n = 0; n < clip_.length; ++n) {
      const Bytes samples = clip_.picture(n).samples;
      // Only the second picture's header carries a parameter, which makes a reader cope with both
      // forms of the FRAME line.
      text += (n == 1 ? "FRAME Ip\n" : "FRAME\n") + std::string(samples.begin(), samples.end());
    }
    return text;
  }

  // The shell finds the two files in $IN and $OUT. Returns the exit code; whatever happens, the user gets
  // exactly one line.
  int run(const std::string& input, const std::string& arguments = "$IN $OUT") {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell starts the program.
    std::ofstream(input_.path(), std::ios::binary) << input;
    // IN and OUT are shell variables, so the arguments may use them in redirections too. Only
    // standard error goes to the messages file, which leaves standard output free to carry the
    // stream.
    const std::string command = "IN=" + input_.path() + "; OUT=" + output_.path() +
                                "; '" QXHEVC_EXAMPLE_PATH "' " + arguments + " 2>" + messages_.path();
    const int result = std::system(command.c_str());
    EXPECT_EQ(std::ranges::count(message(), '\n'), 1) << message();
    // A shell ended by a signal has no exit code; -1 then fails a test whether it expects 0 or 1.
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  }

  [[nodiscard]] std::string message() const { return messages_.contents(); }
  [[nodiscard]] Bytes output() const {
    const std::string bytes = output_.contents();
    return {bytes.begin(), bytes.end()};
  }

  // Both sides are odd, so the picture fills no whole number of coding blocks and its chroma
  // planes do not halve evenly.
  const Clip clip_ = generate_clip({.width = 75, .height = 41, .length = 7});
  const TemporaryFile input_;
  const TemporaryFile output_;
  const TemporaryFile messages_;
};

TEST_F(ExampleHost, DefaultsGiveAStreamThatShowsTheClip) {
  ASSERT_EQ(run(y4m()), 0) << message();
  EXPECT_THAT(message(), StartsWith("7 pictures, "));
  // Kept in memory because the second run overwrites the output file.
  const Bytes from_files = output();
  const Decoded decoded = decode_with_libde265(from_files);
  EXPECT_EQ(decoded.complaints, "");
  // This has to be an assertion that ends the test: the loop below indexes the decoded pictures by
  // the clip's length.
  ASSERT_EQ(std::ssize(decoded.pictures), clip_.length);
  for (int n = 0; n < clip_.length; ++n) EXPECT_GT(luma_psnr(clip_.picture(n), decoded.pictures[n]), 27) << n;

  // The same clip goes through standard input and output and must give identical bytes, so nothing
  // but the stream may reach standard output.
  ASSERT_EQ(run(y4m(), "- - <$IN >$OUT"), 0) << message();
  EXPECT_EQ(output(), from_files);
}

TEST_F(ExampleHost, HeaderAndOptionsReachTheEncoder) {
  // The third member states by hand what the header and options should amount to. For example,
  // F50:1 becomes a rate of 50, level 4.1 becomes 123 (30 times the level), a single --qp 33 fills
  // all three values, 200k is 200000, and the rate F0:0 falls back to 25.
  const struct {
    const char* tags;
    const char* options;
    StreamConfig config;
  } cases[] = {
      {"F50:1 A42:38",
       "--threads 2 --gop IBBBP --qp 33 --hierarchical-b --sao --level 4.1 --high-tier --colour 9,14,10 "
       "--full-range",
       {.gop = "IBBBP",
        .hierarchical_b = true,
        .qp = {33, 33, 33},
        .frame_rate = 50,
        .sao = true,
        .level = 123,
        .high_tier = true,
        .display_aspect_ratio = 2,
        .video_signal_type = VuiVideoSignalType{1, 1, 5, 1, 1, 9, 14, 10}}},
      {"F30000:1001",
       "--threads 2 --gop IBP --idr-interval 0 --no-deblock --no-wavefront --no-amp --interlaced --qp "
       "20,25,35",
       {.gop = "IBP",
        .idr_interval_ms = 0,
        .qp = {20, 25, 35},
        .wavefront = false,
        .deblocking = false,
        .amp = false,
        .interlaced = true}},
      {"F0:0",
       "--threads 1 --gop IP --adaptive-gop --bitrate 200k --max-bitrate 2M --quality 6 --scaling-lists "
       "--four-planes --no-8k-rule "
       "--ctu 32 --min-cu 16 --min-tu 8 --max-tu 16",
       {.gop = "IP",
        .adaptive_gop = true,
        .bit_rate = 200000,
        .max_bit_rate = 2000000,
        .frame_rate = 25,
        .quality = 6,
        .threads = 1,
        .scaling_lists = true,
        .all_subpel_planes = false,
        .ctu_size = 32,
        .min_cu_size = 16,
        .max_tu_size = 16,
        .min_tu_size = 8}},
  };
  for (const auto& [tags, options, config] : cases) {
    ASSERT_EQ(run(y4m(tags), std::string(options) + " $IN $OUT"), 0) << message();
    // Comparing whole streams shows that the values took effect, not merely that they were parsed.
    // The plain truth check makes a failure name the options instead of printing bytes.
    EXPECT_TRUE(output() == encode(config, clip_).bytes()) << options;
  }
}

TEST_F(ExampleHost, DamagedInputKeepsThePicturesBeforeIt) {
  const std::string whole = y4m();
  // The search from the end finds the seventh header, so the text stops right after the sixth
  // picture's samples.
  const std::string six_pictures = whole.substr(0, whole.rfind("FRAME\n"));
  const std::pair<std::string, const char*> cases[] = {
      {whole.substr(0, whole.size() - 1), "cut off in picture 7"},
      {six_pictures + "FRA", "cut off in picture 7"},
      {six_pictures + "something else\n", "no FRAME header before picture 7"},
  };
  for (const auto& [input, complaint] : cases) {
    // Damage is an error for the exit code even though a usable stream has been written.
    EXPECT_EQ(run(input), 1);
    EXPECT_THAT(message(), HasSubstr(complaint));
    EXPECT_EQ(decode_with_libde265(output()).pictures.size(), 6U);  // the last two were waiting as B pictures
  }
}

TEST_F(ExampleHost, SaysWhatIsWrong) {
  // Some rows rest on the system: "/" opens but cannot be read as a file, a path below the regular
  // file $OUT cannot be opened, and writes to /dev/full fail for lack of space. Others pass a
  // limit: 3000M does not fit in 31 bits, and 52 is one above the largest QP.
  const struct {
    std::string input;
    const char* arguments;
    const char* complaint;
  } cases[] = {
      {y4m("C422"), "$IN $OUT", "not 8-bit 4:2:0"},
      {y4m("C420p10"), "$IN $OUT", "not 8-bit 4:2:0"},
      {y4m("F25"), "$IN $OUT", "malformed field: F25"},
      {y4m("W99999999999"), "$IN $OUT", "malformed field"},
      {y4m("W2147483647 A1:1"), "$IN $OUT", "cannot start"},
      {"", "$IN $OUT", "not a Y4M"},
      {"YUV4MPEG2 W64 H6", "$IN $OUT", "cut off"},
      {"YUV4MPEG2 W64\n", "$IN $OUT", "no picture size"},
      {"YUV4MPEG2 W64 H64\n", "$IN $OUT", "holds no picture"},
      {y4m(), "$IN.missing $OUT", "cannot open"},
      {y4m(), "/ $OUT", "cannot read"},
      {y4m(), "$IN $OUT/below", "cannot open"},
      {y4m(), "$IN $IN", "would overwrite the input"},
      {y4m(), "$IN /dev/full", "cannot write"},
      {y4m(), "$IN", "output is required"},
      {y4m(), "$IN $OUT --gop PB", "--gop"},
      {y4m(), "$IN $OUT --qp 20,30", "--qp"},
      {y4m(), "$IN $OUT --qp 52", "--qp"},
      {y4m(), "$IN $OUT --bitrate 3000M", "--bitrate"},
      {y4m(), "$IN $OUT --ctu 16 --min-cu 32", "--min-cu"},
      {y4m(), "$IN $OUT --memory-limit 1", "--memory-limit"},
  };
  for (const auto& [input, arguments, complaint] : cases) {
    EXPECT_EQ(run(input, arguments), 1) << complaint;
    EXPECT_THAT(message(), HasSubstr(complaint));
    // Matters most for the row that names $IN twice, where opening the output first would have
    // emptied the input.
    EXPECT_EQ(input_.contents(), input);
  }
}

}  // namespace
}  // namespace qxhevc::test
