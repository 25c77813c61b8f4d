// The hardware description of a render surface's image: the prepared
// SurfaceStates, depth-buffer and clear commands of the image, and the
// field record through which the draw's surface phases read the surface.
// The image is the storage's (its device resource and pixel format), or,
// for a texture surface without a storage, the texture's single
// allocation at the surface's level, face and layers with that image's
// format. The records are built with the hardware encoders and built
// again when the allocation, its buffer, the format or the texture
// changes.
#pragma once

#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "hw/SurfaceRecords.h"

namespace qa {

class IndirectStateManager;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct RenderSurface;

/// A render surface's hardware record: the fields the phases read, the
/// prepared records of its storage, the format fields they were encoded
/// from and the buffer, format and texture change they describe.
struct RenderSurfaceHardware {
  /// First, so that the phases' pointer to it leads back to the record.
  RenderSurfaceFields fields;
  RenderSurface* surface;
  SurfaceStorageFields storage;
  PixelFormatFields format;
  /// The part of the texture a texture surface stands for.
  SurfaceSubresource subresource;
  /// That texture as the encoders read it, with the image layouts and
  /// layer records it points at (owned here, rebuilt with the records).
  TextureSurfaceFields texture;
  TextureImageLayout* textureImages;
  ImageOffsetRecord* textureLayers;
  const KernelBuffer* templateBuffer;
  const PixelFormatDescriptor* templateFormat;
  /// The texture's change count the records were built at.
  uint32_t templateStamp;
  /// The generation of the tracking a surface without storage was last
  /// published with.
  uint32_t trackedGeneration;
};

/// The format fields the encoders read of a descriptor (no FormatId and
/// zero sizes for null).
PixelFormatFields formatFieldsOf(const PixelFormatDescriptor* descriptor);

/// The hook the draw's surface phases call for a surface they render into
/// (\p fields from publishSurfaceFields): the surface is marked as written
/// since its last resolve and, when it stands for a texture image, listed
/// in its texture storage's resolve list (once, until a resolve consumes
/// the list or the surface leaves it).
void markSurfaceRendered(void* owner, RenderSurfaceFields* fields);

/// Frees the surface's hardware record (null: nothing).
void releaseSurfaceHardware(RenderSurface* surface);

/// The copies of the primary prepared state: the same state without the
/// rotation, its width and height exchanged for a quarter turn.
void syncSurfaceStateCopies(SurfaceStorageFields& fields);

/// Makes the aux allocation of the surface's fast-clear record: shaped
/// like the image's allocation (its size, levels, layers and samples) in
/// the usage of its tiling (tall tiles 256, wide 512, linear 1024; none
/// for the stencil tiling), every aux byte zero (nothing cleared). Then
/// the record's aux fields go into the render-target state and its copies.
/// True at once when the record has an allocation; false without a
/// record, without an image allocation, or when the device refuses.
bool allocateColorAuxRecordAllocation(RenderSurface* surface);

/// Rebuilds the prepared records of the surface's image: a colour image
/// gets its render-target state, a depth image its depth-buffer and clear
/// commands with a state for sampling the depth, a stencil image a state
/// for sampling the stencil; a texture image's records address its level
/// and layers. The five prepared states are the primary state and its
/// unrotated copies. False, with nothing changed, when the surface has no
/// image with a device resource (no storage, a storage without one, a
/// texture without a single allocation, without that image or with a
/// stencil in it), the resource no layout description, or when the record
/// cannot be made.
bool updateSurfaceStateTemplate(RenderSurface* surface, const IndirectStateManager& manager);

/// The surface's field record as the draw's surface phases read it: an
/// image with a device resource is named with its prepared records
/// (rebuilt first when what they describe changed); a renderbuffer or
/// window-system surface without a storage whose tracking holds its image
/// is named with that tracking, from which the phases build its states; a
/// surface without either is described as holding nothing; null for a
/// surface that never had a described image. Sets \p rebuilt when the
/// prepared records were rebuilt or the tracking or its generation moved.
RenderSurfaceFields* publishSurfaceFields(RenderSurface* surface, const IndirectStateManager& manager,
                                          bool& rebuilt);

/// The sampling state of a stencil-only texture image, which draws never
/// bind (they render its stencil through a separate stencil allocation),
/// for the copies between the two, and the allocation it names: the image
/// its surface stands for, from \p firstLayer (-1: the surface's own) to
/// the surface's last layer. Nothing is published. False when the surface
/// is no such image or the texture's records cannot be made.
bool describeStencilTextureImage(const RenderSurface* surface, const IndirectStateManager& manager, int32_t firstLayer,
                                 SurfaceState& out, GpuResource** resource);

/// The render-target state of a surface without storage through its
/// compression tracking, kept in the surface's state cache: reused while
/// bit 1 of "OGL_surfResHwStateCacheEnableMask" is set and neither the
/// tracking's generation nor the sRGB-write byte of \p access moved, else
/// built again. False when the surface has no tracking with an allocation,
/// \p access names no encoder, or the record cannot be made.
bool buildTrackedRenderTargetState(RenderSurface* surface, const SurfaceAccessContext& access, SurfaceState& out);

} // namespace qa
