//===- hw/TextureSurfaceState.h - The surface states a texture is sampled through -===//
//
// Every texture carries two SurfaceStates: the main one and the variant
// read through the format's linear twin (bound when the sampler skips the
// sRGB decode), plus the extra plane states of some multi-planar external
// images. They are built lazily: texture changes only clear the texture's
// surface-state-valid flag, and the next user (a draw's sampler pass, an
// internal blit, an image binding) rebuilds through
// ensureTextureSurfaceState.
//
// The builders sit below the texture objects, so the texture side hands
// them a TextureSurfaceInputs record describing the texture, and each
// texture keeps a TextureHardwareState: the built states (laid out as the
// binding-table phase reads them), their stamp and the cached sampler pair.
//
// Base addresses are written as offsets inside the sampled allocation (for
// buffer textures, the binding's offset inside the buffer); the binding
// table writer relocates them against the allocation when it places the
// state, so that the GPU sees offset + the allocation's address.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/BindingTables.h"
#include "hw/SurfaceRecords.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace qa {

class GpuResource;
class IndirectStateManager;
struct SurfRes;
struct SurfaceAccessContext;
struct WaTable;

/// The texture target numbering shared with the texture objects.
enum TextureSurfaceTarget : uint32_t {
  kTexture1D = 0,
  kTexture2D = 1,
  kTextureRectangle = 2,
  kTexture3D = 3,
  kTextureCubeMap = 4,
  kTextureExternal = 5,
  kTexture1DArray = 6,
  kTexture2DArray = 7,
  kTextureBuffer = 8,
  kTexture2DMultisample = 9,
  kTexture2DMultisampleArray = 10,
  kTextureCubeMapArray = 11,
  /// 12 to 21: the proxy of target (index - 12).
  kTextureFirstProxy = 12,
  kTextureProxyCubeMap = 16,
  kTextureProxyRectangle = 14,
  kTextureTargetCount = 22,
};

/// The descriptor fields the builders read.
struct TextureFormatFields {
  uint16_t hardwareFormat;
  /// The linear-encoding twin; equal to hardwareFormat without one.
  uint16_t linearFormat;
  /// 0xFFFF without a layout.
  uint16_t formatId;
  uint8_t depthBits;
  uint8_t stencilBits;
};

/// A buffer texture's attachment: the buffer's allocation (null: the
/// buffer has no data store yet) with where the buffer's data starts in it,
/// the buffer's length and the bound range (size 0: the whole buffer).
struct TextureBufferAttachment {
  GpuResource* allocation;
  uint64_t allocationOffset;
  uint64_t bufferSize;
  uint64_t offset;
  uint64_t size;
};

/// What a texture's storage is made of: an imported resource (with its
/// plane-0 tracker when the import is tracked), or the per-plane trackers
/// of a split storage, or, for storages that are not split into planes,
/// the one allocation they own.
struct TextureStorageFields {
  bool imported;
  GpuResource* importedResource;
  SurfRes* planes[2];
  GpuResource* ownResource;
  /// Plane 0 holds depth alone, in a layout of its own: it is read
  /// through its tracker's format, not the texture's packed one.
  bool depthPlaneOwnFormat;
  /// The trackers' generation stamps, recorded after each build.
  uint32_t planeStamps[2];
  /// Each tracker's event mask: bit k - 2 set when event k is wanted.
  uint32_t eventMasks[2];
};

/// Where an external image placed the texture's base level.
struct ExternalPlacement {
  int32_t attributes[2];
  uint32_t address;
  uint32_t xOffset;
  uint32_t yOffset;
};

/// swizzleClass of ordinary textures (besides GL_RGB and GL_RGBA).
constexpr uint32_t kSwizzleClassOrdinary = 28;

/// What the surface builders read of a texture.
struct TextureSurfaceInputs {
  uint32_t target;
  int32_t baseLevel;
  int32_t maxLevel;
  /// Levels the base-level image has from itself down.
  int32_t baseLevelsAvailable;
  bool isView;
  uint16_t viewFirstLayer;
  uint16_t viewLayerCount;
  uint8_t viewFirstLevel;
  /// 0 depth, 1 stencil.
  uint8_t sampledAspect;
  /// 0 GL_RED, 1 GL_ALPHA, 2 GL_LUMINANCE, 3 GL_INTENSITY.
  uint8_t depthModeRow;
  /// GL_RGB, GL_RGBA or kSwizzleClassOrdinary.
  uint32_t swizzleClass;
  uint32_t swizzle[4];
  int32_t imageUnitCount;
  uint32_t internalFormat;
  /// Null: not a buffer texture or no buffer bound.
  const TextureBufferAttachment* buffer;
  /// 0 none, 1 to 8 the multi-planar layout of an external image.
  uint32_t planeLayout;
  uint32_t planeSubKind;
  /// The texture keeps separate plane states (layouts 2 and 8).
  bool hasPlaneStates;
  ExternalPlacement placement;
  TextureFormatFields format;
  /// The descriptor of the row's first present level image, and its
  /// stencil descriptor, used for imported storage without a tracker.
  TextureFormatFields firstImageFormat;
  TextureFormatFields firstImageStencilFormat;
  /// The stencil-plane descriptor of a packed depth-stencil format: a
  /// storage-wide allocation (a multisample one) holds depth and stencil
  /// in one texel and is sampled for stencil through it.
  TextureFormatFields stencilPlaneFormat;
  TextureStorageFields storage;
};

/// A pending-resolve list of imported storage: nodes whose storages must
/// resolve before the texture is sampled. Each node's resolve unlinks it.
struct PendingResolveNode {
  PendingResolveNode* next;
  /// Resolves the node's storage for \p context and unlinks the node from
  /// \p list.
  void (*resolve)(PendingResolveNode* node, void* context, struct PendingResolveList& list);
};
struct PendingResolveList {
  PendingResolveNode* head = nullptr;
  uint8_t pending = 0;
};

/// The small lock of one texture's cached sampler pair: textures are shared
/// between contexts that may draw on several threads. It is held for a few
/// stores and the pair's encoding, so a waiter spins briefly, then yields
/// its core to the holder on every further try. Taken only through a scope
/// (std::lock_guard), never by hand.
class TextureCacheLock {
public:
  void lock() {
    uint32_t tries = 0;
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed))
        if (++tries > kSpinsBeforeYield)
          std::this_thread::yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

private:
  static constexpr uint32_t kSpinsBeforeYield = 64;
  std::atomic<bool> held_{false};
};

/// What a texture keeps for the hardware: its built surface states, their
/// stamp, the sampler pair cached for the parameter block it was sampled
/// with, and the sampling-key fields.
struct TextureHardwareState {
  /// The main state, the variant and the plane states, as the binding
  /// tables read them; binding.allocation is the sampled allocation.
  TextureBindingFields binding{};
  uint32_t planeStateStorage[2][16]{};
  /// Renewed by every build (own process-wide counter).
  int32_t surfaceStamp = 0;
  /// Set by every build; cleared by the sampler encoding.
  uint8_t samplerStateInvalid = 1;
  uint32_t samplerState[4]{};
  uint32_t borderColor[4]{};
  /// The parameter block's stamp the cached pair was encoded for, and the
  /// stamp that names the cached pair itself (the block's stamp after a
  /// plain encoding, a fresh one after a refresh changed the pair); slots
  /// compare the second.
  uint32_t encodedParameterStamp = 0;
  uint32_t cachedSamplerStamp = 0;
  /// Guards the cached pair, its stamps and the pending-resolve lists (a
  /// list's resolves run after the lock is released, on the list taken out).
  TextureCacheLock samplerLock;
  /// The storage's tracker stamps at the last build.
  uint32_t planeTrackerStamps[2]{};
  /// The sampling-key fields: two shape codes and a third field.
  uint32_t shapeCodes[2]{};
  uint32_t samplingKeyField = 0;
  /// Imported storage: the HiZ list and the plain list, drained before the
  /// texture is sampled.
  PendingResolveList hizResolves;
  PendingResolveList plainResolves;
};

/// Build results.
constexpr uint32_t kTextureBuildSucceeded = 1;
constexpr uint32_t kTextureBuildFailed = 2;

/// What the builders read of the context: the workaround table, and the
/// indirect-state manager the trackers' sample-mode queries and events
/// are handed.
struct TextureBuildContext {
  const WaTable* waTable;
  const IndirectStateManager* indirectState;
};

/// The next surface-state stamp of the builders' own process-wide counter.
int32_t nextSurfaceStamp();

/// Builds both surface states of the texture; 1 on success, 2 on failure.
/// Always renews the surface-state stamp and sets the sampler-state-invalid
/// flag. A failed build leaves null surfaces (type 7) in the main state and
/// the variant, so that nothing half-written is ever bound.
uint32_t buildTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& texture,
                                  TextureHardwareState& out, uint32_t faceRow);

/// The non-buffer fill of the main state and the variant for \p type;
/// false on failure.
bool fillTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& texture,
                             TextureHardwareState& out, uint32_t type, uint32_t faceRow);

/// When \p valid is clear: checks that the sampled plane's tracker exists
/// with a resource (for storages split into planes; buffer textures,
/// imported storage, single allocations and storages with nothing
/// allocated yet need none), builds, sets \p valid (even after a failed
/// build, so that it is not retried before the next change) and records
/// the trackers' stamps. False only when the check fails.
bool ensureTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& texture,
                               TextureHardwareState& out, uint32_t& valid, uint32_t faceRow);

/// Dword 7's channel selects of \p state.
void writeTextureChannelSelects(const TextureSurfaceInputs& texture, SurfaceState& state);

/// The select of channel \p channel (0-3) of a depth or stencil texture.
uint32_t channelSelectForDepthTexture(const TextureSurfaceInputs& texture, uint32_t channel);

/// Tells the sampled plane's tracker that the texture is about to be
/// sampled, with or without its auxiliary surface: every machine that
/// wants the event, through \p access (the context's batch and draw links,
/// which a machine drawing a recorded clear writes through). When one took
/// it, or whenever "OGL_surfResEventAlwaysActive" is set, \p owner (the GL
/// texture object; null: none) is handed to the access's sampling sink.
void notifyTextureSampled(const TextureBuildContext& ctx, const TextureSurfaceInputs& texture,
                          const SurfaceAccessContext& access, void* owner = nullptr);

/// Whether sampling the texture must keep telling its sampled plane's
/// tracker: the list of the event its sample mode sends (5 with aux, 6
/// without) has a subscriber, or "OGL_surfResEventAlwaysActive" is set.
/// False without a tracker for that plane.
bool textureNeedsSamplingEvents(const TextureSurfaceInputs& texture, const SurfaceAccessContext& access);

/// Whether the surface states \p built holds no longer serve the texture:
/// a plane's tracker moved to another generation than the one recorded at
/// the build, or sampling still needs events (the stencil plane judged as
/// sampled for its stencil).
bool textureSamplingStateStale(const TextureSurfaceInputs& texture, const TextureHardwareState& built,
                               const SurfaceAccessContext& access);

/// After a buffer's storage moved: the buffer texture's base address again.
void refreshTextureBufferAddress(const TextureSurfaceInputs& texture, TextureHardwareState& out);

/// The sampling key of a texture being respecified: shape 0 cube maps,
/// 1 others, 2 rectangles.
void resetTextureSamplingKey(TextureHardwareState& key, uint32_t shape);

/// The process-wide "none" tracker stamp resetTextureSamplingKey records.
uint32_t noTrackerStamp();

} // namespace qa
