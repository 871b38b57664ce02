#include "bitstream/cabac_writer.h"

#include "bitstream/cabac_engine.h"
#include "bitstream/coding_unit_syntax.h"
#include "bitstream/sao_syntax.h"

namespace qxhevc {
namespace {

// The split_cu_flags of the quadtree nodes that begin with this CU, from the largest down (clause 7.3.8.4).
void write_split_cu_flags(CabacEngine& engine, const SequenceContext& seq, const CtuInfo& ctu,
                          const CodingUnit& cu) {
  const CodingTreeSizes& tree = seq.tree();
  for (int depth = 0; depth < tree.max_depth(); ++depth) {
    const int size = tree.ctu_size() >> depth;
    const bool begins_node = size >= cu.size() && ((cu.x | cu.y) & (size - 1)) == 0;
    // A node that crosses the picture's edge is split without saying so.
    const bool inside = ctu.x + cu.x + size <= seq.width && ctu.y + cu.y + size <= seq.height;
    if (begins_node && inside) code_split_cu_flag(engine, ctu, cu.x, cu.y, depth, size > cu.size());
  }
}

}  // namespace

void cabac_write_ctu(CabacWriter& writer, const PictureContext& picture, const CtuInfo& ctu) {
  CabacEngine engine(writer);
  if (picture.seq.settings.sao) code_sao(engine, ctu);
  for (const CodingUnit& cu : ctu.coding_units()) {
    write_split_cu_flags(engine, picture.seq, ctu, cu);
    code_coding_unit(engine, picture, ctu, cu,
                     {ctu.levels_at(cu, kY), ctu.levels_at(cu, kCb), ctu.levels_at(cu, kCr)});
  }
  engine.commit();
}

}  // namespace qxhevc
