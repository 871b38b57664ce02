// Average-bit-rate control with a buffer model: a QP for every picture and, with cu_qp_delta, for every CTU
// row. I and P pictures get theirs from their lookahead complexity; B pictures follow their references.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/picture_type.h"
#include "common/sequence_context.h"
#include "platform/sync.h"

namespace qxhevc {

// Other rows and other pictures read the atomic fields while the row is being coded.
struct RcRow {
  int cost = 0;  // from the lookahead
  std::atomic<int> qp = 0;
  std::atomic<int> bits = 0;      // written so far
  std::atomic<int> progress = 0;  // column of the last CTU written
};

// Rate control's account of one picture.
struct RcPicture {
  explicit RcPicture(int ctu_rows) : rows(ctu_rows) {}

  // Set before rc_start_picture.
  PictureType type = PictureType::I;
  int poc = 0;
  int cost = 0;  // lookahead complexity; 0 for a B picture
  std::vector<RcRow> rows;

  int picture_qp = 0;
  std::atomic<int> next_row_qp = 0;
  std::atomic<float> qp = 0;  // for the model: the picture QP, and once coded the mean of its rows
  float qp_sum = 0;           // over the CTUs of the rows written
  double planned_bits = 0;
  double buffer_at_start = 0;
  double reserved_bits = 0;  // taken out of the buffer while the picture is in flight
};

// The first entry of each reference list, or null.
using RcReferences = std::array<const RcPicture*, kRefLists>;

// bits = coefficient * cost / qscale, the coefficient being a decaying mean of what was seen.
struct RcPredictor {
  double coefficient = 2.0;
  double count = 1.0;
};

struct RateControl {
  RateControl(const SequenceContext& seq, int frame_workers);

  const double frame_rate;
  const double bit_rate;
  const int pictures_in_flight;
  const int ctu_columns;
  const int ctu_count;
  const int b_run;
  const int max_qp;
  const bool row_mode;       // the PPS lets the QP change between rows
  const double buffer_size;  // in bits: one second at the peak rate
  const double buffer_rate;  // bits that enter per picture
  const double decay;        // of the two sums below

  Lock lock;  // guards all that follows

  std::int64_t pictures_coded = 0;
  std::int64_t total_bits = 0;
  double buffer_fill;

  // Their ratio turns a complexity into a qscale.
  double complexity_sum;
  double wanted_bits_sum;

  double blurred_complexity = 0;  // a short-term mean, with its weight
  double blur_weight = 0;
  double last_model_qscale = 0;  // 0 until a picture has had a complexity
  double last_qscale;
  PictureType last_anchor_type = PictureType::I;
  double anchor_qp_sum = 0.24;  // a decaying mean that starts at 24, for I pictures
  double anchor_qp_weight = 0.01;

  struct PerType {
    double last_qscale = 0;
    RcPredictor picture_predictor;
    RcPredictor row_predictor{.coefficient = 0.25};
    std::int64_t pictures_coded = 0;
  };
  std::array<PerType, kPictureTypes> by_type;

  RcPredictor b_predictor;  // a B picture's size from the cost of its later reference
  std::int64_t b_bits = 0;  // since that predictor's last update
};

// Decides picture.picture_qp. Pictures start one at a time, in coding order.
void rc_start_picture(RateControl& rc, RcPicture& picture, const RcReferences& references);

// The QP for a row that is about to start, given the QP that a decoder predicts for it.
int rc_clamp_ctu_qp(const RcPicture& picture, int predictor);

// Accounts for one written CTU and, at the end of its row, plans the QP of the next row to start.
void rc_update_row(RateControl& rc, RcPicture& picture, const RcReferences& references, int column, int row,
                   int bits);

// `bits` are those of the slice data.
void rc_end_picture(RateControl& rc, RcPicture& picture, const RcReferences& references, std::int64_t bits);

}  // namespace qxhevc
