// Writes slice segment data: one substream at a time, with its emulation prevention in place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/cabac_coder.h"
#include "common/ctu_info.h"
#include "common/memory.h"
#include "common/picture_context.h"

namespace qxhevc {

// The arithmetic encoder of clause 9.3.4.3, which gives up its bits a byte at a time.
struct CabacRegisters {
  std::uint64_t low = 0;  // the 10 bits of ivlLow, and above them the bits that wait for output
  std::uint32_t range = 510;
  int bit_pos = -9;  // a byte is ready when this reaches 0
};

// The operations that write throw std::bad_alloc when the substream cannot grow. The alignment keeps the
// writers of neighbouring rows, which different threads use, off each other's cache lines.
struct alignas(kAlignment) CabacWriter {
  CabacContexts contexts{};

  CabacRegisters registers;
  // A carry can still change the last byte below 0xFF and the 0xFF bytes after it, so they are held back.
  std::int64_t pending_ff = 0;
  std::uint8_t open_byte = 0;
  bool has_open_byte = false;

  std::vector<std::uint8_t> substream;  // the settled bytes; its capacity is kept from picture to picture
  int zero_run = 0;                     // zero bytes at its end
  std::int64_t coded_bytes = 0;         // settled and held back, without emulation prevention
};

// Begins an empty substream. The contexts stay as they are.
void cabac_writer_start(CabacWriter& writer);

// coding_tree_unit(): sao() when SAO is on, then the coding quadtree.
void cabac_write_ctu(CabacWriter& writer, const PictureContext& picture, const CtuInfo& ctu);

void cabac_encode_end_of_slice_zero(CabacWriter& writer);

// Ends the substream with a terminating 1 and byte alignment. That is the end of a slice and, after an
// end_of_slice_segment_flag of 0, the end of a wavefront row.
void cabac_finish(CabacWriter& writer);

// The difference of two readings is the bits coded between them, emulation prevention not counted.
inline std::int64_t cabac_bits_written(const CabacWriter& writer) {
  return 8 * writer.coded_bytes + writer.registers.bit_pos;
}

// Complete after cabac_finish, and valid until the next cabac_writer_start.
inline std::span<const std::uint8_t> cabac_substream(const CabacWriter& writer) { return writer.substream; }

}  // namespace qxhevc
