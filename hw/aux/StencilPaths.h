//===- hw/aux/StencilPaths.h - The stencil path families ------------------===//
//
// Stencil surfaces have no compression aux; their machines keep a second
// image of the stencil data and copy between it and the stencil surface as
// accesses need. Paths 7 and 8 (window-system and renderbuffer stencil)
// use the tracking's copy surface as that image; paths 9 and 10 (stencil
// textures) use the texture plane and make the stencil render surface
// only when the plane's contents are first changed outside tracking. No
// stencil family takes aux holds or sets the copy surface's holder. All
// tables are constant data.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

constexpr int32_t kSurfResPathStencil = 7;
constexpr int32_t kSurfResPathMultisampleStencil = 8;
constexpr int32_t kSurfResPathStencilTexture = 9;
constexpr int32_t kSurfResPathMultisampleStencilTexture = 10;

/// The tables of stencil path \p path (7-10); null for any other path.
const SurfResPathTables* stencilPathTables(int32_t path);

/// Makes the stencil render surface of a stencil texture's tracking: a
/// resource shaped like the texture plane, stored as the binding's
/// primary, and a new generation for the tracking (through the tracking's
/// allocator). False, with no primary, when it cannot be made.
bool createStencilSurfaceForTexture(SurfRes& surfRes);

} // namespace qa
