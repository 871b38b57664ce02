/*
 * Turns a seed and three strings of parameter sets into an encoder run and checks that the
 * encoder's answers agree with one another. check_adopt_and_code draws the settings from the seed,
 * parses the sets itself to learn what they say, and then holds the encoder's check, adoption and
 * start against that. Sets that are adopted, refer to one another and fit the clip go on to
 * encode; try_host_sets judges the resulting stream, and host_sets_stream returns it as it is. A
 * broken expectation leaves as the std::runtime_error thrown by require.
 */
#include "support/host_sets_trial.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bitstream/host_parameter_sets.h"
#include "support/host_sets.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

constexpr std::array<std::uint8_t, 4> kSeparator = {'|', '|', '|', '|'};
constexpr int kLargestArea = 256 * 192;  // luma samples: room for three tiles

void require(bool holds, const char* failure) {
  if (!holds) throw std::runtime_error(failure);
}

void require(const testing::AssertionResult& result) { require(static_cast<bool>(result), result.message()); }

// Short patterns and few threads, so that five pictures reach every picture type, and quickly.
StreamConfig quick_config(Random& random) {
  StreamConfig config = random_config(random);
  config.gop = one_of(random, {"IBBBP", "IBBBP", "IPBP", "IBB", "IPP"});
  config.threads = std::min(config.threads, 2);
  config.require_aspect_ratio = one_in(random, 2);
  return config;
}

// Of a clip that gives any adopted picture that is small enough a try. Start must refuse a larger one.
ClipRecipe recipe_for(Random& random, const SeqParameterSet& sps) {
  ClipRecipe recipe{.width = sps.pic_width_in_luma_samples,
                    .height = sps.pic_height_in_luma_samples,
                    .length = 5,
                    .content = one_of(random, {Content::Scene, Content::FastScene, Content::Cuts})};
  // The limit itself still passes, so 256x192 keeps its size. Anything larger has at least one
  // side above 64, so the caller can tell this fallback by comparing the recipe with the SPS.
  if (recipe.width * recipe.height > kLargestArea) recipe.width = recipe.height = 64;
  return recipe;
}

}  // namespace

FuzzInput FuzzInput::unpack(std::span<const std::uint8_t> bytes) {
  FuzzInput input;
  if (bytes.empty()) return input;
  input.seed = bytes.front();
  bytes = bytes.subspan(1);
  for (auto* string : {&input.sets.vps, &input.sets.sps, &input.sets.pps}) {
    // Without a separator the search returns the end: this string takes all that is left and the
    // later ones stay empty. After the seed, "A||||B" gives the VPS "A", the SPS "B" and an empty
    // PPS. Bytes behind a third separator are dropped.
    const auto end = std::search(bytes.begin(), bytes.end(), kSeparator.begin(), kSeparator.end());
    string->assign(bytes.begin(), end);
    // The minimum keeps subspan in range when no separator followed the string.
    bytes = bytes.subspan(std::min(bytes.size(), string->size() + kSeparator.size()));
  }
  return input;
}

std::vector<std::uint8_t> FuzzInput::pack() const {
  std::vector<std::uint8_t> bytes = {seed};
  for (const auto* string : {&sets.vps, &sets.sps, &sets.pps}) {
    // Empty strings keep their separators, so that unpack puts each string back in its place.
    if (string != &sets.vps) std::ranges::copy(kSeparator, std::back_inserter(bytes));
    std::ranges::copy(*string, std::back_inserter(bytes));
  }
  return bytes;
}

FuzzInput FuzzInput::read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reads as no bytes and gives the default input, not an error.
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
  return unpack(bytes);
}

namespace {

struct Trial {
  Outcome outcome{};
  Stream stream;
  SeqParameterSet sps;  // as adopted
};

Trial check_adopt_and_code(const FuzzInput& input) {
  // Settings and clip recipe come from this one generator, in this order, so the input alone fixes
  // both.
  Random random(input.seed);
  StreamConfig config = quick_config(random);
  CHEVCVideoEncoder encoder;
  configure(encoder, config);

  // The interface does not tell what it has adopted.
  HostParameterSets parsed;
  const ParamSetCode code = import_parameter_sets(parsed, {input.sets.vps, input.sets.sps, input.sets.pps});
  const SeqParameterSet& sps = parsed.sets.sps;
  const int width = sps.displayed_width();
  const int height = sps.displayed_height();
  const ExpectedStreamSettings expected = {width, height, config.frame_rate, config.bit_rate, 0, 0,
                                           width, height};

  ParamSetBuffers checked = buffers_of(input.sets, &expected);
  // Copied before either call runs, because a refusal writes its code into vps_size.
  ParamSetBuffers adopted = checked;
  const bool passes = encoder.CheckParameterSets(&checked) == status::kOk;
  // Zero means refusal here, whereas the check reports success as kOk. A refusal must carry the
  // code that our own parse gave, and the check must have refused with the same one.
  if (encoder.SetParameterSets(&adopted) == 0) {
    require(code != ParamSetCode::Accepted && adopted.vps_size == static_cast<std::uint32_t>(code),
            "a refusal without its code");
    require(!passes && checked.vps_size == adopted.vps_size, "the check and the adoption disagree");
    return {.outcome = Outcome::Refused, .stream = {}, .sps = {}};
  }

  const ClipRecipe recipe = recipe_for(random, sps);
  const bool related = parsed.sets.sps_refers_to_vps() && parsed.sets.pps_refers_to_sps();
  // Adoption may take sets that the check turns down, but the check must not pass unrelated ones.
  require(related || !passes, "the check passes sets that do not refer to one another");
  // Both sides matter: a picture of 32x2000 falls back to 64x64, which is wide enough but too low.
  if (!related || recipe.width < sps.pic_width_in_luma_samples ||
      recipe.height < sps.pic_height_in_luma_samples) {
    encoder.SetResolution(recipe.width, recipe.height);
    require(encoder.Start() == status::kFail, "Start takes sets that do not suit");
    return {.outcome = Outcome::NotStarted, .stream = {}, .sps = {}};
  }

  config.host_sets = input.sets;
  return {.outcome = Outcome::Coded, .stream = encode(config, generate_clip(recipe)), .sps = sps};
}

}  // namespace

Outcome try_host_sets(const FuzzInput& input, Judges judges) {
  const Trial trial = check_adopt_and_code(input);
  if (trial.outcome == Outcome::Coded) {
    require(decodes_exactly(trial.stream, judges));
    require(keeps_to_ordering_limits(trial.stream, trial.sps));
  }
  return trial.outcome;
}

Stream host_sets_stream(const FuzzInput& input) {
  Trial trial = check_adopt_and_code(input);
  require(trial.outcome == Outcome::Coded, "the sets are not coded");
  // The stream is a member of a local, which return would copy without the move.
  return std::move(trial.stream);
}

}  // namespace qxhevc::test
