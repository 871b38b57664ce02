/*
 * Draws pictures of a moving scene that depend only on the size, the speed, the seed and the
 * picture number. The constructor makes a repeating texture, a cycle of camera steps and a list of
 * objects, and draw only reads them. For each plane it samples the texture at the camera's
 * position and then paints the objects over it in list order. Movement is kept in quarter luma
 * samples and sampling is done in eighths of a plane's samples, so luma and chroma move together.
 */
#include "support/scene.h"

#include <algorithm>
#include <cstdlib>

namespace qxhevc::test {
namespace {

// The texture repeats in both directions.
constexpr int kTextureSize = 256;
// Masking wraps negative coordinates too: -1 becomes 255. This holds only while the size is a
// power of two.
constexpr int texel(int x, int y) {
  return (y & (kTextureSize - 1)) * kTextureSize + (x & (kTextureSize - 1));
}

// % keeps the sign of a negative value, so the period is added and taken off again: -3 with period
// 128 gives 125.
constexpr int wrapped(int value, int period) { return (value % period + period) % period; }
// Period 128, between -32 and 32: phase 0 gives 32, phase 32 gives 0 and phase 64 gives -32.
int triangle_wave(int phase) { return std::abs(wrapped(phase, 128) - 64) - 32; }
std::uint8_t clipped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Count is no pattern but the number of them, so it must stay last; paint_patch draws from the
// values below it.
enum class Pattern { Flat, Ramp, Waves, Stripes, Checkers, Grain, Count };

void paint_patch(std::vector<std::uint8_t>& texture, Random& random) {
  // Initialisers in braces are evaluated from left to right, so the random draws have a fixed
  // order and a seed gives the same patch.
  const Rect patch = {random_int(random, 0, 255), random_int(random, 0, 255), random_int(random, 6, 80),
                      random_int(random, 6, 80)};
  const auto pattern = static_cast<Pattern>(random_int(random, 0, static_cast<int>(Pattern::Count) - 1));
  const int base = random_int(random, -10, 265);  // some patches saturate
  const int contrast = random_int(random, 4, 70);
  const int slope_x = random_int(random, -16, 16);
  const int slope_y = random_int(random, -16, 16);
  const int shear = random_int(random, -8, 8);

  const auto relief = [&](int x, int y) {
    const int along = x * slope_x + y * slope_y;
    switch (pattern) {
      case Pattern::Ramp:
        return along / 12;
      case Pattern::Waves:
        // The wave reaches 32 either way, so this scales it to the contrast.
        return triangle_wave(along) * contrast / 32;
      case Pattern::Stripes:
        return triangle_wave(along) < 0 ? -contrast : contrast;
      case Pattern::Checkers:
        return (x / 5 + y / 7) % 2 * contrast;
      case Pattern::Grain:
        return random_int(random, -contrast, contrast) / 2;
      default:
        return 0;
    }
  };
  for (int y = 0; y < patch.height; ++y) {
    for (int x = 0; x < patch.width; ++x) {
      // The shear moves each row sideways by eighths of a sample: at 8 the patch leans by one
      // sample a row. What passes the texture's edge wraps round.
      texture[texel(patch.x + x + y * shear / 8, patch.y + y)] = clipped(base + relief(x, y));
    }
  }
}

std::vector<std::uint8_t> make_texture(Random& random) {
  std::vector<std::uint8_t> texture(kTextureSize * kTextureSize);
  for (int y = 0; y < kTextureSize; ++y) {
    for (int x = 0; x < kTextureSize; ++x) {
      // Both phases grow by multiples of 128 over 256 samples, so the hills meet without a seam
      // where the texture repeats. They reach 48 either way, and with the noise the ground stays
      // within 77..179.
      const int hills = triangle_wave(x + y) + triangle_wave(2 * x - 3 * y) / 2;
      texture[texel(x, y)] = clipped(128 + hills + random_int(random, -3, 3));
    }
  }
  for (int i = 0; i < 50; ++i) paint_patch(texture, random);
  return texture;
}

}  // namespace

Scene::Scene(int width, int height, int top_speed, unsigned seed)
    : width_(width), height_(height), seed_(seed) {
  Random random(seed);
  texture_ = make_texture(random);

  // Two pictures towards each corner in turn, so that vectors point out of every edge.
  const int limit = 4 * top_speed;
  for (const Offset corner : {Offset{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}) {
    // Between a quarter of the top speed and all of it on each axis: a top speed of 8 gives a
    // limit of 32 and steps of 2 to 8 luma samples.
    const Offset step = {corner.x * random_int(random, limit / 4, limit),
                         corner.y * random_int(random, limit / 4, limit)};
    pan_steps_.insert(pan_steps_.end(), 2, step);
  }

  // At least three, so the two adjusted below exist at any size; 416x240 gives 3 + 8 = 11.
  objects_.resize(3 + width * height / 12000);
  for (Object& object : objects_) {
    object = {.start = {random_int(random, 0, width), random_int(random, 0, height),
                        random_int(random, 4, std::min(width / 2 + 4, 96)),
                        random_int(random, 4, std::min(height / 2 + 4, 96))},
              .velocity = {random_int(random, -limit, limit), random_int(random, -limit, limit)},
              .texture_origin = {random_int(random, 0, 1023), random_int(random, 0, 1023)},
              .round = random_int(random, 0, 1) == 1,
              .noise = std::max(0, random_int(random, -6, 8))};
  }
  // One object stands still while the background pans behind it, and one is certain to have noise,
  // whatever the seed gave.
  objects_[0].velocity = {};
  objects_[1].noise = 5;
}

Picture Scene::draw(int number) const {
  Picture picture(width_, height_);
  // A generator for each picture makes its noise independent of which pictures were drawn before,
  // so draw can be const and called in any order.
  Random random(seed_ * 7919 + number);
  const Offset camera = pan(number);
  for (int c = 0; c < kComponents; ++c) {
    const int eighths = c == kY ? 2 : 1;  // of this plane's samples, in a quarter luma sample
    const Pixels plane = picture.plane(c);
    for (int y = 0; y < picture.plane_height(c); ++y) {
      for (int x = 0; x < picture.plane_width(c); ++x) {
        const int value = texture_at(c, 8 * x + eighths * camera.x, 8 * y + eighths * camera.y);
        plane(x, y) = clipped(c == kY ? value : 96 + value / 4);  // only the objects have strong colours
      }
    }
    for (const Object& object : objects_) draw_object(picture, c, object, number, random);
  }
  return picture;
}

Scene::Offset Scene::pan(int number) const {
  Offset sum;
  for (int i = 0; i < number; ++i) {
    // The cycle starts again after its last step, so picture 9 is displaced by all eight steps and
    // the first once more. Picture 0 is not displaced.
    const Offset step = pan_steps_[i % pan_steps_.size()];
    sum = {sum.x + step.x, sum.y + step.y};
  }
  return sum;
}

void Scene::draw_object(Picture& picture, int component, const Object& object, int number,
                        Random& random) const {
  // From here on in eighths of this plane's samples. What leaves at one edge comes back at the other.
  const int eighths = component == kY ? 2 : 1;
  const int width = 4 * eighths * object.start.width;
  const int height = 4 * eighths * object.start.height;
  const auto position = [&](int start, int velocity, int room) {
    // This is the right or lower edge. The room includes the object's own size, so at 0 it lies
    // wholly outside and enters gradually. With a picture 64 wide, an object 16 wide, start 10 and
    // velocity 8, picture 40 gives 360 % 320 = 40 quarters, an edge at luma sample 10. Scaling
    // after the wrap keeps the planes in step.
    return eighths * wrapped(4 * start + number * velocity, 4 * room);
  };
  const int right = position(object.start.x, object.velocity.x, width_ + object.start.width);
  const int bottom = position(object.start.y, object.velocity.y, height_ + object.start.height);

  const Pixels plane = picture.plane(component);
  for (int y = std::max(0, bottom - height) / 8; y < std::min(bottom / 8, picture.plane_height(component));
       ++y) {
    for (int x = std::max(0, right - width) / 8; x < std::min(right / 8, picture.plane_width(component));
         ++x) {
      // Measured back from the edge, so the fraction of the position reaches texture_at: the
      // texture moves by less than a sample while the outline moves in whole ones.
      const int u = right - 8 * x;
      const int v = bottom - 8 * y;
      const int across = 128 * u / width - 64;
      const int down = 128 * v / height - 64;
      // across and down run from about -64 to 64 over the object whatever its size, so the circle
      // test leaves an ellipse that fills the rectangle.
      if (object.round && across * across + down * down > 64 * 64) continue;
      const int value = texture_at(component, object.texture_origin.x + u, object.texture_origin.y + v);
      plane(x, y) = clipped(value + random_int(random, -object.noise, object.noise));
    }
  }
}

int Scene::texture_at(int component, int x, int y) const {
  // The shift rounds down and the mask gives the matching fraction, for negative positions too: -3
  // is column -1 and fraction 5. The offsets by component make each plane read another part of the
  // texture.
  const int column = (x >> 3) + 85 * component;
  const int row = (y >> 3) + 57 * component;
  const auto across = [&](int at_row) {
    return (8 - (x & 7)) * texture_[texel(column, at_row)] + (x & 7) * texture_[texel(column + 1, at_row)];
  };
  // The weights add up to 64, so 32 rounds and the shift divides. Halfway between 100 and 200 in a
  // row, across gives 1200, and (8 * 1200 + 32) >> 6 = 150.
  return ((8 - (y & 7)) * across(row) + (y & 7) * across(row + 1) + 32) >> 6;
}

}  // namespace qxhevc::test
