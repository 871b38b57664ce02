// Replays the fuzzer's corpus, with both decoders as judges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/host_sets_trial.h"

namespace qxhevc::test {
namespace {

// QXHEVC_CORPUS names another folder, such as the one that a run of the fuzzer has filled. There
// ffmpeg will also remark on reserved bits and reserved aspect ratios in the host's bytes, which we pass on
// because decoders must ignore them (clauses 7.4.4 and E.3.1).
TEST(FuzzCorpus, EveryInputIsRefusedOrDecodesExactly) {
  const char* folder = std::getenv("QXHEVC_CORPUS");
  std::set<Outcome> outcomes;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder != nullptr ? folder : QXHEVC_CORPUS_PATH)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_NO_THROW(outcomes.insert(try_host_sets(FuzzInput::unpack(bytes), Judges::Both))) << entry.path();
  }
  // A change of the format or the parsers must not quietly turn the whole corpus into refusals.
  EXPECT_EQ(outcomes, std::set({Outcome::Refused, Outcome::NotStarted, Outcome::Coded}));
}

}  // namespace
}  // namespace qxhevc::test
