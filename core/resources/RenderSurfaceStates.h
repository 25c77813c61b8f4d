// The hardware description of a render surface's image: the prepared
// SurfaceStates, depth-buffer and clear commands its storage keeps, and
// the field record through which the draw's surface phases read the
// surface. The records are built from the storage's device resource (its
// layout description) and pixel format with the hardware encoders, and
// built again when either changes.
#pragma once

#include "hw/SurfaceInputs.h"

namespace qa {

class IndirectStateManager;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct RenderSurface;

/// A render surface's hardware record: the fields the phases read, the
/// prepared records of its storage, the format fields they were encoded
/// from and the buffer and format they describe.
struct RenderSurfaceHardware {
  /// First, so that the phases' pointer to it leads back to the record.
  RenderSurfaceFields fields;
  RenderSurface* surface;
  SurfaceStorageFields storage;
  PixelFormatFields format;
  const KernelBuffer* templateBuffer;
  const PixelFormatDescriptor* templateFormat;
};

/// The hook the draw's surface phases call for a surface they render into
/// (\p fields from publishSurfaceFields): the surface is marked as written
/// since its last resolve and, when it stands for a texture image, listed
/// in its texture storage's resolve list.
void markSurfaceRendered(void* owner, RenderSurfaceFields* fields);

/// Frees the surface's hardware record (null: nothing).
void releaseSurfaceHardware(RenderSurface* surface);

/// Rebuilds the prepared records of the surface's storage: a colour
/// image gets its render-target state, a depth image its depth-buffer and
/// clear commands with a state for sampling the depth, a stencil image a
/// state for sampling the stencil. The five prepared states are the
/// primary state and its unrotated copies. False, with nothing changed,
/// when the surface has no storage, the storage no device resource or the
/// resource no layout description, or when the record cannot be made.
bool updateSurfaceStateTemplate(RenderSurface* surface, const IndirectStateManager& manager);

/// The surface's field record as the draw's surface phases read it: a
/// storage with a device resource is named with its prepared records
/// (rebuilt first when the buffer or format they describe changed), a
/// surface without one is described as holding nothing; null for a surface
/// that never had a described storage. Sets \p rebuilt when the prepared
/// records were rebuilt.
RenderSurfaceFields* publishSurfaceFields(RenderSurface* surface, const IndirectStateManager& manager,
                                          bool& rebuilt);

} // namespace qa
