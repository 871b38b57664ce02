// What the fuzzer does with one input: any bytes, offered as a host's parameter sets, are either refused with
// a code or give a stream that decodes exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/stream.h"

namespace qxhevc::test {

// As a file: the seed's byte, then the three strings with "||||" between them.
struct FuzzInput {
  std::uint8_t seed = 0;  // of the settings and the clip
  HostSetBytes sets;

  static FuzzInput unpack(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::vector<std::uint8_t> pack() const;
};

enum class Outcome { Refused, NotStarted, Coded };

// Checks, adopts and codes. Throws when the encoder breaks a promise.
Outcome try_host_sets(const FuzzInput& input, Judges judges);

}  // namespace qxhevc::test
