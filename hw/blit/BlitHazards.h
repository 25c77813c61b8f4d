//===- hw/blit/BlitHazards.h - Cache hazards before an internal blit ------===//
//
// A blit samples its sources through the texture cache and writes its
// destination through the render cache. When the open batch already wrote
// a source, that write must be flushed out of the render cache before the
// blit samples it; when the batch already read an operand, stale lines of
// the read caches must be dropped before the blit's own results are read
// back. Whether the batch used a buffer is told by the buffer's use stamps
// for the context, which are above the serial of the last submission when
// the open batch used it.
//
// The invalidation is one pipe control, which the platform's workarounds
// may precede with stalls or replace by serial-writing flushes; the steps
// are planned as data from the workaround table and then written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/PipeControl.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

enum class BlitWorkaround : uint32_t {
#define BLIT_WORKAROUND(Name, Byte, Bit) Name,
#include "hw/blit/BlitWorkarounds.def"
  Count
};

/// True when \p table (null: none) has \p w.
bool hasBlitWorkaround(const WaTable* table, BlitWorkaround w);

/// An operand's use stamps for one context: the serial plus one of the
/// batch that last read and last wrote it (0: never).
struct BlitOperandUse {
  uint64_t readStamp;
  uint64_t writeStamp;
};

/// The stamps of \p buffer for hardware-context slot \p slotIndex, read
/// without creating a slot; a buffer never used by the context has none.
BlitOperandUse blitOperandUse(const KernelBuffer& buffer, uint32_t slotIndex);

/// What a blit must write before it draws.
struct BlitHazards {
  /// The read caches are invalidated: some operand was read by the batch.
  bool invalidate;
  /// The render cache is flushed with a serial: a source was written by
  /// the batch.
  bool flush;
};

/// The hazards of a blit with \p sourceCount sources (\p src for one or
/// two, \p src2 for two; others are not read) into \p dst, in a batch that
/// began after serial \p serialAtLastSubmit.
BlitHazards blitHazards(const BlitOperandUse& src, const BlitOperandUse& src2, const BlitOperandUse& dst,
                        uint32_t sourceCount, uint64_t serialAtLastSubmit);

/// One pipe control of the invalidation sequence: dword 1, and whether it
/// writes the next serial to the status buffer.
struct BlitPipeControlStep {
  uint32_t dword1;
  bool writesSerial;
};

/// The longest sequence: an empty control, the stall's compute stall and
/// serial flush, the scoreboard stall, another empty control and the
/// invalidation's compute stall and serial flush.
constexpr uint32_t kBlitInvalidationMaxSteps = 7;

/// Dword 1 of the stall and the invalidation before workarounds: pixel
/// scoreboard, vertex-fetch invalidate and command-streamer stall; state,
/// constant, vertex-fetch, texture and instruction caches.
constexpr uint32_t kBlitStallDword1 =
    kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
    kPipeControlCommandStreamerStall;
constexpr uint32_t kBlitInvalidateDword1 = kPipeControlReadCachesInvalidate;

/// The invalidation sequence under \p table, \p inCompute when the hardware
/// context is in the compute pipeline; \p addressSpaceBit is bit 24 of the
/// serial-writing flushes. Returns the number of steps in \p steps.
uint32_t planBlitInvalidation(const WaTable* table, bool inCompute, uint32_t addressSpaceBit,
                              BlitPipeControlStep (&steps)[kBlitInvalidationMaxSteps]);

/// Writes the invalidation sequence into \p gpu's batch.
void emitBlitInvalidation(GpuContextState& gpu);

/// Writes what the hazards of a blit of \p sourceCount sources from \p src
/// and \p src2 into \p dst call for: the invalidation first, then the
/// serial cache flush.
void emitBlitHazardFlushes(GpuContextState& gpu, const KernelBuffer* src, const KernelBuffer* src2,
                           const KernelBuffer& dst, uint32_t sourceCount);

} // namespace qa
