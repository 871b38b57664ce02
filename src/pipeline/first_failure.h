// What becomes of the stream when a picture cannot be coded: it ends just before that picture.
#pragma once

#include <atomic>
#include <limits>

namespace qxhevc {

class FirstFailure {
 public:
  void report(int coding_number) {
    int known = coding_number_.load();
    while (coding_number < known && !coding_number_.compare_exchange_weak(known, coding_number)) {
    }
  }

  [[nodiscard]] bool any() const { return coding_number_ != kNone; }

  // Such a picture is given up, and passes through the pipeline only to free its record.
  [[nodiscard]] bool affects(int coding_number) const { return coding_number >= coding_number_; }

 private:
  static constexpr int kNone = std::numeric_limits<int>::max();
  std::atomic<int> coding_number_ = kNone;
};

}  // namespace qxhevc
