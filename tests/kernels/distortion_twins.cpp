/*
 * Computes block costs and variance with plain loops over samples. SATD splits the area into 4x4
 * blocks, transforms the differences of each by rows and then columns, and adds up halved sums of
 * absolute coefficients; the other measures need a single pass.
 */
#include "kernels/distortion_twins.h"

#include <array>
#include <cstdlib>

namespace qxhevc::twin {
namespace {

// The order of the four results does not matter, as only their absolute sum is used.
std::array<int, 4> hadamard(int a, int b, int c, int d) {
  return {a + b + c + d, a - b + c - d, a + b - c - d, a - b - c + d};
}

int satd_4x4(ConstPixels a, ConstPixels b) {
  std::array<int, 4> rows[4];
  for (int y = 0; y < 4; ++y) {
    rows[y] = hadamard(a(0, y) - b(0, y), a(1, y) - b(1, y), a(2, y) - b(2, y), a(3, y) - b(3, y));
  }
  int sum = 0;
  for (int x = 0; x < 4; ++x) {
    for (const int value : hadamard(rows[0][x], rows[1][x], rows[2][x], rows[3][x])) sum += std::abs(value);
  }
  // All sixteen coefficients are odd or all are even, so the sum is even and halving loses
  // nothing.
  return sum / 2;
}

}  // namespace

std::uint32_t sad_block(ConstPixels a, ConstPixels b, int width, int height) {
  std::uint32_t sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) sum += std::abs(a(x, y) - b(x, y));
  }
  return sum;
}

int satd_height(int width, int height) {
  // For widths 12, 24 and 48 the height is ignored, so both blocks must hold these rows: 12x8 is
  // measured as 12x16.
  return width == 12 ? 16 : width == 24 ? 32 : width == 48 ? 64 : height;
}

std::uint32_t satd_block(ConstPixels a, ConstPixels b, int width, int height) {
  std::uint32_t sum = 0;
  for (int y = 0; y < satd_height(width, height); y += 4) {
    for (int x = 0; x < width; x += 4) sum += satd_4x4(a.at(x, y), b.at(x, y));
  }
  return sum;
}

std::uint32_t sse_block(ConstPixels a, ConstPixels b, int width, int height) {
  std::uint32_t sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) sum += (a(x, y) - b(x, y)) * (a(x, y) - b(x, y));
  }
  return sum;
}

float variance(ConstPixels block, int size) {
  std::int64_t sum = 0;
  std::int64_t squares = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      sum += block(x, y);
      squares += block(x, y) * block(x, y);
    }
  }
  const int count = size * size;
  // The sums are 64 bits wide because 65,280 squared, from a 16x16 block of 255, overflows an int.
  // The division drops its remainder: a single 1 among 64 samples gives a spread of 1 - 0 = 1.
  const std::int64_t spread = squares - sum * sum / count;
  return static_cast<float>(spread) / static_cast<float>(count);
}

}  // namespace qxhevc::twin
