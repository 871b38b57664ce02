// What the fuzzer does with one input: any bytes, offered as a host's parameter sets, are either refused with
// a code or give a stream that decodes exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "support/stream.h"

namespace qxhevc::test {

// As a file: the seed's byte, then the three strings with "||||" between them.
struct FuzzInput {
  std::uint8_t seed = 0;  // of the settings and the clip
  HostSetBytes sets;

  static FuzzInput unpack(std::span<const std::uint8_t> bytes);
  static FuzzInput read(const std::filesystem::path& path);
  [[nodiscard]] std::vector<std::uint8_t> pack() const;
};

enum class Outcome { Refused, NotStarted, Coded };

// Checks, adopts and codes. Throws when the encoder breaks a promise.
Outcome try_host_sets(const FuzzInput& input, Judges judges);

// The stream that try_host_sets judges, unjudged. Throws unless the sets are coded.
Stream host_sets_stream(const FuzzInput& input);

}  // namespace qxhevc::test
