// The candidate lists from which motion is predicted (clause 8.5.3.2). They must equal a decoder's.
#pragma once

#include <array>

#include "common/limits.h"
#include "common/picture_context.h"
#include "common/small_list.h"

namespace qxhevc {

// A prediction unit and the motion around it. A neighbour that is intra or not available uses no list.
struct PuNeighbours {
  Rect area;        // in the picture
  Motion a0;        // below left
  Motion a1;        // left
  Motion b0;        // above right
  Motion b1;        // above
  Motion b2;        // above left
  Motion temporal;  // from the collocated picture, scaled; for every list of the slice or for none
};

// `area` is relative to the CTU. Only stored CUs count, so the CU's own first unit does not.
PuNeighbours locate_pu_neighbours(const PictureContext& picture, const CtuInfo& ctu, Rect area);

using AmvpList = std::array<Mv, 2>;
AmvpList build_amvp_list(const PictureContext& picture, const PuNeighbours& neighbours, int list);

// Always full, and normalised.
using MergeList = SmallList<Motion, kMaxNumMergeCand>;
void build_merge_list(MergeList& list, const PictureContext& picture, const PuNeighbours& neighbours);

// From a POC distance of td to one of tb.
Mv scale_mv(Mv mv, int tb, int td);

}  // namespace qxhevc
