// The converter's per-context state: its pixel maps and work fields at
// creation, their release at destruction.
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelConvChain.h"

#include <cstdlib>

namespace qa {
namespace {

/// Every pixel-path change bit: nothing the paths derive exists yet.
constexpr uint32_t kAllPixelStateChanges = 15;

} // namespace

void initConverterState(GlContext* ctx) { initConverterStateWith(ctx, std::malloc); }

void initConverterStateWith(GlContext* ctx, void* (*allocate)(size_t)) {
  // The work fields come first, so a failed map leaves nothing unset.
  ctx->pixelPathStateWord = kAllPixelStateChanges;
  if (pixel::PixelConvChain* chain = ctx->converterChain) {
    std::free(chain->mapBlock);
    chain->mapBlock = nullptr;
    chain->columnMap = chain->rowMap = nullptr;
  }
  bool failed = false;
  for (PixelMap& map : ctx->pixelMaps.maps) {
    map = PixelMap{};
    if (failed)
      continue;
    auto* entries = static_cast<uint32_t*>(allocate(sizeof(uint32_t)));
    if (!entries) {
      // This map and the ones after it stay empty: a lookup through a map
      // of size 0 reads no entry.
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      failed = true;
      continue;
    }
    entries[0] = 0;
    map = PixelMap{1, entries};
  }
}

void freeConverterScratch(GlContext* ctx) {
  for (PixelMap& map : ctx->pixelMaps.maps) {
    std::free(map.heapEntries);
    map = PixelMap{};
  }
  if (ctx->releaseConverterChain)
    ctx->releaseConverterChain(ctx);
}

} // namespace qa
