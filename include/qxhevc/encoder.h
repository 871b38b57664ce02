// The qxhevc HEVC (H.265) video encoder: everything that a host needs, and its manual. Needs C++11.
//
// The encoder takes 8-bit 4:2:0 pictures and gives a Main profile byte stream (Annex B), one piece per
// picture. It needs a processor with SSE4.1.
//
// Life of an encoder
//
//   CreateQXHEVCEncoder   stopped: make the settings, in any order; only the picture size has no default
//   Start                 running: call EncodeFrame for each picture; coded pictures reach the callback
//   Flush                 flushed: every picture has been delivered, and no more are taken
//   Stop                  stopped again: the settings are kept, and Start begins a new stream
//   Destroy(kFreeObject)
//
// When settings act. Unless its description says otherwise, an operation may be called in any state, and a
// setting is read by the next Start: make it while the encoder is stopped. Only the callback, the GOP
// pattern, the adaptive switch and the IDR interval are meant to change in mid-stream.
//
// Threads. Call one encoder from one thread at a time; it need not always be the same thread. Encoders share
// nothing, so any number may run at once. Pictures are coded on threads that the encoder owns from Start to
// Flush or Stop.
//
// Null pointers. No operation follows one: a null input is refused, and a null output is not written.
//
// Running out of memory. CreateQXHEVCEncoder, CheckParameterSets and SetParameterSets throw std::bad_alloc.
// Start throws std::bad_alloc or, for its large arrays, a `char*` that reads "Could not allocate memory: ..."
// (catch it as `const char*`); the encoder is then stopped, holds nothing of that attempt and may be started
// again or destroyed. No other operation throws. When memory runs out while a picture is being coded, the
// pictures before it in coding order are still delivered, no damaged picture is, EncodeFrame returns kFail
// from then on, Flush and Stop return as usual, and the next Start works.
//
// Timing dump. Start looks into a settings store: on Windows the registry key
// HKEY_CURRENT_USER\SoftWare\Quorvex\Runbench\Settings, elsewhere the `Name=value` lines of the file
// Quorvex/Runbench/Settings under $XDG_CONFIG_HOME (default ~/.config). When "Enable" is a number other than
// 0, Stop appends the number of I, P and B pictures and their coding times to the file named by
// "DumpFilePath" (at most 255 bytes) and stores the number of pictures as "Total Frame". Once on, the dump
// stays on for that encoder until a Start cannot open the file.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(QXHEVC_BUILDING_LIBRARY)
#define QXHEVC_API __declspec(dllexport)
#elif defined(_WIN32)
#define QXHEVC_API __declspec(dllimport)
#else
#define QXHEVC_API __attribute__((visibility("default")))
#endif

namespace qxhevc {

// Results of the operations that return a status. The failures are those of Windows, and negative.
namespace status {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kOverMemoryLimit = 1;                                      // S_FALSE
constexpr std::int32_t kNotImplemented = static_cast<std::int32_t>(0x80004001U);  // E_NOTIMPL
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005U);            // E_FAIL
}  // namespace status

constexpr unsigned kFreeObject = 1;                  // for Destroy
constexpr std::int32_t kGopPatternBufferSize = 400;  // bytes, the terminator included

// The fields of SetLevelTier's word, to be combined with `|`.
namespace level_tier {
constexpr std::uint32_t kMainTier = 0;
constexpr std::uint32_t kHighTier = 1;
// general_level_idc is 30 times the level: 123 for level 4.1.
constexpr std::uint32_t level(std::uint8_t general_level_idc) { return general_level_idc * 0x100U; }
constexpr std::uint32_t kAutomaticLevel = level(255);
// CheckParameterSets then refuses an SPS that gives no aspect ratio.
constexpr std::uint32_t kRequireAspectRatio = 0x10000;
}  // namespace level_tier

// The ids that SetProperty applies.
namespace property {
// One byte each, non-zero for on; all are on by default.
// Off: a picture keeps 4 luma planes for the motion search in place of all 16 quarter-sample planes.
constexpr std::int32_t kAllSubpelPlanes = 270341;
constexpr std::int32_t kAsymmetricPartitions = 270342;
// From an aligned area of 7680 x 4320 up: CTU 64, minimum CU 16, TU 8 to 32 and no asymmetric partitions,
// whatever the other properties say.
constexpr std::int32_t k8kRule = 270347;

// One std::int32_t each, in luma samples. A size that is not listed, a minimum above the present maximum or a
// maximum below the present minimum is ignored, though the result is 1. Start then takes the nearest sizes
// that can be coded: CTU at least 16, minimum CU at most 32, maximum TU from max(CTU / 4, minimum CU) to
// min(CTU, 32), minimum TU below the minimum CU.
constexpr std::int32_t kMinCuSize = 270343;  // 8 (default), 16, 32, 64
constexpr std::int32_t kCtuSize = 270344;    // 8, 16, 32, 64 (default): the maximum CU
constexpr std::int32_t kMinTuSize = 270345;  // 4 (default), 8, 16, 32
constexpr std::int32_t kMaxTuSize = 270346;  // 4, 8, 16, 32 (default)

// Both are off by default, and reach the stream only together with a display aspect ratio, because there is
// no VUI without one. They share the colour description, which the later call sets; when both are enabled,
// the video signal type is written.
constexpr std::int32_t kVuiColourDescription = 274433;  // a VuiColourDescription
constexpr std::int32_t kVuiVideoSignalType = 274434;    // a VuiVideoSignalType
}  // namespace property

// Why CheckParameterSets or SetParameterSets refused the host's parameter sets.
namespace set_code {
constexpr std::uint32_t kAccepted = 0;

constexpr std::uint32_t kVpsInvalid = 1;    // missing, not a VPS, cut off or out of the standard's range
constexpr std::uint32_t kVpsSubLayers = 2;  // more than one, or no temporal id nesting
constexpr std::uint32_t kVpsHrdCount = 3;   // vps_num_hrd_parameters above 1
constexpr std::uint32_t kVpsCpbCount = 4;   // cpb_cnt_minus1 above 1
constexpr std::uint32_t kVpsFrameRate = 5;  // check only: not the expected one

constexpr std::uint32_t kProfileSpace = 33;  // VPS or SPS: not 0
constexpr std::uint32_t kProfile = 34;       // VPS or SPS: not Main
constexpr std::uint32_t kLevelUnknown = 35;  // VPS or SPS: none of the standard's levels
constexpr std::uint32_t kLevelTooLow = 36;   // check only, with the automatic level: for the expected stream
constexpr std::uint32_t kTierTooHigh = 37;   // check only: High tier while the setting is Main

constexpr std::uint32_t kSpsInvalid = 65;  // as kVpsInvalid
constexpr std::uint32_t kSpsSubLayers = 66;
constexpr std::uint32_t kSpsProfileTierLevel = 67;  // differs from the VPS's
constexpr std::uint32_t kSpsChromaFormat = 68;      // not 4:2:0
constexpr std::uint32_t kSpsBitDepth = 69;          // not 8
constexpr std::uint32_t kSpsPocBits = 70;           // more than 16
constexpr std::uint32_t kSpsCtuSize = 71;           // 8
constexpr std::uint32_t kSpsMaxTuSize = 72;         // below a quarter of the CTU, or below the minimum CU
constexpr std::uint32_t kSpsInterTuDepth = 73;      // max_transform_hierarchy_depth_inter too large
constexpr std::uint32_t kSpsIntraTuDepth = 74;
constexpr std::uint32_t kSpsScalingListData = 75;
constexpr std::uint32_t kSpsPcm = 77;
constexpr std::uint32_t kSpsLongTermPictures = 78;
constexpr std::uint32_t kSpsVpsId = 80;           // check only: refers to another VPS
constexpr std::uint32_t kSpsAspectRatio = 81;     // check only: not the expected one, or required and absent
constexpr std::uint32_t kSpsPictureSize = 82;     // check only: the displayed size is not the expected one
constexpr std::uint32_t kSpsPictureBuffers = 83;  // more than the VPS has
constexpr std::uint32_t kSpsReorderCount = 84;    // likewise
constexpr std::uint32_t kSpsLatency = 85;         // likewise

constexpr std::uint32_t kVuiFixedTiles = 97;         // tiles_fixed_structure_flag 1
constexpr std::uint32_t kVuiMotionOverBorders = 98;  // motion_vectors_over_pic_boundaries_flag 0
constexpr std::uint32_t kVuiBytesPerPicture = 99;    // max_bytes_per_pic_denom above 2
constexpr std::uint32_t kVuiBitsPerCu = 100;         // max_bits_per_min_cu_denom above 1
constexpr std::uint32_t kVuiFrameRate = 102;         // check only: not the expected one

constexpr std::uint32_t kPpsInvalid = 129;  // as kVpsInvalid
constexpr std::uint32_t kPpsConstrainedIntra = 131;
constexpr std::uint32_t kPpsTransquantBypass = 136;
constexpr std::uint32_t kPpsNoFilterAcrossTiles = 137;
constexpr std::uint32_t kPpsScalingListData = 140;
constexpr std::uint32_t kPpsSpsId = 142;           // check only: refers to another SPS
constexpr std::uint32_t kPpsReferenceCount = 143;  // more than the SPS has picture buffers
constexpr std::uint32_t kPpsTilesAndWavefront = 144;
constexpr std::uint32_t kPpsTileColumns = 145;  // more than one, or narrower than 256 luma samples
constexpr std::uint32_t kPpsTileRows = 146;     // more than 8, or one lower than 64 luma samples

// These four do not refuse a PPS: Start switches the tool off (see SetParameterSets). Of several PPS in one
// byte string, one without them is preferred.
constexpr std::uint32_t kPpsSignDataHiding = 130;
constexpr std::uint32_t kPpsTransformSkip = 132;
constexpr std::uint32_t kPpsUnequalChromaOffsets = 134;
constexpr std::uint32_t kPpsWeightedPrediction = 135;
}  // namespace set_code

}  // namespace qxhevc

// Receives one coded picture: `size` bytes of the stream, valid during the call. `timestamp` is the one given
// to EncodeFrame. `key_picture` is 1 for every I picture, IDR or not, whose bytes begin with the parameter
// sets; otherwise 0. The result is ignored.
//
// It runs on the encoder's output thread, once per picture and in coding order, at any time from the first
// EncodeFrame until Flush or Stop returns. A slow callback slows EncodeFrame down, and loses nothing. It must
// not throw, and of the encoder's operations it may call only GetOutputFrameCount.
using OutputCallback = std::int32_t (*)(void* context, const std::uint8_t* bytes, std::uint32_t size,
                                        std::int64_t timestamp, std::int32_t key_picture);

#pragma pack(push, 4)

// The fields named after syntax elements mean what clause E.3.1 of the standard says; a flag is set by any
// value but 0.
struct VuiColourDescription {
  std::int32_t enabled;
  std::int32_t colour_description_present_flag;
  std::int32_t colour_primaries;
  std::int32_t transfer_characteristics;
  std::int32_t matrix_coeffs;
};

struct VuiVideoSignalType {
  std::int32_t enabled;
  std::int32_t video_signal_type_present_flag;
  std::int32_t video_format;
  std::int32_t video_full_range_flag;
  std::int32_t colour_description_present_flag;
  std::int32_t colour_primaries;
  std::int32_t transfer_characteristics;
  std::int32_t matrix_coeffs;
};

// The stream that the host means to make, for CheckParameterSets.
struct ExpectedStreamSettings {
  std::int32_t width;  // of the displayed picture, in luma samples
  std::int32_t height;
  float frame_rate;       // pictures per second
  std::int32_t bit_rate;  // bits per second
  std::int32_t max_bit_rate;
  std::int32_t reserved;          // not read
  std::int32_t aspect_numerator;  // the display aspect ratio, width over height
  std::int32_t aspect_denominator;
};

// The host's own parameter sets. Each byte string holds one or more NAL units with their start codes and
// emulation prevention bytes. Sizes are in bytes.
struct ParamSetBuffers {
  std::uint32_t vps_size;  // a refusal overwrites this with its qxhevc::set_code
  const std::uint8_t* vps;
  std::uint32_t sps_size;
  const std::uint8_t* sps;
  std::uint32_t pps_size;
  const std::uint8_t* pps;
  const ExpectedStreamSettings* expected;  // read by CheckParameterSets only
};

#pragma pack(pop)

static_assert(sizeof(VuiColourDescription) == 20 && sizeof(VuiVideoSignalType) == 32 &&
                  sizeof(ExpectedStreamSettings) == 32 && sizeof(ParamSetBuffers) == 44,
              "the library takes these records as a 64-bit host lays them out");

// The number before each operation is its slot: its entry in the virtual table, under every compiler. Hosts
// depend on that, so the order is fixed, no two operations share a name and the destructor is not virtual.
// The Reserved and ReservedVoid slots do nothing; the former return 0.
class IMPEGVideoEncoder {
 public:
  // 0. Stops the encoder if need be and ends its life. Pass qxhevc::kFreeObject: without that bit the
  // object's own storage stays allocated. Returns the address that the object had.
  virtual void* Destroy(unsigned flags) noexcept = 0;

  // 1, 2. 1 for the ids of two fixed lists, otherwise 0. Both lists hold every id of qxhevc::property, and
  // further ones that SetProperty does not apply.
  virtual std::int32_t IsPropertySupported(std::int32_t id) = 0;
  virtual std::int32_t IsPropertyAvailable(std::int32_t id) = 0;

  // 3. Begins a stream: reads the settings, allocates the buffers and starts the threads. Returns kOk, or
  // kFail with nothing started or changed when
  //   - the width or the height is not in 1..16888, or the frame rate is infinite;
  //   - the encoder is running or flushed (Stop comes first);
  //   - adopted parameter sets do not refer to one another, or their picture exceeds the aligned size;
  //   - a thread cannot be created.
  // Throws when memory runs out. A successful Start rewrites the thread count: see SetThreadCount.
  virtual std::int32_t Start() = 0;

  // 4. Waits until the pictures that can be coded have been delivered, ends the threads, frees the buffers
  // and writes the timing dump. B pictures that still wait for their later reference are DROPPED: call Flush
  // first to keep them. Does nothing to a stopped encoder.
  virtual void Stop() noexcept = 0;

  // 5. Ends the stream: returns when every submitted picture has been delivered. The last of the waiting B
  // pictures becomes a P picture. Does nothing unless the encoder is running.
  virtual void Flush() noexcept = 0;

  virtual std::int32_t Reserved6() = 0;

  // 7. Submits the next picture in display order and returns once it is copied, which may mean waiting for
  // earlier pictures to be delivered.
  //
  // With W and H from GetAlignedSize at the time of Start, `picture` holds W x H luma bytes, then W/2 x H/2
  // bytes of Cb and as many of Cr, with no gaps between rows or planes. Fill the margin to the right of and
  // below the real picture too, best by repeating its edges. `timestamp` is handed to the callback and not
  // looked at. `scene_hint` is for SetAdaptiveGop; 0 is none.
  //
  // Returns kOk, or kFail for a null picture, when the encoder is not running, or after memory has run out.
  virtual std::int32_t EncodeFrame(const std::uint8_t* picture, void* ignored1, void* ignored2,
                                   std::int64_t timestamp, std::int32_t ignored3,
                                   std::int32_t scene_hint) = 0;

  // 8. Acts at once. With a null callback, the default, coded pictures are dropped. A delivery that is under
  // way finishes with the former pair, so keep a replaced context alive until Flush or Stop.
  virtual void SetOutputCallback(void* context, OutputCallback callback) = 0;

  virtual std::int32_t Reserved9() = 0;
  virtual std::int32_t Reserved10() = 0;
  virtual std::int32_t Reserved11() = 0;

  // 12. The picture types in display order, repeated for ever: 1 to 399 of the letters I, P and B, with at
  // least one I, such as "IBBPBBPBBPBB". Returns 1, or 0 with nothing changed. By default there is no
  // pattern, and the types follow the rule of SetAdaptiveGop. Acts from the next picture on.
  //
  // The first picture after Start is an IDR picture whatever its letter. Start provides for the pattern's
  // longest run of B pictures, at most 14; a B picture that would make a run longer is coded as a P picture.
  virtual std::int32_t SetGopPattern(const char* pattern) = 0;

  // 13. Copies the pattern and its terminator into a buffer of qxhevc::kGopPatternBufferSize. Returns kOk.
  virtual std::int32_t GetGopPattern(char* pattern) = 0;

  // 14. Pictures per second; default 29.97. A value that is not above 0 is ignored.
  virtual void SetFrameRate(float frame_rate) = 0;

  // 15. Width over height of the displayed picture, such as 16.0F / 9; returns it. With 0, the default, or
  // less the stream has no VUI at all, and so no colour description either.
  virtual float SetDisplayAspectRatio(float ratio) = 0;

  // 16. Bits per second; returns them. Above 0 switches rate control on. 0, the default, or less selects the
  // fixed QPs. Rate control cannot measure a picture of fewer than three CTU rows or columns, whose QP
  // therefore does not follow the bit rate. With rate control on and several threads, the bytes may differ
  // from run to run.
  virtual std::int32_t SetBitrate(std::int32_t bit_rate) = 0;

  // 17. The QPs used without a bit rate, each clipped to 0..51; defaults 28, 29 and 30. Under adopted sets
  // whose PPS has a negative deblocking tc offset, with deblocking on, a QP above 57 minus the PPS's chroma
  // QP offset is lowered to that, as are the QPs of rate control: ffmpeg 5.1 filters chroma differently
  // beyond it (see SetParameterSets).
  virtual void SetFixedQp(std::int32_t qp_i, std::int32_t qp_p, std::int32_t qp_b) = 0;

  // 18. The picture size in luma samples, each 1..16888, which Start checks; there is no default. An odd size
  // is coded as the next even one. Returns kOk.
  virtual std::int32_t SetResolution(std::int32_t width, std::int32_t height) = 0;

  virtual std::int32_t Reserved19() = 0;

  // 20. The size last given to SetResolution, rounded up to multiples of 64: the layout that EncodeFrame
  // takes. Returns kOk.
  virtual std::int32_t GetAlignedSize(std::int32_t* width, std::int32_t* height) = 0;

  // 21, 22. There are two modes: below 6, fast decisions and a shorter motion search; from 6 on, the thorough
  // ones. Default 0.
  virtual void SetQualityLevel(std::int32_t level) = 0;
  virtual std::int32_t GetQualityLevel() = 0;

  virtual std::int32_t Reserved23() = 0;

  // 24. Non-zero marks the source as interlaced in the parameter sets; the coding stays the same. Default 0.
  // Returns 1.
  virtual std::int32_t SetInterlaced(std::int32_t interlaced) = 0;

  // 25. Bits per second; rate control's buffer holds one second at this rate. With 0, the default, or less
  // the bit rate stands in.
  virtual void SetMaxBitrate(std::int32_t max_bit_rate, std::int32_t ignored) = 0;

  // 26. No effect. Returns the absolute value.
  virtual std::int32_t SetPatternLength(std::int32_t length) = 0;

  // 27. No effect.
  virtual void SetIgnoredValue(std::int32_t value) = 0;

  virtual void ReservedVoid28() = 0;
  virtual void ReservedVoid29() = 0;

  // 30. Non-zero, the default, switches the deblocking filter on.
  virtual void SetDeblockingEnabled(std::int32_t enabled) = 0;

  virtual void ReservedVoid31() = 0;

  // 32. Milliseconds between IDR pictures; default 3000. An I picture of the pattern becomes an IDR picture
  // when waiting one pattern length more would exceed the interval, so 0 makes every one an IDR picture. It
  // adds no I picture. Acts from the next picture on.
  virtual void SetIdrIntervalMs(std::int32_t milliseconds) = 0;

  virtual void ReservedVoid33() = 0;
  virtual void ReservedVoid34() = 0;
  virtual void ReservedVoid35() = 0;
  virtual void ReservedVoid36() = 0;

  // 37. Writes 2; with adopted parameter sets, the number of lists to which their PPS gives active
  // references. Returns kOk.
  virtual std::int32_t GetReferenceListCount(std::int32_t* count) = 0;

  // 38. No effect. Returns 1 for 0..5, otherwise 0.
  virtual std::int32_t SetIgnoredIndex(std::int32_t index) = 0;

  virtual void ReservedVoid39() = 0;

  // 40. Bits 0-7: non-zero for the High tier; bits 8-15: general_level_idc; bits 16-23: non-zero to require
  // an aspect ratio (see qxhevc::level_tier). Returns 1 for the High tier, 0 for Main.
  //
  // A fixed level is written as given, whether or not the stream keeps to it. The default is
  // general_level_idc 30 (level 1) in the High tier, which suits hardly any stream: most hosts want
  // kAutomaticLevel | kMainTier. The automatic level follows from the size and the rates; without any bit
  // rate it is the highest, 6.2.
  virtual std::int32_t SetLevelTier(std::uint32_t packed) = 0;

  // The switches 41 to 44 and 56 are on when the low byte of their argument is not 0.

  // 41. On, the default: the CTU rows of a picture are coded in parallel. Off: only pictures are, and a tall
  // picture is split into up to 8 tile rows, each a slice, as far as the level allows.
  virtual void SetWavefront(std::int32_t enabled) = 0;

  // 42. The middle one of three or more B pictures before a P picture becomes a reference for the others.
  // Default off.
  virtual void SetHierarchicalB(std::int32_t enabled) = 0;

  // 43. The sample adaptive offset filter. Default off.
  virtual void SetSaoEnabled(std::int32_t enabled) = 0;

  // 44. The standard's default scaling lists in place of flat quantisation. Default off.
  virtual void SetScalingListEnabled(std::int32_t enabled) = 0;

  // 45. Tests whether the host's parameter sets can be coded under, agree with `sets->expected` and suit the
  // level and tier in force; changes nothing in the encoder. Returns kOk, or kFail with the reason in
  // `sets->vps_size`. The level and tier in force are those of SetLevelTier until a Start settles them: then
  // they are the level that Start chose for kAutomaticLevel, so that the test of the level no longer applies,
  // or the VPS's under adopted sets. They stay so, after Stop too, until SetLevelTier or the next Start,
  // which begins again from the host's setting.
  virtual std::int32_t CheckParameterSets(ParamSetBuffers* sets) = 0;

  // 46. Adopts the host's parameter sets from the next Start on, so that the pictures can be spliced into the
  // host's stream. The bytes are copied, and written before every I picture. The sets then decide the coding
  // tools and block sizes, and limit the runs of B pictures. Where the PPS enables sign data hiding,
  // transform skip, weighted prediction or unequal chroma QP offsets, a PPS without them and with another id
  // follows it, and the slices use that one. Under a negative deblocking tc offset, the QP plus the
  // chroma QP offset is kept to 57 at most: beyond that, decoders disagree.
  //
  // Of several units in one byte string, the first without a set_code is chosen, else the first of the four
  // that Start switches off. Every unit goes into the stream, so the others must be ones that the standard
  // allows and that decoders read, though we may not code under them: bit depths of 8, 9, 10 or 12, the same
  // for luma and chroma, and at most 10 tile columns and 10 tile rows; else the string is refused with
  // kVpsInvalid, kSpsInvalid or kPpsInvalid. The strings go out as VPS, SPS, then PPS, and a unit may refer
  // only to a set sent before it. Two VPSs or two SPSs with one id must have the same bytes, and the chosen
  // PPS must be the last with its id.
  //
  // Returns 1, or 0 with the reason in `sets->vps_size`. After a refusal, of a null pointer too, the encoder
  // makes its own sets again.
  virtual std::int32_t SetParameterSets(ParamSetBuffers* sets) = 0;

  // 47. Returns kFail.
  virtual std::int32_t NotImplemented47() = 0;

  virtual std::int32_t Reserved48() = 0;
  virtual std::int32_t Reserved49() = 0;
  virtual std::int32_t Reserved50() = 0;

  // 51. No effect.
  virtual void SetIgnoredByte(std::int32_t value) = 0;

  // 52. How many processors to keep busy, capped at 32; 0 stands for all, which is the default. Returns 1, or
  // 0 for a negative count and from Start until Stop.
  //
  // Start REWRITES the count to the number of pictures that it codes at once: with the wavefront about half
  // (8 becomes 4, and 4 becomes 3). Set it again before each Start to get the same threads, and the same
  // bytes: the more pictures are coded at once, the shorter the vertical reach of motion vectors.
  virtual std::int32_t SetThreadCount(std::int32_t count) = 0;

  // 53. Sets the largest thread count, up to the processor count, at which pictures of this size are
  // estimated to need less than `limit_mb` (in units of 2^20 bytes) with the present wavefront setting, and
  // writes that estimate. The count is then capped at 32 as by SetThreadCount, while the estimate is that of
  // the count found. For F pictures coded at once (as Start would rewrite the count) and P pictures held (4
  // up to two threads, 5 at three, 7 at four or five, else 2F + 2), the estimate is 50 + (P (2720 (w + h) +
  // 18.875 w h + 448000) + F (1280 (w + h) + 18.80175781 w h + 204800)) / 2^20, truncated and kept within the
  // range of int32. The area w h is exact at any sides, and negative sides count as they stand. Returns kOk;
  // kFail when a count fits but the encoder is not stopped; kOverMemoryLimit when none fits, after choosing
  // one thread; kNotImplemented, doing nothing, unless both `must_be_zero` arguments are 0.
  virtual std::int32_t ChooseThreadCountForMemory(std::int32_t limit_mb, std::int32_t width,
                                                  std::int32_t height, std::int32_t must_be_zero1,
                                                  std::uint8_t must_be_zero2, std::int32_t* estimate_mb) = 0;

  // 54. The count as set, or as the last Start rewrote it. Returns kOk.
  virtual std::int32_t GetThreadCount(std::int32_t* count) = 0;

  // 55. Returns kFail.
  virtual std::int32_t NotImplemented55() = 0;

  // 56. On: the types follow the host's scene hints in place of the pattern's letters. Default off. Acts from
  // the next picture on.
  //
  // An IDR picture comes at a hint of 7 or more (after the stream's first 124 pictures, 3 or more) that is at
  // least the pattern's length minus one after the last, and otherwise 249 pictures after the last. Between
  // them, P pictures alternate with runs of B pictures as long as the pattern's longest (2 without one).
  virtual void SetAdaptiveGop(std::int32_t enabled) = 0;

  virtual void ReservedVoid57() = 0;
  virtual void ReservedVoid58() = 0;
  virtual void ReservedVoid59() = 0;
  virtual void ReservedVoid60() = 0;
  virtual void ReservedVoid61() = 0;

  // 62. Writes and returns the number of pictures delivered since the last Start; a picture counts once its
  // callback has returned. May be called from the callback.
  virtual std::uint64_t GetOutputFrameCount(std::uint64_t* count) = 0;

  // 63. Sets one of qxhevc::property from the `size` bytes at `value`. Returns 1, or 0 with nothing changed
  // for any other id, a null value or a size that is not the property's.
  virtual std::int32_t SetProperty(std::int32_t id, const void* value, std::int32_t size) = 0;

  virtual std::int32_t Reserved64() = 0;

 protected:
  ~IMPEGVideoEncoder() = default;  // hosts call Destroy
};

// The library's only export. Returns a stopped encoder with the default settings, never null.
extern "C" QXHEVC_API IMPEGVideoEncoder* CreateQXHEVCEncoder();
