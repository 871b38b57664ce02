// Random CTUs are written, parsed by the standard's syntax tables and priced by the estimator.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bitstream/cabac_writer.h"
#include "bitstream/parameter_set_derivation.h"
#include "bitstream/parameter_set_writer.h"
#include "bitstream/random_ctus.h"
#include "bitstream/rate_estimator.h"
#include "bitstream/residual_reader.h"
#include "bitstream/slice_header.h"
#include "support/decoders.h"

namespace qxhevc {
namespace {

// Parses a CTU and expects each element to be what was decided.
class CtuParser {
 public:
  // One parser serves one CTU, while the reader, with its position, contexts and cost, goes on
  // from CTU to CTU.
  CtuParser(CabacReader& reader, const PictureContext& picture, const CtuInfo& ctu)
      : reader_(reader),
        picture_(picture),
        tree_(picture.seq.tree()),
        sps_(picture.seq.sets.sps),
        ctu_(ctu) {}

  // A failed ASSERT leaves only the helper that it is in, so coding_quadtree() asks for failures
  // itself and stops. The count at the end catches CUs that were decided but never met in the
  // stream.
  void parse() {
    if (picture_.seq.settings.sao) sao();
    coding_quadtree(0, 0, tree_.log2_ctu_size, 0);
    EXPECT_EQ(cus_parsed_, ctu_.cu_count);
  }

 private:
  void sao() {
    // The short circuits are part of the syntax: a merge flag is read only where the neighbour
    // exists, and the upper one only if the left one is 0.
    const bool left = ctu_.has_left && reader_.bin(ctx::kSaoMergeFlag);
    const bool up = ctu_.has_above && !left && reader_.bin(ctx::kSaoMergeFlag);
    ASSERT_EQ(std::pair(left, up), std::pair(ctu_.sao.merge_left, ctu_.sao.merge_up));
    // `type` lives outside the loop body so that Cr keeps the type read for Cb. A merged CTU skips
    // the loop.
    for (int component = 0, type = 0; component < kComponents && !left && !up; ++component) {
      const SaoComponent& expected = ctu_.sao.components[component];
      if (component != kCr) type = reader_.bin(ctx::kSaoTypeIdx) ? 1 + reader_.bypass() : 0;
      ASSERT_EQ(type, static_cast<int>(expected.type));
      if (type == 0) continue;
      for (const int offset : expected.offsets) ASSERT_EQ(read_truncated_unary(reader_, 7), std::abs(offset));
      if (type == 1) {
        // Band offsets have their signs after the four magnitudes, and a zero has none. Edge signs
        // are implied and not in the stream.
        for (const int offset : expected.offsets) ASSERT_EQ(offset != 0 && reader_.bypass(), offset < 0);
        ASSERT_EQ(reader_.bypass(5), expected.band_position);
      } else if (component != kCr) {
        ASSERT_EQ(reader_.bypass(2), expected.eo_class);
      }
    }
  }

  void coding_quadtree(int x, int y, int log2_size, int depth) {
    const int size = 1 << log2_size;
    const SequenceContext& seq = picture_.seq;
    // Blocks outside the picture have no syntax. Stopping after a failure keeps a reader that is
    // out of step from running on through the tree.
    if (ctu_.x + x >= seq.width || ctu_.y + y >= seq.height || testing::Test::HasFailure()) return;
    // Without a flag, a block larger than the smallest CU is split because it crosses the
    // picture's edge, and a smallest one is not split.
    bool split = log2_size > tree_.log2_min_cu_size;
    if (split && ctu_.x + x + size <= seq.width && ctu_.y + y + size <= seq.height) {
      // The context counts the left and upper neighbours that lie deeper in the tree than this
      // block, 0 to 2.
      split = reader_.bin(ctx::kSplitCuFlag + (ctu_.depth_map[bordered_index(x - 1, y)] > depth) +
                          (ctu_.depth_map[bordered_index(x, y - 1)] > depth));
    }
    if (split) {
      for (int i = 0; i < 4; ++i)
        coding_quadtree(x + i % 2 * size / 2, y + i / 2 * size / 2, log2_size - 1, depth + 1);
      return;
    }
    cu_ = ctu_.cus[cus_parsed_++];
    ASSERT_EQ(std::tuple(x, y, log2_size), std::tuple(cu_.x, cu_.y, cu_.log2_size));
    coding_unit(depth);
  }

  void coding_unit(int depth) {
    if (picture_.slice.type != PictureType::I) {
      const int neighbours =
          ctu_.skip_map[bordered_index(cu_.x - 1, cu_.y)] + ctu_.skip_map[bordered_index(cu_.x, cu_.y - 1)];
      ASSERT_EQ(reader_.bin(ctx::kCuSkipFlag + neighbours), cu_.skip());
      // A skipped CU consists of its merge index; there is no partition and no residual.
      if (cu_.skip()) return merge_idx(cu_.pu[0]);
      ASSERT_EQ(reader_.bin(ctx::kPredModeFlag), cu_.intra);
    }
    // An intra CU above the smallest size is 2Nx2N without a bin.
    if (!cu_.intra || cu_.log2_size == tree_.log2_min_cu_size) part_mode();
    if (cu_.intra) {
      intra_modes();
    } else {
      for (int i = 0; i < cu_.pu_count(); ++i)
        prediction_unit(cu_.pu[i], pu_rect(cu_.part_mode, cu_.size(), i), depth);
      // A merged 2Nx2N CU without residual would have been coded as skipped, so here the residual
      // is certain and its flag is not sent.
      const bool inferred = cu_.part_mode == PartMode::k2Nx2N && cu_.pu[0].merge_flag;
      ASSERT_EQ(inferred || reader_.bin(ctx::kRqtRootCbf), cu_.root_cbf());
      if (!cu_.root_cbf()) return;
    }
    // The transform tree counts blocks and collects their cbf bits afresh for this CU. Their bit
    // order is the coding order, the same as in cu.cbf.
    blocks_parsed_ = {};
    cbf_ = {};
    transform_tree(0, 0, cu_.log2_size, 0, 0, true, true);
    EXPECT_EQ(cbf_, cu_.cbf);
  }

  // The bin strings of clause 9.3.3.5.
  void part_mode() {
    const bool smallest = cu_.log2_size == tree_.log2_min_cu_size;
    // The strings are indexed by PartMode. An empty one marks a mode that cannot be coded at this
    // size.
    std::vector<std::string> strings = {"1", "01", "00"};
    if (smallest && cu_.log2_size > 3) strings = {"1", "01", "001", "000"};
    if (!smallest && sps_.amp_enabled_flag) strings = {"1", "011", "001", "", "0100", "0101", "0000", "0001"};
    if (cu_.intra) strings = {"1", "", "", "0"};
    int i = 0;
    for (const char bin : strings[static_cast<int>(cu_.part_mode)]) {
      // As many bins are read as the decided mode has. The fourth bin is a bypass bin; the third
      // takes context 2 in a smallest CU and context 3 in larger ones.
      ASSERT_EQ(i == 3 ? reader_.bypass() != 0 : reader_.bin(ctx::kPartMode + i + (i == 2 && !smallest)),
                bin == '1');
      ++i;
    }
  }

  void intra_modes() {
    std::vector<bool> probable;
    // The flags of all four quarters come before the first mode, hence two loops.
    for (int i = 0; i < (cu_.part_mode == PartMode::kNxN ? 4 : 1); ++i)
      probable.push_back(reader_.bin(ctx::kPrevIntraLumaPredFlag));
    for (int i = 0; i < std::ssize(probable); ++i) {
      const int x = cu_.x + i % 2 * cu_.size() / 2;
      const int y = cu_.y + i / 2 * cu_.size() / 2;
      // Inside an NxN CU the neighbours can be quarters of the same CU, whose modes the map
      // already holds.
      MostProbableModes list = intra_derive_mpm(luma_mode(x - 1, y), luma_mode(x, y - 1));
      // The index refers to the list in derived order, so it has to be used before the sort.
      int mode = probable[i] ? list[read_truncated_unary(reader_, 2)] : reader_.bypass(5);
      std::ranges::sort(list);
      // The five bits number the modes that are not in the list. Going up the sorted list puts the
      // gaps back: code 24 with the list 0, 1, 26 becomes 25, 26 and then 27.
      for (const int candidate : list) mode += !probable[i] && mode >= candidate;
      ASSERT_EQ(mode, cu_.intra_luma_modes[i]);
    }
    // A single 0 stands for mode 4, which takes the chroma mode from luma; the others need two
    // more bits.
    ASSERT_EQ(reader_.bin(ctx::kIntraChromaPredMode) ? reader_.bypass(2) : 4, cu_.intra_chroma_pred_mode);
  }

  // Coordinates are relative to the CTU, and -1 reaches the border copied from the neighbours.
  int luma_mode(int x, int y) const { return ctu_.intra_mode_map[bordered_index(x, y)]; }

  void merge_idx(const PredictionUnit& pu) {
    // Only the first bin has a context. With up to three more the index reaches 4.
    ASSERT_EQ(reader_.bin(ctx::kMergeIdx) ? 1 + read_truncated_unary(reader_, 3) : 0, pu.merge_idx);
  }

  void prediction_unit(const PredictionUnit& pu, Rect rect, int depth) {
    ASSERT_EQ(reader_.bin(ctx::kMergeFlag), pu.merge_flag);
    if (pu.merge_flag) return merge_idx(pu);
    if (picture_.slice.type == PictureType::B) {
      // For 8x4 and 4x8 blocks, whose sides add up to 12, the bi-prediction bin is absent. Its
      // context is the CU's depth, and the bin that chooses between the lists has context 4.
      const bool bi = rect.width + rect.height != 12 && reader_.bin(ctx::kInterPredIdc + depth);
      ASSERT_EQ(bi ? 3 : 1 + reader_.bin(ctx::kInterPredIdc + 4), static_cast<int>(pu.motion.inter_dir));
    }
    for (const RefList list : {kL0, kL1}) {
      if (!pu.motion.uses(list)) continue;
      // The random CTUs use the first picture of a list, so the reference index must be 0, and
      // with a single picture it is not coded.
      ASSERT_FALSE(picture_.slice.ref_count[list] > 1 && reader_.bin(ctx::kRefIdx));
      int mvd[2];
      // The two components are interleaved: both first flags, both second flags, then the
      // remainder and sign of x and those of y. A difference of -5 has both flags set, a remainder
      // of 3 and a sign of 1.
      for (int& value : mvd) value = reader_.bin(ctx::kAbsMvdGreater0Flag);
      for (int& value : mvd) value += value != 0 && reader_.bin(ctx::kAbsMvdGreater1Flag);
      for (int& value : mvd) {
        if (value == 2) value += read_exp_golomb(reader_, 1);
        if (value != 0 && reader_.bypass()) value = -value;
      }
      ASSERT_EQ(make_mv(pu.mvp[list].x + mvd[0], pu.mvp[list].y + mvd[1]), pu.motion.mv[list]);
      ASSERT_EQ(reader_.bin(ctx::kMvpFlag), pu.mvp_idx[list] == 1);
    }
  }

  bool split_transform_flag(int log2_size, int depth) {
    const bool intra_split = cu_.intra && cu_.part_mode == PartMode::kNxN;
    // Intra NxN adds a level, because its first split comes from the partition and does not use up
    // the permitted depth.
    const int max_depth = cu_.intra ? sps_.max_transform_hierarchy_depth_intra + intra_split
                                    : sps_.max_transform_hierarchy_depth_inter;
    // These splits are inferred, so no bin is read for them.
    if (log2_size > tree_.log2_max_tu_size || (intra_split && depth == 0)) return true;
    if (log2_size > tree_.log2_min_tu_size && depth < max_depth) {
      // The bin still adapts its context; only its price is taken back, to match the estimator's
      // total.
      const std::uint64_t cost = reader_.cost_q15;
      const bool split = reader_.bin(ctx::kSplitTransformFlag + 5 - log2_size);
      reader_.cost_q15 = cost;  // estimates leave it out
      return split;
    }
    // With no depth allowed for inter CUs, a partitioned one is nevertheless split once at its
    // root.
    return max_depth == 0 && !cu_.intra && cu_.part_mode != PartMode::k2Nx2N && depth == 0;
  }

  void transform_tree(int x, int y, int log2_size, int depth, int block, bool cb, bool cr) {
    const bool split = split_transform_flag(log2_size, depth);
    // The decided transform size holds for the whole CU, so a node splits exactly while it is
    // larger.
    ASSERT_EQ(split, log2_size > cu_.log2_tu_size);
    // Chroma flags are read down to 8x8 luma nodes and only below a parent whose flag is set. The
    // four 4x4 luma blocks inherit them, since they share one 4x4 block per chroma component.
    if (log2_size > 2) {
      cb = cb && reader_.bin(ctx::kCbfChroma + depth);
      cr = cr && reader_.bin(ctx::kCbfChroma + depth);
    }
    if (split) {
      const int half = 1 << (log2_size - 1);
      for (int i = 0; i < 4; ++i)
        transform_tree(x + i % 2 * half, y + i / 2 * half, log2_size - 1, depth + 1, i, cb, cr);
      return;
    }
    // An inter CU that reaches this point has a residual; if its root is not split and chroma is
    // empty, it must be in luma and no flag is read.
    const bool luma = (!cu_.intra && depth == 0 && !cb && !cr) || reader_.bin(ctx::kCbfLuma + (depth == 0));
    // The delta stands before the first coded residual of the CTU. Chroma counts too, even where
    // this luma block is empty.
    if ((luma || cb || cr) && qp_delta_pending_) cu_qp_delta();
    residual(kY, luma, log2_size, luma_mode(cu_.x + x, cu_.y + y));
    // The chroma of four 4x4 luma blocks comes after the last of them.
    if (log2_size == 2 && block != 3) return;
    // Chroma derives its mode from the first luma mode of the CU, also for NxN.
    const int chroma_mode = chroma_prediction_mode(cu_.intra_chroma_pred_mode, luma_mode(cu_.x, cu_.y));
    residual(kCb, cb, std::max(log2_size - 1, 2), chroma_mode);
    residual(kCr, cr, std::max(log2_size - 1, 2), chroma_mode);
  }

  // Up to five ones have contexts, the first one its own, and order-0 Exp-Golomb codes the rest: a
  // magnitude of 8 is 11111 and then 3. Clearing the flag first limits the CTU to one delta.
  void cu_qp_delta() {
    qp_delta_pending_ = false;
    int delta = 0;
    while (delta < 5 && reader_.bin(ctx::kCuQpDeltaAbs + (delta > 0))) ++delta;
    if (delta == 5) delta += read_exp_golomb(reader_, 0);
    ASSERT_EQ(delta != 0 && reader_.bypass() ? -delta : delta, cu_.qp_delta);
  }

  void residual(int component, bool cbf, int log2_size, int mode) {
    // Empty blocks are counted as well, otherwise the levels and cbf bits of later blocks would be
    // looked up in the wrong place.
    const int block = blocks_parsed_[component]++;
    if (!cbf) return;
    cbf_[component] |= 1 << block;
    int scan_idx = 0;
    if (cu_.intra && (log2_size == 2 || (log2_size == 3 && component == kY))) {
      // Small intra blocks scan across the prediction direction: modes 6 to 14, near horizontal,
      // use the vertical scan, and modes 22 to 30, near vertical, the horizontal one.
      scan_idx = mode >= 6 && mode <= 14 ? 2 : mode >= 22 && mode <= 30 ? 1 : 0;
    }
    const auto levels = ResidualReader(reader_, log2_size, component != kY, scan_idx).read();
    ASSERT_TRUE(
        std::equal(levels.begin(), levels.end(), ctu_.levels_at(cu_, component) + block * levels.size()));
  }

  CabacReader& reader_;
  const PictureContext& picture_;
  const CodingTreeSizes& tree_;
  const SeqParameterSet& sps_;
  const CtuInfo& ctu_;
  // The initializer reads picture_, so this member has to be declared after it.
  bool qp_delta_pending_ = picture_.seq.sets.pps.cu_qp_delta_enabled_flag;
  int cus_parsed_ = 0;
  CodingUnit cu_;
  std::array<int, kComponents> blocks_parsed_{};
  std::array<std::uint16_t, kComponents> cbf_{};
};

CuLevels levels_of(const CtuInfo& ctu, const CodingUnit& cu) {
  return {ctu.levels_at(cu, kY), ctu.levels_at(cu, kCb), ctu.levels_at(cu, kCr)};
}

// Prices a CTU's elements in the order in which CtuParser reads them. The order matters because
// pricing a bin adapts its context for the next one.
void estimate_ctu(CabacCoder& coder, const PictureContext& picture, const CtuInfo& ctu) {
  const SequenceContext& seq = picture.seq;
  if (seq.settings.sao) {
    if (ctu.has_left) rate_sao_merge_flag_bits(coder, ctu.sao.merge_left);
    if (ctu.has_above && !ctu.sao.merge_left) rate_sao_merge_flag_bits(coder, ctu.sao.merge_up);
    if (!ctu.sao.merge_left && !ctu.sao.merge_up) {
      rate_sao_luma_bits(coder, ctu.sao);
      rate_sao_chroma_bits(coder, ctu.sao);
    }
  }
  for (const CodingUnit& cu : ctu.coding_units()) {
    // A split flag is charged to the CU at the top left corner of its node, so it is counted once.
    // In a 64x64 CTU, a 16x16 CU at (0, 0) pays for splits at 64 and 32 and, if smaller CUs are
    // allowed, for the refusal at 16.
    for (int depth = 0, size = seq.ctu_size(); depth < seq.tree().max_depth() && size >= cu.size();
         ++depth, size /= 2) {
      // Nodes that cross the picture's edge are split without a flag and cost nothing.
      if (cu.x % size == 0 && cu.y % size == 0 && ctu.x + cu.x + size <= seq.width &&
          ctu.y + cu.y + size <= seq.height) {
        rate_split_cu_flag_bits(coder, ctu, cu.x, cu.y, depth, size > cu.size());
      }
    }
    rate_coding_unit_bits(coder, picture, ctu, cu, levels_of(ctu, cu));
  }
}

// The picture ends inside its last CTUs wherever the sizes allow it. `variant` picks the tools.
std::unique_ptr<SequenceContext> make_sequence(CodingTreeSizes tree, int variant) {
  auto seq = std::make_unique<SequenceContext>();
  seq->settings.tree = tree;
  // 192 is a multiple of the CTU sizes in use, so the sides stay multiples of the smallest CU.
  // With 8x8 CUs the picture is 200x184, and a 64x64 CTU in the last column has 8 columns inside
  // it.
  seq->settings.width = 192 + (1 << tree.log2_min_cu_size);
  seq->settings.height = 192 - (1 << tree.log2_min_cu_size);
  seq->settings.sao = variant % 5 != 0;
  seq->settings.hierarchical_b = true;
  init_parameter_sets(*seq);
  seq->sets.sps.amp_enabled_flag = variant % 7 > 1;
  const int deepest = tree.log2_ctu_size - tree.log2_min_tu_size;
  // Depths cannot exceed the steps from the CTU to the smallest transform. Sixteen consecutive
  // variants give the sixteen pairs of inter and intra depth before this cap.
  seq->sets.sps.max_transform_hierarchy_depth_inter = std::min(variant % 4, deepest);
  seq->sets.sps.max_transform_hierarchy_depth_intra = std::min(variant / 4 % 4, deepest);
  seq->sets.pps.cu_qp_delta_enabled_flag = variant % 5 != 1;
  return seq;
}

// Sends the same CTUs through the writer and the estimator from equal contexts, then parses the
// written bytes and compares the decisions, prices and final contexts.
void check_picture(const PictureContext& picture, int qp) {
  const CabacContexts start = cabac_init_contexts(picture.slice.type, qp);
  CabacWriter writer;
  writer.contexts = start;
  cabac_writer_start(writer);
  CabacCoder estimator{start};
  for (const CtuInfo& ctu : picture.ctus) {
    cabac_write_ctu(writer, picture, ctu);
    cabac_encode_end_of_slice_zero(writer);
    estimate_ctu(estimator, picture, ctu);
  }
  cabac_finish(writer);

  CabacReader reader(cabac_substream(writer), start);
  for (const CtuInfo& ctu : picture.ctus) {
    CtuParser(reader, picture, ctu).parse();
    // The terminating bin after a CTU must be 0. It is not read once something has failed; the bin
    // from cabac_finish(), checked after the loop, must be 1.
    ASSERT_FALSE(testing::Test::HasFailure() || reader.terminating());
  }
  EXPECT_TRUE(reader.terminating() && reader.ends_aligned());

  // The price must match the parsed bins exactly, while the real length can differ a little
  // because of the arithmetic coder, hence the 2% margin.
  EXPECT_EQ(estimator.bits_q15, reader.cost_q15);
  EXPECT_NEAR(estimator.whole_bits(), cabac_bits_written(writer), 0.02 * cabac_bits_written(writer));
  // The estimator does not touch the three contexts of the transform split flag, so the writer's
  // are put back to their start before the comparison.
  std::copy_n(&start[ctx::kSplitTransformFlag], 3, &writer.contexts[ctx::kSplitTransformFlag]);
  EXPECT_EQ(estimator.contexts, writer.contexts);
}

TEST(SliceData, IsParsedBackAndPricedBinForBin) {
  constexpr CodingTreeSizes kTrees[] = {{6, 3, 2, 5}, {6, 3, 2, 4}, {6, 4, 3, 4}, {6, 5, 2, 5}, {6, 6, 4, 5},
                                        {6, 6, 2, 4}, {5, 3, 2, 3}, {5, 4, 2, 5}, {4, 3, 2, 2}, {4, 4, 2, 4}};
  unsigned seed = 0;
  for (const CodingTreeSizes& tree : kTrees) {
    for (int variant = 0; variant < 18; ++variant) {
      SCOPED_TRACE(testing::Message() << "tree " << &tree - kTrees << ", variant " << variant);
      const auto seq = make_sequence(tree, variant);
      PictureContext picture(*seq);
      picture.slice.type = static_cast<PictureType>(variant % 3);
      picture.slice.ref_count = {1, 1 + variant % 2};
      RandomCtus(picture, ++seed).fill();
      // The seed also runs through the QPs 0 to 51, and with them the initial contexts.
      check_picture(picture, seed % 52);
      // Leaving at the first failure keeps the report to one tree and variant.
      if (HasFailure()) return;
    }
  }
}

// Writes a picture as one slice with a substream per CTU row. A row starts with the contexts that
// the row above had after its second CTU.
void write_wavefront_slice(OutputBuffer& stream, const PictureContext& picture) {
  const SequenceContext& seq = picture.seq;
  // The writers are created at once and kept to the end, because the spans in `substreams` refer
  // to their bytes until the NAL unit is written.
  std::vector<CabacWriter> writers(seq.ctu_rows);
  std::vector<std::span<const std::uint8_t>> substreams;
  CabacContexts handed_over = cabac_init_contexts(picture.slice.type, picture.slice.qp);
  for (int row = 0; row < seq.ctu_rows; ++row) {
    CabacWriter& writer = writers[row];
    writer.contexts = handed_over;
    for (int column = 0; column < seq.ctu_columns; ++column) {
      cabac_write_ctu(writer, picture, picture.ctu(column, row));
      if (column == 1) handed_over = writer.contexts;
      // The last CTU gets no zero, as the closing bin of cabac_finish() says that the slice ends.
      // In other rows that bin ends the substream.
      if (&picture.ctu(column, row) != &picture.ctus.back()) cabac_encode_end_of_slice_zero(writer);
    }
    cabac_finish(writer);
    substreams.push_back(cabac_substream(writer));
  }
  RbspWriter header;
  write_slice_nal_unit(stream, header, seq, picture.slice, 0, substreams, true);
}

// Our parser shares the writer's tables; this decoder has its own. One wrong entry puts it out of step, and
// it then finds that a row does not end where its substream does.
TEST(SliceData, KeepsAnIndependentDecoderInStep) {
  constexpr CodingTreeSizes kTrees[] = {{6, 3, 2, 5}, {6, 3, 2, 4}, {5, 4, 2, 5}, {6, 5, 3, 5}, {4, 3, 2, 3}};
  // The pictures are in decoding order, with references given as POC differences. POC 1 refers to
  // 0, 2 and 4, which have been decoded by then.
  const struct {
    PictureType type;
    int poc;
    std::vector<int> references;
  } pictures[] = {{PictureType::I, 0, {}},
                  {PictureType::P, 4, {-4}},
                  {PictureType::B, 2, {-2, 2}},
                  {PictureType::B, 1, {-1, 1, 3}}};

  unsigned seed = 0;
  for (int variant = 0; variant < 48; ++variant) {
    const auto seq = make_sequence(kTrees[variant / 2 % std::size(kTrees)], variant);
    OutputBuffer stream;
    write_parameter_set_nals(stream, seq->sets, nullptr);
    PictureContext picture(*seq);
    for (const auto& [type, poc, references] : pictures) {
      const int count = std::ssize(references);
      // The first reference goes to list 0 and the remaining ones to list 1: three references give
      // the counts 1 and 2.
      picture.slice = {.type = type,
                       .nal_unit_type = poc == 0 ? NalUnitType::IdrNLp : NalUnitType::TrailR,
                       .poc = poc,
                       .qp = (variant + poc) % 52,
                       .ref_count = {std::min(count, 1), std::max(count - 1, 0)},
                       .ref_pic_set = derive_slice_st_ref_pic_set(seq->sets.sps, references, true)};
      RandomCtus(picture, ++seed).fill();
      write_wavefront_slice(stream, picture);
    }
    const test::Decoded decoded = test::decode_with_libde265(stream);
    ASSERT_EQ(decoded.complaints, "") << "variant " << variant;
    ASSERT_EQ(decoded.pictures.size(), std::size(pictures));
  }
}

// The luma prices are those of the whole CU, less the flags that they leave out.
TEST(SliceData, IntraLumaPricesAreTheLumaShareOfTheCu) {
  // Variant 1 switches QP deltas off, so none enters the price of a CU.
  const auto seq = make_sequence({5, 3, 2, 5}, 1);
  PictureContext picture(*seq);
  RandomCtus(picture, 1).fill();
  CabacCoder coder{cabac_init_contexts(PictureType::I, 30)};
  for (const CtuInfo& ctu : picture.ctus) {
    // The CU is copied because its chroma is altered for the comparison; the CTU keeps its
    // decisions.
    for (CodingUnit cu : ctu.coding_units()) {
      cu.cbf[kCb] = cu.cbf[kCr] = 0;
      cu.intra_chroma_pred_mode = kChromaFromLuma;
      const bool whole = cu.part_mode == PartMode::k2Nx2N;
      const CuLevels levels = levels_of(ctu, cu);
      const int bits =
          whole ? rate_intra_2nx2n_bits(coder, ctu.most_probable_modes(cu, 0), cu.intra_luma_modes[0],
                                        cu.log2_size, cu.root_cbf(), levels[kY])
                : rate_intra_nxn_bits(coder, ctu, cu, levels[kY]);

      // The flags are counted on a copy of the contexts, taken before the whole CU is priced and
      // adapts them.
      CabacCoder left_out{coder.contexts};
      BinCounter flags(left_out);
      // 8x8 is the smallest CU of this tree, the one size at which an intra CU codes its
      // partition.
      if (cu.log2_size == 3) flags.bin(ctx::kPartMode, whole);
      // The chroma cbf context appears twice, for Cb and then Cr, and the second bin is priced
      // after the first has adapted it.
      for (const int context : {ctx::kIntraChromaPredMode, ctx::kCbfChroma, ctx::kCbfChroma})
        flags.bin(context, false);
      const std::int64_t before = coder.whole_bits();
      rate_coding_unit_bits(coder, picture, ctu, cu, levels);
      // Taking the flags off the running total before rounding lets both sides round the same sum.
      coder.bits_q15 -= flags.bits_q15();
      ASSERT_EQ(bits, coder.whole_bits() - before);
    }
  }
}

}  // namespace
}  // namespace qxhevc
