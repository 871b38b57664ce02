// The optional report of a stream's picture counts and coding times, which the settings store switches on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/picture_type.h"

namespace qxhevc {

// Takes no lock: only the output thread counts, and only between the host's begin() and finish().
class TimingDump {
 public:
  // Opens the report's file if the dump is on.
  void begin();
  void count(PictureType type, std::chrono::nanoseconds coding_time);
  // Appends the report and stores the number of pictures, if begin() has opened a file since the last call.
  void finish() noexcept;

 private:
  struct Tally {
    std::int64_t pictures = 0;
    std::chrono::nanoseconds time{};  // finer than the report, or small pictures would all count as 0 ms
  };
  struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  bool switched_on_ = false;  // outlasts the stream, whatever the store says later
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::array<Tally, kPictureTypes> tallies_;
};

}  // namespace qxhevc
