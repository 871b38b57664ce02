/*
 * Exercises the settings file through its read and write functions, with a temporary store
 * standing in for the user's folder. The file is lines of key=value text. The tests pin down which
 * values count as well formed, what a write must leave untouched, and how the store behaves when
 * the disk limit, a concurrent reader or a pipe gets in the way.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <iterator>
#include <thread>

#include "support/temporary_store.h"

namespace qxhevc::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(SettingsStore, ReadsOnlyWellFormedNumbers) {
  // Keys must match whole, so Enabled is passed over, and the first of two equal keys wins: 7, not
  // 8. 4294967296 is one more than 32 bits hold and reads as absent instead of wrapping to 0.
  const struct {
    const char* text;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"Enable=1\n", 1},
      {"Enable=4294967295", 4294967295U},
      {"junk\r\nEnabled=5\r\nEnable=7\r\nEnable=8\r\n", 7},
      {"Enable=4294967296\n", {}},
      {"Enable=-1\n", {}},
      {"Enable=1x\n", {}},
      {"Enable=\n", {}},
      {"Enable", {}},
      {"#Enable=1\n", {}},
      {"", {}},
  };
  const TemporaryStore store;
  EXPECT_EQ(read_stored_number("Enable"), std::nullopt);
  for (const auto& [text, number] : cases) {
    store.write(text);
    EXPECT_EQ(read_stored_number("Enable"), number) << text;
  }
}

TEST(SettingsStore, TextsAreWholeOrAbsent) {
  const TemporaryStore store;
  const std::string longest(254, 'x');  // and its terminator fill 255 bytes
  // The s suffix keeps the text after the embedded zero byte. Longer has 255 characters, one too
  // many, and is dropped whole, not cut short.
  store.write("Plain=/a b/c=d\nLongest=" + longest + "\nLonger=x" + longest + "\nBinary=a\0b\n"s);
  EXPECT_EQ(read_stored_text("Plain"), "/a b/c=d");
  EXPECT_EQ(read_stored_text("Longest"), longest);
  EXPECT_EQ(read_stored_text("Longer"), std::nullopt);
  EXPECT_EQ(read_stored_text("Binary"), std::nullopt);
}

TEST(SettingsStore, WritingKeepsEveryOtherLine) {
  const TemporaryStore store;
  write_stored_number("Total Frame", 3);
  EXPECT_EQ(store.text(), "Total Frame=3\n");

  // The shorter number must keep its line's \r\n, and the unterminated last line needs a newline
  // before Total is appended. Total must not match Total Frame.
  store.write("# mine\r\nTotal Frame=12345\r\nEnable=1");
  write_stored_number("Total Frame", 10);
  write_stored_number("Total", 2);
  EXPECT_EQ(store.text(), "# mine\r\nTotal Frame=10\r\nEnable=1\nTotal=2\n");
}

TEST(SettingsStore, WritingKeepsLinkAndPermissions) {
  const TemporaryStore store;
  const fs::path target = store.folder() / "elsewhere";
  store.write("Enable=1\n");
  fs::rename(store.path(), target);
  fs::create_symlink(target, store.path());
  fs::permissions(target, fs::perms{0640});

  write_stored_number("Total Frame", 1);
  EXPECT_EQ(text_of_file(target), "Enable=1\nTotal Frame=1\n");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms{0640});
}

TEST(SettingsStore, FailedWriteLeavesTheStoreAlone) {
  const TemporaryStore store;
  store.write("Enable=1\n");
  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  // The new text would take 9 + 14 = 23 bytes, so writing fails after 12. Only the soft limit is
  // lowered, as an unprivileged process could not raise the hard one again.
  const rlimit full_disk{12, usual.rlim_max};
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  const auto usual_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &full_disk);
  write_stored_number("Total Frame", 1);
  setrlimit(RLIMIT_FSIZE, &usual);
  std::signal(SIGXFSZ, usual_handler);

  EXPECT_EQ(store.text(), "Enable=1\n");
  // The store is the only entry left, so the failed attempt leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(store.path().parent_path()), {}), 1);
}

TEST(SettingsStore, ReaderNeverSeesHalfAWrite) {
  const TemporaryStore store;
  store.write("Total Frame=0\nEnable=1\n");
  std::atomic<bool> writing = true;
  const std::jthread writer([&] {
    // The number grows from one digit to nine, which shifts the Enable line that the reader is
    // looking for.
    for (std::uint32_t i = 0; i < 30; ++i) write_stored_number("Total Frame", 1U << i);
    writing = false;
  });
  while (writing) ASSERT_EQ(read_stored_number("Enable"), 1U);
}

TEST(SettingsStore, PipeInItsPlaceNeitherBlocksNorIsReplaced) {
  const TemporaryStore store;
  fs::create_directories(store.path().parent_path());
  // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
  // here.
  ASSERT_EQ(mkfifo(store.path().c_str(), 0600), 0);
  EXPECT_EQ(read_stored_number("Enable"), std::nullopt);
  write_stored_number("Total Frame", 1);
  EXPECT_TRUE(fs::is_fifo(store.path()));
}

TEST(SettingsStore, FallsBackToTheHomeFolder) {
  const TemporaryStore store;
  const ScopedEnvironmentVariable no_config_home("XDG_CONFIG_HOME", "");
  const ScopedEnvironmentVariable home("HOME", store.folder());
  write_stored_number("Enable", 1);
  EXPECT_EQ(text_of_file(store.folder() / ".config/Quorvex/Runbench/Settings"), "Enable=1\n");

  const ScopedEnvironmentVariable no_home("HOME", "");
  write_stored_number("Enable", 1);
  // The number stored under the earlier HOME is no longer found, so the folder is worked out anew
  // and not remembered.
  EXPECT_EQ(read_stored_number("Enable"), std::nullopt);
}

}  // namespace
}  // namespace qxhevc::test
