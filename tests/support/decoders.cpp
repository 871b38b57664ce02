#include "support/decoders.h"

#include <libde265/de265.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "common/slice_view.h"
#include "support/temporary_file.h"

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

// When an SPS comes again before a CRA picture, libde265 1.0.11 decides by uninitialised memory whether the
// leading pictures still have their reference: valgrind shows it, and the same bytes decode exactly or not by
// what the heap held. An identical SPS changes nothing (clause 7.4.2.4.2), so libde265 is spared it; ffmpeg
// gets every byte.
std::vector<std::uint8_t> without_repeated_sps(std::span<const std::uint8_t> stream) {
  constexpr std::string_view kStartCode("\0\0\1", 3);
  std::string_view rest(reinterpret_cast<const char*>(stream.data()), stream.size());
  std::vector<std::uint8_t> kept;
  std::set<std::string_view> known;
  bool known_are_in_use = false;
  while (!rest.empty()) {
    const std::string_view unit = rest.substr(0, rest.find(kStartCode, 1));
    rest.remove_prefix(unit.size());
    const int type = unit.size() > 3 ? (unit[3] >> 1) & 0x3F : -1;
    if (type == static_cast<int>(NalUnitType::Sps)) {
      if (known.contains(unit)) continue;
      if (std::exchange(known_are_in_use, false)) known.clear();  // another sequence begins
      known.insert(unit);
    } else if (type < static_cast<int>(NalUnitType::Vps)) {
      known_are_in_use = true;
    }
    kept.insert(kept.end(), unit.begin(), unit.end());
  }
  return kept;
}

}  // namespace

Decoded decode_with_libde265(std::span<const std::uint8_t> stream) {
  Decoded decoded;
  const auto succeeded = [&](de265_error result) {
    if (result != DE265_OK) decoded.complaints.append(de265_get_error_text(result)).append("\n");
    return result == DE265_OK;
  };

  const std::unique_ptr<de265_decoder_context, decltype(&de265_free_decoder)> owner(de265_new_decoder(),
                                                                                    de265_free_decoder);
  de265_decoder_context* decoder = owner.get();
  const std::vector<std::uint8_t> bytes = without_repeated_sps(stream);
  succeeded(de265_push_data(decoder, bytes.data(), static_cast<int>(bytes.size()), 0, nullptr));
  succeeded(de265_flush_data(decoder));

  for (int more = 1; more != 0 && succeeded(de265_decode(decoder, &more));) {
    while (const de265_image* image = de265_peek_next_picture(decoder)) {
      decoded.pictures.push_back(copy_of(image));
      de265_release_next_picture(decoder);
    }
  }
  while (!succeeded(de265_get_warning(decoder))) continue;
  return decoded;
}

Decoded decode_with_ffmpeg(std::span<const std::uint8_t> stream, int width, int height) {
  const TemporaryFile input;
  const TemporaryFile log;
  write_file(input.path(), stream);
  // A raw stream has no timestamps; without setts ffmpeg guesses some, and may then warn of its own guess.
  // A probe that runs out of bytes before the stream ends warns that it saw too few pictures, and a few large
  // pictures fill the default 5 MB, so the probe may read the whole stream.
  const std::string command =
      "ffmpeg -nostdin -v warning -threads 1 -flags unaligned -err_detect +bitstream+buffer+explode"
      " -probesize " +
      std::to_string(stream.size() + 1) + " -f hevc -i '" + input.path() +
      "' -c copy -bsf:v trace_headers,setts=ts=N -f null -"
      " -fps_mode passthrough -bsf:v setts=ts=N -f rawvideo - 2>'" +
      log.path() + "'";
  std::FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return {.pictures = {}, .complaints = "cannot run ffmpeg\n"};

  Decoded decoded;
  Picture picture(width, height);
  while (const std::size_t bytes = std::fread(picture.samples.data(), 1, picture.samples.size(), output)) {
    if (bytes < picture.samples.size()) decoded.complaints += "the pictures have another size\n";
    decoded.pictures.push_back(picture);
  }
  if (pclose(output) != 0) decoded.complaints += "ffmpeg failed\n";
  decoded.complaints += log.contents();
  return decoded;
}

}  // namespace qxhevc::test
