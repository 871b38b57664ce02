// What all slices of one picture have in common.
#pragma once

#include <array>
#include <cstdint>

#include "common/motion.h"
#include "common/parameter_sets.h"
#include "common/picture_type.h"

namespace qxhevc {

// Table 7-1.
enum class NalUnitType : std::uint8_t {
  TrailR = 1,
  RaslR = 9,
  IdrWRadl = 19,
  IdrNLp = 20,
  Cra = 21,
  Vps = 32,
  Sps = 33,
  Pps = 34,
};

// A picture's short-term reference picture set and how the slice header carries it.
struct SliceRefPicSet {
  ShortTermRefPicSet set;
  bool in_sps = false;
  int sps_index = 0;
};

struct SliceView {
  PictureType type = PictureType::I;
  NalUnitType nal_unit_type = NalUnitType::IdrNLp;
  int poc = 0;
  int qp = 0;
  std::array<int, kRefLists> ref_count{};  // active entries: at most one in list 0 and two in list 1
  SliceRefPicSet ref_pic_set;
};

}  // namespace qxhevc
