// A drawn scene with all that provokes an encoder: texture, edges, flat areas, motion and noise.
#pragma once

#include <cstdint>
#include <vector>

#include "support/picture.h"
#include "support/test_block.h"

namespace qxhevc::test {

class Scene {
 public:
  // `top_speed` is in luma samples per picture.
  Scene(int width, int height, int top_speed, unsigned seed);

  [[nodiscard]] Picture draw(int number) const;

 private:
  struct Offset {
    int x = 0;  // in quarter luma samples
    int y = 0;
  };

  struct Object {
    Rect start;
    Offset velocity;  // per picture
    Offset texture_origin;
    bool round = false;
    int noise = 0;  // amplitude
  };

  [[nodiscard]] Offset pan(int number) const;
  void draw_object(Picture& picture, int component, const Object& object, int number, Random& random) const;
  // Between the texture's samples; x and y count eighths.
  [[nodiscard]] int texture_at(int component, int x, int y) const;

  int width_;
  int height_;
  unsigned seed_;
  std::vector<std::uint8_t> texture_;
  std::vector<Offset> pan_steps_;  // repeated for ever
  std::vector<Object> objects_;
};

}  // namespace qxhevc::test
