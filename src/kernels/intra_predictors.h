// Internal to the intra kernels: the predictors, which hand their samples to a sink that stores or measures
// them. They do so in tiles, sink(x, y, tile): the 16 samples that start at (x, y) in raster order, which are
// the whole of a 4x4 block, two rows of an 8x8 block or part of one row of a larger one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/arithmetic.h"
#include "kernels/intra_line.h"
#include "kernels/simd.h"

namespace qxhevc::intra {

template <int kSize>
inline constexpr int kTileRows = std::max(1, 16 / kSize);

template <int kSize, class Body>
inline void for_each_tile(Body body) {
#pragma GCC unroll 4
  for (int y = 0; y < kSize; y += kTileRows<kSize>) {
    for (int x = 0; x < kSize; x += 16) body(x, y);
  }
}

// The sink that writes a block.
template <int kSize>
struct StoreTiles {
  Pixels dst;

  void operator()(int x, int y, __m128i tile) const {
    if constexpr (kSize == 4) {
      simd::store<4>(dst.row(0), tile);
      simd::store<4>(dst.row(1), _mm_srli_si128(tile, 4));
      simd::store<4>(dst.row(2), _mm_srli_si128(tile, 8));
      simd::store<4>(dst.row(3), _mm_srli_si128(tile, 12));
    } else if constexpr (kSize == 8) {
      simd::store<8>(dst.row(y), tile);
      simd::store<8>(dst.row(y + 1), _mm_srli_si128(tile, 8));
    } else {
      simd::store(&dst(x, y), tile);
    }
  }
};

// A block whose rows follow one another, so that every tile is one aligned vector.
template <int kSize>
struct DenseBlock {
  alignas(16) std::uint8_t samples[kSize * kSize];

  void operator()(int x, int y, __m128i tile) { simd::store_aligned(samples + y * kSize + x, tile); }
  [[nodiscard]] __m128i tile(int x, int y) const { return simd::load_aligned(samples + y * kSize + x); }
  [[nodiscard]] ConstPixels view() const { return {samples, kSize}; }
};

// Hands the transpose of a block of 16x16 or more to the sink.
template <int kSize, class Sink>
inline void transpose(ConstPixels block, Sink& sink) {
  for (int y = 0; y < kSize; y += 16) {
    for (int x = 0; x < kSize; x += 16) {
      // Interleaving rows i and i + 8 four times over transposes 16x16 bytes.
      __m128i rows[5][16];
      for (int i = 0; i < 16; ++i) rows[0][i] = simd::load(&block(y, x + i));
#pragma GCC unroll 4
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
          rows[round + 1][2 * i] = _mm_unpacklo_epi8(rows[round][i], rows[round][i + 8]);
          rows[round + 1][2 * i + 1] = _mm_unpackhi_epi8(rows[round][i], rows[round][i + 8]);
        }
      }
      for (int i = 0; i < 16; ++i) sink(x, y + i, rows[4][i]);
    }
  }
}

// The vector whose byte i is byte_of(i); a constant once inlined.
template <class ByteOf>
inline __m128i bytes_of(ByteOf byte_of) {
  const auto at = [&](int i) { return static_cast<char>(byte_of(i)); };
  return _mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11),
                       at(12), at(13), at(14), at(15));
}

// The tile in which every sample of column x is byte x of `values`.
template <int kSize>
inline __m128i tile_by_column(__m128i values) {
  if constexpr (kSize >= 16) return values;
  return _mm_shuffle_epi8(values, bytes_of([](int i) { return i % kSize; }));
}

// The tile at row y in which every sample of a row r is byte r % 16 of `values`.
template <int kSize>
inline __m128i tile_by_row(__m128i values, int y) {
  const __m128i rows = bytes_of([](int i) { return i / kSize; });
  return _mm_shuffle_epi8(values, _mm_add_epi8(rows, _mm_set1_epi8(static_cast<char>(y))));
}

// What the edge filters of blocks up to 16x16 replace.
template <int kSize>
inline __m128i with_first_row(__m128i tile, __m128i row) {
  return _mm_blendv_epi8(tile, row, bytes_of([](int i) { return i < kSize ? -1 : 0; }));
}

template <int kSize>
inline __m128i with_first_column(__m128i tile, __m128i column, int y) {
  return _mm_blendv_epi8(tile, tile_by_row<kSize>(column, y),
                         bytes_of([](int i) { return i % kSize == 0 ? -1 : 0; }));
}

// Applies a function of 16-bit lanes to the first kSize bytes, and clips the results to bytes.
template <int kSize, class Filter>
inline __m128i filter_edge(__m128i samples, Filter filter) {
  const __m128i low = filter(_mm_cvtepu8_epi16(samples));
  return _mm_packus_epi16(low, kSize > 8 ? filter(_mm_unpackhi_epi8(samples, _mm_setzero_si128())) : low);
}

inline __m128i broadcast16(int value) { return _mm_set1_epi16(static_cast<std::int16_t>(value)); }

// Clause 8.4.4.2.4. All terms but the left sample's change by a constant from row to row.
template <int kSize, class Sink>
inline void predict_planar(Line<> line, Sink& sink) {
  constexpr int kAcross = std::max(1, kSize / 8);  // vectors of eight lanes in a row
  constexpr int kRows = std::max(1, 8 / kSize);    // rows in such a vector
  const __m128i lane_x = bytes_of([](int i) { return i % 2 == 0 ? i / 2 % kSize : 0; });
  const __m128i lane_y = bytes_of([](int i) { return i % 2 == 0 ? i / 2 / kSize : 0; });
  const __m128i one = broadcast16(1);

  __m128i sum[kAcross];
  __m128i step[kAcross];
  __m128i left_weight[kAcross];
  for (int i = 0; i < kAcross; ++i) {
    const __m128i above = _mm_cvtepu8_epi16(tile_by_column<kSize>(line.load(1 + 8 * i)));
    const __m128i slope = _mm_sub_epi16(broadcast16(line[-1 - kSize]), above);
    const __m128i right_weight = _mm_add_epi16(lane_x, broadcast16(8 * i + 1));
    sum[i] = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(above, one), ceil_log2(kSize)),
                           _mm_add_epi16(_mm_mullo_epi16(slope, _mm_add_epi16(lane_y, one)),
                                         _mm_mullo_epi16(broadcast16(line[1 + kSize]), right_weight)));
    step[i] = _mm_slli_epi16(slope, kRows - 1);
    left_weight[i] = _mm_sub_epi16(broadcast16(kSize), right_weight);
  }

  const auto next_vector = [&](int i, int y) {
    // The line holds the left side bottom up, so row y is the second byte and row y + 1 the first.
    const __m128i left =
        _mm_shuffle_epi8(simd::load<4>(line.corner - 2 - y),
                         bytes_of([](int b) { return b % 2 == 0 ? 1 - b / 2 / kSize : -1; }));
    const __m128i total = _mm_add_epi16(sum[i], _mm_mullo_epi16(left, left_weight[i]));
    sum[i] = _mm_add_epi16(sum[i], step[i]);
    return _mm_srli_epi16(total, ceil_log2(kSize) + 1);
  };
  for_each_tile<kSize>([&](int x, int y) {
    const __m128i low = next_vector(x / 8, y);
    const __m128i high = kSize >= 16 ? next_vector(x / 8 + 1, y) : next_vector(0, y + kRows);
    sink(x, y, _mm_packus_epi16(low, high));
  });
}

template <int kSize>
inline int mean_of_sides(Line<> line) {
  constexpr int kBytes = std::min(kSize, 16);
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < kSize; i += kBytes) {
    for (const int start : {-kSize, 1}) {
      sum =
          _mm_add_epi32(sum, _mm_sad_epu8(simd::load<kBytes>(line.corner + start + i), _mm_setzero_si128()));
    }
  }
  if constexpr (kBytes == 16) sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  return (_mm_cvtsi128_si32(sum) + kSize) >> (ceil_log2(kSize) + 1);
}

// Clause 8.4.4.2.5.
template <int kSize, bool kEdgeFilter, class Sink>
inline void predict_dc(Line<> line, Sink& sink) {
  const int dc = mean_of_sides<kSize>(line);
  const __m128i flat = _mm_set1_epi8(static_cast<char>(dc));
  if constexpr (kEdgeFilter) {
    const auto towards_dc = [bias = broadcast16(3 * dc + 2)](__m128i side) {
      return _mm_srli_epi16(_mm_add_epi16(side, bias), 2);
    };
    const __m128i column = filter_edge<kSize>(line.mirror().load(1), towards_dc);
    const __m128i row = _mm_insert_epi8(filter_edge<kSize>(line.load(1), towards_dc),
                                        (line[-1] + 2 * dc + line[1] + 2) >> 2, 0);
    for_each_tile<kSize>([&](int x, int y) {
      const __m128i tile = with_first_column<kSize>(flat, column, y);
      sink(x, y, y == 0 ? with_first_row<kSize>(tile, row) : tile);
    });
  } else {
    for_each_tile<kSize>([&](int x, int y) { sink(x, y, flat); });
  }
}

// The filtered edge of modes 10 and 26: the main side's first sample plus half the other side's gradient.
template <int kSize, bool kMirrored>
inline __m128i gradient_edge(Line<kMirrored> line) {
  const __m128i offset = broadcast16(2 * line[1] - line[0]);
  return filter_edge<kSize>(line.mirror().load(1),
                            [&](__m128i side) { return _mm_srai_epi16(_mm_add_epi16(side, offset), 1); });
}

template <int kSize, bool kEdgeFilter, class Sink>
inline void predict_vertical(Line<> line, Sink& sink) {
  const __m128i above[2] = {tile_by_column<kSize>(line.load(1)), line.load(17)};
  const __m128i edge = gradient_edge<kSize>(line);
  for_each_tile<kSize>([&](int x, int y) {
    sink(x, y, kEdgeFilter ? with_first_column<kSize>(above[0], edge, y) : above[x / 16]);
  });
}

template <int kSize, bool kEdgeFilter, class Sink>
inline void predict_horizontal(Line<> line, Sink& sink) {
  const __m128i left[2] = {line.mirror().load(1), line.mirror().load(17)};
  const __m128i edge = gradient_edge<kSize>(line.mirror());
  for_each_tile<kSize>([&](int x, int y) {
    const __m128i tile = tile_by_row<kSize>(left[y / 16], y);
    sink(x, y, kEdgeFilter && y == 0 ? with_first_row<kSize>(tile, edge) : tile);
  });
}

// By angular mode and tile.
template <int kSize>
inline constexpr auto kTileTaps = [] {
  std::array<std::array<Taps<2>, kSize * kSize / 16>, kIntraModes - kFirstAngular> table{};
  for (int mode = kFirstAngular; mode < kIntraModes; ++mode) {
    for (int tile = 0; tile < kSize * kSize / 16; ++tile) {
      table[mode - kFirstAngular][tile] = make_taps<2>([&](int vector, int lane) {
        const int i = 16 * tile + 8 * vector + lane;
        return ModeSample{mode, i % kSize, i / kSize};
      });
    }
  }
  return table;
}();

// Any angular mode at 4x4 and 8x8, without edge filter.
template <int kSize, class Sink>
inline void predict_by_taps(Line<> line, int mode, Sink& sink) {
  for_each_tile<kSize>([&](int x, int y) {
    const Taps<2>& taps = kTileTaps<kSize>[mode - kFirstAngular][y / kTileRows<kSize>];
    const __m128i window = line.load(taps.window);
    sink(x, y, _mm_packus_epi16(taps.predict(window, 0), taps.predict(window, 1)));
  });
}

// Modes 2, 18 and 34 at 16x16 and above: shifted copies of the line.
template <int kSize, class Sink>
inline void predict_diagonal(Line<> line, int mode, Sink& sink) {
  if (mode == kFirstAngular) {
    for_each_tile<kSize>([&](int x, int y) { sink(x, y, line.mirror().load(x + y + 2)); });
  } else {
    const int shift = mode == kDiagonal ? -1 : 1;
    for_each_tile<kSize>([&](int x, int y) { sink(x, y, line.load(x + 1 + (y + 1) * shift)); });
  }
}

// The modes that RowPredictor serves from 16x16 up.
inline constexpr IntraModeSet kFractionalModes =
    mode_range(kFirstAngular + 1, kIntraLastAngular - 1) &
    ~(mode_bit(kIntraHorizontal) | mode_bit(kDiagonal) | mode_bit(kIntraVertical));

// Predicts row by row along the main side, so for a horizontal mode it delivers the transpose.
template <int kSize>
class RowPredictor {
 public:
  void prepare(Line<> line, int mode) {
    vertical_mode_ = std::max(mode, mirrored(mode));
    if (is_horizontal(mode)) {
      lay_out_pairs(line.mirror());
    } else {
      lay_out_pairs(line);
    }
  }

  template <class Sink>
  void predict(Sink& sink) const {
    const auto& rows = kRowPlans[vertical_mode_ - kDiagonal];
    for_each_tile<kSize>([&](int x, int y) {
      const __m128i weights = rows[y].weights();
      const std::uint16_t* from = pairs_ + kSize + rows[y].index + x;
      sink(x, y,
           _mm_packus_epi16(interpolate(simd::load(from), weights),
                            interpolate(simd::load(from + 8), weights)));
    });
  }

 private:
  template <bool kMirrored>
  void lay_out_pairs(Line<kMirrored> line) {
    const auto put = [&](int index, RefChunk chunk) {
      simd::store_aligned(pairs_ + kSize + index, _mm_unpacklo_epi8(chunk.samples, chunk.next));
      simd::store_aligned(pairs_ + kSize + index + 8, _mm_unpackhi_epi8(chunk.samples, chunk.next));
    };
    for (int index = 0; index < kSize; index += 16) put(index, main_chunk(line, index));
    if (vertical_mode_ > kIntraVertical) {
      for (int index = kSize; index < 2 * kSize; index += 16) put(index, main_chunk(line, index));
    } else {
      RefChunk chunk = main_chunk(line, 0);
      for (int index = -16; index >= -kSize; index -= 16) {
        chunk = projected_chunk<kSize>(line, vertical_mode_, index, chunk);
        put(index, chunk);
      }
    }
  }

  alignas(16) std::uint16_t pairs_[3 * kSize];  // entry kSize + i is ref[i], ref[i + 1]
  int vertical_mode_;
};

// Whether predict() delivers the transpose of the prediction.
template <int kSize>
constexpr bool is_transposed(int mode) {
  return kSize >= 16 && is_horizontal(mode) && (kFractionalModes & mode_bit(mode)) != 0;
}

template <int kSize, bool kLuma, class Sink>
inline void predict(const IntraReferences& refs, int mode, Sink& sink) {
  constexpr bool kEdgeFilter = kLuma && kSize < 32;
  const Line<> line = kLuma ? luma_line<kSize>(refs, mode) : raw_line(refs);
  if (mode == kIntraPlanar) {
    predict_planar<kSize>(line, sink);
  } else if (mode == kIntraDc) {
    predict_dc<kSize, kEdgeFilter>(line, sink);
  } else if (mode == kIntraHorizontal) {
    predict_horizontal<kSize, kEdgeFilter>(line, sink);
  } else if (mode == kIntraVertical) {
    predict_vertical<kSize, kEdgeFilter>(line, sink);
  } else if constexpr (kSize <= 8) {
    predict_by_taps<kSize>(line, mode, sink);
  } else if ((kFractionalModes & mode_bit(mode)) == 0) {
    predict_diagonal<kSize>(line, mode, sink);
  } else {
    RowPredictor<kSize> rows;
    rows.prepare(line, mode);
    rows.predict(sink);
  }
}

}  // namespace qxhevc::intra
