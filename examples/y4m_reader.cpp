/*
 * Turns a Y4M byte stream into padded planar pictures. The constructor consumes the stream header
 * line, checks its signature and lets apply_tag fill format_, from which read_picture takes its
 * plane sizes. Each read_picture call consumes one FRAME line and the three planes behind it, so
 * the file position carries the state between calls. A read error is reported apart from input
 * that merely ends early.
 */
#include "y4m_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qxhevc {
namespace {

constexpr std::size_t kMaxHeaderSize = 4096;

void throw_if_unreadable(std::FILE* file) {
  if (std::ferror(file) != 0)
    throw std::runtime_error(std::string("cannot read the input: ") + std::strerror(errno));
}

// A header line with its newline, or what there is of it.
std::string read_header(std::FILE* file) {
  std::string line;
  // A line that reaches the limit comes back without its newline, which the callers reject, so
  // binary input cannot grow the string without bound.
  while (!line.ends_with('\n') && line.size() < kMaxHeaderSize) {
    const int byte = std::fgetc(file);
    if (byte == EOF) break;
    line += static_cast<char>(byte);
  }
  throw_if_unreadable(file);
  return line;
}

// `digits` lie within `tag`.
int parse_number(std::string_view digits, const std::string& tag) {
  const char* const end = digits.data() + digits.size();
  int value = 0;
  const std::from_chars_result parsed = std::from_chars(digits.data(), end, value);
  // Empty digits and overflow set ec, trailing characters as in "30x" leave ptr short of end, and
  // a minus sign parses, hence the test for negatives.
  if (parsed.ec != std::errc() || parsed.ptr != end || value < 0) {
    throw std::runtime_error("the Y4M header has a malformed field: " + tag);
  }
  return value;
}

// "N:D", of which 0:0 means unknown.
double parse_ratio(std::string_view ratio, const std::string& tag) {
  const std::size_t colon = ratio.find(':');
  const int numerator = parse_number(ratio.substr(0, colon), tag);
  // Without a colon the empty text makes parse_number throw, so "25" is refused while "30000:1001"
  // gives about 29.97.
  const int denominator = parse_number(colon == std::string_view::npos ? "" : ratio.substr(colon + 1), tag);
  return denominator == 0 ? 0 : static_cast<double>(numerator) / denominator;
}

void apply_tag(Y4mFormat& format, const std::string& tag) {
  const std::string_view value = std::string_view(tag).substr(1);
  switch (tag.front()) {
    case 'W':
      format.width = parse_number(value, tag);
      break;
    case 'H':
      format.height = parse_number(value, tag);
      break;
    case 'F':
      format.frame_rate = parse_ratio(value, tag);
      break;
    case 'A':
      format.sample_aspect_ratio = parse_ratio(value, tag);
      break;
    // A header without this tag is accepted and read as 4:2:0.
    case 'C':
      // These differ only in where the chroma samples sit.
      if (value != "420" && value != "420jpeg" && value != "420mpeg2" && value != "420paldv") {
        throw std::runtime_error("the input is " + tag +
                                 ", not 8-bit 4:2:0 (ffmpeg converts it with -pix_fmt yuv420p)");
      }
      break;
    default:
      break;
  }
}

}  // namespace

Y4mReader::Y4mReader(std::FILE* file) : file_(file) {
  const std::string header = read_header(file_);
  std::istringstream tags(header);
  std::string tag;
  if (!(tags >> tag) || tag != "YUV4MPEG2")
    throw std::runtime_error("the input is not a Y4M (YUV4MPEG2) stream");
  if (!header.ends_with('\n')) throw std::runtime_error("the input is cut off in its Y4M header");
  while (tags >> tag) apply_tag(format_, tag);
  if (format_.width == 0 || format_.height == 0)
    throw std::runtime_error("the Y4M header gives no picture size");
}

bool Y4mReader::read_picture(std::uint8_t* picture, int aligned_width, int aligned_height) {
  const std::string header = read_header(file_);
  // This must precede the feof test: input that ends right after a picture sets the end-of-file
  // flag too, but gives no header bytes.
  if (header.empty()) return false;
  if (std::feof(file_) != 0) throw_cut_off();
  if (!header.starts_with("FRAME") || !header.ends_with('\n')) {
    throw std::runtime_error("the input has no FRAME header before picture " +
                             std::to_string(pictures_read_ + 1));
  }

  // At 1920 x 1088 the planes start at bytes 0, 2088960 and 2611200.
  const std::size_t luma_size = static_cast<std::size_t>(aligned_width) * aligned_height;
  read_plane(picture, format_.width, format_.height, aligned_width, aligned_height);
  for (std::uint8_t* plane : {picture + luma_size, picture + luma_size + luma_size / 4}) {
    // Rounding up keeps the last chroma sample of an odd size: 5 luma columns have 3.
    read_plane(plane, (format_.width + 1) / 2, (format_.height + 1) / 2, aligned_width / 2,
               aligned_height / 2);
  }
  ++pictures_read_;
  return true;
}

void Y4mReader::read_plane(std::uint8_t* plane, int width, int height, int aligned_width,
                           int aligned_height) {
  std::uint8_t* row = plane;
  for (int y = 0; y < height; ++y, row += aligned_width) {
    // Reading the row as one item makes a partial row count as 0.
    if (std::fread(row, width, 1, file_) != 1) throw_cut_off();
    std::fill(row + width, row + aligned_width, row[width - 1]);
  }
  // The constructor refuses a zero height, so there is a row above to copy, its right margin
  // already filled.
  for (int y = height; y < aligned_height; ++y, row += aligned_width) {
    std::copy_n(row - aligned_width, aligned_width, row);
  }
}

void Y4mReader::throw_cut_off() const {
  throw_if_unreadable(file_);
  throw std::runtime_error("the input is cut off in picture " + std::to_string(pictures_read_ + 1));
}

}  // namespace qxhevc
