//===- hw/SurfaceOperations.h - Format services of the surface operations -===//
//
// What the encoders use of the internal surface operations: the fast-clear
// colour written into a SurfaceState and how it relates to the format it is
// viewed through, the raw-copy formats by element size, the depth format
// codes, and the sample-count question of the blit paths.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/HardwareFormatTable.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

/// The format written in place of a pixel format without a FormatId when
/// the clear relation is decided.
constexpr uint32_t kClearRelationFormatlessRender = 199;

/// The conversion setClearColor needs to show \p clear through \p state.
/// 0 unless \p format (the pixel format the colour was given through) has
/// a distinct linear twin; then, with R the render format of its primary
/// hardware format (the format itself when it renders unchanged, 199
/// without a FormatId): 1 (encode) when the colour was given for the
/// primary member and the state is not of format R, 2 (decode) when it was
/// given for the linear member and the state is of format R, else 0.
/// Inline: every encode of a compressed surface with a clear colour asks.
inline uint32_t clearFormatRelation(const SurfaceState& state, const FastClearValue& clear,
                                    const PixelFormatFields* format) {
  if (!format || format->primaryFormat == format->linearFormat)
    return kClearColorAsGiven;
  uint32_t render = format->primaryFormat;
  uint64_t bits;
  if (readHardwareFormatBits(format->primaryFormat, bits)) {
    const uint32_t listed = hardwareFormatField(bits, kRenderFormatShift, kRenderFormatBits);
    if (listed != kRenderFormatUnchanged)
      render = listed;
  }
  if (format->formatId == kNoLayoutFormatId)
    render = kClearRelationFormatlessRender;
  const bool viewedAsRender = state.format() == render;
  if (clear.givenForPrimaryFormat && !viewedAsRender)
    return kClearColorEncodeSrgb;
  if (!clear.givenForPrimaryFormat && viewedAsRender)
    return kClearColorDecodeSrgb;
  return kClearColorAsGiven;
}

/// setClearColor's rule for a format of clear-colour class \p clearClass
/// (3: the format has no clear colour) on dwords 12-15 of \p state.
void writeClearColorOfClass(SurfaceState& state, uint32_t clearClass, const FastClearValue& clear,
                            bool forceAlphaOne, uint32_t conversion);

/// The sRGB transfer of one channel, in single precision: encode clamps
/// to [0, 1] (NaN gives 1), decode does not clamp.
float encodeSrgbChannel(float linear);
float decodeSrgbChannel(float encoded);

/// The depth format code of the DepthBufferCommand for a FormatId: 3 for
/// 432 and 433 (24-bit depth), 1 for 434 and 435 (32-bit float depth), 5
/// (16-bit depth) for all others.
uint32_t depthBufferFormatCode(uint32_t formatId);

/// The blit paths' sample question: not \p flag.
inline bool isSingleSampled(const SurfaceAccessContext&, bool flag) { return !flag; }

} // namespace qa
