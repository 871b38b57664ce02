// The judge's own reading of entry points, which neither decoder checks in full: ffmpeg decodes on one thread
// and never reads them, and libde265 does not count them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitstream/nal_reader.h"
#include "support/slice_header_reader.h"

namespace qxhevc::test {

// Empty when every slice segment of the stream holds what clause 7.4.7.1 asks: one substream for each tile
// that holds its CTUs, or for each CTB row under the wavefront, or for each pair of the two; offsets that end
// within its slice data; and entry points that libde265 can be given. Otherwise the first fault, naming its
// picture in coding order and its slice segment. Each unit is read on its own, and those that the splitter
// refuses are left to the decoders: a slice segment that does not parse goes unchecked, as does the one
// before it in its picture, and an SPS or PPS that does not parse leaves every later slice unread until the
// sets come again. Units of other layers are passed over, as a decoder of layer 0 drops them.
std::string fault_in_entry_points(std::span<const std::uint8_t> stream);

struct EntryPoints {
  int offset_bits = 0;  // offset_len_minus1 + 1
  std::vector<std::uint32_t> offsets_minus1;

  bool operator==(const EntryPoints&) const = default;
};

// libde265 1.0.11 counts the emulation prevention bytes of the slice segment header in the first substream,
// where clause 7.4.7.1 counts only those of the slice data. So it is given a first offset larger by as many
// as the header holds once it is written with that offset. No other entry point changes: the header ends in a
// byte that is not zero, so the slice data is escaped alike after any header.
//
// The escapes of the header may depend on the offset itself, so the count that holds is searched at the
// header's own width of offset_len_minus1, then at each from the narrowest that holds the offsets up to 32
// bits, and the first that holds is taken. Nothing when none does; the header's own entry points when they
// need no change.
std::optional<EntryPoints> entry_points_for_libde265(const NalUnit& slice, const SliceHeaderLayout& header);

}  // namespace qxhevc::test
