// What the stream tests encode.
#pragma once

#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "support/picture.h"

namespace qxhevc::test {

struct Clip {
  std::string origin;  // the call that makes this clip again
  int width = 0;
  int height = 0;
  int length = 0;
  std::function<Picture(int number)> picture;  // in any order, and from several threads at once
};

enum class Content {
  Scene,      // objects that move over a panning background: texture, edges, flat areas, a little noise
  FastScene,  // the same at up to 40 samples a picture; the pan crosses all four edges within six pictures
  Noise,      // new in every picture, over the full range
  Flat,       // one colour throughout
  Black,
  Cuts,  // a hard cut every few pictures, between flat, noise and scenes
};

// The same recipe gives the same samples everywhere.
struct ClipRecipe {
  int width = 200;  // from 1
  int height = 136;
  int length = 8;
  Content content = Content::Scene;
  unsigned seed = 1;
};

// As an initialiser.
std::ostream& operator<<(std::ostream& out, const ClipRecipe& recipe);

// Pictures are drawn when they are asked for, so a long or large clip takes no memory.
Clip generate_clip(const ClipRecipe& recipe);

// Throws when the Y4M file cannot be read.
Clip read_clip(const std::string& path, int max_length = std::numeric_limits<int>::max());

}  // namespace qxhevc::test
