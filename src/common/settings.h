// What the host has asked for.
#pragma once

#include <array>

#include "common/arithmetic.h"
#include "common/limits.h"
#include "common/picture_type.h"

namespace qxhevc {

struct CodingTreeSizes {
  int log2_ctu_size = 6;
  int log2_min_cu_size = 3;
  int log2_min_tu_size = 2;
  int log2_max_tu_size = 5;

  [[nodiscard]] int ctu_size() const { return 1 << log2_ctu_size; }
  [[nodiscard]] int max_depth() const { return log2_ctu_size - log2_min_cu_size; }
};

// The two VUI properties share the colour description: the later call sets it.
struct VuiSettings {
  bool video_signal_enabled = false;
  bool colour_description_enabled = false;
  bool video_signal_type_present_flag = false;
  int video_format = 5;
  bool video_full_range_flag = false;
  bool colour_description_present_flag = false;
  int colour_primaries = 2;
  int transfer_characteristics = 2;
  int matrix_coeffs = 2;
};

inline constexpr int kMainProfile = 1;
inline constexpr int kAutomaticLevel = 255;

struct EncoderSettings {
  int width = 0;  // luma samples, as the host gave them
  int height = 0;
  float frame_rate = 29.97F;
  float display_aspect_ratio = 0;  // width over height; 0 or less: none
  bool interlaced = false;
  VuiSettings vui;

  int profile = kMainProfile;  // general_profile_idc
  int level = 30;              // general_level_idc, or kAutomaticLevel
  bool high_tier = true;
  bool aspect_check_required = false;  // for the check of the host's parameter sets

  int bit_rate = 0;      // bits per second, never negative; 0 selects the fixed QPs
  int max_bit_rate = 0;  // likewise; 0: the bit rate stands in
  std::array<int, kPictureTypes> fixed_qps = {30, 29, 28};  // 0..51, by PictureType

  int gop_pattern_length = 0;
  int longest_b_run = 2;
  bool hierarchical_b = false;

  bool fast_decisions = true;
  bool wavefront = true;
  bool deblocking = true;
  bool sao = false;
  bool scaling_lists = false;
  bool amp = true;
  bool all_subpel_planes = true;
  bool rule_8k = true;
  CodingTreeSizes tree;

  int thread_count = 1;  // 1..kMaxThreadCount

  // For a size within 0..kMaxPictureSide.
  [[nodiscard]] int aligned_width() const { return round_up(width, kPictureAlignment); }
  [[nodiscard]] int aligned_height() const { return round_up(height, kPictureAlignment); }
  [[nodiscard]] int even_width() const { return round_up(width, 2); }
  [[nodiscard]] int even_height() const { return round_up(height, 2); }

  [[nodiscard]] bool rate_control() const { return bit_rate > 0; }
  [[nodiscard]] int peak_bit_rate() const { return max_bit_rate > 0 ? max_bit_rate : bit_rate; }
};

}  // namespace qxhevc
