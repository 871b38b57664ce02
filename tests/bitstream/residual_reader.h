// residual_coding() as clauses 7.3.8.11 and 9.3.4.2 tell it, one bin after the other.
#pragma once

#include <algorithm>
#include <tuple>
#include <vector>

#include "bitstream/cabac_reader.h"

namespace qxhevc {

// The largest value has no closing zero: with a limit of 4, the bins 1111 give 4 and no fifth bin
// is read.
inline int read_truncated_unary(CabacReader& reader, int largest) {
  int value = 0;
  while (value < largest && reader.bypass() != 0) ++value;
  return value;
}

// Each leading one adds 1 << order and raises the order; after the zero come `order` more bits.
// From order 1, the bins 1 0 01 give 2 + 1 = 3. The bound of 20 ends the loop even when the reader
// is out of step and sees nothing but ones.
inline int read_exp_golomb(CabacReader& reader, int order) {
  int value = 0;
  while (order < 20 && reader.bypass() != 0) value += 1 << order++;
  return value + static_cast<int>(reader.bypass(order));
}

// Reads one transform block. A new object is needed for each block, because greater1_ctx_ carries
// state from one sub-block to the next.
class ResidualReader {
 public:
  ResidualReader(CabacReader& reader, int log2_size, bool chroma, int scan_idx)
      : reader_(reader), log2_size_(log2_size), chroma_(chroma), scan_idx_(scan_idx) {}

  // Works backwards from the last significant position to DC, sub-block by sub-block, and returns
  // the levels in raster order with zeros where nothing was coded.
  std::vector<std::int16_t> read() {
    const int x_prefix = read_last_prefix(ctx::kLastSigCoeffXPrefix);
    const int y_prefix = read_last_prefix(ctx::kLastSigCoeffYPrefix);
    // Both prefixes come before both suffixes in the stream. The braces guarantee that the x
    // suffix is read first.
    Point last = {read_last_suffix(x_prefix), read_last_suffix(y_prefix)};
    // With the vertical scan the stream holds the two coordinates exchanged.
    if (scan_idx_ == 2) std::swap(last.x, last.y);

    const std::vector<Point> sub_blocks = scan(1 << (log2_size_ - 2));
    const std::vector<Point> places = scan(4);
    const int last_sub_block =
        std::ranges::find(sub_blocks, Point{last.x / 4, last.y / 4}) - sub_blocks.begin();
    const int last_position = std::ranges::find(places, Point{last.x % 4, last.y % 4}) - places.begin();
    std::vector<std::int16_t> levels(1 << 2 * log2_size_);
    // The extra row and column stay false, so a sub-block at the right or lower edge of a 32x32
    // block can look up its neighbours without a check.
    bool coded[9][9] = {};
    for (int i = last_sub_block; i >= 0; --i) {
      const auto [xs, ys] = sub_blocks[i];
      const int neighbours = coded[xs + 1][ys] + 2 * coded[xs][ys + 1];
      // The flag is read only for sub-blocks strictly between the last and the first; those two
      // count as coded. If such a flag is set and no other place proves significant, place 0 must
      // be, so its own flag is not read.
      bool infer_dc = i < last_sub_block && i > 0;
      coded[xs][ys] = !infer_dc || reader_.bin(ctx::kCodedSubBlockFlag + 2 * chroma_ + (neighbours != 0));
      if (!coded[xs][ys]) continue;

      std::vector<std::int16_t*> significant;
      for (int n = i == last_sub_block ? last_position : 15; n >= 0; --n) {
        const Point at = {4 * xs + places[n].x, 4 * ys + places[n].y};
        if (at == last || (n == 0 && infer_dc) ||
            reader_.bin(ctx::kSigCoeffFlag + 27 * chroma_ + sig_ctx(at, neighbours))) {
          significant.push_back(&levels[(at.y << log2_size_) + at.x]);
          infer_dc = false;
        }
      }
      // The pointers are in coding order. The list can be empty only for sub-block 0, whose flag
      // is inferred.
      read_levels(significant, i);
    }
    return levels;
  }

 private:
  struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
  };

  // Sorts the raster places by scan: 0 is up-right diagonal, 1 horizontal, 2 vertical. For a 2x2
  // diagonal that is (0,0), (0,1), (1,0), (1,1). No two places share a key, so the order is
  // unambiguous.
  std::vector<Point> scan(int side) const {
    std::vector<Point> points;
    for (int i = 0; i < side * side; ++i) points.push_back({i % side, i / side});
    std::ranges::sort(points, {}, [this](Point p) {
      return scan_idx_ == 0   ? std::pair{p.x + p.y, p.x}
             : scan_idx_ == 1 ? std::pair{p.y, p.x}
                              : std::pair{p.x, p.y};
    });
    return points;
  }

  int read_last_prefix(int first_context) {
    // Luma sizes start at contexts 0, 3, 6 and 10 for 4x4 to 32x32, and chroma shares those from
    // 15.
    const int offset = chroma_ ? 15 : 3 * (log2_size_ - 2) + ((log2_size_ - 1) >> 2);
    const int shift = chroma_ ? log2_size_ - 2 : (log2_size_ + 1) >> 2;
    int prefix = 0;
    while (prefix < 2 * log2_size_ - 1 && reader_.bin(first_context + offset + (prefix >> shift))) ++prefix;
    return prefix;
  }

  // Prefixes up to 3 are the position itself. Prefix 7 has 2 suffix bits and covers (3 << 2) + 0
  // to 3, which is 12 to 15.
  int read_last_suffix(int prefix) {
    if (prefix <= 3) return prefix;
    const int bits = (prefix >> 1) - 1;
    return ((2 + (prefix & 1)) << bits) + static_cast<int>(reader_.bypass(bits));
  }

  int sig_ctx(Point at, int neighbours) const {
    // Place 15 has no entry: it can only be the last position, whose flag is inferred.
    constexpr int kCtxIdxMap[] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8};
    if (log2_size_ == 2) return kCtxIdxMap[4 * at.y + at.x];
    if (at.x + at.y == 0) return 0;
    const int x = at.x & 3;
    const int y = at.y & 3;
    int sig = 2;
    if (neighbours == 0) sig = x + y == 0 ? 2 : x + y < 3 ? 1 : 0;
    if (neighbours == 1) sig = y == 0 ? 2 : y == 1 ? 1 : 0;
    if (neighbours == 2) sig = x == 0 ? 2 : x == 1 ? 1 : 0;
    if (chroma_) return sig + (log2_size_ == 3 ? 9 : 12);
    if (at.x > 3 || at.y > 3) sig += 3;
    // The largest luma result is 21 + 3 + 2 = 26, just below the 27 where chroma begins.
    return sig + (log2_size_ == 3 ? (scan_idx_ == 0 ? 9 : 15) : 21);
  }

  void read_levels(const std::vector<std::int16_t*>& levels, int sub_block) {
    const int count = std::ssize(levels);
    // The set moves up by one if the sub-block read before this one ended with greater1_ctx_ at 0,
    // that is, after a level above 1.
    const int set = (sub_block == 0 || chroma_ ? 0 : 2) + (greater1_ctx_ == 0);
    std::vector<int> magnitudes(count, 1);
    int first_greater1 = -1;
    greater1_ctx_ = 1;
    for (int n = 0; n < std::min(count, 8); ++n) {
      const bool flag = reader_.bin(ctx::kGreater1Flag + 16 * chroma_ + 4 * set + std::min(greater1_ctx_, 3));
      magnitudes[n] += flag;
      if (flag && first_greater1 < 0) first_greater1 = n;
      // Zero is kept until the sub-block ends; otherwise the context rises with each flag that is
      // 0.
      if (greater1_ctx_ > 0) greater1_ctx_ = flag ? 0 : greater1_ctx_ + 1;
    }
    if (first_greater1 >= 0)
      magnitudes[first_greater1] += reader_.bin(ctx::kGreater2Flag + 4 * chroma_ + set);
    const unsigned signs = reader_.bypass(count);
    for (int n = 0, rice = 0; n < count; ++n) {
      // A remainder follows only where the flags have reached their limit: 3 for the level with
      // the second flag, 2 for others among the first eight, 1 after them.
      if (magnitudes[n] == (n < 8 ? (n == first_greater1 ? 3 : 2) : 1)) {
        const int prefix = read_truncated_unary(reader_, 4);
        magnitudes[n] +=
            (prefix << rice) + (prefix < 4 ? reader_.bypass(rice) : read_exp_golomb(reader_, rice + 1));
        // The parameter grows with the levels: at rice 1, a magnitude of 7 exceeds 3 << 1 = 6 and
        // makes it 2.
        if (magnitudes[n] > 3 << rice) rice = std::min(rice + 1, 4);
      }
      *levels[n] = static_cast<std::int16_t>(signs >> (count - 1 - n) & 1 ? -magnitudes[n] : magnitudes[n]);
    }
  }

  CabacReader& reader_;
  int log2_size_;
  bool chroma_;
  int scan_idx_;
  int greater1_ctx_ = 1;
};

}  // namespace qxhevc
