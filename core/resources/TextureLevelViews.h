//===- core/resources/TextureLevelViews.h - One level of a texture for a blit ===//
//
// The texture clears and image copies that draw into, or fetch from, one
// level of a texture whose storage is a single GPU allocation view the
// level through the texture's own SurfaceState, re-pointed at the level
// and seen through a raw format.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct HvqResourceInfo;
struct KernelBuffer;
struct TextureObject;

/// The allocation of a texture whose storage is one GPU resource.
struct UntrackedStorage {
  KernelBuffer* buffer = nullptr;
  const HvqResourceInfo* info = nullptr;
  uint32_t bitsPerPixel = 0;
};

/// True, with \p out filled, when the texture's storage is one allocation
/// the device placed (not split into planes, not a view).
bool untrackedStorageOf(const TextureObject& texture, UntrackedStorage& out);

/// True when image \p face, \p level lies in the GPU allocation rather than
/// in a system copy of its own.
bool levelInGpuMemory(const TextureObject& texture, uint32_t face, uint32_t level);

/// The texture's SurfaceState (current: the caller made it so) as a view
/// of one level for a blit: no view extent, \p level alone as a render
/// target's level (\p sampled: as the first level of a one-level view),
/// every layer reached by its array index, identity channel selects, no
/// aux and the format \p format. The surface keeps its array size, so that
/// layers past the first stay within the view, and a 3D surface its slice
/// pitch; a cube's faces become the layers of a 2D array.
BlitSurfaceDesc textureLevelView(const TextureObject& texture, const UntrackedStorage& storage, uint32_t level,
                                 uint32_t format, bool sampled);

} // namespace qa
