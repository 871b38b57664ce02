#include "support/decoders.h"

#include <libde265/de265.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bitstream/nal_reader.h"
#include "bitstream/nal_writer.h"
#include "support/byte_stream.h"
#include "support/entry_points.h"
#include "support/slice_header_reader.h"
#include "support/temporary_file.h"
#include "y4m_reader.h"

namespace qxhevc::test {
namespace {

Picture copy_of(const de265_image* image) {
  ConstYuvPixels pixels;
  for (int c = 0; c < kComponents; ++c) {
    int stride = 0;
    const std::uint8_t* origin = de265_get_image_plane(image, c, &stride);
    pixels.planes[c] = {origin, stride};
  }
  return {de265_get_image_width(image, kY), de265_get_image_height(image, kY), pixels};
}

// The unit as libde265 is given it: see entry_points_for_libde265(). Nothing when it needs no change, or its
// header does not parse; a complaint when no entry points hold.
std::optional<OutputBuffer> as_libde265_counts(std::span<const std::uint8_t> bytes, const NalUnit& slice,
                                               const ParameterSetStore& sets, std::string& complaints) {
  const std::optional<SliceHeaderLayout> header = read_slice_header(slice, sets);
  if (!header) return std::nullopt;
  const std::optional<EntryPoints> given = entry_points_for_libde265(slice, *header);
  if (!given) {
    complaints += "no entry points that libde265 can be given\n";
    return std::nullopt;
  }
  if (*given == EntryPoints{header->offset_bits, header->offsets_minus1}) return std::nullopt;

  // The unit's zero bytes, start code and header stay as they were.
  constexpr std::ptrdiff_t kNalUnitHeaderBytes = 2;
  const auto payload = std::search(bytes.begin(), bytes.end(), kStartCode.begin(), kStartCode.end()) +
                       kStartCode.size() + kNalUnitHeaderBytes;
  OutputBuffer unit(bytes.begin(), payload);
  nal_emulation_prevention(unit,
                           with_entry_points(slice, *header, given->offset_bits, given->offsets_minus1));
  return unit;
}

// Takes a stream one unit at a time, and the pictures and complaints as they come.
class Libde265 {
 public:
  // Decodes what the unit makes ready. False after an error, which ends decoding.
  bool push(std::span<const std::uint8_t> unit) {
    succeeded(de265_push_data(decoder_.get(), unit.data(), static_cast<int>(unit.size()), 0, nullptr));
    de265_push_end_of_NAL(decoder_.get());
    return decode_ready();
  }

  void finish() {
    succeeded(de265_flush_data(decoder_.get()));
    decode_ready();
  }

  void take_warnings() {
    for (de265_error warning; (warning = de265_get_warning(decoder_.get())) != DE265_OK;) succeeded(warning);
  }

  Decoded decoded;

 private:
  bool succeeded(de265_error result) {
    if (result != DE265_OK) decoded.complaints.append(de265_get_error_text(result)).append("\n");
    return result == DE265_OK;
  }

  bool decode_ready() {
    for (int more = 1; more != 0;) {
      const de265_error result = de265_decode(decoder_.get(), &more);
      if (result == DE265_ERROR_WAITING_FOR_INPUT_DATA) return true;
      if (!succeeded(result)) return false;
      while (const de265_image* image = de265_peek_next_picture(decoder_.get())) {
        decoded.pictures.push_back(copy_of(image));
        de265_release_next_picture(decoder_.get());
      }
    }
    return true;
  }

  std::unique_ptr<de265_decoder_context, decltype(&de265_free_decoder)> decoder_{de265_new_decoder(),
                                                                                 de265_free_decoder};
};

}  // namespace

Decoded decode_with_libde265(std::span<const std::uint8_t> stream) {
  Libde265 libde265;
  ParameterSetStore sets;
  // One unit at a time, so that libde265 can be told where each one ends.
  for (const auto bytes : units_of(stream)) {
    const std::vector<NalUnit> unit = split_nal_units(bytes);  // none if it is malformed
    // When an SPS comes again before a CRA picture, libde265 1.0.11 decides by uninitialised memory whether
    // the leading pictures still have their reference: valgrind shows it, and the same bytes decode exactly
    // or not by what the heap held. An SPS identical to the last one with its id changes nothing (clause
    // 7.4.2.4.2), so libde265 is spared it; ffmpeg gets every byte.
    if (!unit.empty() && !sets.receive(unit[0]) && unit[0].type == NalUnitType::Sps) continue;
    const bool slice = !unit.empty() && unit[0].type < NalUnitType::Vps;
    const std::optional<OutputBuffer> rewritten =
        slice ? as_libde265_counts(bytes, unit[0], sets, libde265.decoded.complaints) : std::nullopt;
    const bool sound = libde265.push(rewritten ? std::span<const std::uint8_t>(*rewritten) : bytes);
    libde265.take_warnings();
    if (!sound) return std::move(libde265.decoded);
  }
  libde265.finish();
  libde265.take_warnings();
  return std::move(libde265.decoded);
}

Decoded decode_with_ffmpeg(std::span<const std::uint8_t> stream) {
  const TemporaryFile input;
  const TemporaryFile log;
  write_file(input.path(), stream);
  // A raw stream has no timestamps; without setts ffmpeg guesses some, and may then warn of its own guess.
  // A probe that runs out of bytes before the stream ends warns that it saw too few pictures, and a few large
  // pictures fill the default 5 MB, so the probe may read the whole stream. The pictures come out as Y4M,
  // whose muxer takes them as they are: raw video would be encoded, at a bit rate derived from the stream's
  // picture rate, and one that is very low makes ffmpeg warn that the bit rate is too low.
  const std::string command =
      "ffmpeg -nostdin -v warning -threads 1 -flags unaligned -err_detect +bitstream+buffer+explode"
      " -probesize " +
      std::to_string(stream.size() + 1) + " -f hevc -i '" + input.path() +
      "' -c copy -bsf:v trace_headers,setts=ts=N -f null -"
      " -fps_mode passthrough -bsf:v setts=ts=N -f yuv4mpegpipe - 2>'" +
      log.path() + "'";
  std::FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return {.pictures = {}, .complaints = "cannot run ffmpeg\n"};

  Decoded decoded;
  try {
    Y4mReader reader(output);
    const Y4mFormat format = reader.format();
    // The reader wants even sizes, and the planes of a Picture are cut to the format's.
    const int width = format.width + format.width % 2;
    const int height = format.height + format.height % 2;
    const auto luma = static_cast<std::ptrdiff_t>(width) * height;
    std::vector<std::uint8_t> samples(luma * 3 / 2);
    const ConstYuvPixels pixels = {{{{samples.data(), width},
                                     {samples.data() + luma, width / 2},
                                     {samples.data() + luma * 5 / 4, width / 2}}}};
    while (reader.read_picture(samples.data(), width, height)) {
      decoded.pictures.emplace_back(format.width, format.height, pixels);
    }
  } catch (const std::runtime_error& unreadable) {
    decoded.complaints.append("ffmpeg's pictures: ").append(unreadable.what()).append("\n");
    while (std::fgetc(output) != EOF) {
    }
  }
  if (pclose(output) != 0) decoded.complaints += "ffmpeg failed\n";
  decoded.complaints += log.contents();
  return decoded;
}

}  // namespace qxhevc::test
