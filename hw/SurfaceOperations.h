//===- hw/SurfaceOperations.h - Format services of the surface operations -===//
//
// What the encoders use of the internal surface operations: how a stored
// clear colour relates to the format it is viewed through, the raw-copy
// formats by element size, the depth format codes, and the sample-count
// question of the blit paths.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/HardwareFormatTable.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

/// Raw-copy format value meaning none.
constexpr uint32_t kNoCopyFormat = 510;

/// 0 when \p clear was stored for the clear-colour class of \p state's
/// format, 1 when it was stored for a lower class, 2 for a higher one.
/// Inline: every encode of a compressed surface with a clear colour asks.
inline uint32_t clearFormatRelation(const SurfaceState& state, const ClearValueRecord& clear) {
  uint32_t viewClass = 0;
  if (!formatClearClass(state.get(SurfaceField::Format), viewClass))
    viewClass = 0;
  if (clear.clearClass == viewClass)
    return 0;
  return clear.clearClass < viewClass ? 1 : 2;
}

/// The hardware format raw copies use for elements of \p bitsPerPixel
/// bits: 8 bits 323, 32 bits 215, 64 bits 135, 128 bits 2; kNoCopyFormat
/// for every other size.
uint32_t copyFormatForBppWide(uint32_t bitsPerPixel);

/// The depth format code of the DepthBufferCommand for a FormatId: 3 for
/// 432 and 433, 1 for 434 and 435, 5 for all others.
uint32_t lookupFormatAuxClass(uint32_t formatId);

/// The blit paths' sample question: not \p flag.
inline bool isSingleSampled(const SurfaceAccessContext&, bool flag) { return !flag; }

} // namespace qa
