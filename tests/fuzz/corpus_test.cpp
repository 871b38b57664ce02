// Replays the fuzzer's corpus, with both decoders as judges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "support/host_sets_trial.h"

namespace qxhevc::test {
namespace {

// QXHEVC_CORPUS names another folder, such as the one that a run of the fuzzer has filled.
TEST(FuzzCorpus, EveryInputIsRefusedOrDecodesExactly) {
  const char* folder = std::getenv("QXHEVC_CORPUS");
  std::set<Outcome> outcomes;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder != nullptr ? folder : QXHEVC_CORPUS_PATH)) {
    EXPECT_NO_THROW(outcomes.insert(try_host_sets(FuzzInput::read(entry.path()), Judges::Both)))
        << entry.path();
  }
  // A change of the format or the parsers must not quietly turn the whole corpus into refusals.
  EXPECT_EQ(outcomes, std::set({Outcome::Refused, Outcome::NotStarted, Outcome::Coded}));
}

// Inputs that long runs found, named by the first digits of their SHA-1 as the fuzzer names them.
TEST(FuzzCorpus, FoundInputsComeToTheirOutcomes) {
  struct Case {
    const char* name;
    Outcome outcome;
  };
  const Case cases[] = {
      // Two SPSs with one id and other bytes: decoders differ on which is in force.
      {"8da77fe9", Outcome::Refused},  // the second before a CRA picture
      {"9f658ff9", Outcome::Refused},  // A, B and A again
      // The third picture's slice header holds an emulation prevention byte.
      {"c036bd12", Outcome::Coded},
      // A VPS of 1610613737 ticks of 1/30000 s for each picture, and other timing in the VUI.
      {"1e0bcc20", Outcome::Coded},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(
          try_host_sets(FuzzInput::read(std::filesystem::path(QXHEVC_CORPUS_PATH) / c.name), Judges::Both),
          c.outcome)
          << c.name;
    } catch (const std::exception& broken) {
      ADD_FAILURE() << c.name << ": " << broken.what();
    }
  }
}

}  // namespace
}  // namespace qxhevc::test
