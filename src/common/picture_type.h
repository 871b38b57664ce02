#pragma once

namespace qxhevc {

// The values of slice_type; all slices of a picture have the same.
enum class PictureType : int { B = 0, P = 1, I = 2 };
inline constexpr int kPictureTypes = 3;

constexpr int index_of(PictureType type) { return static_cast<int>(type); }

}  // namespace qxhevc
