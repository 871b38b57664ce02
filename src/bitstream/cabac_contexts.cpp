/*
 * Computes the bytes that the context variables hold when a slice starts. A table with one row of
 * init values per picture type is built at compile time, and the offsets in namespace ctx decide
 * where each list lands. cabac_init_contexts picks the row, limits the QP and turns each value
 * into a state through initial_state. The bin sinks index their tables with these bytes. The
 * caller has to place them in the coder, since cabac_writer_start leaves its contexts alone.
 */
#include "bitstream/cabac_contexts.h"

#include <initializer_list>

#include "common/limits.h"

namespace qxhevc {
namespace {

using InitValues = std::array<std::uint8_t, kContextCount>;

// Tables 9-5 to 9-37, by picture type.
constexpr auto kInitValues = [] {
  // 154 is 9 * 16 + 10, so initial_state gets slope 0 and offset 64: state byte 1 (pStateIdx 0,
  // valMps 1) at any QP.
  constexpr std::uint8_t kEquiprobable = 154;  // for the contexts that I slices lack
  std::array<InitValues, kPictureTypes> tables{};
  for (InitValues& table : tables) table.fill(kEquiprobable);

  // The three lists are those of initType 0, 1 and 2.
  using List = std::initializer_list<std::uint8_t>;
  const auto set = [&tables](int first, List i, List p, List b) {
    std::ranges::copy(i, &tables[index_of(PictureType::I)][first]);
    std::ranges::copy(p, &tables[index_of(PictureType::P)][first]);
    std::ranges::copy(b, &tables[index_of(PictureType::B)][first]);
  };
  set(ctx::kSaoMergeFlag, {153}, {153}, {153});
  set(ctx::kSaoTypeIdx, {200}, {185}, {160});
  set(ctx::kSplitCuFlag, {139, 141, 157}, {107, 139, 126}, {107, 139, 126});
  set(ctx::kCuTransquantBypassFlag, {154}, {154}, {154});
  set(ctx::kCuSkipFlag, {}, {197, 185, 201}, {197, 185, 201});
  set(ctx::kPredModeFlag, {}, {149}, {134});
  set(ctx::kPartMode, {184}, {154, 139, 154, 154}, {154, 139, 154, 154});
  set(ctx::kPrevIntraLumaPredFlag, {184}, {154}, {183});
  set(ctx::kIntraChromaPredMode, {63}, {152}, {152});
  set(ctx::kRqtRootCbf, {}, {79}, {79});
  set(ctx::kMergeFlag, {}, {110}, {154});
  set(ctx::kMergeIdx, {}, {122}, {137});
  set(ctx::kInterPredIdc, {}, {95, 79, 63, 31, 31}, {95, 79, 63, 31, 31});
  set(ctx::kRefIdx, {}, {153, 153}, {153, 153});
  set(ctx::kMvpFlag, {}, {168}, {168});
  set(ctx::kSplitTransformFlag, {153, 138, 138}, {124, 138, 94}, {224, 167, 122});
  set(ctx::kCbfLuma, {111, 141}, {153, 111}, {153, 111});
  set(ctx::kCbfChroma, {94, 138, 182, 154}, {149, 107, 167, 154}, {149, 92, 167, 154});
  set(ctx::kAbsMvdGreater0Flag, {}, {140}, {169});
  set(ctx::kAbsMvdGreater1Flag, {}, {198}, {198});
  set(ctx::kCuQpDeltaAbs, {154, 154}, {154, 154}, {154, 154});
  set(ctx::kTransformSkipFlag, {139, 139}, {139, 139}, {139, 139});
  // Both prefixes start from the same 18 values, at indices 42 to 59 and 60 to 77.
  for (const int prefix : {ctx::kLastSigCoeffXPrefix, ctx::kLastSigCoeffYPrefix}) {
    set(prefix, {110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63},
        {125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108},
        {125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93});
  }
  set(ctx::kCodedSubBlockFlag, {91, 171, 134, 141}, {121, 140, 61, 154}, {121, 140, 61, 154});
  set(ctx::kSigCoeffFlag, {111, 111, 125, 110, 110, 94,  124, 108, 124, 107, 125, 141, 179, 153,
                           125, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125, 140,
                           139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111},
      {155, 154, 139, 153, 139, 123, 123, 63,  153, 166, 183, 140, 136, 153,
       154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
       153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140},
      {170, 154, 139, 153, 139, 123, 123, 63,  124, 166, 183, 140, 136, 153,
       154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
       153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140});
  set(ctx::kGreater1Flag, {140, 92,  137, 138, 140, 152, 138, 139, 153, 74,  149, 92,
                           139, 107, 122, 152, 140, 179, 166, 182, 140, 227, 122, 197},
      {154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136,
       153, 121, 136, 137, 169, 194, 166, 167, 154, 167, 137, 182},
      {154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136,
       153, 121, 136, 122, 169, 208, 166, 167, 154, 152, 167, 182});
  set(ctx::kGreater2Flag, {138, 153, 136, 167, 152, 152}, {107, 167, 91, 122, 107, 167},
      {107, 167, 91, 107, 107, 167});
  return tables;
}();

// The high four bits of an init value give the slope over QP, the low four the offset. For 110 at
// QP 26 they are -15 and 96; -390 >> 4 rounds down to -25, so pre_state is 71 and the byte 15:
// pStateIdx 7, valMps 1.
std::uint8_t initial_state(int init_value, int qp) {
  const int slope = (init_value >> 4) * 5 - 45;
  const int offset = ((init_value & 15) << 3) - 16;
  // The limits keep pStateIdx within 0 to 62, so no context starts in state 63.
  const int pre_state = std::clamp((slope * qp >> 4) + offset, 1, 126);
  return static_cast<std::uint8_t>(pre_state < 64 ? 2 * (63 - pre_state) : 2 * (pre_state - 64) + 1);
}

}  // namespace

CabacContexts cabac_init_contexts(PictureType type, int slice_qp) {
  const int qp = std::clamp(slice_qp, 0, kMaxQp);
  CabacContexts contexts;
  std::ranges::transform(kInitValues[index_of(type)], contexts.begin(),
                         [qp](int init_value) { return initial_state(init_value, qp); });
  return contexts;
}

}  // namespace qxhevc
