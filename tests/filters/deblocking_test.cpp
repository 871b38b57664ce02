/*
 * Compares deblock_ctu_row(), called one CTU row at a time, with a slow model that filters whole
 * pictures edge direction by edge direction. RandomDecisions draws a coding tree for each CTU and
 * writes every decision twice: into the picture's records, which the tested code reads, and into
 * its own 4x4 units, which the model reads. It has to be constructed before either filter runs.
 * Both filters start from equal samples, so the planes must end up equal.
 */
#include "filters/deblocking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/qp_tables.h"
#include "filters/filter_picture.h"
#include "kernels/deblocking_twins.h"

namespace qxhevc::test {
namespace {

// Table 8-12.
constexpr int kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                           8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                           34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
// Has 54 entries, two more than kBeta, because strength 2 raises the index by 2.
constexpr int kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                         4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

// What a decoder knows about a 4x4 unit.
struct Unit {
  int tu = 0;  // a number of its own for every transform block
  bool intra = false;
  bool cbf = false;
  int qp = 0;
  Motion motion;
};

// Fills a picture's records with random CUs, and deblocks it the way the standard is written: all vertical
// edges, then all horizontal ones, segment by segment.
class RandomDecisions {
 public:
  RandomDecisions(PictureContext& picture, Random& random, int intra_percent)
      : picture_(picture),
        seq_(picture.seq),
        random_(random),
        intra_percent_(intra_percent),
        units_(seq_.width * seq_.height / 16) {
    // Each tree draws from the shared generator in CTU order, so a seed fixes the whole picture.
    for (CtuInfo& ctu : picture.ctus) add_tree(ctu, 0, 0, seq_.tree().log2_ctu_size);
  }

  void deblock(YuvPixels planes) {
    // The direction is the outer loop because horizontal edges must see samples already changed by
    // the vertical ones, over the whole picture.
    for (const EdgeDir dir : {EdgeDir::Vertical, EdgeDir::Horizontal}) {
      for (int y = 0; y < seq_.height; y += 4) {
        for (int x = 0; x < seq_.width; x += 4) deblock_segment(planes, dir, x, y);
      }
    }
  }

 private:
  // Takes luma sample positions in the picture, not in the CTU.
  Unit& unit(int x, int y) { return units_[y / 4 * (seq_.width / 4) + x / 4]; }
  bool chance(int percent) { return random_int(random_, 0, 99) < percent; }

  Motion random_motion() {
    // Around the limit of one sample, and far enough apart to wrap 16 bits.
    constexpr int kValues[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, -3, 4, 32767, -32768};
    // Twelve of the 18 values are 0, so neighbours often have equal motion and strength 0 stays
    // common. 32767 and -32768 are 65535 apart, which 16 bits would turn into -1, a difference
    // below the limit.
    const auto value = [&] { return kValues[random_() % std::size(kValues)]; };
    Motion motion{.inter_dir = chance(70) ? InterDir::Bi : chance(50) ? InterDir::L0 : InterDir::L1};
    for (Mv& mv : motion.mv) {
      // Drawn in a statement of its own because the order in which function arguments are
      // evaluated is not fixed.
      const int x = value();
      mv = make_mv(x, value());
    }
    return motion.normalised();
  }

  CodingUnit random_cu(int x, int y, int log2_size) {
    CodingUnit cu;
    cu.x = x;
    cu.y = y;
    cu.log2_size = log2_size;
    cu.intra = chance(intra_percent_);
    cu.part_mode = static_cast<PartMode>(random_int(random_, 0, log2_size == 3 ? 3 : 7));
    // Intra CUs are split into four only at 8x8, and the next line takes that mode away from inter
    // CUs. An inter CU thus has at most two prediction units, which add_cu() relies on.
    if (cu.intra) cu.part_mode = log2_size == 3 && chance(50) ? PartMode::kNxN : PartMode::k2Nx2N;
    if (!cu.intra && cu.part_mode == PartMode::kNxN) cu.part_mode = PartMode::k2Nx2N;
    // The lower limit keeps a transform block at least a quarter of the CU's side, so there are at
    // most 16 blocks: a 64x64 CU that draws 3 is raised to 4, giving 16x16 blocks.
    const int log2_max_tu_size = std::clamp(random_int(random_, 3, 6), log2_size - 2, 5);
    cu.log2_tu_size = std::min(log2_size - (cu.part_mode == PartMode::k2Nx2N ? 0 : 1), log2_max_tu_size);
    // Keeps one random bit for each luma block; 4 blocks give the mask 15.
    if (chance(50)) cu.cbf[kY] = random_() & ((1 << cu.block_count(kY)) - 1);
    for (PredictionUnit& pu : cu.pu) pu.motion = cu.intra ? Motion{} : random_motion();
    return cu;
  }

  // Here x and y count from the CTU's corner. A node that starts outside the picture is dropped,
  // and one that crosses the border is split further. That ends at 8x8, which fits because the
  // test's picture sides are multiples of 8.
  void add_tree(CtuInfo& ctu, int x, int y, int log2_size) {
    const int size = 1 << log2_size;
    if (ctu.x + x >= seq_.width || ctu.y + y >= seq_.height) return;
    const bool fits = ctu.x + x + size <= seq_.width && ctu.y + y + size <= seq_.height;
    if (log2_size == 3 || (fits && chance(45))) return add_cu(ctu, random_cu(x, y, log2_size));
    for (int i = 0; i < 4; ++i) add_tree(ctu, x + i % 2 * size / 2, y + i / 2 * size / 2, log2_size - 1);
  }

  void add_cu(CtuInfo& ctu, const CodingUnit& cu) {
    ctu.cus[ctu.cu_count++] = cu;
    // Mostly high QPs, since both tables begin with zeros and low QPs would leave many edges
    // unfiltered.
    const int qp = chance(80) ? random_int(random_, 24, kMaxQp) : random_int(random_, 0, kMaxQp);
    const Rect first_pu = pu_rect(cu.part_mode, cu.size(), 0);
    for (int y = 0; y < cu.size(); y += 4) {
      for (int x = 0; x < cu.size(); x += 4) {
        const int block = z_scan_index(x >> cu.log2_tu_size, y >> cu.log2_tu_size);
        // Bit b of the coded block flags belongs to the b-th block in z-scan order. Outside the
        // first prediction unit index 1 will do even for an intra CU in four parts, as its motions
        // are all equal.
        const Unit own{tu_count_ + block, cu.intra, (cu.cbf[kY] >> block & 1) != 0, qp,
                       cu.pu[x < first_pu.width && y < first_pu.height ? 0 : 1].motion};
        unit(ctu.x + cu.x + x, ctu.y + cu.y + y) = own;
        picture_.picture->motion((ctu.x + cu.x + x) / 4, (ctu.y + cu.y + y) / 4) = own.motion;
        const int index = bordered_index(cu.x + x, cu.y + y);
        ctu.pred_mode_map[index] = cu.intra ? kIntraOrUnavailable : kInter;
        ctu.cbf_y_map[index] = own.cbf ? 1 : 0;
        ctu.qp_map[index] = qp;
      }
    }
    // Moves past this CU's numbers, so that no two transform blocks in the picture share one.
    tu_count_ += cu.block_count(kY);
  }

  // The first matching rule wins. Residual and intra count only across a transform edge, but
  // motion is compared everywhere: inside one prediction unit it is equal and yields 0.
  static int strength(const Unit& p, const Unit& q) {
    if (p.tu != q.tu && (p.intra || q.intra)) return 2;
    if (p.tu != q.tu && (p.cbf || q.cbf)) return 1;
    for (const int list : {kL0, kL1}) {
      const Mv a = p.motion.mv[list], b = q.motion.mv[list];
      // The vectors are compared even if neither side uses the list, which is why random_motion()
      // returns normalised motion.
      if (p.motion.uses(list) != q.motion.uses(list) || std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4)
        return 1;
    }
    return 0;
  }

  // (x, y) is the first sample behind the edge, and p lies to its left or above it. The segment is
  // four luma samples long.
  void deblock_segment(YuvPixels planes, EdgeDir dir, int x, int y) {
    const PicParameterSet& pps = seq_.sets.pps;
    const bool vertical = dir == EdgeDir::Vertical;
    const int across = vertical ? x : y;
    const int along = vertical ? y : x;
    if (across == 0 || across % 8 != 0 || pps.pps_deblocking_filter_disabled_flag) return;
    // A slice starts at the left end of a CTU row, so only horizontal edges can separate two. With
    // one slice, first_row[1] is the number of rows and y never gets that far.
    const bool between_slices = !vertical && y == seq_.slices.first_row[1] * seq_.ctu_size();
    if (between_slices && !pps.pps_loop_filter_across_slices_enabled_flag) return;

    const Unit& p = vertical ? unit(x - 1, y) : unit(x, y - 1);
    const int bs = strength(p, unit(x, y));
    if (bs == 0) return;
    const int qp = (p.qp + unit(x, y).qp + 1) >> 1;
    // At QP 30 without an offset, strength 1 reads entry 30, which is 2, and strength 2 reads
    // entry 32, which is 3.
    const auto tc = [&](int q) {
      return kTc[std::clamp(q + 2 * (bs - 1) + 2 * pps.pps_tc_offset_div2, 0, 53)];
    };
    const YuvPixels edge = planes.at(x, y);
    twin::deblock_luma_segment(dir, edge[kY], kBeta[std::clamp(qp + 2 * pps.pps_beta_offset_div2, 0, 51)],
                               tc(qp));
    // Chroma has half the resolution, so its 8-sample grid is 16 luma samples and one segment
    // spans two luma segments. The first can speak for both because CUs are at least 8x8, which
    // gives the two the same strength and QP.
    if (bs != 2 || across % 16 != 0 || along % 8 != 0) return;
    twin::deblock_chroma_segment(dir, edge[kCb], tc(chroma_qp_for(qp + pps.pps_cb_qp_offset)));
    twin::deblock_chroma_segment(dir, edge[kCr], tc(chroma_qp_for(qp + pps.pps_cr_qp_offset)));
  }

  PictureContext& picture_;
  const SequenceContext& seq_;
  Random& random_;
  int intra_percent_;
  std::vector<Unit> units_;
  int tu_count_ = 0;
};

TEST(Deblocking, RowByRowEqualsTheStandardsWholePictureOrder) {
  for (int seed = 0; seed < 300; ++seed) {
    Random random(seed);
    const int width = 8 * random_int(random, 1, 26);
    const int height = 8 * random_int(random, 1, 26);
    // CTUs are 16, 32 or 64 samples wide. Above 64 luma rows a second CTU row exists at every
    // size, so the second slice can start there.
    const auto seq = filter_sequence(width, height, 4 + seed % 3, height > 64 ? 1 : 0);
    PicParameterSet& pps = seq->sets.pps;
    pps.pps_deblocking_filter_disabled_flag = seed % 50 == 49;
    pps.pps_loop_filter_across_slices_enabled_flag = random() % 2 == 0;
    pps.pps_beta_offset_div2 = random_int(random, -6, 6);
    pps.pps_tc_offset_div2 = random_int(random, -6, 6);
    pps.pps_cb_qp_offset = random_int(random, -12, 12);
    pps.pps_cr_qp_offset = random_int(random, -12, 12);

    FilterPicture picture(*seq);
    // Every fifth picture is all intra, which gives strength 2 on all its transform edges and so
    // exercises chroma.
    RandomDecisions decisions(picture.context, random, seed % 5 == 0 ? 100 : 15);
    const GuardedPlanes actual(*seq), expected(*seq);
    fill_blocky_picture(actual.view(), *seq, seed);
    fill_blocky_picture(expected.view(), *seq, seed);
    for (int row = 0; row < seq->ctu_rows; ++row) deblock_ctu_row(picture.context, actual.view(), row);
    decisions.deblock(expected.view());
    ASSERT_TRUE(actual == expected) << "seed " << seed;
  }
}

}  // namespace
}  // namespace qxhevc::test
