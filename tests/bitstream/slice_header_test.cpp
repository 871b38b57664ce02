/*
 * Compares slice headers bit for bit with strings spelt out by hand, in which spaces separate the
 * syntax elements. The first test covers the choice and coding of a reference picture set on its
 * own; the others share a fixture whose parameter sets and slice can be changed before a header is
 * written. The fixture also reads what it wrote with the test-side reader, using parameter sets
 * that are written afresh from the current fields. A test must therefore change the sets before it
 * derives a slice's references from them or asks for a header.
 */
#include "bitstream/slice_header.h"

#include <gtest/gtest.h>

#include "bitstream/header_bits.h"
#include "bitstream/parameter_set_writer.h"
#include "support/slice_header_reader.h"

namespace qxhevc::test {
namespace {

ShortTermRefPicSet make_set(std::initializer_list<int> delta_pocs, bool used = true) {
  ShortTermRefPicSet set;
  for (const int delta_poc : delta_pocs) set.append(delta_poc, used);
  return set;
}

// A set found in the SPS is named by index; otherwise the result is coded in the slice. The
// strings {-1, 2} without SPS sets show the spelt-out form: 010 and 010 count one picture on each
// side, 1 1 is distance 1 and used, 010 1 is distance 2 and used.
TEST(SliceRefPicSet, IsNamedPredictedOrSpeltOut) {
  struct Case {
    std::vector<ShortTermRefPicSet> sps_sets;
    std::vector<int> delta_pocs;
    std::string bits;  // of st_ref_pic_set(), or the index of the SPS's set
    bool used = true;
  };
  // In a prediction, {-1, 2} shifted by -1 gives -2 and 1. After the flag, the set's index and the
  // shift, 00 drops -2, 1 keeps 1, and a last 1 keeps the shift itself, -1, which makes {-1, 1}.
  const Case cases[] = {
      {{make_set({-2}), make_set({-1})}, {-1}, "#1"},
      {{make_set({-1}), make_set({})}, {}, "#1"},
      {{}, {-1, 2}, "010 010 1 1 010 1"},
      {{make_set({-1}, false)}, {-1}, "0 010 1 1 1"},
      {{make_set({-3})}, {-3}, "0 010 1 011 0", false},
      {{make_set({-1, 2})}, {-1, 1}, "1 1 1 1 00 1 1"},                  // 0 and +2, shifted by -1
      {{make_set({-1, 2}), make_set({})}, {-2, 1}, "1 010 1 1 1 1 00"},  // -1 and +2, shifted by -1
      {{make_set({-1, -4, 2})}, {-2, 1, 4}, "1 1 0 010 1 1 1 00"},
      // The pictures are in the SPS's set unshifted, which a prediction cannot say.
      {{make_set({-1, 1, 7})}, {-1, 1}, "0 010 010 1 1 1 1"},
      {{make_set({-1, 1, 3})}, {-1, 1}, "1 1 1 010 00 1 1 00"},
      {{make_set({-32765, -32767})}, {1, 3}, "0 1 011 1 1 010 1"},  // too far to shift
  };
  for (const Case& c : cases) {
    SeqParameterSet sps;
    sps.st_ref_pic_set = c.sps_sets;
    const SliceRefPicSet result = derive_slice_st_ref_pic_set(sps, c.delta_pocs, c.used);
    RbspWriter writer;
    // The number of SPS sets serves as the index of a set in a slice header; with no sets to
    // predict from, the leading prediction flag disappears.
    write_st_ref_pic_set(writer, result.set, sps.num_short_term_ref_pic_sets(), true);
    writer.write_rbsp_trailing_bits();
    EXPECT_EQ(result.in_sps ? '#' + std::to_string(result.sps_index) : bits_of(writer.bytes()),
              without_spaces(c.bits))
        << "case " << &c - cases;
  }
}

class SliceHeader : public testing::Test {
 protected:
  // The slice data is all 0xFF, in substreams of the given sizes.
  std::string header(int slice_index = 0, const std::vector<std::size_t>& sizes = {1}) {
    // Bytes of 0xFF need no emulation prevention, so the data takes exactly `total` bytes at the
    // end of the unit. The array covers the largest substream in use, 1 << 16.
    const std::vector<std::uint8_t> data(1 << 16, 0xFF);
    std::vector<std::span<const std::uint8_t>> substreams;
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
      substreams.emplace_back(data.data(), size);
      total += size;
    }
    OutputBuffer output;
    RbspWriter writer;
    write_slice_nal_unit(output, writer, seq, slice, slice_index, substreams, false);
    const NalUnit whole = split_nal_units(output).at(0);
    // Cutting the data off leaves the header as a unit of its own, whose size the reader must find
    // in the whole unit.
    output.resize(output.size() - total);
    const NalUnit alone = split_nal_units(output).at(0);
    // The judge of the stream tests must find the end of the header and the entry points as written.
    const std::optional<SliceHeaderLayout> read = read_slice_header(whole, written_sets());
    EXPECT_EQ(read.value().size, alone.rbsp.size());
    std::vector<std::uint32_t> offsets_minus1;
    // The last substream has no entry point, since it runs to the end of the slice data.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) offsets_minus1.push_back(sizes[i] - 1);
    EXPECT_EQ(read->offsets_minus1, offsets_minus1);
    return bits_of(alone.rbsp);
  }

  [[nodiscard]] ParameterSetStore written_sets() const {
    OutputBuffer units;
    write_sps_nal(units, sps);
    write_pps_nal(units, pps);
    ParameterSetStore sets;
    for (const NalUnit& unit : split_nal_units(units)) sets.receive(unit);
    return sets;
  }

  // POC 21 appears in the strings as its four low bits, 0101. The set is derived from the SPS as
  // it stands at the call.
  void make_inter(PictureType type, std::array<int, 2> ref_count, const std::vector<int>& delta_pocs) {
    slice = {type, NalUnitType::TrailR, 21,
             25,   ref_count,           derive_slice_st_ref_pic_set(sps, delta_pocs, true)};
  }

  SequenceContext seq = derive_sequence(hd_settings());
  // These refer into seq, so changes made through them reach the writer. They must be declared
  // after it.
  SeqParameterSet& sps = seq.sets.sps;
  PicParameterSet& pps = seq.sets.pps;
  SliceView slice = {PictureType::I, NalUnitType::IdrNLp, 0, 28, {}, {}};
};

TEST_F(SliceHeader, UnderOurOwnSets) {
  EXPECT_EQ(header(), without_spaces("1 0 1 011 00100 1 1"));
  // Four substreams have three entry points: 00100 is the count 3, 0001010 a width of 9 + 1 = 10
  // bits, and then come 699, 299 and 9. The 5000 bytes of the last one are not mentioned.
  EXPECT_EQ(header(0, {700, 300, 10, 5000}),
            without_spaces("1 0 1 011 00100 1  00100 0001010 1010111011 0100101011 0000001001"));
  // These offsets need emulation prevention.
  EXPECT_EQ(header(0, {1 << 16, 1, 1, 1}),
            without_spaces("1 0 1 011 00100 1  00100 000010001 01111111111111111" + std::string(34, '0')));
  make_inter(PictureType::B, {1, 1}, {-1, 2});
  EXPECT_EQ(header(), without_spaces("1 1 1 0101 1 1  0 0 1 1  011 1 1"));
  // The reference -3 is spelt out here: 0 for not in the SPS, 0 for no prediction, 010 and 1 for
  // one earlier and no later picture, 011 and 1 for distance 3 and used.
  make_inter(PictureType::P, {1, 0}, {-3});
  pps.deblocking_filter_control_present_flag = pps.pps_deblocking_filter_disabled_flag = true;
  EXPECT_EQ(header(), without_spaces("1 1 010 0101 0 0 010 1 011 1 1  0 1  011 1"));
}

TEST_F(SliceHeader, UnderEveryOptionOfAHostsSets) {
  // Three sets make the index two bits wide: the slices below name their sets as 01, 00 and 10.
  sps.st_ref_pic_set = {make_set({-1}), make_set({}), make_set({-1, 1, 3})};
  sps.long_term_ref_pics_present_flag = true;
  sps.sample_adaptive_offset_enabled_flag = seq.settings.sao = true;
  pps.pps_pic_parameter_set_id = 3;
  pps.num_extra_slice_header_bits = 2;
  pps.output_flag_present_flag = pps.cabac_init_present_flag = pps.lists_modification_present_flag = true;
  pps.pps_slice_chroma_qp_offsets_present_flag = pps.slice_segment_header_extension_present_flag = true;
  pps.deblocking_filter_control_present_flag = pps.deblocking_filter_override_enabled_flag = true;
  pps.pps_beta_offset_div2 = -1;
  pps.pps_tc_offset_div2 = 2;
  // Slice QPs are coded relative to this: 24 becomes 1, a difference of 0, and 25 becomes 010,
  // which is +1.
  pps.init_qp = 24;
  // Shared by the three headers from the chroma QP offsets on. The deblocking override carries -1
  // as 011 and 2 as 00100; the last two ones are no entry points and an empty extension.
  const std::string tail = "1 1  1 0 011 00100  1  1 1";

  slice = {PictureType::I, NalUnitType::Cra, 2, 24, {}, derive_slice_st_ref_pic_set(sps, {}, false)};
  EXPECT_EQ(header(), without_spaces("1 0 00100 00 011 1  0010 1 01 1 1  11  1" + tail));
  make_inter(PictureType::P, {1, 0}, {-1});
  EXPECT_EQ(header(), without_spaces("1 00100 00 010 1  0101 1 00 1 1  11  0 0 1  010" + tail));
  make_inter(PictureType::B, {1, 2}, {-1, 1, 3});
  EXPECT_EQ(header(), without_spaces("1 00100 00 1 1  0101 1 10 1 1  11  1 1 010 00 0 0 1 1  010" + tail));
}

TEST_F(SliceHeader, LaterSlicesAreDependentOnlyWhereThatChangesNothing) {
  // The second slice starts at CTU row 8. Its address 011110000 is 240, that is 8 rows of 30 CTUs.
  seq.slices = {2, {0, 8, 17}};
  pps.entropy_coding_sync_enabled_flag = false;
  pps.dependent_slice_segments_enabled_flag = true;
  EXPECT_EQ(header(1), without_spaces("0 0 1 0 011110000 011 00100 1"));
  // With a tile starting at the same row, contexts and prediction break there anyway, so the
  // segment can be dependent and its header stops after the address and the entry point count.
  // Without tiles, or with loop filtering across slices off, it needs a full header.
  pps.tiles_enabled_flag = true;
  pps.num_tile_columns = 1;
  pps.num_tile_rows = 2;
  EXPECT_EQ(header(1), without_spaces("0 0 1 1 011110000 1"));
  pps.pps_loop_filter_across_slices_enabled_flag = false;
  EXPECT_EQ(header(1), without_spaces("0 0 1 0 011110000 011 00100 1"));
}

// The judge gives libde265 other entry points than the stream's, and its own tests write wrong ones: any
// count in any width, with the extension of the header and the slice data as they were.
TEST_F(SliceHeader, EntryPointsAreWrittenAgainInAnyCountAndWidth) {
  pps.slice_segment_header_extension_present_flag = true;
  const std::string fields = "1 0 1 011 00100 1";  // then the entry points
  const std::string extension = "011 00000000 10000001";
  // The data starts like a start code, so a byte lost or added where header and data meet would
  // show.
  const std::vector<std::uint8_t> data = {0x00, 0x00, 0x01, 0xFF};
  const auto unit = [&](const std::string& entry_points) {
    NalUnit written{.type = NalUnitType::IdrNLp, .rbsp = rbsp_of(fields + entry_points + extension)};
    written.rbsp.insert(written.rbsp.end(), data.begin(), data.end());
    return written;
  };
  // 011 is a count of 2, 010 a width of 2 bits, and 10 00 are the offsets 2 and 0.
  const NalUnit original = unit("011 010 10 00");
  const SliceHeaderLayout header = read_slice_header(original, written_sets()).value();
  ASSERT_EQ(header.offsets_minus1, (std::vector<std::uint32_t>{2, 0}));

  struct Case {
    int offset_bits;
    std::vector<std::uint32_t> offsets_minus1;
    std::string entry_points;
  };
  const Case cases[] = {
      {2, {2, 0}, "011 010 10 00"},
      {2, {1, 3}, "011 010 01 11"},
      {3, {4, 0}, "011 011 100 000"},
      {32, {0, 0xFFFFFFFF}, "011 00000100000" + std::string(32, '0') + std::string(32, '1')},
      {7, {100}, "010 00111 1100100"},
      {5, {}, "1"},
  };
  for (const Case& c : cases) {
    NalUnit again = original;
    again.rbsp = with_entry_points(original, header, c.offset_bits, c.offsets_minus1);
    EXPECT_EQ(again, unit(c.entry_points)) << c.entry_points;
    const SliceHeaderLayout read = read_slice_header(again, written_sets()).value();
    EXPECT_EQ(read.offsets_minus1, c.offsets_minus1);
    EXPECT_EQ(read.size, again.rbsp.size() - data.size());
  }
  // 4 does not fit into 2 bits, and this must be refused, not cut short.
  EXPECT_THROW(with_entry_points(original, header, 2, std::vector<std::uint32_t>{4}), std::invalid_argument);
}

// A slice that is not the first in its picture names its first CTB, which tells the judge where the slice
// segment before it ends.
TEST_F(SliceHeader, TellsTheAddressOfALaterSlice) {
  seq.slices = {2, {0, 8, 17}};
  pps.entropy_coding_sync_enabled_flag = false;
  pps.tiles_enabled_flag = true;
  pps.num_tile_columns = 1;
  pps.num_tile_rows = 2;
  RbspWriter writer;  // one for both, as in the encoder, which empties it for each slice
  for (const int index : {0, 1}) {
    OutputBuffer output;
    const std::vector<std::uint8_t> data(8, 0xFF);
    const std::span<const std::uint8_t> substreams[] = {data};
    write_slice_nal_unit(output, writer, seq, slice, index, substreams, false);
    const SliceHeaderLayout read = read_slice_header(split_nal_units(output).at(0), written_sets()).value();
    EXPECT_EQ(read.first_in_picture, index == 0);
    // The address counts CTBs in raster order: the 8 rows of 64x64 CTBs above the second slice.
    EXPECT_EQ(read.segment_address, index == 0 ? 0 : 8 * ceil_div(seq.width, 64));
    // With tiles enabled the header has the entry point field, even though a single substream
    // leaves its count at 0.
    EXPECT_TRUE(read.entry_points.has_value());
  }
}

}  // namespace
}  // namespace qxhevc::test
