// Bounds that the standard or this encoder sets.
#pragma once

namespace qxhevc {

inline constexpr int kMaxQp = 51;
inline constexpr int kMaxCtuSize = 64;
inline constexpr int kMaxTuSize = 32;
inline constexpr int kMaxCuDepth = 3;
inline constexpr int kUnitSize = 4;  // side of the luma squares that the decision maps describe

inline constexpr int kMaxNumMergeCand = 5;  // every slice signals all five
inline constexpr int kMaxBRun = 14;         // with its two anchors a run fills the 16 picture buffers
inline constexpr int kMaxSlices = 8;
inline constexpr int kMaxThreadCount = 32;

inline constexpr int kPictureAlignment = 64;   // the host's pictures are laid out at multiples of this
inline constexpr int kMaxPictureSide = 16888;  // the most that any level allows (clause A.4.1)

}  // namespace qxhevc
