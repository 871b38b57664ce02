/*
 * Chooses QPs so that the stream meets its average bit rate while a modelled buffer neither runs
 * empty nor overflows. For each picture, rc_start_picture sets the QP and reserves buffer space,
 * rc_clamp_ctu_qp and rc_update_row work row by row, and rc_end_picture replaces the reservation
 * by the real size and trains the predictors. Pictures overlap in time, so the shared RateControl
 * state is changed under its lock, while row progress travels through atomics. Most formulas work
 * on qscale, a linear scale, and convert to QP at the ends.
 */
#include "pipeline/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qxhevc {
namespace {

constexpr int kQpMin = 10;
constexpr int kQpStep = 4;  // the most that the QP moves from picture to picture, or from row to row
constexpr double kRateTolerance = 1.0;
constexpr double kInitialFill = 0.8F;
constexpr double kQcompress = 0.6F;  // 1 would be a constant QP, 0 a constant picture size
constexpr double kIpFactor = 1.4F;   // qscale of a P picture over that of an I picture
constexpr double kPbFactor = 1.3F;   // of a B picture over that of a P picture
constexpr int kHeaderBits = 40;      // reckoned per picture

// The qscale doubles every 6 QP: QP 12 is 0.85, QP 18 is 1.7 and QP 24 is 3.4.
double rc_qp_to_qscale(double qp) { return 0.85 * std::exp2((qp - 12) / 6); }
double rc_qscale_to_qp(double qscale) { return 12 + 6 * std::log2(qscale / 0.85); }
// A factor on the qscale is a constant step in QP: 1.4 is about 2.9 and 1.3 about 2.3.
double qp_offset(double qscale_factor) { return 6 * std::log2(qscale_factor); }

double rc_predict_size(const RcPredictor& predictor, double qscale, double cost) {
  return cost * predictor.coefficient / (qscale * predictor.count);
}

void rc_update_predictor(RcPredictor& predictor, double qscale, double cost, double bits) {
  constexpr double kDecay = 0.5;
  if (cost < 100) return;  // too little to learn from
  // Both fields decay together, so their quotient is the mean. From 2 and 1, an observation of 4
  // gives 5 and 1.5, a mean of 3.33.
  predictor.coefficient = predictor.coefficient * kDecay + bits * qscale / cost;
  predictor.count = predictor.count * kDecay + 1;
}

double decay_for(const EncoderSettings& settings) {
  const double frame_rate = settings.frame_rate;
  // With the peak rate equal to the bit rate, 30 pictures per second leave no shortfall and a
  // decay of 1, so nothing is forgotten. One picture per second gives a shortfall of 0.5 and a
  // decay of 0.75.
  const double shortfall = std::max(0.0, 1.5 - frame_rate * settings.peak_bit_rate() / settings.bit_rate);
  // Below half a picture per second the formula turns negative, and the sums would swing without bound.
  return std::max(1 - 0.5 * shortfall / frame_rate, 0.01);
}

double initial_complexity_sum(const EncoderSettings& settings) {
  const int block = 1 << settings.tree.log2_min_cu_size;
  const int blocks =
      ceil_div(settings.aligned_height() / 2, block) * ceil_div(settings.aligned_width() / 2, block);
  return 0.01 * std::pow(700000.0, kQcompress) * std::sqrt(blocks);
}

double b_picture_qp(const RcPicture& picture, const RcPicture& earlier, const RcPicture& later) {
  const double qp0 = earlier.qp;
  const double qp1 = later.qp;
  const bool intra0 = earlier.type == PictureType::I;
  const bool intra1 = later.type == PictureType::I;
  if (intra0 && intra1) return (qp0 + qp1) * 0.5 + qp_offset(kIpFactor);
  if (intra0) return qp1;
  if (intra1) return qp0;
  const int distance0 = std::abs(picture.poc - earlier.poc);
  const int distance1 = std::abs(picture.poc - later.poc);
  return (qp0 * distance0 + qp1 * distance1) / (distance0 + distance1);
}

// The model's answer for the recent complexity.
double rc_get_qscale(RateControl& rc) {
  // The exponent is 0.4, so a complexity 32 times as high raises the qscale only fourfold. The
  // caller has just added 1 to the weight, so it is not zero.
  const double model_qscale = std::pow(rc.blurred_complexity / rc.blur_weight, 1 - kQcompress);
  if (!std::isfinite(model_qscale)) return rc.last_qscale;
  rc.last_model_qscale = model_qscale;
  return model_qscale / (rc.wanted_bits_sum / rc.complexity_sum);
}

// Above 1 when more bits have been spent than the time so far allows.
double overflow_factor(const RateControl& rc) {
  const double seconds = static_cast<double>(rc.pictures_coded - rc.pictures_in_flight + 1) / rc.frame_rate;
  const double wanted = rc.bit_rate * seconds;
  // This covers the first pictures: with three workers the time is not positive until three
  // pictures are coded.
  if (wanted <= 0) return 1;
  // The slack is two seconds' worth of bits at first and then grows with the square root of time.
  // After 4 seconds at 1 Mbit/s it is 4 Mbit, so an excess of 2 Mbit gives a factor of 1.5.
  const double slack = kRateTolerance * 2 * rc.bit_rate * std::max(1.0, std::sqrt(seconds));
  return std::clamp(1 + (static_cast<double>(rc.total_bits) - wanted) / slack, 0.5, 2.0);
}

double limit_qscale_step(const RateControl& rc, double qscale, PictureType type, double overflow) {
  const double step = std::exp2(kQpStep / 6.0);
  double low = rc.by_type[index_of(type)].last_qscale / step;
  double high = rc.by_type[index_of(type)].last_qscale * step;
  // The normal range is 4 QP either way from the last picture of this type. A clear overspend
  // opens another 4 upwards, a clear underspend another 4 downwards: from QP 30, 26 to 34 becomes
  // 26 to 38 or 22 to 34.
  if (overflow > 1.1 && rc.pictures_coded > 3) {
    high *= step;
  } else if (overflow < 0.9) {
    low /= step;
  }
  return std::clamp(qscale, low, high);
}

// Raises the qscale as far as the buffer demands, and never lowers it.
double rc_clip_qscale(const RateControl& rc, const RcPicture& picture, double wanted_qscale,
                      double complexity_ratio) {
  const bool predicted = picture.type == PictureType::P;
  const double fill = picture.buffer_at_start;
  double qscale = wanted_qscale;
  if ((predicted || rc.last_anchor_type == PictureType::I) && fill / rc.buffer_size < 0.5) {
    // With the buffer 30% full the qscale is divided by 0.6. The lower bound of 0.5 limits the
    // raise to a doubling, or 6 QP.
    qscale /= std::max(0.5, 2 * fill / rc.buffer_size);
  }

  // One picture may take only a share of what is in the buffer, a larger one at a change of scene.
  double bits = rc_predict_size(rc.by_type[index_of(picture.type)].picture_predictor, qscale, picture.cost);
  const double limit = fill / (predicted && complexity_ratio < 1.5 ? 4.5 : 2.0);
  if (bits > limit) {
    // Size is taken as inversely proportional to qscale, so a picture predicted at twice its limit
    // has its qscale doubled. The raise stops at five times.
    const double scale = std::clamp(limit / bits, 0.2, 1.0);
    qscale /= scale;
    bits *= scale;
  }
  if (bits < rc.buffer_rate / 2) qscale *= 2 * bits / rc.buffer_rate;
  // The line above may have gone below the wanted value for a very small picture, so the floor is
  // restored here.
  qscale = std::max(wanted_qscale, qscale);

  // Bits that would overflow the buffer before the next anchor may as well be spent.
  if (predicted) {
    const double b_bits = rc_predict_size(rc.b_predictor, kPbFactor * qscale, picture.cost);
    const int b_pictures = b_bits <= rc.buffer_rate ? rc.b_run : 0;
    // Space is what would spill over once this picture's and the B pictures' intervals have
    // refilled the buffer. With size 1000, fill 950, rate 100 and two B pictures it is 250. If all
    // three need only 150 bits, the qscale may drop to 0.6 of its value, though the return still
    // keeps it at or above the wanted one.
    const double space = fill - rc.buffer_size + (b_pictures + 1) * rc.buffer_rate;
    const double need = b_pictures * b_bits + bits;
    if (space > need) qscale *= std::max(need / space, bits / (0.5 * rc.buffer_size));
  }
  return std::clamp(std::max(wanted_qscale, qscale), rc_qp_to_qscale(kQpMin), rc_qp_to_qscale(rc.max_qp));
}

// For an I or P picture; also sets its planned bits.
double rc_estimate_qscale(RateControl& rc, RcPicture& picture) {
  RateControl::PerType& of_type = rc.by_type[index_of(picture.type)];
  // This is taken before the mean absorbs the picture, which is thus compared with its
  // predecessors only. From 1.5 on, rc_clip_qscale treats a P picture as a change of scene.
  const double complexity_ratio =
      rc.blurred_complexity != 0 ? picture.cost * rc.blur_weight / rc.blurred_complexity : 1;
  rc.blurred_complexity = 0.5 * rc.blurred_complexity + picture.cost * rc.frame_rate / 25;
  rc.blur_weight = 0.5 * rc.blur_weight + 1;
  // lookahead_frame_cost gives 0 for pictures below three CTU rows or columns. There is nothing to
  // predict from then, so the last qscale carries on and no bits are planned.
  if (picture.cost == 0) {
    picture.planned_bits = 0;
    return of_type.last_qscale = rc.last_qscale;
  }

  const double overflow = overflow_factor(rc);
  double qscale = rc_get_qscale(rc) * overflow;
  if (picture.type == PictureType::I && rc.last_anchor_type != PictureType::I) {
    qscale = rc_qp_to_qscale(rc.anchor_qp_sum / rc.anchor_qp_weight) / kIpFactor;
  } else if (rc.pictures_coded > 0) {
    qscale = limit_qscale_step(rc, qscale, picture.type, overflow);
  }
  qscale = rc_clip_qscale(rc, picture, qscale, complexity_ratio);

  of_type.last_qscale = qscale;
  // The first P picture is thereby limited to a step from this picture, not from the constructor's
  // starting value.
  if (rc.pictures_coded == 0) rc.by_type[index_of(PictureType::P)].last_qscale = qscale;
  rc.last_qscale = qscale;
  picture.planned_bits = rc_predict_size(of_type.picture_predictor, qscale, picture.cost);
  return qscale;
}

double start_anchor(RateControl& rc, RcPicture& picture) {
  // Must precede the estimate, which reads this field to judge the buffer.
  picture.buffer_at_start = rc.buffer_fill;
  const double qscale = rc_estimate_qscale(rc, picture);
  // Only the part beyond one picture's inflow is reserved: 300k planned at a rate of 100k takes
  // out 200k. Pictures started meanwhile then see a buffer that already allows for this one.
  picture.reserved_bits = std::clamp(picture.planned_bits - rc.buffer_rate, 0.0, rc.buffer_fill);
  rc.buffer_fill -= picture.reserved_bits;
  // Set last, because the estimate above needs the type of the previous anchor.
  rc.last_anchor_type = picture.type;
  return rc_qscale_to_qp(qscale);
}

void rc_update_accum_qp(RateControl& rc, int qp, PictureType type) {
  rc.anchor_qp_weight = 0.95 * rc.anchor_qp_weight + 1;
  rc.anchor_qp_sum = 0.95 * rc.anchor_qp_sum + qp + (type == PictureType::I ? qp_offset(kIpFactor) : 0);
}

// Rows still being written count as if they went on as they began.
double rc_rows_bits_so_far(const RateControl& rc, const RcPicture& picture, int last_row) {
  double bits = 0;
  for (int row = 0; row <= last_row; ++row) {
    // With 20 columns, a row that has written 500 bits by column 4 counts as 500 * 20 / 5 = 2000.
    bits += picture.rows[row].bits * (static_cast<double>(rc.ctu_columns) / (picture.rows[row].progress + 1));
  }
  return bits;
}

// Steers the rows after `row` towards the picture's planned size, and away from an empty buffer.
void plan_next_rows(const RateControl& rc, RcPicture& picture, int row, double bits_predicted_for_row) {
  const double planned = picture.planned_bits;
  const double so_far = rc_rows_bits_so_far(rc, picture, row);
  // Below 5% of the plan the projection would rest on too little, so the QP stays as it is.
  if (0.05 * planned > so_far) return;

  double cost_left = 0;
  for (int later = row + 1; later < std::ssize(picture.rows); ++later) cost_left += picture.rows[later].cost;
  const RcPredictor& predictor = rc.by_type[index_of(picture.type)].row_predictor;
  // Projects the size of the whole picture if all later rows were coded at this QP.
  const auto size_at = [&](int qp) {
    return so_far + rc_predict_size(predictor, rc_qp_to_qscale(qp), cost_left);
  };

  const int row_qp = picture.rows[row].qp;
  const int high = std::min(rc.max_qp, row_qp + kQpStep);
  // Rows may get coarser than the picture QP or the first row's QP, but not finer, even when bits
  // are left over.
  const int low = std::max({kQpMin, row_qp - kQpStep, picture.picture_qp, picture.rows[0].qp.load()});
  int qp = picture.next_row_qp;
  if (picture.rows[row].bits > 500 * std::max(bits_predicted_for_row, 1.0)) qp = std::min(high, qp + 10);

  const double fill = picture.buffer_at_start;
  // A fuller buffer tolerates more excess: with fill 800k, plan 200k and size 1000k the factor is
  // 1.6, so up to 320k passes.
  const float tolerance = 1 + static_cast<float>((fill - planned) / rc.buffer_size);
  // The QP rises until the projection fits and at least half of the buffer that the plan would
  // leave remains. The loop after it may pass the step limit up to max_qp, since a nearly empty
  // buffer matters more than an even picture.
  while (qp < high && (size_at(qp) > tolerance * planned || fill - size_at(qp) < 0.5 * (fill - planned)))
    ++qp;
  while (qp < rc.max_qp && fill - size_at(qp) < 0.005 * rc.buffer_size) ++qp;
  // The size below which the buffer would overflow, with a margin of 10%: fill 950, size 1000 and
  // rate 100 give 55. The QP is lowered if the projection falls short of it, or if it is under 80%
  // of the plan and the QP is not above this row's.
  const double overflowing = 1.1 * (fill - rc.buffer_size + rc.buffer_rate);
  while (qp > low && ((size_at(qp) < 0.8 * planned && qp <= row_qp) || size_at(qp) < overflowing)) --qp;
  picture.next_row_qp = qp;
}

void end_anchor_row(RateControl& rc, RcPicture& picture, int row) {
  RateControl::PerType& of_type = rc.by_type[index_of(picture.type)];
  const RcRow& done = picture.rows[row];
  // Predicted before the predictor learns from this row, so that the real size is compared with an
  // independent estimate.
  const double predicted =
      rc_predict_size(of_type.row_predictor, rc_qp_to_qscale(picture.next_row_qp), done.cost);
  rc_update_predictor(of_type.row_predictor, rc_qp_to_qscale(done.qp), done.cost, done.bits);
  // Steering waits until one picture of this type is complete, as the row predictor starts from a
  // mere default. After the last row there is nothing to plan.
  if (row + 1 < std::ssize(picture.rows) && of_type.pictures_coded > 0)
    plan_next_rows(rc, picture, row, predicted);
}

// A B picture's rows are never finer than the same rows of its references.
void end_b_row(const RateControl& rc, RcPicture& picture, const RcReferences& references, int row) {
  if (row + 1 == std::ssize(picture.rows)) return;
  const int reference_qp =
      std::max(references[kL0]->rows[row + 1].qp.load(), references[kL1]->rows[row + 1].qp.load());
  // The offset of 2.3 is cut to 2, so references at 30 and 32 give 34.
  const int following = reference_qp + static_cast<int>(qp_offset(kPbFactor));
  picture.next_row_qp = std::min(rc.max_qp, std::max(picture.picture_qp, following));
}

// Once for every run's worth of B pictures. A B picture exists only where the run is at least 1.
void learn_b_size(RateControl& rc, double qscale, int reference_cost, std::int64_t bits) {
  rc.b_bits += bits;
  // rc_end_picture has already counted this picture, so with a run of 3 the third, sixth and so on
  // trigger the update with the mean of three sizes.
  if (rc.by_type[index_of(PictureType::B)].pictures_coded % rc.b_run != 0) return;
  const std::int64_t mean_bits = rc.b_bits / rc.b_run;
  rc_update_predictor(rc.b_predictor, qscale, reference_cost, static_cast<double>(mean_bits));
  rc.b_predictor.coefficient = std::min(rc.b_predictor.coefficient, 10.0);
  rc.b_bits = 0;
}

}  // namespace

// Members are initialised in the order of their declaration, so frame_rate, bit_rate and
// buffer_size must stay declared ahead of the members computed from them.
RateControl::RateControl(const SequenceContext& seq, int frame_workers)
    : frame_rate(seq.settings.frame_rate),
      bit_rate(seq.settings.bit_rate),
      pictures_in_flight(frame_workers),
      ctu_columns(seq.ctu_columns),
      ctu_count(seq.ctu_count()),
      b_run(seq.settings.longest_b_run),
      max_qp(seq.max_qp),
      row_mode(seq.sets.pps.cu_qp_delta_enabled_flag),
      buffer_size(seq.settings.peak_bit_rate()),
      buffer_rate(buffer_size / frame_rate),
      decay(decay_for(seq.settings)),
      buffer_fill(kInitialFill * buffer_size),
      complexity_sum(initial_complexity_sum(seq.settings)),
      wanted_bits_sum(bit_rate / frame_rate),
      last_qscale(rc_qp_to_qscale(26)) {
  for (PerType& of_type : by_type) of_type.last_qscale = rc_qp_to_qscale(24);
}

void rc_start_picture(RateControl& rc, RcPicture& picture, const RcReferences& references) {
  const LockGuard guard(rc.lock);
  picture.reserved_bits = 0;
  // Both references of a B picture are dereferenced, so neither may be null. It reserves nothing
  // and leaves the anchor state alone.
  const double qp = picture.type == PictureType::B
                        ? b_picture_qp(picture, *references[kL0], *references[kL1]) + qp_offset(kPbFactor)
                        : start_anchor(rc, picture);
  picture.picture_qp = std::clamp(static_cast<int>(std::floor(qp + 0.5)), 0, rc.max_qp);
  picture.next_row_qp = picture.picture_qp;
  picture.qp = static_cast<float>(picture.picture_qp);
  picture.qp_sum = 0;
  rc_update_accum_qp(rc, picture.picture_qp, picture.type);
}

int rc_clamp_ctu_qp(const RcPicture& picture, int predictor) {
  // The range of cu_qp_delta (clause 7.4.9.14). A step of one is not worth its bits.
  const int qp = std::clamp(picture.next_row_qp.load(), std::max(kQpMin, predictor - 26),
                            std::min(kMaxQp, predictor + 25));
  return std::abs(qp - predictor) == 1 ? predictor : qp;
}

void rc_update_row(RateControl& rc, RcPicture& picture, const RcReferences& references, int column, int row,
                   int bits) {
  if (!rc.row_mode) return;
  RcRow& current = picture.rows[row];
  // CTUs of a row must be reported from left to right: column 0 restarts the count and the last
  // column closes the row.
  current.bits = column == 0 ? bits : current.bits + bits;
  current.progress = column;
  if (column + 1 < rc.ctu_columns) return;

  // The lock is taken once per row; the counters above are atomic, so that other rows can read
  // them without it.
  const LockGuard guard(rc.lock);
  picture.qp_sum += static_cast<float>(rc.ctu_columns * current.qp);
  if (picture.type == PictureType::B) {
    end_b_row(rc, picture, references, row);
  } else {
    end_anchor_row(rc, picture, row);
  }
}

void rc_end_picture(RateControl& rc, RcPicture& picture, const RcReferences& references, std::int64_t bits) {
  const LockGuard guard(rc.lock);
  // The mean QP of the rows replaces the planned one, so that the model learns from what was
  // really used.
  if (rc.row_mode) picture.qp = picture.qp_sum / static_cast<float>(rc.ctu_count);
  const double qscale = rc_qp_to_qscale(picture.qp);
  const auto size = static_cast<double>(bits);
  const bool b_picture = picture.type == PictureType::B;
  RateControl::PerType& of_type = rc.by_type[index_of(picture.type)];
  ++rc.pictures_coded;
  ++of_type.pictures_coded;
  rc.total_bits += bits + kHeaderBits;

  if (rc.last_model_qscale > 0) {
    // Bits times qscale measure the work independently of the QP. For a B picture the factor of
    // 1.3 that its qscale carries is divided out again.
    rc.complexity_sum += qscale * size / (rc.last_model_qscale * (b_picture ? kPbFactor : 1));
  }
  rc.complexity_sum *= rc.decay;
  rc.wanted_bits_sum = rc.decay * (rc.wanted_bits_sum + rc.bit_rate / rc.frame_rate);

  if (b_picture) learn_b_size(rc, qscale, references[kL1]->cost, bits);
  // Below a cost of 1 per CTU the size says nothing about the cost. B pictures, whose cost is 0,
  // are left out this way.
  if (picture.cost >= rc.ctu_count)
    rc_update_predictor(of_type.picture_predictor, qscale, picture.cost, size);
  // The reservation is returned and the real size taken: a fill of 600k with 200k reserved, a rate
  // of 100k and a size of 250k gives 650k. The clamp keeps the model between empty and full.
  rc.buffer_fill =
      std::clamp(rc.buffer_fill + picture.reserved_bits + rc.buffer_rate - size, 0.0, rc.buffer_size);
}

}  // namespace qxhevc
