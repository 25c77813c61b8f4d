// The workaround-table positions of the draw emitters.
#include "core/draw/DrawWorkarounds.h"

#include "hw/GpuContextState.h"

namespace qa::draw {
namespace {

// Expanded from the same .def as the DrawWorkaround enum, so row n belongs to enumerator n and
// drawWorkaroundBit can index by value. Both expansions must keep the same rows in the same order.
constexpr WaBit kPositions[] = {
#define DRAW_WORKAROUND(Name, Byte, Bit) WaBit{Byte, Bit},
#include "core/draw/DrawWorkarounds.def"
};

} // namespace

WaBit drawWorkaroundBit(DrawWorkaround w) { return kPositions[uint32_t(w)]; }

bool hasDrawWorkaround(const GpuContextState& gpu, DrawWorkaround w) {
  const WaTable* table = gpu.indirectState.waTable;
  return table && table->has(drawWorkaroundBit(w));
}

} // namespace qa::draw
