// qxhevc-timed-encode: times the shipped library on a clip that is already in memory. speed.py runs it, and
// it suits a profiler too.
#include <qxhevc/encoder.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "y4m_reader.h"

namespace qxhevc {
namespace {

constexpr int kLongestPattern = kGopPatternBufferSize - 1;

struct Options {
  std::string input;
  int quality = 0;
  int threads = 1;
  int encoders = 1;
  int pictures = 0;
  int tiles = 1;
};

struct Size {
  int width = 0;
  int height = 0;

  // Rounds each side up to a multiple of the unit: 1920x1080 with unit 64 becomes 1920x1088.
  [[nodiscard]] Size rounded_up(int unit) const {
    return {(width + unit - 1) / unit * unit, (height + unit - 1) / unit * unit};
  }
  [[nodiscard]] Size halved() const { return {width / 2, height / 2}; }
  [[nodiscard]] std::size_t area() const { return static_cast<std::size_t>(width) * height; }
};

using Picture = std::vector<std::uint8_t>;

struct Clip {
  Size size;
  double frame_rate = 0;
  std::vector<Picture> pictures;

  // Forwards, then backwards and so on, so that a repeat is no change of scene.
  [[nodiscard]] const Picture& at(std::size_t number) const {
    // Four pictures have a period of 6, so numbers 0 to 7 give 0, 1, 2, 3, 2, 1, 0, 1. The lower
    // bound of 1 avoids a division by zero for a single picture. The clip must not be empty, which
    // load_clip() ensures.
    const std::size_t period = std::max<std::size_t>(2 * pictures.size() - 2, 1);
    return pictures[std::min(number % period, period - number % period)];
  }
};

struct Deleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
  void operator()(IMPEGVideoEncoder* encoder) const { encoder->Destroy(kFreeObject); }
};

// Appends `tiles` x `tiles` copies of a plane, with the last column and row repeated up to the padded size.
void append_plane(Picture& picture, const std::uint8_t* plane, Size size, int tiles, Size padded) {
  for (int y = 0; y < padded.height; ++y) {
    // The remainder starts each copy at the top again, and the minimum holds the last row. With
    // two copies of 1080 rows padded to 2176, y = 1080 reads row 0 and y = 2170 reads row 1079.
    const std::ptrdiff_t source_y = std::min(y, tiles * size.height - 1) % size.height;
    const std::uint8_t* row = plane + source_y * size.width;
    for (int tile = 0; tile < tiles; ++tile) picture.insert(picture.end(), row, row + size.width);
    picture.insert(picture.end(), padded.width - tiles * size.width, row[size.width - 1]);
  }
}

Clip load_clip(const Options& options) {
  const std::unique_ptr<std::FILE, Deleter> file(std::fopen(options.input.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot open " + options.input);
  Y4mReader reader(file.get());
  // Odd sides are rounded up so that the chroma planes are exactly half as wide and high.
  const Size size = Size{reader.format().width, reader.format().height}.rounded_up(2);
  Clip clip{{options.tiles * size.width, options.tiles * size.height}, reader.format().frame_rate, {}};
  // EncodeFrame gets no stride, so the pictures are stored with their planes already laid out at
  // the padded size. This also keeps the padding work out of the measured time.
  const Size padded = clip.size.rounded_up(64);

  Picture read(size.area() * 3 / 2);
  while (std::ssize(clip.pictures) < (options.pictures > 0 ? options.pictures : kLongestPattern) &&
         reader.read_picture(read.data(), size.width, size.height)) {
    Picture& picture = clip.pictures.emplace_back();
    picture.reserve(padded.area() * 3 / 2);
    append_plane(picture, read.data(), size, options.tiles, padded);
    // Cb follows the luma plane and Cr follows Cb, which is a quarter of the luma area long: for
    // 1920x1080 they start at 2073600 and 2592000.
    for (const std::size_t offset : {size.area(), size.area() * 5 / 4}) {
      append_plane(picture, read.data() + offset, size.halved(), options.tiles, padded.halved());
    }
  }
  if (clip.pictures.empty()) throw std::runtime_error("the input holds no picture");
  return clip;
}

struct Run {
  double wall_seconds = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
};

// Carries the hash on from one picture to the next, so the result depends on the bytes and their
// order but not on where the stream is divided.
std::int32_t hash_picture(void* context, const std::uint8_t* bytes, std::uint32_t size,
                          std::int64_t /*timestamp*/, std::int32_t /*key_picture*/) {
  Run& run = *static_cast<Run*>(context);
  for (std::uint32_t i = 0; i < size; ++i) run.hash = (run.hash ^ bytes[i]) * 0x100000001b3;
  run.bytes += size;
  return 0;
}

// From Start to Stop, both included.
Run encode(const Clip& clip, const Options& options) {
  std::string pattern = "I";
  while (pattern.size() < kLongestPattern) pattern += "BBP";
  // The loop adds three letters at a time and may overshoot, so the excess is cut off.
  pattern.resize(kLongestPattern);

  // Declared before the encoder, which holds a pointer to it through the callback and is destroyed
  // first.
  Run run;
  const std::unique_ptr<IMPEGVideoEncoder, Deleter> encoder(CreateQXHEVCEncoder());
  encoder->SetResolution(clip.size.width, clip.size.height);
  encoder->SetFrameRate(static_cast<float>(clip.frame_rate));
  encoder->SetGopPattern(pattern.c_str());
  encoder->SetFixedQp(25, 27, 29);
  encoder->SetQualityLevel(options.quality);
  encoder->SetThreadCount(options.threads);
  encoder->SetOutputCallback(&run, hash_picture);

  const auto start = std::chrono::steady_clock::now();
  if (encoder->Start() != status::kOk) throw std::runtime_error("cannot start the encoder");
  for (int number = 0; number < options.pictures; ++number) {
    encoder->EncodeFrame(clip.at(number).data(), nullptr, nullptr, number, 0, 0);
  }
  encoder->Flush();
  // The results of the single EncodeFrame calls are not looked at; a picture that got lost shows
  // up in this count once Flush has returned.
  if (encoder->GetOutputFrameCount(nullptr) != static_cast<std::uint64_t>(options.pictures)) {
    throw std::runtime_error("not every picture was delivered");
  }
  encoder->Stop();
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports the peak in units of 1024 bytes, so this gives units of 2^20 bytes.
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Takes its options by value because a picture count of 0 is replaced by the length of the clip.
void measure(Options options) {
  const Clip clip = load_clip(options);
  if (options.pictures == 0) options.pictures = static_cast<int>(clip.pictures.size());

  // Taken after loading, so that the difference printed at the end is the growth of the peak
  // beyond the clip.
  const double loaded_mb = peak_resident_mb();
  const std::clock_t cpu_start = std::clock();
  std::vector<std::future<Run>> running(options.encoders);
  // The tasks refer to the clip and the options of this function. That holds even if get() throws,
  // because the destructor of a future from std::async waits for its task.
  for (auto& future : running) future = std::async(std::launch::async, [&] { return encode(clip, options); });

  Run run;
  double wall_seconds = 0;
  double pictures_per_second = 0;
  for (auto& future : running) {
    // The wall time is that of the slowest encoder, while the speeds add up: 100 pictures in 4 and
    // in 5 seconds give 25 + 20 = 45 per second. The bytes and the hash printed are those of the
    // last encoder, not a sum.
    run = future.get();
    wall_seconds = std::max(wall_seconds, run.wall_seconds);
    pictures_per_second += options.pictures / run.wall_seconds;
  }
  std::printf(
      "pictures=%d wall_seconds=%.4f cpu_seconds=%.4f pictures_per_second=%.3f peak_mb=%.1f bytes=%" PRIu64
      " hash=%016" PRIx64 "\n",
      options.pictures, wall_seconds, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC,
      pictures_per_second, peak_resident_mb() - loaded_mb, run.bytes, run.hash);
}

int run(int argc, char** argv) {
  Options options;
  CLI::App app(
      "Encodes a clip from memory as one I picture and BBP groups at QPs 25, 27 and 29. Prints the times, "
      "the "
      "resident memory on top of the clip's (in 2^20 bytes) and a hash of the stream.");
  app.option_defaults()->always_capture_default();
  app.add_option("input", options.input, "8-bit 4:2:0 Y4M file")->required();
  app.add_option("--quality", options.quality, "The quality level");
  app.add_option("--threads", options.threads, "The thread count of each encoder")->check(CLI::Range(0, 32));
  app.add_option("--encoders", options.encoders, "Encoders that run at once; their speeds are summed")
      ->check(CLI::Range(1, 256));
  app.add_option("--pictures", options.pictures, "Cut the clip, or repeat it back and forth; 0 does neither")
      ->check(CLI::Range(0, kLongestPattern));
  app.add_option("--tiles", options.tiles, "Copies of the picture in each direction")
      ->check(CLI::Range(1, 8));
  CLI11_PARSE(app, argc, argv);
  measure(options);
  return 0;
}

}  // namespace
}  // namespace qxhevc

int main(int argc, char** argv) {
  try {
    return qxhevc::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qxhevc-timed-encode: %s\n", error.what());
  } catch (const char* message) {
    // A thrown string is not a std::exception, so it needs a handler of its own.
    std::fprintf(stderr, "qxhevc-timed-encode: %s\n", message);
  }
  return 1;
}
