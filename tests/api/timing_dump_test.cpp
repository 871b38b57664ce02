/*
 * Runs TimingDump through begin, count and finish and compares the files it leaves with exact
 * text. TimingReport gives each test a temporary folder for a settings file, which switches the
 * dump on and names the report, and for the report itself; finish appends to both. The last test
 * goes through a whole encode instead, so the settings must be stored before it starts.
 */
#include "api/timing_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/stream.h"
#include "support/temporary_store.h"

namespace qxhevc::test {
namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;

class TimingReport : public testing::Test {
 protected:
  [[nodiscard]] std::string settings(const std::string& enable) const {
    return "Enable=" + enable + "\nDumpFilePath=" + report_path_.string() + "\n";
  }

  // Whether a stream of one picture adds to the report.
  bool reports(TimingDump& dump) const {
    const std::string before = text_of_file(report_path_);
    dump.begin();
    dump.count(PictureType::I, 1ms);
    dump.finish();
    return text_of_file(report_path_) != before;
  }

  // Declared before report_path_, whose initialiser asks it for the folder.
  TemporaryStore store_;
  const std::filesystem::path report_path_ = store_.folder() / "report.txt";
};

TEST_F(TimingReport, IsAppendedWithItsExactText) {
  store_.write(settings("1"));
  std::ofstream(report_path_) << "earlier\n";
  TimingDump dump;
  dump.count(PictureType::P, 9ms);  // of an earlier stream
  dump.begin();
  dump.count(PictureType::I, 12ms);
  // Six times 340 us is 2.04 ms, reported as 2 ms. The average is taken from those whole
  // milliseconds, 2 / 6 = 0.33333, and not from the exact time, which would give 0.34000.
  for (int i = 0; i < 6; ++i) dump.count(PictureType::B, 340us);
  dump.finish();
  dump.finish();

  // The P picture counted before begin is gone, and a type with no pictures gets no average line.
  // The second finish adds nothing.
  EXPECT_EQ(text_of_file(report_path_),
            "earlier\n"
            "--<I frame>--\n"
            "Number of coded frame : 1\n"
            "Total time of coded frame : 12 ms\n"
            "Average time of each frame : 12.00000 ms\n"
            "--<P frame>--\n"
            "Number of coded frame : 0\n"
            "Total time of coded frame : 0 ms\n"
            "--<B frame>--\n"
            "Number of coded frame : 6\n"
            "Total time of coded frame : 2 ms\n"
            "Average time of each frame : 0.33333 ms\n"
            "--< Total >--\n"
            "Number of coded frame : 7\n"
            "Total time of coded frame : 14 ms\n"
            "Average time of each frame : 2.00000 ms\n"
            "\n");
  EXPECT_EQ(store_.text(), settings("1") + "Total Frame=7\n");
}

TEST_F(TimingReport, TouchesNothingWhileOff) {
  TimingDump dump;
  EXPECT_FALSE(reports(dump));
  EXPECT_TRUE(std::filesystem::is_empty(store_.folder()));

  const std::string unreachable = "Enable=1\nDumpFilePath=" + (store_.folder() / "no/report.txt").string();
  for (const std::string& text : {settings("0"), settings("yes"), std::string("Enable=1\n"), unreachable}) {
    store_.write(text);
    EXPECT_FALSE(reports(dump)) << text;
    EXPECT_EQ(store_.text(), text);
  }
  EXPECT_FALSE(std::filesystem::exists(report_path_));
}

// As on Windows, where it is read into 255 bytes.
TEST_F(TimingReport, TakesAPathThatFits255BytesWithItsTerminator) {
  const std::string folder = store_.folder().string() + "/";
  // A path of 254 characters and its terminator fill the 255 bytes; one of 255 no longer fits.
  for (const std::size_t length : {254, 255}) {
    const std::string path = folder + std::string(length - folder.size(), 'r');
    store_.write("Enable=1\nDumpFilePath=" + path + "\n");
    TimingDump dump;
    dump.begin();
    dump.finish();
    EXPECT_EQ(std::filesystem::exists(path), length == 254) << length;
  }
}

TEST_F(TimingReport, StaysOnUntilItsFileCannotBeOpened) {
  // One dump takes the rows in order. Once on, it ignores the 0 of the second row; the third names
  // no file, which turns it off, and the 0 of the fourth then keeps it off.
  const std::pair<std::string, bool> streams[] = {
      {settings("2"), true}, {settings("0"), true}, {"Enable=1\n", false}, {settings("0"), false}};
  TimingDump dump;
  for (const auto& [text, expected] : streams) {
    store_.write(text);
    EXPECT_EQ(reports(dump), expected) << text;
  }
}

TEST_F(TimingReport, CountsAStreamByTheTypesThatWereCoded) {
  store_.write(settings("1"));
  // The last picture is submitted as a B picture.
  encode({.gop = "IBBPBBPBBBB"}, generate_clip({.width = 40, .height = 24, .length = 10}));
  // The ten pictures are submitted as I BB P BB P BBB. The last B is coded as a P, so P goes from
  // 2 to 3 and B from 7 to 6.
  const std::string report = text_of_file(report_path_);
  EXPECT_THAT(report, HasSubstr("--<I frame>--\nNumber of coded frame : 1\n"));
  EXPECT_THAT(report, HasSubstr("--<P frame>--\nNumber of coded frame : 3\n"));
  EXPECT_THAT(report, HasSubstr("--<B frame>--\nNumber of coded frame : 6\n"));
  EXPECT_THAT(store_.text(), EndsWith("Total Frame=10\n"));
}

}  // namespace
}  // namespace qxhevc::test
