// The workaround-table bits of the query commands, by name.
#pragma once

#include "hw/GpuContextState.h"

#include <cstdint>

namespace qa {

enum class QueryWorkaround : uint32_t {
#define QUERY_WORKAROUND(Name, Byte, Bit) Name,
#include "core/queries/QueryWorkarounds.def"
  Count
};

inline constexpr WaBit kQueryWorkaroundPositions[uint32_t(QueryWorkaround::Count)] = {
#define QUERY_WORKAROUND(Name, Byte, Bit) WaBit{Byte, Bit},
#include "core/queries/QueryWorkarounds.def"
};

inline bool hasQueryWorkaround(const GpuContextState& gpu, QueryWorkaround w) {
  const WaTable* table = gpu.indirectState.waTable;
  return table && table->has(kQueryWorkaroundPositions[uint32_t(w)]);
}

/// The serial write of the query commands, under their own workaround
/// bits: takes the batch serial, emits the compute stall where
/// StallBeforePostSyncInCompute asks, then a pipe control with \p flushBits,
/// the immediate-data post-sync write and the destination address type,
/// writing the serial where the driver reads how far the GPU has got, and
/// the read-back of register 0x42008 where RegisterLoadAfterSerialWrite
/// asks. Without a status buffer the pipe control writes nothing.
void emitQuerySerialWrite(GpuContextState& gpu, uint32_t flushBits);

} // namespace qa
