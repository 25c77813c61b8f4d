//===- hw/ImageUnitSurfaceState.h - Surface states of bound image units ---===//
//
// A shader image (glBindImageTexture) is read and written through a
// SurfaceState of its own: the texture's main SurfaceState with the image
// format, the one bound level and the chosen layers. The build makes two
// copies: the first views a multisampled texture as a 2D array of
// layers x samples single-sampled slices (what image loads and stores
// address), the second keeps the texture's multisampled description.
//
// The texture code keeps an ImageUnitTexture beside each texture that can
// be bound to a unit: the fields the build reads and the hooks for the
// steps that need the texture object itself. The build also tells the
// tracker of the sampled plane how the image will be accessed, so that
// compressed data is resolved before a shader writes around it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct SurfRes;
struct SurfaceAccessContext;
struct TextureSurfaceFields;

/// The surface format of an image format images cannot be bound with.
constexpr uint32_t kNoImageSurfaceFormat = 0x1FE;

/// The hardware surface format of GL image format \p glFormat (a sized
/// internal format), or kNoImageSurfaceFormat.
uint32_t imageSurfaceFormat(uint32_t glFormat);

/// The steps of the build that need the texture object; each receives the
/// ImageUnitTexture's texture pointer. A null hook is skipped (a null
/// ensureSurfaceState means the main state is always current).
struct ImageUnitTextureHooks {
  /// Makes the texture's main SurfaceState current; false when it cannot
  /// be built.
  bool (*ensureSurfaceState)(void* texture);
  /// Imported storage with a colour-compression record, single-sampled:
  /// drains the storage's colour pending-resolve list for this context
  /// and clears its pending flag.
  void (*drainImportedPendingResolves)(void* texture);
  /// The same, multisampled: resolves the compressed samples into the
  /// imported resource, reading through \p state; false when that fails.
  bool (*resolveImportedMultisample)(void* texture, const SurfaceState& state);
  /// Releases the imported colour-compression record and forgets it in
  /// the storage (hasImportedColorAux becomes 0).
  void (*releaseImportedColorAux)(void* texture);
  /// A read-only image over a tracked plane: the texture is sampled.
  void (*notifySampled)(void* texture);
  /// After the external-access event of a read-write image: when the
  /// event left the texture's surface state invalid, refills its aux
  /// fields from the tracker's description, marks it valid and records
  /// the plane-tracker stamps.
  void (*refreshAfterExternalAccess)(void* texture);
};

/// What the build reads of the texture bound to a unit.
struct ImageUnitTexture {
  /// Handed to the hooks.
  void* texture;
  const ImageUnitTextureHooks* hooks;
  /// The texture's main SurfaceState, current after ensureSurfaceState;
  /// the build copies it and clears its aux fields when it drops an
  /// imported colour-compression record.
  SurfaceState* mainState;
  /// The texture's sample count (0 and 1: single-sampled).
  uint32_t samples;
  /// The GL internal format recorded in the texture for format
  /// reinterpretation.
  uint32_t reinterpretFormat;

  /// A buffer texture: its data store's resource, the binding offset and,
  /// when the buffer has an allocation, its 32-bit address value.
  uint8_t isBuffer;
  GpuResource* bufferResource;
  uint32_t bufferOffset;
  uint8_t bufferHasAllocation;
  uint32_t bufferAddress;

  /// Storage wrapping an imported resource (null: none), with its
  /// hierarchical-depth record's resource. A colour-compression record is
  /// resolved and released by the build, never bound.
  GpuResource* importedResource;
  uint8_t hasImportedColorAux;
  uint8_t hasImportedHiZ;
  GpuResource* importedHiZResource;

  /// The allocation sampling reads, which the image addresses when the
  /// texture has neither imported storage nor a tracker (null: none).
  GpuResource* resource;

  /// The tracker of the sampled plane (null: none), and the texture
  /// fields its events name.
  SurfRes* tracker;
  const TextureSurfaceFields* surfaceFields;
};

/// One image unit as the surface paths see it.
struct ImageUnitBinding {
  uint8_t level;
  uint8_t layered;
  uint16_t layer;
  /// The GL internal format the image is bound with.
  uint32_t imageFormat;
  /// Null: no texture bound.
  const ImageUnitTexture* texture;
  /// 0 from the start of every build, 1 after a successful one.
  uint32_t valid;
  /// The image SurfaceState and its second copy.
  SurfaceState state;
  SurfaceState secondState;
  uint32_t bufferOffset;
  GpuResource* resource;
  /// 0 none, 3 imported hierarchical depth, else the tracker's aux mode
  /// (layouts 4 and 5 only).
  uint32_t auxMode;
  GpuResource* auxResource;
  /// Renewed after every rebuild; the change marker of the image surface
  /// entries.
  int32_t serial;
};

/// Builds the two SurfaceStates of \p unit and gathers its resource,
/// offset and aux information. \p incompatible is set when the texture
/// has no descriptor or the image format's texel size differs from the
/// texture's; \p readOnly when the shader only reads the image. The unit
/// is valid afterwards only when every step succeeded.
void buildImageUnitSurfaceState(const SurfaceAccessContext& ctx, ImageUnitBinding& unit, bool incompatible,
                                bool readOnly);

} // namespace qa
