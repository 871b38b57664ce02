/*
 * Turns a recipe or a Y4M file into a Clip, whose pictures come from a function of the picture
 * number. For a recipe, painter() picks that function by content, and it draws each picture on
 * demand from the seed. A file is read once, up front, and its function hands out copies of the
 * stored pictures.
 */
#include "support/clip.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/arithmetic.h"
#include "support/scene.h"
#include "y4m_reader.h"

namespace qxhevc::test {
namespace {

Picture noise_picture(const ClipRecipe& recipe, int number) {
  Picture picture(recipe.width, recipe.height);
  // A generator for each picture, seeded with its number, makes the samples independent of the
  // order of calls.
  Random random(recipe.seed * 104729 + number);
  std::ranges::generate(picture.samples, [&] { return static_cast<std::uint8_t>(random()); });
  return picture;
}

Picture flat_picture(const ClipRecipe& recipe, std::array<int, kComponents> colour) {
  Picture picture(recipe.width, recipe.height);
  for (int c = 0; c < kComponents; ++c) {
    std::fill_n(picture.plane(c).data, picture.plane_width(c) * picture.plane_height(c), colour[c]);
  }
  return picture;
}

// Declared ahead because it and cutting_painter() call each other; that ends, as no shot is itself
// Cuts.
std::function<Picture(int)> painter(const ClipRecipe& recipe);

std::function<Picture(int)> cutting_painter(ClipRecipe recipe) {
  std::vector<std::function<Picture(int)>> shots;
  for (const Content content : {Content::Flat, Content::Noise, Content::Black, Content::Scene}) {
    recipe.content = content;
    shots.push_back(painter(recipe));
  }
  const int shot_length = 2 + static_cast<int>(recipe.seed % 4);
  // With seed 1 a shot lasts 3 pictures: 0 to 2 are flat, 3 to 5 noise, 6 to 8 black, 9 to 11 the
  // scene, then flat again.
  return [=](int number) { return shots[number / shot_length % shots.size()](number); };
}

std::function<Picture(int)> painter(const ClipRecipe& recipe) {
  switch (recipe.content) {
    case Content::Scene:
    case Content::FastScene: {
      const Scene scene(recipe.width, recipe.height, recipe.content == Content::Scene ? 3 : 40, recipe.seed);
      return [scene](int number) { return scene.draw(number); };
    }
    case Content::Noise:
      return [recipe](int number) { return noise_picture(recipe, number); };
    case Content::Flat:
      return [recipe](int) {
        // Seeded anew on each call, so that every picture gets the same colour.
        Random random(recipe.seed);
        return flat_picture(
            recipe, {random_int(random, 0, 255), random_int(random, 0, 255), random_int(random, 0, 255)});
      };
    case Content::Black:
      return [recipe](int) { return flat_picture(recipe, {16, 128, 128}); };
    case Content::Cuts:
      return cutting_painter(recipe);
  }
  throw std::invalid_argument("no such content");
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ClipRecipe& recipe) {
  // Indexed by the enumerator's value, so the names must keep the order of Content.
  constexpr const char* kContentNames[] = {"Scene", "FastScene", "Noise", "Flat", "Black", "Cuts"};
  return out << "{.width = " << recipe.width << ", .height = " << recipe.height
             << ", .length = " << recipe.length
             << ", .content = Content::" << kContentNames[static_cast<int>(recipe.content)]
             << ", .seed = " << recipe.seed << "}";
}

Clip generate_clip(const ClipRecipe& recipe) {
  std::ostringstream origin;
  origin << "generate_clip(" << recipe << ")";
  return {origin.str(), recipe.width, recipe.height, recipe.length, painter(recipe)};
}

Clip read_clip(const std::string& path, int max_length) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  Y4mReader reader(file.get());
  const Y4mFormat format = reader.format();

  // Shared by all copies of the clip's function, which only read it.
  const auto pictures = std::make_shared<std::vector<Picture>>();
  // The reader wants even sizes, so a width of 199 is read into 200, while the clip keeps 199.
  Picture picture(round_up(format.width, 2), round_up(format.height, 2));
  while (std::ssize(*pictures) < max_length &&
         reader.read_picture(picture.samples.data(), picture.width, picture.height)) {
    pictures->push_back(picture);
  }
  const int length = static_cast<int>(pictures->size());
  return {"read_clip(\"" + path + "\", " + std::to_string(length) + ")", format.width, format.height, length,
          [pictures](int number) { return pictures->at(number); }};
}

}  // namespace qxhevc::test
