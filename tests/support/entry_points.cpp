#include "support/entry_points.h"

#include <bit>
#include <cstddef>
#include <utility>

#include "bitstream/nal_writer.h"

namespace qxhevc::test {
namespace {

constexpr int kMaxOffsetBits = 32;

std::size_t emulation_prevention_bytes(std::span<const std::uint8_t> rbsp) {
  OutputBuffer escaped;
  nal_emulation_prevention(escaped, rbsp);
  return escaped.size() - rbsp.size();
}

}  // namespace

std::optional<EntryPoints> entry_points_for_libde265(const NalUnit& slice, const SliceHeaderLayout& header) {
  EntryPoints candidate{.offset_bits = header.offset_bits, .offsets_minus1 = header.offsets_minus1};
  if (candidate.offsets_minus1.empty()) return candidate;
  const std::uint32_t first = header.offsets_minus1[0];
  // Only the header is written again.
  const auto header_end = slice.rbsp.begin() + static_cast<std::ptrdiff_t>(header.size);
  const NalUnit header_alone{.type = slice.type, .rbsp = {slice.rbsp.begin(), header_end}};
  for (int bits = header.offset_bits; bits <= kMaxOffsetBits; ++bits) {
    candidate.offset_bits = bits;
    for (std::uint64_t escapes = 0;; ++escapes) {
      const std::uint64_t offset = first + escapes;
      if (std::cmp_greater(std::bit_width(offset), bits)) break;
      candidate.offsets_minus1[0] = static_cast<std::uint32_t>(offset);
      const std::vector<std::uint8_t> written =
          with_entry_points(header_alone, header, bits, candidate.offsets_minus1);
      if (emulation_prevention_bytes(written) == escapes) return candidate;
      // Each emulation prevention byte follows two zero bytes of the header.
      if (escapes >= written.size() / 2) break;
    }
  }
  return std::nullopt;
}

}  // namespace qxhevc::test
