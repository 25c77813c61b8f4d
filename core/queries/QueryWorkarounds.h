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

} // namespace qa
