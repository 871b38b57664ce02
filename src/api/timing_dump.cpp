/*
 * Adds up the pictures and coding time of each picture type and appends a text report to a file
 * named in the settings store. begin() clears the tallies and may open the file, count() adds to
 * them, and finish() writes the blocks and the total. The open file is the sign that a report is
 * due: without it, count() still adds but finish() returns at once.
 */
#include "api/timing_dump.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "platform/settings_store.h"

namespace qxhevc {
namespace {

struct BlockHeader {
  PictureType type;
  const char* text;
};
constexpr std::array<BlockHeader, kPictureTypes> kBlockHeaders = {{
    {PictureType::I, "--<I frame>--\n"},
    {PictureType::P, "--<P frame>--\n"},
    {PictureType::B, "--<B frame>--\n"},
}};

int saturated(std::int64_t value) {
  return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

void write_block(std::FILE* file, const char* header, std::int64_t pictures, std::int64_t milliseconds) {
  std::fputs(header, file);
  std::fprintf(file, "Number of coded frame : %d\n", saturated(pictures));
  std::fprintf(file, "Total time of coded frame : %d ms\n", saturated(milliseconds));
  if (pictures == 0) return;
  const float average = static_cast<float>(milliseconds) / static_cast<float>(pictures);
  std::fprintf(file, "Average time of each frame : %5.5f ms\n", static_cast<double>(average));
}

}  // namespace

void TimingDump::begin() {
  tallies_ = {};
  if (!switched_on_ && read_stored_number("Enable").value_or(0) == 0) return;
  const std::optional<std::string> path = read_stored_text("DumpFilePath");
  file_.reset(path ? std::fopen(path->c_str(), "a") : nullptr);
  // A failed open also clears the switch, so the next begin() asks the store for "Enable" again.
  switched_on_ = file_ != nullptr;
}

void TimingDump::count(PictureType type, std::chrono::nanoseconds coding_time) {
  Tally& tally = tallies_[index_of(type)];
  ++tally.pictures;
  tally.time += coding_time;
}

void TimingDump::finish() noexcept {
  if (!file_) return;
  std::int64_t total_pictures = 0;
  std::int64_t total_milliseconds = 0;
  for (const BlockHeader& header : kBlockHeaders) {
    const Tally& tally = tallies_[index_of(header.type)];
    // Each type is rounded before it is added, so the printed blocks sum to the printed total:
    // three types of 0.4 ms give 0, not 1.
    const std::int64_t milliseconds = std::chrono::round<std::chrono::milliseconds>(tally.time).count();
    write_block(file_.get(), header.text, tally.pictures, milliseconds);
    total_pictures += tally.pictures;
    total_milliseconds += milliseconds;
  }
  write_block(file_.get(), "--< Total >--\n", total_pictures, total_milliseconds);
  std::fputc('\n', file_.get());
  // Closing the file writes out what is buffered and makes a second finish() do nothing.
  file_.reset();
  write_stored_number("Total Frame", saturated(total_pictures));
}

}  // namespace qxhevc
