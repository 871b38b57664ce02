// Drives the built library as a host without our header does: by slot number alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "support/stream.h"

namespace qxhevc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto kFailed = static_cast<std::int32_t>(0x80004005);

// Owns the library handle and the one object it creates. Copying is deleted because a second owner
// would call slot 0 on the same object and close the same handle again.
class ForeignHost {
 public:
  ForeignHost() {
    if (library_ == nullptr) throw std::runtime_error(dlerror());
    object_ = reinterpret_cast<void* (*)()>(dlsym(library_, "CreateQXHEVCEncoder"))();
  }
  ForeignHost(const ForeignHost&) = delete;
  ForeignHost& operator=(const ForeignHost&) = delete;
  ~ForeignHost() {
    // Slot 0 has to be called before dlclose, since the code it runs lies in the library that is
    // about to be unloaded.
    call<void*>(0, 1U);
    dlclose(library_);
  }

  template <class Result = std::int32_t, class... Arguments>
  Result call(int slot, Arguments... arguments) {
    using Operation = Result (*)(void*, Arguments...);
    // The first word of the object is the address of its table of function pointers. The entry
    // gets the object as its first argument, followed by the types deduced from the call, so a
    // literal of the wrong type (1.5 for 1.5F, say) would call the function through the wrong
    // signature.
    return (*static_cast<Operation**>(object_))[slot](object_, arguments...);
  }

  Bytes encode_clip(const Clip& clip) {
    Bytes stream;
    // The sink is given the address of the local stream, so everything that may deliver bytes, up
    // to slot 4, has to run before this function returns.
    call<void>(8, &stream, &append);
    EXPECT_EQ(call(18, clip.width, clip.height), 0);
    int width = 0;
    int height = 0;
    EXPECT_EQ(call(20, &width, &height), 0);
    EXPECT_EQ(call(3), 0);
    for (int n = 0; n < clip.length; ++n) {
      const Picture picture = padded(clip.picture(n), width, height);
      EXPECT_EQ(call(7, picture.samples.data(), this, this, std::int64_t{n}, 9, 0), 0);
    }
    call<void>(5);
    std::uint64_t delivered = 0;
    EXPECT_EQ(call<std::uint64_t>(62, &delivered), static_cast<std::uint64_t>(clip.length));
    EXPECT_EQ(delivered, static_cast<std::uint64_t>(clip.length));
    call<void>(4);
    return stream;
  }

 private:
  static int append(void* context, const std::uint8_t* bytes, std::uint32_t size, std::int64_t, int) {
    auto& stream = *static_cast<Bytes*>(context);
    stream.insert(stream.end(), bytes, bytes + size);
    return 0;
  }

  // Initialised before the constructor body runs, which tests it for null. RTLD_NOW makes an
  // unresolved symbol fail here instead of at a later call through a slot.
  void* library_ = dlopen(QXHEVC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  void* object_ = nullptr;
};

TEST(SharedLibrary, SlotsThatAnswerAreInTheirPlaces) {
  ForeignHost host;
  for (const int slot : {6, 9, 10, 11, 19, 23, 48, 49, 50, 64}) EXPECT_EQ(host.call(slot), 0) << slot;
  for (const int slot : {47, 55}) EXPECT_EQ(host.call(slot), kFailed) << slot;
  EXPECT_EQ(std::pair(host.call(1, 246044), host.call(2, 246044)), std::pair(1, 0));

  std::array<char, 400> pattern{};
  EXPECT_EQ(host.call(12, "IBP"), 1);
  EXPECT_EQ(host.call(13, pattern.data()), 0);
  EXPECT_STREQ(pattern.data(), "IBP");

  // Result has to be float here: common calling conventions return it in another register than an
  // integer.
  EXPECT_EQ(host.call<float>(15, 1.5F), 1.5F);
  EXPECT_EQ(host.call(16, 64000), 64000);
  host.call<void>(21, 77);
  EXPECT_EQ(host.call(22), 77);
  EXPECT_EQ(host.call(24, 0), 1);
  EXPECT_EQ(host.call(26, -12), 12);
  // Both ends of the accepted range and the values just outside: 0 and 5 give 1, -1 and 6 give 0.
  EXPECT_EQ((std::array{host.call(38, -1), host.call(38, 0), host.call(38, 5), host.call(38, 6)}),
            (std::array{0, 1, 1, 0}));
  EXPECT_EQ(host.call(40, 0x00FF01U), 1);

  int value = 0;
  EXPECT_EQ(host.call(37, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(host.call(52, 100), 1);
  EXPECT_EQ(host.call(54, &value), 0);
  EXPECT_EQ(value, 32);
  EXPECT_EQ(host.call(53, 0, 1920, 1080, 0, std::uint8_t{0}, &value), 1);
  EXPECT_EQ(value, 273);
  EXPECT_EQ(host.call(63, 270344, &value, 4), 1);
}

// Each row must change the stream, and into the very one that the same setting gives when made by name.
TEST(SharedLibrary, SlotsThatSetAreInTheirPlaces) {
  const Clip clip = generate_clip({.width = 72, .height = 72, .length = 7});
  const auto by_slot = [&](const std::function<void(ForeignHost&)>& set) {
    ForeignHost host;
    host.call(12, "IBBBP");
    host.call(40, 0xFF00U);
    host.call(52, 1);
    set(host);
    return host.encode_clip(clip);
  };
  const auto by_name = [&](StreamConfig config) {
    config.gop = "IBBBP";
    config.threads = 1;
    return encode(config, clip).bytes();
  };
  const auto slot = [](int number, auto... arguments) {
    return [=](ForeignHost& host) { host.call<void>(number, arguments...); };
  };

  const Bytes usual = by_slot([](ForeignHost& host) {
    // These slots must leave the stream as it is: after calling them with 1, the bytes are still
    // those of a default configuration.
    for (const int idle : {27, 28, 29, 31, 33, 34, 35, 36, 39, 51, 57, 58, 59, 60, 61})
      host.call<void>(idle, 1);
  });
  EXPECT_EQ(usual, by_name({}));

  const std::pair<std::function<void(ForeignHost&)>, StreamConfig> cases[] = {
      {slot(14, 50.0F), {.frame_rate = 50}},
      {slot(15, 2.0F), {.display_aspect_ratio = 2}},
      {slot(16, 100000), {.bit_rate = 100000}},
      {slot(17, 20, 30, 40), {.qp = {20, 30, 40}}},
      {slot(21, 6), {.quality = 6}},
      {slot(24, 1), {.interlaced = true}},
      {slot(25, 100000, 0), {.max_bit_rate = 100000}},
      {slot(30, 0), {.deblocking = false}},
      {slot(32, 0), {.idr_interval_ms = 0}},
      {slot(41, 0), {.wavefront = false}},
      {slot(42, 1), {.hierarchical_b = true}},
      {slot(43, 1), {.sao = true}},
      {slot(44, 1), {.scaling_lists = true}},
      {slot(56, 1), {.adaptive_gop = true}},
  };
  for (const auto& [set, config] : cases) {
    const Bytes stream = by_slot(set);
    // Equality with by_name alone would also hold if neither route had any effect, hence this
    // first check.
    EXPECT_TRUE(stream != usual) << config;
    EXPECT_TRUE(stream == by_name(config)) << config;
  }
}

TEST(SharedLibrary, HostRecordsAreReadAtTheirOffsets) {
  const Clip clip = generate_clip({.width = 72, .height = 40, .length = 1});
  const Bytes stream = encode({.frame_rate = 25, .sao = true}, clip).bytes();
  // The stream opens with its three sets and a slice, and every one ends in a byte other than 0.
  std::vector<std::size_t> starts;
  // Starts at 1 so that the byte before can be looked at: a zero there makes it the long start
  // code, 00 00 00 01, which begins one byte earlier.
  for (std::size_t i = 1; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
      starts.push_back(stream[i - 1] == 0 ? i - 1 : i);
  }
  ASSERT_EQ(starts.size(), 4U);

  std::array<std::int32_t, 8> expected = {72, 40, std::bit_cast<std::int32_t>(25.0F), 0, 0, 0, 9, 5};
  // Eleven words: a size and an 8-byte pointer for each set, at words 0, 3 and 6, then a pointer
  // to expected at word 9. The pointers start at bytes 4, 16, 28 and 36, which are not all
  // multiples of 8, so they are copied in with memcpy.
  std::array<std::uint32_t, 11> record{};
  for (int set = 0; set < 3; ++set) {
    const std::uint8_t* bytes = &stream[starts[set]];
    record[3 * set] = starts[set + 1] - starts[set];
    std::memcpy(&record[3 * set + 1], &bytes, sizeof(bytes));
  }
  const void* expected_address = expected.data();
  std::memcpy(&record[9], &expected_address, sizeof(expected_address));

  ForeignHost host;
  host.call(52, 2);
  host.call(40, 0xFF00U);
  EXPECT_EQ(host.call(45, record.data()), 0);
  EXPECT_EQ(host.call(46, record.data()), 1);
  // After the host's sets the slice is the first NAL unit of our own, and so has the long start code.
  Bytes spliced = stream;
  spliced.insert(spliced.begin() + static_cast<std::ptrdiff_t>(starts[3]), 0);
  EXPECT_EQ(host.encode_clip(clip), spliced);

  // The record holds the address of expected, so this edit reaches the next call without a new
  // record. The height no longer matches the SPS, and the code for that, 82, overwrites the first
  // word, which held the size of the VPS.
  expected[1] = 48;
  EXPECT_EQ(host.call(45, record.data()), kFailed);
  EXPECT_EQ(record[0], 82U);

  record[0] = 8;  // a VPS that is cut off: the refusal ends the adoption
  EXPECT_EQ(host.call(46, record.data()), 0);
  EXPECT_EQ(record[0], 1U);
  EXPECT_EQ(host.encode_clip(clip), encode({}, clip).bytes());
}

}  // namespace
}  // namespace qxhevc::test
