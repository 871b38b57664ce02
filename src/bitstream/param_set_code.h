// Why a parameter set of the host's is refused. The numbers are part of the interface.
#pragma once

namespace qxhevc {

enum class ParamSetCode : int {
  Accepted = 0,

  VpsInvalid = 1,  // absent, cut off, out of range, or among NAL units that cannot go into the stream
  VpsSubLayers = 2,
  VpsHrdCount = 3,
  VpsCpbCount = 4,
  VpsFrameRate = 5,

  ProfileSpace = 33,
  ProfileNotMain = 34,
  LevelUnknown = 35,
  LevelTooLow = 36,
  HighTier = 37,

  SpsInvalid = 65,
  SpsSubLayers = 66,
  SpsProfileMismatch = 67,
  ChromaFormat = 68,
  BitDepth = 69,
  PocLsbBits = 70,
  CtbTooSmall = 71,
  TransformTooSmall = 72,
  InterTransformDepth = 73,
  IntraTransformDepth = 74,
  SpsScalingListData = 75,
  Pcm = 77,
  LongTermPictures = 78,
  SpsRefersToOtherVps = 80,
  AspectRatio = 81,
  PictureSize = 82,
  BufferingAboveVps = 83,
  ReorderAboveVps = 84,
  LatencyAboveVps = 85,

  TilesFixedStructure = 97,
  MotionVectorsWithinPicture = 98,
  MaxBytesPerPicture = 99,
  MaxBitsPerMinCu = 100,
  VuiFrameRate = 102,

  PpsInvalid = 129,
  SignDataHiding = 130,
  ConstrainedIntraPrediction = 131,
  TransformSkip = 132,
  UnequalChromaQpOffsets = 134,
  WeightedPrediction = 135,
  TransquantBypass = 136,
  NoFilterAcrossTiles = 137,
  PpsScalingListData = 140,
  PpsRefersToOtherSps = 142,
  TooManyActiveReferences = 143,
  TilesWithWavefront = 144,
  TileColumns = 145,
  TileRows = 146,
};

}  // namespace qxhevc
