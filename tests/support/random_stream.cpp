/*
 * Draws encoder settings, picture type patterns and clip recipes from the caller's generator, and
 * works out which seeds a sweep covers. random_config fills part of its result through random_gop
 * and draw_block_sizes. The draws depend on their order: adding, removing or moving one changes
 * what a given seed yields from there on.
 */
#include "support/random_stream.h"

#include <algorithm>
#include <cstdlib>

namespace qxhevc::test {
namespace {

void draw_block_sizes(Random& random, StreamConfig& config) {
  const int log2_ctu_size = random_int(random, 3, 6);
  // Drawn apart from the CTU size, so a CTU of 8 can meet a largest transform of 32. Within each
  // pair the minimum stays at or below the maximum.
  const int log2_max_tu_size = random_int(random, 2, 5);
  config.ctu_size = 1 << log2_ctu_size;
  config.min_cu_size = 1 << (one_in(random, 2) ? 3 : random_int(random, 3, log2_ctu_size));
  config.max_tu_size = 1 << log2_max_tu_size;
  config.min_tu_size = 1 << random_int(random, 2, log2_max_tu_size);
}

// Text that is not a number makes stoul throw instead of falling back to the default.
unsigned from_environment(const std::string& variable, unsigned otherwise) {
  const char* text = std::getenv(variable.c_str());
  return text != nullptr ? static_cast<unsigned>(std::stoul(text)) : otherwise;
}

}  // namespace

std::string random_gop(Random& random) {
  std::string gop = "I";
  const int longest_run = one_of(random, {0, 1, 2, 3, 4, 7, 17});
  for (int groups = random_int(random, 0, 5); groups > 0; --groups) {
    // Runs vary between half the longest, rounded down, and the longest: 3 to 7 for 7, and none at
    // all for 0.
    gop.append(random_int(random, longest_run / 2, longest_run), 'B');
    gop += one_in(random, 5) ? 'I' : 'P';
  }
  if (one_in(random, 2)) gop.append(random_int(random, 0, longest_run), 'B');
  // Lets a pattern begin with something other than I: "IBBP" rotated by one becomes "BBPI". The
  // leading "I" above means the string is never empty, so size - 1 is a valid bound.
  if (one_in(random, 8))
    std::rotate(gop.begin(), gop.begin() + random_int(random, 0, static_cast<int>(gop.size()) - 1),
                gop.end());
  return gop;
}

StreamConfig random_config(Random& random) {
  StreamConfig config;
  if (!one_in(random, 10)) config.gop = random_gop(random);
  config.adaptive_gop = one_in(random, 10);
  config.hierarchical_b = one_in(random, 2);
  config.idr_interval_ms = one_of(random, {0, 200, 3000});

  const int qp = one_in(random, 3) ? random_int(random, 0, 51) : random_int(random, 18, 38);
  // Each picture type strays up to 3 from the common value; the clamp matters near the ends, where
  // 50 + 3 becomes 51.
  for (int& of_type : config.qp) of_type = std::clamp(qp + random_int(random, -3, 3), 0, 51);
  if (one_in(random, 3)) {
    // From 8000 up to 8192000, doubling at each step. The maximum may also come out at half the
    // target rate.
    config.bit_rate = 1000 << random_int(random, 3, 13);
    config.max_bit_rate = one_of(random, {0, 0, config.bit_rate * 2, config.bit_rate / 2});
  }

  config.quality = one_of(random, {0, 6});
  config.threads = one_of(random, {1, 1, 2, 3, 4, 6, 8, 13, 32});
  config.wavefront = !one_in(random, 3);
  config.deblocking = !one_in(random, 3);
  config.sao = one_in(random, 2);
  config.scaling_lists = one_in(random, 4);
  config.amp = !one_in(random, 4);
  config.all_subpel_planes = !one_in(random, 3);
  if (one_in(random, 2)) draw_block_sizes(random, config);
  return config;
}

ClipRecipe random_recipe(Random& random) {
  ClipRecipe recipe;
  recipe.width = random_int(random, 1, one_in(random, 6) ? 64 : 280);
  recipe.height = random_int(random, 1, one_in(random, 6) ? 64 : 280);
  recipe.length = random_int(random, 1, 20);
  // Replaces the size with a narrow, tall one and shortens the clip to at most 8 pictures.
  if (one_in(random, 6)) {
    recipe.width = random_int(random, 1, 200);
    recipe.height = one_in(random, 4) ? random_int(random, 2000, 2100) : random_int(random, 710, 800);
    recipe.length = random_int(random, 2, 8);
  }
  // Repeated entries are weights: Scene and FastScene have three chances in ten each, Cuts two,
  // Noise and Flat one.
  recipe.content =
      one_of(random, {Content::Scene, Content::Scene, Content::Scene, Content::FastScene, Content::FastScene,
                      Content::FastScene, Content::Cuts, Content::Cuts, Content::Noise, Content::Flat});
  recipe.seed = random();
  return recipe;
}

SeedRange sweep_seeds(const std::string& name, unsigned count) {
  // With _FIRST at 101 and _COUNT at 50 the result is {101, 151}.
  const unsigned first = from_environment(name + "_FIRST", 1);
  return {first, first + from_environment(name + "_COUNT", count)};
}

}  // namespace qxhevc::test
