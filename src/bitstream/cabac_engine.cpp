/*
 * Moves the arithmetic coder's bytes into the substream, and starts and ends it. cabac_output_byte
 * holds each byte back until a later one shows whether a carry reaches it. A substream runs from
 * cabac_writer_start through the coding calls to cabac_finish.
 */
#include "bitstream/cabac_engine.h"

#include "bitstream/nal_writer.h"

namespace qxhevc {
namespace {

void append_settled_byte(CabacWriter& writer, std::uint8_t byte) {
  nal_append_payload_byte(writer.substream, writer.zero_run, byte);
}

// With open_byte 0x12, two pending 0xFF bytes and a carry of 1, this appends 0x13, 0x00, 0x00.
void settle_held_bytes(CabacWriter& writer, unsigned carry) {
  if (writer.has_open_byte) append_settled_byte(writer, static_cast<std::uint8_t>(writer.open_byte + carry));
  for (; writer.pending_ff > 0; --writer.pending_ff) {
    append_settled_byte(writer, static_cast<std::uint8_t>(0xFF + carry));
  }
  writer.has_open_byte = false;
}

}  // namespace

void cabac_output_byte(CabacWriter& writer, unsigned value) {
  ++writer.coded_bytes;
  // The interval is too narrow for a byte to both bring a carry and be 0xFF.
  if (value == 0xFF) {
    ++writer.pending_ff;
    return;
  }
  settle_held_bytes(writer, value >> 8);
  writer.open_byte = static_cast<std::uint8_t>(value);
  writer.has_open_byte = true;
}

void cabac_writer_start(CabacWriter& writer) {
  writer.registers = {};
  writer.pending_ff = 0;
  writer.has_open_byte = false;
  writer.substream.clear();
  writer.zero_run = 0;
  writer.coded_bytes = 0;
}

void cabac_encode_end_of_slice_zero(CabacWriter& writer) {
  CabacEngine engine(writer);
  engine.terminating_zero();
  engine.commit();
}

void cabac_finish(CabacWriter& writer) {
  CabacEngine engine(writer);
  engine.terminating_one();
  engine.commit();
  // No later byte can bring a carry, so what is held back is final.
  settle_held_bytes(writer, 0);
}

}  // namespace qxhevc
