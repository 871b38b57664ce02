// Every setting of the interface in one record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qxhevc/encoder.h"

namespace qxhevc::test {

// Each is one or more NAL units with their start codes.
struct HostSetBytes {
  std::vector<std::uint8_t> vps{};
  std::vector<std::uint8_t> sps{};
  std::vector<std::uint8_t> pps{};
};

// Points into `sets`.
ParamSetBuffers buffers_of(const HostSetBytes& sets, const ExpectedStreamSettings* expected = nullptr);

// For designated initialisers, such as {.gop = "IBBP", .quality = 6, .sao = true}. The defaults are the
// interface's, except that the level suits any stream and the thread count does not depend on the machine.
// The picture size is the clip's.
struct StreamConfig {
  std::string gop{};  // empty: none is set
  bool adaptive_gop = false;
  bool hierarchical_b = false;
  int idr_interval_ms = 3000;

  std::array<int, 3> qp = {28, 29, 30};  // I, P, B
  int bit_rate = 0;
  int max_bit_rate = 0;
  float frame_rate = 29.97F;

  int quality = 0;
  int threads = 2;
  bool wavefront = true;
  bool deblocking = true;
  bool sao = false;
  bool scaling_lists = false;
  bool amp = true;
  bool all_subpel_planes = true;
  bool rule_8k = true;

  int ctu_size = 64;
  int min_cu_size = 8;
  int max_tu_size = 32;
  int min_tu_size = 4;

  int level = 255;  // general_level_idc; 255 is automatic
  bool high_tier = false;
  bool require_aspect_ratio = false;
  bool interlaced = false;
  float display_aspect_ratio = 0;
  std::optional<VuiColourDescription> colour_description{};
  std::optional<VuiVideoSignalType> video_signal_type{};

  std::optional<HostSetBytes> host_sets{};  // to adopt
};

// As an initialiser that names what differs from the defaults: paste it into a test to repeat a failure.
std::ostream& operator<<(std::ostream& out, const StreamConfig& config);

// Makes every setting on a stopped encoder, new or used; only an earlier GOP pattern cannot be taken back.
// Throws when the encoder refuses one.
void configure(IMPEGVideoEncoder& encoder, const StreamConfig& config);

}  // namespace qxhevc::test
