#include "support/entry_points.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <numeric>
#include <utility>

#include "bitstream/nal_writer.h"
#include "common/arithmetic.h"
#include "support/byte_stream.h"

namespace qxhevc::test {
namespace {

constexpr int kMaxOffsetBits = 32;

std::size_t emulation_prevention_bytes(std::span<const std::uint8_t> rbsp) {
  OutputBuffer escaped;
  nal_emulation_prevention(escaped, rbsp);
  return escaped.size() - rbsp.size();
}

// The sizes of the tile columns or rows in CTBs (clause 6.5.1). Nothing for columns of explicit widths, which
// the parsed PPS does not keep; the encoder never codes under more than one column.
std::optional<std::vector<int>> tile_sizes(int count, int total, bool uniform,
                                           const std::vector<int>& given) {
  if (count <= 1) return std::vector{total};
  if (!uniform) return given.empty() ? std::nullopt : std::optional(given);
  std::vector<int> sizes;
  sizes.reserve(count);
  for (int i = 0; i < count; ++i) sizes.push_back((i + 1) * total / count - i * total / count);
  return sizes;
}

// The CTBs of a picture in tile scan, each with the substream that it belongs to under clause 7.4.7.1: one
// for each tile, or for each CTB row under the wavefront, or for each CTB row of a tile under both.
struct TileScan {
  std::vector<int> ts_of_rs;   // CtbAddrRsToTs
  std::vector<int> substream;  // by address in tile scan
};

std::optional<TileScan> tile_scan(const ParameterSets& sets) {
  const SeqParameterSet& sps = sets.sps;
  const PicParameterSet& pps = sets.pps;
  const int ctb_size = 1 << sps.log2_ctb_size();
  const int width = ceil_div(sps.pic_width_in_luma_samples, ctb_size);    // PicWidthInCtbsY
  const int height = ceil_div(sps.pic_height_in_luma_samples, ctb_size);  // PicHeightInCtbsY
  const bool tiles = pps.tiles_enabled_flag;
  const auto columns = tile_sizes(tiles ? pps.num_tile_columns : 1, width, pps.uniform_spacing_flag, {});
  const auto rows =
      tile_sizes(tiles ? pps.num_tile_rows : 1, height, pps.uniform_spacing_flag, pps.row_heights);
  if (!columns || !rows) return std::nullopt;

  TileScan scan{.ts_of_rs = std::vector<int>(static_cast<std::size_t>(width) * height), .substream = {}};
  int tile = 0;
  for (int tile_row = 0, top = 0; tile_row < std::ssize(*rows); top += (*rows)[tile_row++]) {
    for (int tile_column = 0, left = 0; tile_column < std::ssize(*columns);
         left += (*columns)[tile_column++]) {
      for (int y = top; y < top + (*rows)[tile_row]; ++y) {
        for (int x = left; x < left + (*columns)[tile_column]; ++x) {
          scan.ts_of_rs[y * width + x] = static_cast<int>(scan.substream.size());
          scan.substream.push_back(pps.entropy_coding_sync_enabled_flag ? tile * height + y : tile);
        }
      }
      ++tile;
    }
  }
  return scan;
}

// A slice segment whose end is known once the next one comes.
struct Segment {
  int picture = 0;  // in coding order
  int index = 0;    // in the picture
  SliceHeaderLayout header;
  ParameterSets sets;
  std::size_t data_bytes = 0;  // as sent, emulation prevention bytes included
};

// What the two bytes of a unit's header and the first byte of its payload say, read as they stand, so that
// they are known of a unit that the splitter refuses too (clause 7.3.1.2).
struct UnitStart {
  NalUnitType type{};
  int layer = 0;  // nuh_layer_id
  // Of a slice segment, its top bit is first_slice_segment_in_pic_flag.
  std::optional<std::uint8_t> first_payload_byte;
};

// Nothing when the unit has no start code and two bytes after it.
std::optional<UnitStart> start_of(std::span<const std::uint8_t> unit) {
  const auto found = std::search(unit.begin(), unit.end(), kStartCode.begin(), kStartCode.end());
  if (unit.end() - found < std::ssize(kStartCode) + 2) return std::nullopt;
  const auto header = found + kStartCode.size();
  const auto payload = header + 2;
  return UnitStart{.type = static_cast<NalUnitType>(header[0] >> 1),
                   .layer = ((header[0] & 1) << 5) | (header[1] >> 3),
                   .first_payload_byte = payload == unit.end() ? std::nullopt : std::optional(*payload)};
}

std::string named(const Segment& segment, const std::string& fault) {
  return "the judge rejects the entry points of picture " + std::to_string(segment.picture) +
         " in coding order, slice segment " + std::to_string(segment.index) + ": " + fault;
}

// The segment runs in tile scan up to the next slice segment of the picture, which begins at `next` in raster
// scan, or to the end of the picture.
std::string fault_in_segment(const Segment& segment, std::optional<int> next) {
  const SliceHeaderLayout& header = segment.header;
  if (!header.entry_points) return {};
  const std::optional<TileScan> scan = tile_scan(segment.sets);
  if (!scan) return named(segment, "the judge does not know the widths of the tile columns");

  const auto ctbs = static_cast<int>(scan->ts_of_rs.size());
  if (next && *next >= ctbs) return named(segment, "the next slice segment begins outside the picture");
  const int first = scan->ts_of_rs[header.segment_address];
  const int last = (next ? scan->ts_of_rs[*next] : ctbs) - 1;
  if (last < first) return named(segment, "the next slice segment does not begin after its first CTB");
  int substreams = 1;
  for (int ctb = first + 1; ctb <= last; ++ctb) {
    substreams += scan->substream[ctb] != scan->substream[ctb - 1] ? 1 : 0;
  }
  const std::size_t count = header.offsets_minus1.size();
  if (count + 1 != static_cast<std::size_t>(substreams)) {
    return named(segment, "num_entry_point_offsets is " + std::to_string(count) + " for CTBs " +
                              std::to_string(first) + " to " + std::to_string(last) +
                              " in tile scan, which make " + std::to_string(substreams) +
                              (substreams == 1 ? " substream" : " substreams"));
  }

  // The last substream takes the bytes that are left, and at least one.
  const std::uint64_t offsets =
      std::accumulate(header.offsets_minus1.begin(), header.offsets_minus1.end(), std::uint64_t{count});
  if (offsets >= segment.data_bytes) {
    return named(segment, "its entry points reach byte " + std::to_string(offsets) + " of slice data of " +
                              std::to_string(segment.data_bytes) + " bytes");
  }
  return {};
}

}  // namespace

std::string fault_in_entry_points(std::span<const std::uint8_t> stream) {
  ParameterSetStore sets;
  std::optional<Segment> pending;
  int picture = -1;
  int index = 0;
  for (const std::span<const std::uint8_t> bytes : units_of(stream)) {
    const std::optional<UnitStart> start = start_of(bytes);
    if (!start || start->layer != 0) continue;  // a decoder of layer 0 drops the units of other layers
    const std::vector<NalUnit> read = split_nal_units(bytes);  // nothing if the splitter refuses it
    if (!read.empty()) {
      sets.receive(read[0]);
    } else if (start->type == NalUnitType::Sps || start->type == NalUnitType::Pps) {
      sets = {};  // what it holds is unknown, so no later slice is read under the sets before it
    }
    // Only slice segments hold entry points; an empty one is the decoders'.
    if (start->type >= NalUnitType::Vps || !start->first_payload_byte) continue;
    const bool first_in_picture = (*start->first_payload_byte & 0x80) != 0;
    picture += first_in_picture ? 1 : 0;
    index = first_in_picture ? 0 : index + 1;
    const std::optional<SliceHeaderLayout> header =
        read.empty() ? std::nullopt : read_slice_header(read[0], sets);

    // Where this segment begins, the one before it ends; unless this one is unread.
    if (pending && (first_in_picture || header)) {
      std::string fault = fault_in_segment(
          *pending, first_in_picture ? std::nullopt : std::optional(header->segment_address));
      if (!fault.empty()) return fault;
    }
    pending.reset();
    if (!header) continue;

    const NalUnit& unit = read[0];
    const std::size_t header_bytes =
        header->size + emulation_prevention_bytes(std::span(unit.rbsp).first(header->size));
    pending = Segment{.picture = picture,
                      .index = index,
                      .header = *header,
                      .sets = sets.for_pps(header->pps_id).value(),
                      .data_bytes = unit.rbsp.size() + emulation_prevention_bytes(unit.rbsp) - header_bytes};
    if (!entry_points_for_libde265(unit, *header)) {
      return named(*pending, "no offset_len_minus1 that holds its offsets lets libde265 find its substreams");
    }
  }
  return pending ? fault_in_segment(*pending, std::nullopt) : "";
}

std::optional<EntryPoints> entry_points_for_libde265(const NalUnit& slice, const SliceHeaderLayout& header) {
  if (header.offsets_minus1.empty()) return EntryPoints{header.offset_bits, header.offsets_minus1};
  // Only the header is written again.
  const auto header_end = slice.rbsp.begin() + static_cast<std::ptrdiff_t>(header.size);
  const NalUnit header_alone{.type = slice.type, .rbsp = {slice.rbsp.begin(), header_end}};
  const auto at_width = [&](int bits) -> std::optional<EntryPoints> {
    EntryPoints candidate{.offset_bits = bits, .offsets_minus1 = header.offsets_minus1};
    for (std::uint64_t escapes = 0;; ++escapes) {
      const std::uint64_t offset = header.offsets_minus1[0] + escapes;
      if (std::cmp_greater(std::bit_width(offset), bits)) return std::nullopt;
      candidate.offsets_minus1[0] = static_cast<std::uint32_t>(offset);
      const std::vector<std::uint8_t> written =
          with_entry_points(header_alone, header, bits, candidate.offsets_minus1);
      if (emulation_prevention_bytes(written) == escapes) return candidate;
      // Each emulation prevention byte follows two zero bytes of the header.
      if (escapes >= written.size() / 2) return std::nullopt;
    }
  };

  if (std::optional<EntryPoints> own = at_width(header.offset_bits)) return own;
  int narrowest = 1;
  for (const std::uint32_t offset : header.offsets_minus1) {
    narrowest = std::max(narrowest, static_cast<int>(std::bit_width(offset)));
  }
  for (int bits = narrowest; bits <= kMaxOffsetBits; ++bits) {
    if (bits == header.offset_bits) continue;
    if (std::optional<EntryPoints> found = at_width(bits)) return found;
  }
  return std::nullopt;
}

}  // namespace qxhevc::test
