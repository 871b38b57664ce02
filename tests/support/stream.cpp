/*
 * Encodes a clip, records what comes out and judges it with independent decoders. encode() hooks a
 * recorder to a new encoder, submits the pictures, and takes the recording once the encoder is
 * flushed and stopped. Packets arrive through the output callback, picture facts through the
 * observer; the two lists are later matched by count and by display number. decodes_exactly checks
 * the bytes first, then the encoder's reconstruction against libde265, then, if asked, libde265
 * against ffmpeg. Each check returns a text, and the first that is not empty ends the judging.
 */
#include "support/stream.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/byte_stream.h"
#include "support/decoders.h"
#include "support/entry_points.h"
#include "support/temporary_file.h"

namespace qxhevc::test {
namespace {

std::optional<Picture> reconstruction_of(const PictureReport& report) {
  const SequenceContext& seq = report.context.seq;
  if (!report.referenced && (seq.settings.deblocking || seq.settings.sao)) return std::nullopt;

  // A reference picture is read from its stored output, any other from the frame's own
  // reconstruction. The second is reached only with deblocking and SAO both off, so no filter can
  // make it differ from what is shown.
  const YuvPixels pixels =
      report.referenced ? report.context.picture->output : report.context.reconstruction.pixels;
  // The window's offsets count pairs of luma samples, hence the factor 2: a coded height of 1088
  // with a bottom offset of 4 leaves 1080 rows.
  const Window& window = seq.sets.sps.conformance_window;
  return Picture(seq.width - 2 * (window.left_offset + window.right_offset),
                 seq.height - 2 * (window.top_offset + window.bottom_offset),
                 pixels.at(2 * window.left_offset, 2 * window.top_offset));
}

// The faults below are texts, empty when there is none.

std::string fault_in_decoding(const std::string& decoder, const Decoded& decoded, const Stream& stream) {
  // Complaints fail the stream even if every picture came out. The equal counts established after
  // them keep the indices of fault_in_pictures within the decoded pictures.
  if (!decoded.complaints.empty()) return decoder + " complains:\n" + decoded.complaints;
  if (decoded.pictures.size() == stream.packets.size()) return {};
  return decoder + " gives " + std::to_string(decoded.pictures.size()) + " pictures for " +
         std::to_string(stream.packets.size()) + " packets";
}

// Calls compare(facts, index among the decoded pictures) in coding order, so that the picture which it names
// is the cause and not one that inherits the damage.
template <class Compare>
std::string fault_in_pictures(const std::string& parties, const Stream& stream, Compare compare) {
  // Display numbers have gaps when the encoder was stopped by a failure.
  const auto delivered = std::span(stream.pictures).first(stream.packets.size());
  // Decoded pictures carry no display number here, so a picture is found by its rank among those
  // delivered. With display numbers 0, 1 and 3, picture 3 has index 2. The binary search below
  // needs the sorted list.
  std::vector<int> shown;
  for (const PictureFacts& facts : delivered) shown.push_back(facts.display_number);
  std::ranges::sort(shown);

  for (const PictureFacts& facts : delivered) {
    const std::string difference =
        compare(facts, std::ranges::lower_bound(shown, facts.display_number) - shown.begin());
    if (difference.empty()) continue;
    std::ostringstream text;
    // The slice type is an index into the letters: 0 is B, 1 is P and 2 is I.
    text << parties << " differ in picture " << facts.display_number << " ("
         << "BPI"[index_of(facts.slice.type)] << ", coding number " << facts.coding_number << ", POC "
         << facts.slice.poc << ", QP " << facts.slice.qp << "), " << difference;
    return text.str();
  }
  return {};
}

std::string fault_in_stream(const Stream& stream, Judges judges) {
  // Must come before any call of fault_in_pictures, which takes as many picture facts as there are
  // packets and would run past the end if there were fewer.
  if (stream.pictures.size() < stream.packets.size()) return "a picture was delivered but not observed";
  if (stream.packets.empty()) return {};

  const std::vector<std::uint8_t> bytes = stream.bytes();
  std::string fault = fault_in_entry_points(bytes);
  if (fault.empty()) fault = fault_before_first_start_code(bytes);
  if (!fault.empty()) return fault;
  const Decoded first = decode_with_libde265(bytes);
  fault = fault_in_decoding("libde265", first, stream);
  if (!fault.empty()) return fault;
  fault = fault_in_pictures("the encoder and libde265", stream, [&](const PictureFacts& facts, auto index) {
    // A picture without a known reconstruction counts as equal here. With both judges it is still
    // compared below, since ffmpeg is held against libde265's pictures and not against the
    // encoder's.
    return facts.reconstruction ? first_difference(*facts.reconstruction, first.pictures[index]) : "";
  });
  if (!fault.empty() || judges == Judges::Libde265) return fault;

  const Decoded second = decode_with_ffmpeg(bytes);
  fault = fault_in_decoding("ffmpeg", second, stream);
  if (!fault.empty()) return fault;
  return fault_in_pictures("libde265 and ffmpeg", stream, [&](const PictureFacts&, auto index) {
    return first_difference(first.pictures[index], second.pictures[index]);
  });
}

// A failure that is repeated takes the same file again.
std::string keep_for_inspection(const Stream& stream) {
  // The name depends on the origin text alone, so streams with the same configuration and clip
  // share one file and the later write replaces the earlier.
  const std::string name =
      "qxhevc-failed-" + std::to_string(std::hash<std::string>{}(stream.origin)) + ".hevc";
  std::string path = std::filesystem::temp_directory_path() / name;
  write_file(path, stream.bytes());
  return path;
}

}  // namespace

std::vector<std::uint8_t> Stream::bytes() const {
  std::vector<std::uint8_t> all;
  for (const Packet& packet : packets) all.insert(all.end(), packet.bytes.begin(), packet.bytes.end());
  return all;
}

Stream encode(const StreamConfig& config, const Clip& clip, Observer observer) {
  std::ostringstream origin;
  origin << "encode(" << config << ", " << clip.origin << ")";
  const auto require = [&](bool holds, const char* failure) {
    if (!holds) throw std::runtime_error(failure + (" in " + origin.str()));
  };

  // The encoder goes first, so that no callback finds the recorder gone after an exception.
  std::optional<StreamRecorder> recorder;
  CHEVCVideoEncoder encoder;
  // Locals are destroyed in reverse order, so the recorder has to be declared before the encoder,
  // yet its constructor needs the encoder to exist. The optional lets it be declared first and
  // built here.
  recorder.emplace(encoder, std::move(observer));
  configure(encoder, config);
  encoder.SetResolution(clip.width, clip.height);

  require(encoder.Start() == status::kOk, "Start failed");
  for (int number = 0; number < clip.length; ++number) {
    require(submit(encoder, clip.picture(number), number) == status::kOk, "EncodeFrame failed");
  }
  // Both calls stand before take(), which holds no lock while it sorts and moves the recording; a
  // callback still running would change the lists under it.
  encoder.Flush();
  encoder.Stop();

  Stream stream = recorder->take();
  require(std::ssize(stream.packets) == clip.length, "not one packet for each picture");
  stream.origin = origin.str();
  return stream;
}

testing::AssertionResult decodes_exactly(const Stream& stream, Judges judges) {
  const std::string fault = fault_in_stream(stream, judges);
  if (fault.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << fault << "\n  from " << stream.origin << "\n  kept as "
                                     << keep_for_inspection(stream);
}

PictureFacts facts_of(const PictureReport& report) {
  return {.display_number = report.display_number,
          .coding_number = report.coding_number,
          .slice = report.context.slice,
          .reference_display_numbers = report.reference_display_numbers,
          .referenced = report.referenced,
          .estimated_bits = report.estimated_bits,
          .slice_data_bits = report.slice_data_bits,
          .reconstruction = reconstruction_of(report)};
}

// The encoder is given the address of the packet list and of this object, so the recorder must
// stay at the same place for as long as callbacks can come.
StreamRecorder::StreamRecorder(CHEVCVideoEncoder& encoder, Observer observer)
    : observer_(std::move(observer)) {
  // Only the output thread touches the packets.
  encoder.SetOutputCallback(&stream_.packets, [](void* packets, const std::uint8_t* bytes, std::uint32_t size,
                                                 std::int64_t timestamp, std::int32_t key) {
    // The bytes are copied into the packet, so nothing here relies on the encoder's buffer after
    // the callback returns.
    static_cast<std::vector<Packet>*>(packets)->push_back({{bytes, bytes + size}, timestamp, key != 0});
    return 0;
  });
  encoder.set_picture_observer([this](const PictureReport& report) {
    // Worked out before the lock is taken, so that workers can gather facts side by side. The lock
    // then covers both the list and the test's observer, which is why that observer never runs
    // twice at once.
    PictureFacts facts = facts_of(report);
    const LockGuard guard(lock_);
    stream_.pictures.push_back(std::move(facts));
    if (observer_) observer_(report);
  });
}

Stream StreamRecorder::take() {
  // Workers append in the order in which they get the lock, which need not be the coding order
  // that Stream promises.
  std::ranges::sort(stream_.pictures, {}, &PictureFacts::coding_number);
  // Leaves an empty stream in the same object, so the address given to the output callback stays
  // valid and the next call returns only what came after this one.
  return std::exchange(stream_, {});
}

std::int32_t submit(IMPEGVideoEncoder& encoder, const Picture& picture, std::int64_t timestamp,
                    int scene_hint) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  encoder.GetAlignedSize(&width, &height);
  // The padded picture is a temporary that lives until the end of this statement: its samples are
  // valid throughout EncodeFrame, but not after it.
  return encoder.EncodeFrame(padded(picture, width, height).samples.data(), nullptr, nullptr, timestamp, 0,
                             scene_hint);
}

}  // namespace qxhevc::test
