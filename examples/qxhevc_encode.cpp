// qxhevc-encode: encodes a Y4M stream to an HEVC stream, through the public header alone.
#include <qxhevc/encoder.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "y4m_reader.h"

namespace qxhevc {
namespace {

constexpr double kFallbackFrameRate = 25;  // for a header that gives none

// The values here are the defaults that apply when an option is not given. Members that begin with
// `no_` switch something off, and configure_coding() inverts them for the encoder.
struct Options {
  std::string input;
  std::string output;

  // Either one value for all picture types or three in the order I, P, B; configure_coding()
  // rejects two.
  std::vector<int> qps = {28, 29, 30};
  int bit_rate = 0;
  int max_bit_rate = 0;
  int quality = 0;

  std::string gop = "IBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBBPBB";
  bool adaptive_gop = false;
  int idr_interval_ms = 3000;
  bool hierarchical_b = false;

  bool no_deblock = false;
  bool sao = false;
  bool scaling_lists = false;
  bool no_amp = false;
  bool four_planes = false;
  bool no_8k_rule = false;
  int ctu = 64;
  int min_cu = 8;
  int min_tu = 4;
  int max_tu = 32;

  int threads = 0;
  int memory_limit_mb = 0;
  bool no_wavefront = false;

  std::string level = "auto";
  bool high_tier = false;
  bool interlaced = false;
  // Empty when the option is not given, otherwise exactly three codes.
  std::vector<int> colour;
  bool full_range = false;
};

// Binds each option to a member of `o` by reference. Parsing writes to them later, so `o` must
// live at least as long as the app is used.
void declare_options(CLI::App& app, Options& o) {
  // Also records the member's current value as the default shown in the help, so defaults are
  // written just once, in Options.
  const auto value = [&app](const char* name, auto& variable, const char* help) {
    return app.add_option(name, variable, help)->capture_default_str();
  };
  // The empty description keeps the long numeric range out of the help text.
  const auto not_negative = CLI::Range(0, std::numeric_limits<int>::max()).description("");
  // Multiplies a number by its unit: 1500k becomes 1500000 and 4M becomes 4000000. A number
  // without a unit stays as it is.
  const auto bit_rate = CLI::AsNumberWithUnit(std::map<std::string, int>{{"k", 1000}, {"M", 1000000}});
  const auto cu_size = CLI::IsMember({8, 16, 32, 64});
  const auto tu_size = CLI::IsMember({4, 8, 16, 32});

  app.add_option("input", o.input, "8-bit 4:2:0 Y4M file, or - for standard input")->required();
  app.add_option("output", o.output, "HEVC file, or - for standard output")->required();

  // The group applies to options added from here on, so moving an option past one of these calls
  // moves it to another section of the help.
  app.option_defaults()->group("Rate and quality");
  // The three QPs come as one argument divided by commas. Without allow_extra_args(false) the list
  // would go on to take the arguments after it, such as the input path in `--qp 28,29,30 in.y4m
  // out.hevc`.
  value("--qp", o.qps, "Fixed QPs as I,P,B, or one for all three")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(CLI::Range(0, 51));
  // CLI11 runs a transform before the checks, so the range check sees the number with its unit
  // already applied.
  value("--bitrate", o.bit_rate, "Bits per second, such as 1500k or 4M; 0 uses the fixed QPs")
      ->transform(bit_rate.description(""))
      ->check(not_negative);
  value("--max-bitrate", o.max_bit_rate, "Peak bits per second; 0 is the bit rate")
      ->transform(bit_rate.description(""))
      ->check(not_negative);
  value("--quality", o.quality, "Below 6 fast decisions, from 6 on thorough ones");

  app.option_defaults()->group("Picture types");
  value("--gop", o.gop, "Repeating pattern of I, P and B");
  app.add_flag("--adaptive-gop", o.adaptive_gop,
               "Take only the B run from the pattern; an IDR every 249 pictures");
  value("--idr-interval", o.idr_interval_ms, "Milliseconds between IDR pictures")->check(not_negative);
  app.add_flag("--hierarchical-b", o.hierarchical_b,
               "Predict from the middle one of three or more B pictures");

  app.option_defaults()->group("Coding tools");
  app.add_flag("--no-deblock", o.no_deblock, "No deblocking filter");
  app.add_flag("--sao", o.sao, "Sample adaptive offset filter");
  app.add_flag("--scaling-lists", o.scaling_lists, "The standard's default scaling lists");
  app.add_flag("--no-amp", o.no_amp, "No asymmetric motion partitions");
  app.add_flag("--four-planes", o.four_planes,
               "Keep 4 luma planes per picture, not all 16 sub-sample planes");
  app.add_flag("--no-8k-rule", o.no_8k_rule, "Keep the small blocks in 8K pictures too");
  value("--ctu", o.ctu, "CTU size")->check(cu_size);
  value("--min-cu", o.min_cu, "Smallest CU")->check(cu_size);
  value("--min-tu", o.min_tu, "Smallest transform")->check(tu_size);
  value("--max-tu", o.max_tu, "Largest transform")->check(tu_size);

  app.option_defaults()->group("Threads");
  // The pointer is kept so that --memory-limit can exclude this option: both decide the thread
  // count, and giving both is an error.
  CLI::Option* threads = value("--threads", o.threads, "Processors to use; 0 is all")->check(not_negative);
  app.add_option("--memory-limit", o.memory_limit_mb, "Use as many processors as fit into this many MB")
      ->check(not_negative)
      ->excludes(threads);
  app.add_flag("--no-wavefront", o.no_wavefront, "Tile rows in place of parallel CTU rows");

  app.option_defaults()->group("Signalling");
  // The fixed list also guarantees that configure_coding() can turn any value but "auto" into a
  // number.
  value("--level", o.level, "Level to signal")
      ->check(CLI::IsMember(
          {"auto", "1", "2", "2.1", "3", "3.1", "4", "4.1", "5", "5.1", "5.2", "6", "6.1", "6.2"}));
  app.add_flag("--high-tier", o.high_tier, "High tier in place of Main");
  app.add_flag("--interlaced", o.interlaced, "Mark the source as interlaced");
  app.add_option("--colour", o.colour, "Codes of primaries,transfer,matrix, such as 1,1,1 for BT.709")
      ->delimiter(',')
      ->expected(3)
      ->allow_extra_args(false)
      ->check(CLI::Range(0, 255));
  app.add_flag("--full-range", o.full_range, "Mark the samples as full range");
}

// The size of T goes along with the value, so the type of the argument matters: a bool and an int
// reach the encoder with different sizes.
template <class T>
void set_property(IMPEGVideoEncoder& encoder, std::int32_t id, const T& value) {
  encoder.SetProperty(id, &value, sizeof(value));
}

// Passes on the settings that do not depend on the input. The value checks that involve more than
// one option are here, since the parser looks at each option by itself.
void configure_coding(IMPEGVideoEncoder& encoder, const Options& o) {
  if (o.qps.size() != 1 && o.qps.size() != 3) throw std::runtime_error("--qp takes one value or three");
  // Front, middle and back serve both lengths: with 28,29,30 they are the three values, and with a
  // single value the indices all come to 0.
  encoder.SetFixedQp(o.qps.front(), o.qps[o.qps.size() / 2], o.qps.back());
  encoder.SetBitrate(o.bit_rate);
  encoder.SetMaxBitrate(o.max_bit_rate, 0);
  encoder.SetQualityLevel(o.quality);

  // A return value of 0 means that the pattern was not accepted.
  if (encoder.SetGopPattern(o.gop.c_str()) == 0) {
    throw std::runtime_error("--gop takes up to 399 of the letters I, P and B, with at least one I");
  }
  encoder.SetAdaptiveGop(o.adaptive_gop);
  encoder.SetIdrIntervalMs(o.idr_interval_ms);
  encoder.SetHierarchicalB(o.hierarchical_b);

  encoder.SetDeblockingEnabled(!o.no_deblock);
  encoder.SetSaoEnabled(o.sao);
  encoder.SetScalingListEnabled(o.scaling_lists);
  set_property(encoder, property::kAsymmetricPartitions, !o.no_amp);
  set_property(encoder, property::kAllSubpelPlanes, !o.four_planes);
  set_property(encoder, property::k8kRule, !o.no_8k_rule);
  // Each size is a permitted one by itself, but pairs such as --ctu 16 with --min-cu 32 get past
  // the parser and stop here.
  if (o.min_cu > o.ctu) throw std::runtime_error("--min-cu is larger than --ctu");
  if (o.min_tu > o.max_tu) throw std::runtime_error("--min-tu is larger than --max-tu");
  set_property(encoder, property::kCtuSize, o.ctu);
  set_property(encoder, property::kMinCuSize, o.min_cu);
  set_property(encoder, property::kMaxTuSize, o.max_tu);
  set_property(encoder, property::kMinTuSize, o.min_tu);

  encoder.SetWavefront(!o.no_wavefront);
  encoder.SetThreadCount(o.threads);

  // HEVC codes a level as 30 times its number, so 5.1 becomes 153. Rounding is needed because a
  // product such as 30 * 4.1 may come out just below the whole number 123.
  const std::uint32_t level = o.level == "auto" ? level_tier::kAutomaticLevel
                                                : level_tier::level(std::lround(30 * std::stod(o.level)));
  encoder.SetLevelTier(level | (o.high_tier ? level_tier::kHighTier : level_tier::kMainTier));
}

// Passes on what depends on the input's header. The format is a copy because the aspect ratio may
// be replaced below.
void configure_source(IMPEGVideoEncoder& encoder, const Options& o, Y4mFormat format) {
  encoder.SetResolution(format.width, format.height);
  encoder.SetFrameRate(static_cast<float>(format.frame_rate));
  encoder.SetInterlaced(o.interlaced);

  if (o.full_range || !o.colour.empty()) {
    constexpr int kUnspecifiedFormat = 5;
    // Without --colour three zeros stand in, so the indices below stay valid; the flag before them
    // tells the encoder whether the codes were given.
    const std::vector<int> codes = o.colour.empty() ? std::vector<int>(3) : o.colour;
    set_property(encoder, property::kVuiVideoSignalType,
                 VuiVideoSignalType{1, 1, kUnspecifiedFormat, o.full_range, !o.colour.empty(), codes[0],
                                    codes[1], codes[2]});
    if (format.sample_aspect_ratio == 0) format.sample_aspect_ratio = 1;  // or there would be no VUI
  }
  // Rounds a side up to an even number, 641 to 642, and returns a double, so that the ratio below
  // is not an integer division.
  const auto as_coded = [](int side) { return 2 * std::ceil(side / 2.0); };
  // The display ratio is the sample ratio times width over height: 720x576 with samples of 16:15
  // gives 4:3. A sample ratio of 0 gives 0.
  encoder.SetDisplayAspectRatio(
      static_cast<float>(format.sample_aspect_ratio * as_coded(format.width) / as_coded(format.height)));

  // This comes after configure_coding() has set the thread count, which is then still the default
  // 0, as the two options exclude each other. A limit of 0 leaves that count in place.
  if (o.memory_limit_mb > 0 &&
      encoder.ChooseThreadCountForMemory(o.memory_limit_mb, format.width, format.height, 0, 0, nullptr) !=
          status::kOk) {
    throw std::runtime_error("--memory-limit is too low even for one thread");
  }
}

struct Deleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
  void operator()(IMPEGVideoEncoder* encoder) const { encoder->Destroy(kFreeObject); }
};
using File = std::unique_ptr<std::FILE, Deleter>;

// The returned handle owns its stream, so a standard stream given as "-" is closed like any other
// file.
File open_file(const std::string& path, const char* mode, std::FILE* standard_stream) {
  File file(path == "-" ? standard_stream : std::fopen(path.c_str(), mode));
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
#ifdef _WIN32
  // Text mode would change bytes that look like line ends. The standard streams start in that mode
  // whatever `mode` says.
  _setmode(_fileno(file.get()), _O_BINARY);
#endif
  return file;
}

// Written on the encoder's output thread.
struct Output {
  File file;
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<int> error = 0;  // errno of the first failure

  // A failed call may leave errno at 0, which would read as success here, so EIO takes its place.
  void note_failure() { error = errno != 0 ? errno : EIO; }
};

std::int32_t write_picture(void* context, const std::uint8_t* bytes, std::uint32_t size,
                           std::int64_t /*timestamp*/, std::int32_t /*key_picture*/) {
  Output& output = *static_cast<Output*>(context);
  // After a failure later pictures are dropped, as a stream with a gap is of no use. The main loop
  // sees the error and stops submitting.
  if (output.error != 0) return 0;
  // Flushing after each picture brings a full disk or a closed pipe to light at once, and hands
  // the picture on to whatever reads the pipe.
  if (std::fwrite(bytes, 1, size, output.file.get()) != size || std::fflush(output.file.get()) != 0) {
    output.note_failure();
  }
  output.bytes += size;
  return 0;
}

// Pictures, bit rate and speed, on one line of standard error.
class Statistics {
 public:
  Statistics(IMPEGVideoEncoder& encoder, const Output& output, double frame_rate)
      : encoder_(encoder), output_(output), frame_rate_(frame_rate) {}

  void show_progress() {
    // Prints at most five times a second, and nothing when standard error goes to a file or a
    // pipe.
    if (!on_terminal_ || Clock::now() - shown_at_ < std::chrono::milliseconds(200)) return;
    shown_at_ = Clock::now();
    erase_progress();
    // The carriage return leaves the cursor at the start of the line, so the next output
    // overwrites it. The returned length tells erase_progress() how much to blank out.
    shown_width_ = print("\r");
  }

  void erase_progress() const {
    if (shown_width_ > 0) std::fprintf(stderr, "%*s\r", shown_width_, "");
  }

  int print(const char* line_end) const {
    const auto pictures = static_cast<double>(encoder_.GetOutputFrameCount(nullptr));
    // Bits per picture times pictures per second: 1000000 bytes in 50 pictures at 25 per second
    // are 4000000 bit/s. The lower bound of 1 avoids a division by zero before the first picture
    // is out.
    const double bit_rate = 8 * static_cast<double>(output_.bytes) * frame_rate_ / std::max(pictures, 1.0);
    const double seconds = std::chrono::duration<double>(Clock::now() - started_at_).count();
    return std::fprintf(stderr, "%.0f pictures, %.1f kbit/s, %.1f pictures/s%s", pictures, bit_rate / 1000,
                        pictures / seconds, line_end);
  }

 private:
  using Clock = std::chrono::steady_clock;

  IMPEGVideoEncoder& encoder_;
  const Output& output_;
  double frame_rate_;
  bool on_terminal_ = isatty(fileno(stderr)) != 0;
  Clock::time_point started_at_ = Clock::now();
  // Set from started_at_, which must therefore be declared before it. The first progress line
  // appears 200 ms after the start.
  Clock::time_point shown_at_ = started_at_;
  int shown_width_ = 0;
};

// Until the input ends or the output fails.
void submit_pictures(Y4mReader& reader, IMPEGVideoEncoder& encoder, const Output& output,
                     Statistics& statistics) {
  int width = 0;
  int height = 0;
  // Needs the resolution set earlier. The reader fills planes of this aligned size, since
  // EncodeFrame is given no stride.
  encoder.GetAlignedSize(&width, &height);
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3 / 2);
  // The error is tested before reading, so a failed output ends the loop without taking another
  // picture from the input. The same buffer is filled again for each picture.
  for (std::int64_t number = 0; output.error == 0 && reader.read_picture(picture.data(), width, height);
       ++number) {
    if (encoder.EncodeFrame(picture.data(), nullptr, nullptr, number, 0, 0) != status::kOk)
      throw std::bad_alloc();
    statistics.show_progress();
  }
}

// Runs in a fixed order: settings, header of the input, start, output file, pictures, flush,
// close, then the report of errors. Throws on any failure, including an input without pictures.
void encode(const Options& options) {
  Output output;  // outlives the encoder, which writes to it
  const std::unique_ptr<IMPEGVideoEncoder, Deleter> encoder(CreateQXHEVCEncoder());
  configure_coding(*encoder, options);

  const File input = open_file(options.input, "rb", stdin);
  Y4mReader reader(input.get());
  Y4mFormat format = reader.format();
  if (format.frame_rate == 0) format.frame_rate = kFallbackFrameRate;
  configure_source(*encoder, options, format);

  encoder->SetOutputCallback(&output, write_picture);
  // The encoder starts before the output is opened, so settings it refuses do not empty an
  // existing file.
  if (encoder->Start() != status::kOk) {
    throw std::runtime_error("cannot start the encoder for pictures of " + std::to_string(format.width) +
                             "x" + std::to_string(format.height));
  }
  // Opening for writing would empty the input before it is read. If the output does not exist yet,
  // the call sets `error` and returns false, and the program goes on.
  if (std::error_code error; std::filesystem::equivalent(options.input, options.output, error)) {
    throw std::runtime_error("the output would overwrite the input");
  }
  // Must be in place before the first picture is submitted, because write_picture() uses it.
  output.file = open_file(options.output, "wb", stdout);

  Statistics statistics(*encoder, output, format.frame_rate);
  std::exception_ptr failure;
  try {
    submit_pictures(reader, *encoder, output, statistics);
  } catch (const std::exception&) {
    failure = std::current_exception();  // the pictures before it are still wanted
  }
  // Waits for the pictures still in the encoder, so the file is not closed while the output thread
  // writes to it.
  encoder->Flush();
  statistics.erase_progress();

  // Closing can fail too, when the last data cannot be stored. release() gives up ownership so
  // that the file is not closed a second time, and an earlier error is kept because it came first.
  if (std::fclose(output.file.release()) != 0 && output.error == 0) output.note_failure();
  // A write failure is reported before a failure while submitting, because it is what ended the
  // loop if both occurred in turn.
  if (output.error != 0)
    throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(output.error));
  if (failure) std::rethrow_exception(failure);
  // Memory that ran out under the last pictures shows only here.
  if (encoder->GetOutputFrameCount(nullptr) != reader.pictures_read()) throw std::bad_alloc();
  if (reader.pictures_read() == 0) throw std::runtime_error("the input holds no picture");
  statistics.print("\n");
}

int run(int argc, char** argv) {
  CLI::App app("Encodes a Y4M stream to HEVC (H.265).", "qxhevc-encode");
  Options options;
  declare_options(app, options);
  try {
    // Parsed by hand, not with CLI11_PARSE, so that errors get the same prefix and exit code as
    // all others. CallForHelp is itself a ParseError and has to be caught first.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& request) {
    return app.exit(request);
  } catch (const CLI::ParseError& error) {
    throw std::runtime_error(std::string(error.what()) + " (see --help)");
  }
  encode(options);
  return 0;
}

int fail(const char* message) {
  std::fprintf(stderr, "qxhevc-encode: %s\n", message);
  return 1;
}

}  // namespace
}  // namespace qxhevc

int main(int argc, char** argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is then a failed write like any other
#endif
  try {
    // Of the handlers below, the one for std::bad_alloc has to come before std::exception, its
    // base class, or it would never be reached.
    return qxhevc::run(argc, argv);
  } catch (const std::bad_alloc&) {
    return qxhevc::fail("out of memory");
  } catch (const std::exception& error) {
    return qxhevc::fail(error.what());
  } catch (const char* message) {
    return qxhevc::fail(message);
  }
}
