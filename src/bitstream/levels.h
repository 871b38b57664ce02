// The limits of the levels (Annex A). A level is named by its general_level_idc.
#pragma once

namespace qxhevc {

inline constexpr int kMain10Profile = 2;
inline constexpr int kMaxLumaPictureSize = 35'651'584;  // samples; the most that any level allows

// What a stream asks of its level.
struct LevelDemand {
  int width = 0;
  int height = 0;
  float frame_rate = 0;
  int bit_rate = 0;  // bits per second
  int max_bit_rate = 0;
  int tile_columns = 0;
  int tile_rows = 0;
};

bool is_known_level(int level);

// The lowest level that meets the demand. Without any bit rate nothing bounds the stream: the highest level.
int select_level(int profile, bool high_tier, const LevelDemand& demand);

// MaxTileRows; 1 for an unknown level.
int max_tile_rows_for_level(int level);

}  // namespace qxhevc
