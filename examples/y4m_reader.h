// Reads a YUV4MPEG2 stream of 8-bit 4:2:0 pictures into the layout that the encoder takes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qxhevc {

struct Y4mFormat {
  int width = 0;  // luma samples
  int height = 0;
  double frame_rate = 0;           // pictures per second; 0: unknown
  double sample_aspect_ratio = 0;  // width over height of one sample; 0: unknown
};

// Input that is malformed, unsupported or cut off throws a std::runtime_error with one line for the user.
class Y4mReader {
 public:
  // Reads the stream header. The file stays the caller's, is in binary mode and may be a pipe.
  explicit Y4mReader(std::FILE* file);

  [[nodiscard]] const Y4mFormat& format() const { return format_; }
  [[nodiscard]] std::uint64_t pictures_read() const { return pictures_read_; }

  // Fills the aligned_width x aligned_height x 3 / 2 bytes of `picture`: the next picture, with its right and
  // bottom edges repeated. The aligned sizes are even and at least the format's. False at the end of the
  // input.
  bool read_picture(std::uint8_t* picture, int aligned_width, int aligned_height);

 private:
  void read_plane(std::uint8_t* plane, int width, int height, int aligned_width, int aligned_height);
  [[noreturn]] void throw_cut_off() const;

  std::FILE* file_;
  Y4mFormat format_;
  std::uint64_t pictures_read_ = 0;
};

}  // namespace qxhevc
