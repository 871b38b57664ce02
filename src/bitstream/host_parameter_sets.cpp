#include "bitstream/host_parameter_sets.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <map>
#include <utility>

#include "bitstream/aspect_ratio.h"
#include "bitstream/levels.h"
#include "bitstream/nal_reader.h"
#include "bitstream/parameter_set_parser.h"

namespace qxhevc {
namespace {

using enum ParamSetCode;
using PpsIds = std::bitset<kPpsIdCount>;

// One of the host's three byte strings.
struct UnitList {
  NalUnitType type;
  ParamSetCode invalid;
  std::vector<NalUnit> units;
  const NalUnit* selected = nullptr;
};

// Takes the first set without any code, else the first adoptable one; else the first unit's code is the
// result.
template <class Set, class Parse>
ParamSetCode select_set(Set& set, UnitList& list, Parse parse) {
  ParamSetCode first_code = list.invalid;
  for (const NalUnit& unit : list.units) {
    if (unit.type != list.type) continue;
    ParsedSet<Set> parsed = parse(unit.rbsp);
    if (&unit == &list.units.front()) first_code = parsed.code;
    if (parsed.code == Accepted || (parsed.adoptable && list.selected == nullptr)) {
      set = std::move(parsed.set);
      list.selected = &unit;
      if (parsed.code == Accepted) break;
    }
  }
  return list.selected != nullptr ? Accepted : first_code;
}

// The sets that a decoder holds as it reads the host's bytes. All units go into the stream, not only the
// three selected, so each must be one that decoders take without complaint, though it may be one that we
// could not code under. A set that is sent again makes some decoders forget the sets that refer to it.
class DecoderTables {
 public:
  // `invalid` for a unit that is no well-formed parameter set or refers to a set that is not there, the code
  // of its kind for a VPS or SPS that differs from an earlier one with its id.
  ParamSetCode receive(const NalUnit& unit, ParamSetCode invalid) {
    switch (unit.type) {
      case NalUnitType::Vps:
        return receive_vps(unit, invalid);
      case NalUnitType::Sps:
        return receive_sps(unit, invalid);
      case NalUnitType::Pps:
        return receive_pps(unit, invalid);
      default:
        return invalid;
    }
  }

  // The code of the first of the three sets that another has replaced or displaced. A PPS may change from
  // picture to picture, so the chosen one is in force when it is the last with its id.
  [[nodiscard]] ParamSetCode check_in_force(const ParameterSets& sets, const NalUnit& vps, const NalUnit& sps,
                                            const NalUnit& pps) const {
    if (!holds(vps_, sets.vps.vps_video_parameter_set_id, vps)) return VpsInvalid;
    if (!holds(sps_, sets.sps.sps_seq_parameter_set_id, sps)) return SpsInvalid;
    return holds(pps_, sets.pps.pps_pic_parameter_set_id, pps) ? Accepted : PpsInvalid;
  }

  [[nodiscard]] PpsIds pps_ids() const { return pps_ids_; }

 private:
  template <class Set>
  struct Entry {
    Set set;
    const NalUnit* unit = nullptr;
  };
  template <class Set>
  using Table = std::map<int, Entry<Set>>;  // by id

  template <class Set>
  static bool holds(const Table<Set>& table, int id, const NalUnit& unit) {
    const auto found = table.find(id);
    return found != table.end() && *found->second.unit == unit;
  }

  // The host's bytes go before every I picture. Two different VPSs or SPSs under one id would then change a
  // set in the middle of a sequence, which clause 7.4.2.4.2 forbids: decoders begin a new one there, and drop
  // the leading pictures of a CRA picture.
  bool agrees_with_earlier(const NalUnit& unit, int id) {
    const auto [earlier, first] = received_.try_emplace({unit.type, id}, &unit);
    return first || *earlier->second == unit;
  }

  ParamSetCode receive_vps(const NalUnit& unit, ParamSetCode invalid) {
    const auto parsed = parse_vps(unit.rbsp);
    if (!parsed.well_formed) return invalid;
    const int id = parsed.set.vps_video_parameter_set_id;
    if (!agrees_with_earlier(unit, id)) return VpsInvalid;
    std::erase_if(sps_, [&](const auto& entry) { return entry.second.set.sps_video_parameter_set_id == id; });
    vps_[id] = {parsed.set, &unit};
    return Accepted;
  }

  // Whether an SPS is well formed does not depend on its VPS.
  ParamSetCode receive_sps(const NalUnit& unit, ParamSetCode invalid) {
    const auto parsed = parse_sps(unit.rbsp, {});
    if (!parsed.well_formed || !vps_.contains(parsed.set.sps_video_parameter_set_id)) return invalid;
    const int id = parsed.set.sps_seq_parameter_set_id;
    if (!agrees_with_earlier(unit, id)) return SpsInvalid;
    std::erase_if(pps_, [&](const auto& entry) { return entry.second.set.pps_seq_parameter_set_id == id; });
    sps_[id] = {parsed.set, &unit};
    return Accepted;
  }

  ParamSetCode receive_pps(const NalUnit& unit, ParamSetCode invalid) {
    for (const auto& [sps_id, sps] : sps_) {
      const auto parsed = parse_pps(unit.rbsp, sps.set);
      if (!parsed.well_formed || parsed.set.pps_seq_parameter_set_id != sps_id) continue;
      const int id = parsed.set.pps_pic_parameter_set_id;
      pps_[id] = {parsed.set, &unit};
      pps_ids_.set(id);
      return Accepted;
    }
    return invalid;
  }

  Table<VideoParameterSet> vps_;
  Table<SeqParameterSet> sps_;
  Table<PicParameterSet> pps_;
  PpsIds pps_ids_;                                                  // of every PPS received
  std::map<std::pair<NalUnitType, int>, const NalUnit*> received_;  // the first VPS or SPS of each id
};

struct Selection {
  ParameterSets sets;
  PpsIds pps_ids;  // that the host uses
};

ParamSetCode select_sets(Selection& selection, const ParameterSetBytes& bytes) {
  UnitList vps{NalUnitType::Vps, VpsInvalid, split_nal_units(bytes.vps)};
  UnitList sps{NalUnitType::Sps, SpsInvalid, split_nal_units(bytes.sps)};
  UnitList pps{NalUnitType::Pps, PpsInvalid, split_nal_units(bytes.pps)};
  ParameterSets& sets = selection.sets;
  ParamSetCode code = select_set(sets.vps, vps, parse_vps);
  if (code == Accepted)
    code = select_set(sets.sps, sps, [&](const auto& rbsp) { return parse_sps(rbsp, sets.vps); });
  if (code == Accepted)
    code = select_set(sets.pps, pps, [&](const auto& rbsp) { return parse_pps(rbsp, sets.sps); });
  // Sets that do not refer to one another have codes of their own in the check, and no encoder starts with
  // them.
  if (code != Accepted || !sets.sps_refers_to_vps() || !sets.pps_refers_to_sps()) return code;

  DecoderTables tables;
  for (const UnitList* list : {&vps, &sps, &pps}) {
    for (const NalUnit& unit : list->units) {
      code = tables.receive(unit, list->invalid);
      if (code != Accepted) return code;
    }
  }
  selection.pps_ids = tables.pps_ids();
  return tables.check_in_force(sets, *vps.selected, *sps.selected, *pps.selected);
}

// With all ids taken, the next one serves: our PPS is written last, so it is the one in force.
int next_free_pps_id(int id, PpsIds taken) {
  for (int step = 1; step < kPpsIdCount; ++step) {
    if (!taken[(id + step) % kPpsIdCount]) return (id + step) % kPpsIdCount;
  }
  return (id + 1) % kPpsIdCount;
}

// Switches off the tools that the encoder does not code. True when that makes it a new PPS.
bool adapt_imported_parameter_sets(PicParameterSet& pps, PpsIds taken) {
  if (first_uncoded_tool(pps) == Accepted) return false;
  pps.sign_data_hiding_enabled_flag = false;
  pps.transform_skip_enabled_flag = false;
  pps.weighted_pred_flag = false;
  pps.weighted_bipred_flag = false;
  pps.pps_cb_qp_offset = pps.pps_cr_qp_offset = std::min(pps.pps_cb_qp_offset, pps.pps_cr_qp_offset);
  pps.pps_extension_flag = false;
  pps.pps_pic_parameter_set_id = next_free_pps_id(pps.pps_pic_parameter_set_id, taken);
  return true;
}

bool gives_frame_rate(const TimingInfo& timing, float frame_rate) {
  if (!timing.timing_info_present_flag) return true;
  const float rate = static_cast<float>(timing.time_scale) / static_cast<float>(timing.num_units_in_tick);
  return std::abs(frame_rate - rate) <= 0.015F;
}

}  // namespace

ParamSetCode check_parameter_sets(const ParameterSetBytes& bytes, const EncoderSettings& settings,
                                  const ExpectedStream& expected) {
  Selection selection;
  if (const ParamSetCode code = select_sets(selection, bytes); code != Accepted) return code;
  if (!selection.sets.sps_refers_to_vps()) return SpsRefersToOtherVps;
  if (!selection.sets.pps_refers_to_sps()) return PpsRefersToOtherSps;

  const auto& [vps, sps, pps] = selection.sets;
  const LevelDemand demand = {expected.width,    expected.height,       expected.frame_rate,
                              expected.bit_rate, expected.max_bit_rate, pps.num_tile_columns,
                              pps.num_tile_rows};
  if (settings.level == kAutomaticLevel &&
      vps.profile_tier_level.general_level_idc < select_level(settings.profile, settings.high_tier, demand)) {
    return LevelTooLow;
  }
  if (vps.profile_tier_level.general_tier_flag && !settings.high_tier) return HighTier;

  const int width = sps.displayed_width();
  const int height = sps.displayed_height();
  const float ratio =
      static_cast<float>(expected.aspect_numerator) / static_cast<float>(expected.aspect_denominator);
  if (!check_aspect_ratio(sps.vui, settings.aspect_check_required, width, height, ratio)) return AspectRatio;
  if (!gives_frame_rate(vps.timing, expected.frame_rate)) return VpsFrameRate;
  if (!gives_frame_rate(sps.vui.timing, expected.frame_rate)) return VuiFrameRate;
  return width == expected.width && height == expected.height ? Accepted : PictureSize;
}

ParamSetCode import_parameter_sets(HostParameterSets& adopted, const ParameterSetBytes& bytes) {
  Selection selection;
  if (const ParamSetCode code = select_sets(selection, bytes); code != Accepted) return code;
  const bool regenerate_pps = adapt_imported_parameter_sets(selection.sets.pps, selection.pps_ids);
  adopted = {std::move(selection.sets),
             {bytes.vps.begin(), bytes.vps.end()},
             {bytes.sps.begin(), bytes.sps.end()},
             {bytes.pps.begin(), bytes.pps.end()},
             regenerate_pps};
  return Accepted;
}

}  // namespace qxhevc
