/*
 * Fills in a picture's context and record before it is coded. The steps depend on each other: the
 * order count comes first, the reference distances are measured from it, rate control needs type
 * and count, and the lambda factor needs the QP. PictureOrder carries the latest IDR and intra
 * positions from one call to the next, so calls must follow coding order.
 */
#include "pipeline/picture_setup.h"

#include <algorithm>

#include "bitstream/slice_header.h"
#include "common/small_list.h"

namespace qxhevc {
namespace {

// An IDR picture has no leading pictures: the queue codes those before it first.
NalUnitType derive_nal_unit_type(const FrameRecord& frame, const PictureOrder& order) {
  if (frame.idr) return frame.display_number == 0 ? NalUnitType::IdrNLp : NalUnitType::IdrWRadl;
  if (frame.picture.type == PictureType::I) return NalUnitType::Cra;
  // A picture coded after an intra picture but displayed before it is a leading one: display
  // number 7 after an intra picture at 8 gives RaslR, 9 gives TrailR.
  return frame.display_number < order.last_intra ? NalUnitType::RaslR : NalUnitType::TrailR;
}

void set_picture_order(SliceView& slice, FrameRecord& frame, PictureOrder& order) {
  slice.nal_unit_type = derive_nal_unit_type(frame, order);
  // This precedes the subtraction below, so an IDR picture gets POC 0. After an IDR at display
  // number 30, picture 34 gets POC 4.
  if (frame.idr) order.last_idr = frame.display_number;
  if (slice.type == PictureType::I) order.last_intra = frame.display_number;
  slice.poc = frame.display_number - order.last_idr;
  frame.picture.poc = slice.poc;
}

void set_reference_lists(PictureContext& context, FrameRecord& frame) {
  SliceView& slice = context.slice;
  for (const int list : {kL0, kL1}) {
    const FrameRecord* link = frame.links[list];
    context.references[list] = link != nullptr ? &link->picture : nullptr;
    // The link's POC must already be set, which coding order ensures. The distance is positive for
    // an earlier reference and negative for a later one.
    frame.picture.poc_distance[list] = link != nullptr ? slice.poc - link->picture.poc : 0;
  }

  SmallList<int, 3> delta_pocs;
  for (const FrameRecord* link : frame.links) {
    if (link != nullptr) delta_pocs.push_back(link->picture.poc - slice.poc);
  }
  // One link gives counts of 1 and 0, two give 1 and 1. This is counted before the kept anchor is
  // added below, so that picture stays in the set without becoming an active reference.
  slice.ref_count[kL0] = std::min(delta_pocs.size(), 1);
  slice.ref_count[kL1] = delta_pocs.size() - slice.ref_count[kL0];

  // An I picture keeps the previous anchor in the decoder's buffer for the B pictures still to come.
  if (frame.pending_b_count > 0) delta_pocs.push_back(-(frame.pending_b_count + 1));
  slice.ref_pic_set =
      derive_slice_st_ref_pic_set(context.seq.sets.sps, delta_pocs, slice.type != PictureType::I);
}

int choose_slice_qp(const PictureContext& context, FrameRecord& frame, RateControl* rate_control) {
  if (rate_control == nullptr) return context.seq.settings.fixed_qps[index_of(context.slice.type)];
  frame.rate.type = context.slice.type;
  // Type and POC must be in place before the call, as the QP of a B picture is derived from them.
  frame.rate.poc = context.slice.poc;
  rc_start_picture(*rate_control, frame.rate, frame.rate_references());
  return frame.rate.picture_qp;
}

// Bits count for more in pictures that fewer others profit from, and at higher QPs.
double lambda_factor(PictureType type, int qp) {
  if (type == PictureType::I) return 0.75;
  // The QP term is 2 up to QP 24 and 4 from QP 36. At QP 30 it is 3, so a P picture gets 1.86 and
  // a B picture 2.34.
  const auto by_qp = static_cast<float>(std::clamp((qp - 12) / 6.0, 2.0, 4.0));
  return by_qp * (type == PictureType::P ? 0.62F : 0.78F);
}

}  // namespace

void setup_picture(PictureContext& context, FrameRecord& frame, PictureOrder& order,
                   RateControl* rate_control) {
  context.picture = &frame.picture;
  context.slice.type = frame.picture.type;
  set_picture_order(context.slice, frame, order);
  set_reference_lists(context, frame);
  context.slice.qp = choose_slice_qp(context, frame, rate_control);
  context.lambda_factor = lambda_factor(context.slice.type, context.slice.qp);
}

}  // namespace qxhevc
