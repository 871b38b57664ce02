/*
 * Feeds a clip to an encoder picture by picture and gathers two accounts of the result: packets
 * from the output callback, and facts from the picture observer. A stream runs from prepare()
 * through Start and submit_next() to Flush or Stop, after which take() hands over both accounts,
 * lined up by coding order. The checks at the end compare the two, or one stream with another.
 */
#include "robustness/host.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "robustness/heap.h"

namespace qxhevc::test {
namespace {

// All different, in no order, and using all 64 bits.
std::int64_t timestamp_of(int display_number) {
  // An odd factor maps different numbers to different products modulo 2^64. The product is
  // unsigned because it wraps: picture 0 gets a negative timestamp, picture 1 a positive one and
  // picture 2 a negative one again.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(display_number + 1) * 0x9E3779B97F4A7C15U);
}

}  // namespace

Host::Host() {
  encoder_->SetOutputCallback(this, [](void* host, const std::uint8_t* bytes, std::uint32_t size,
                                       std::int64_t timestamp, std::int32_t key) {
    static_cast<Host*>(host)->receive({bytes, size}, timestamp, key != 0);
    return 0;
  });
  encoder_->set_picture_observer([this](const PictureReport& report) { observe(report); });
}

void Host::destroy() {
  if (destroyed()) return;
  encoder_->Destroy(kFreeObject);
  encoder_ = nullptr;  // only now, as the callback may use it to the last
}

void Host::prepare(const StreamConfig& config, const Clip& clip) {
  configure(*encoder_, config);
  encoder_->SetResolution(clip.width, clip.height);
  clip_ = &clip;
  // Numbers and timestamps start again from 0. Packets and facts are not cleared here, so take()
  // must have emptied them after the stream before.
  accepted_ = 0;
}

std::int32_t Host::submit_next(int scene_hint) {
  const Picture picture = [&] {
    // Covers only the making of the picture. The scope ends before EncodeFrame, whose allocations
    // on this thread must still meet the gate.
    const OwnAllocations own;
    std::int32_t width = 0;
    std::int32_t height = 0;
    encoder_->GetAlignedSize(&width, &height);
    return padded(clip_->picture(accepted_), width, height);
  }();
  const std::int32_t result =
      encoder_->EncodeFrame(picture.samples.data(), nullptr, nullptr, timestamp_of(accepted_), 0, scene_hint);
  // A refused picture keeps its number, so the next call offers the same one again.
  if (result == status::kOk) ++accepted_;
  return result;
}

void Host::receive(std::span<const std::uint8_t> bytes, std::int64_t timestamp, bool key) {
  const OwnAllocations own;
  // First, so that a slow callback shows whether the bytes stay valid.
  if (in_callback) in_callback(static_cast<int>(packets_.size()));
  packets_.push_back({{bytes.begin(), bytes.end()}, timestamp, key});
}

void Host::observe(const PictureReport& report) {
  const OwnAllocations own;
  // Outside the lock, so that a slow observer does not hold up other workers. If it throws, the
  // picture leaves no facts.
  if (in_observer) in_observer(report);
  PictureFacts facts = facts_of(report);
  const LockGuard guard(lock_);
  by_coding_number_.emplace(report.coding_number, std::move(facts));
}

Stream Host::take() {
  Stream stream;
  stream.packets = std::exchange(packets_, {});
  // The map yields the facts in coding order and keeps duplicates: numbers 0, 1, 1 put a 1 at
  // index 2, which arrived_in_order() reports.
  for (auto& [number, facts] : std::exchange(by_coding_number_, {}))
    stream.pictures.push_back(std::move(facts));
  return stream;
}

Stream Host::play(const StreamConfig& config, const Clip& clip) {
  prepare(config, clip);
  if (encoder_->Start() != status::kOk) throw std::runtime_error("Start failed");
  while (accepted_ < clip.length) {
    if (submit_next() != status::kOk) throw std::runtime_error("EncodeFrame failed");
  }
  encoder_->Flush();
  encoder_->Stop();
  if (std::ssize(packets_) != clip.length) throw std::runtime_error("not one packet for each picture");
  return take();
}

testing::AssertionResult arrived_in_order(const Stream& stream) {
  for (int n = 0; n < std::ssize(stream.packets); ++n) {
    if (n >= std::ssize(stream.pictures) || stream.pictures[n].coding_number != n) {
      return testing::AssertionFailure() << "packet " << n << " is of no picture that was coded to its end";
    }
    const PictureFacts& facts = stream.pictures[n];
    if (stream.packets[n].timestamp != timestamp_of(facts.display_number) ||
        stream.packets[n].key != (facts.slice.type == PictureType::I)) {
      return testing::AssertionFailure() << "packet " << n << " has another picture's timestamp or key flag";
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult is_beginning_of(const Stream& stream, const Stream& whole) {
  // If `stream` is the longer one, the search stops where `whole` ends and the first surplus
  // packet counts as different. An empty stream passes.
  const auto other =
      std::ranges::mismatch(stream.packets, whole.packets, {}, &Packet::bytes, &Packet::bytes).in1;
  if (other == stream.packets.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "packet " << other - stream.packets.begin() << " differs";
}

}  // namespace qxhevc::test
