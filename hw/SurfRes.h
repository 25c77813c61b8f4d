//===- hw/SurfRes.h - The surface resource record of a split storage ------===//
//
// A SurfRes stands for one plane of a surface whose compression and
// fast-clear auxiliaries are tracked: the colour-or-depth plane or the
// stencil plane of a split texture storage, or a render surface. Its main
// binding holds the GPU resources the plane is backed by: the primary one
// it was created with, a second slot used while the primary is absent, and
// an alternate one that replaces it for sampling and CPU access while set;
// the secondary binding holds the separate stencil or depth part.
//
// Every access is announced to the SurfRes first by an event, which is
// delivered to the state machine of each subresource it touches, so that
// it can resolve, keep or drop compressed data. Until the path families
// bring their handlers, a SurfRes also keeps the events and access-mode
// switches it was sent in a small log, and describes its surface to the
// encoders from the fields below.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceInputs.h"
#include "hw/aux/ActionStateCache.h"
#include "hw/aux/AuxLifecycle.h"
#include "hw/aux/SurfResStateMachine.h"
#include "hw/rectops/RectPipeline.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qa {

class GpuResource;
class IndirectStateManager;
struct AuxActionServices;
struct GpuContextState;
struct SurfaceViewParams;

struct SurfResBinding {
  GpuResource* primary = nullptr;
  GpuResource* alternate = nullptr;
  /// Used for the binding's allocation while primary is absent.
  GpuResource* secondSlot = nullptr;

  /// The kind word of primary: kinds 1 and 3 lie with width and height
  /// exchanged; any non-zero kind makes the colour paths copy on
  /// read-and-write accesses.
  uint32_t primaryKind = 0;
  /// primaryKind, or 0 without a primary resource.
  uint32_t primaryKindWord() const { return primary ? primaryKind : 0; }

  /// The resource accesses of the plane go to.
  GpuResource* altResource() const { return alternate ? alternate : primary; }
  /// The binding's own allocation: the primary one, else the second slot.
  GpuResource* allocation() const { return primary ? primary : secondSlot; }
  /// How the window system presents allocation(): 1 as it is, 2 sampled
  /// without its aux surface, 3 sampled; 0 not said.
  uint32_t allocationPresentMode = 0;
  /// The size of each level of the allocation (each at least 1), filled
  /// when the tracking starts for it.
  struct LevelSize {
    uint32_t width, height;
  } levelSize[15] = {};
};

/// SurfResCreateInfo::resourceKind values.
enum SurfResResourceKind : int32_t {
  kSurfResWindowBuffer = 0,
  kSurfResWindowBufferAlt = 1,
  kSurfResRenderbuffer = 2,
  kSurfResTexturePlane = 3,
};

/// AuxSurfaceDesc::surfaceType values follow the SurfaceState's types.
/// AuxSurfaceDesc::auxKind: 1 and 2 colour, 3 depth.
constexpr uint32_t kAuxKindDepth = 3;

/// What the encoders are told of a surface and its auxiliaries.
struct AuxSurfaceDesc {
  uint32_t generation;
  const PixelFormatFields* format;
  /// kSurfaceType1D ... kSurfaceTypeNull.
  int32_t surfaceType;
  int32_t lastLevel;
  /// The array size in faces (layers times faces per layer).
  uint32_t arraySize;
  uint32_t facesPerLayer;
  uint32_t depth;
  /// Encoded through the direct render template (with its rotation).
  uint8_t directSurface;
  int32_t rotation;
  GpuResource* mainResource;
  /// -1 none; 5 and 6 depth, 7 to 10 stencil.
  int32_t surfResPath;
  GpuResource* auxAllocation;
  uint8_t hasAux;
  uint8_t clearValueValid;
  int32_t auxKind;
  const FastClearValue* clearValue;
  /// The format pair the clear colour was given through: format, unless
  /// the description was re-pointed at a linear copy of it for writing.
  const PixelFormatFields* clearFormat;
  /// Where the surface starts inside its allocation; null: at 0.
  const ImageOffsetRecord* offset;
};

/// Zero-fills \p desc, stamps it with a new generation and sets its path
/// to -1.
void clearAuxSurfaceDesc(AuxSurfaceDesc& desc);

/// One logged event or mode switch: the argument is the read argument of a
/// read, the wanted mode of a switch, else 0.
struct SurfResLogEntry {
  uint32_t event;
  uint32_t argument;
  const SurfaceSubresource* subresource;
};
constexpr uint32_t kSurfResLogCapacity = 16;

/// How a delivery reaches the texture it concerned: the GL context
/// installs it, and refresh(context, texture) re-checks the texture's
/// sampling state, marking it for a rebuild at the next draw when the
/// tracking moved on or the texture still wants sampling events.
struct TextureSamplingSink {
  void (*refresh)(void* context, void* texture) = nullptr;
  void* context = nullptr;
};

/// What the surface paths read of the GL context that accesses a surface.
struct SurfaceAccessContext {
  /// The context's indirect-state manager (its workaround table).
  const IndirectStateManager* indirectState;
  /// GL_FRAMEBUFFER_SRGB is enabled: the hardware context's sRGB-write
  /// byte.
  uint8_t srgbWrite;
  /// The platform samples stencil surfaces directly.
  uint8_t stencilSampledNatively;
  /// The hardware half the aux actions write into (null: they write
  /// nothing) and what their rectangle pipelines reach above it.
  GpuContextState* gpu = nullptr;
  RectPipelineLinks rectLinks{};
  /// The stencil mask of a stencil clear: the selected face's write mask
  /// limited to the draw framebuffer's stencil bits (clearStencilMask).
  uint8_t stencilClearMask = 0xFF;
  /// The channels (bit 0 red ... bit 3 alpha) a colour clear of each draw
  /// buffer writes, as the context's colour masks give them.
  uint8_t drawBufferColorMasks[8] = {15, 15, 15, 15, 15, 15, 15, 15};
  /// The platform's aux capability byte A (kAuxCapClearZeroOneOnly ...).
  uint8_t auxCapabilityA = 0;
  TextureSamplingSink samplingSink{};
};

/// Hands \p texture (a GL texture object; null: nothing) to the sampling
/// sink of \p ctx, when it has one.
void refreshTextureSamplingState(const SurfaceAccessContext* ctx, void* texture);

/// The channels a colour clear of draw buffer \p index writes; an index
/// past the last draw buffer reads the first one's.
inline uint32_t drawBufferClearMask(const SurfaceAccessContext& ctx, uint32_t index) {
  return ctx.drawBufferColorMasks[index < 8 ? index : 0];
}

/// The access mode an access wants: 1 while sRGB writes are on, else 2.
inline uint32_t wantedAccessMode(const SurfaceAccessContext& ctx) { return ctx.srgbWrite ? 1u : 2u; }

/// True when stencil surfaces are sampled directly rather than from the
/// alternate copy.
inline bool canSampleStencilNatively(const SurfaceAccessContext& ctx) { return ctx.stencilSampledNatively != 0; }

/// The machines of one level of a tracking.
struct SurfResLevelRun {
  uint32_t first;
  uint32_t count;
};
constexpr uint32_t kSurfResMaxLevels = 15;

/// Frees the resource a tracking owns when its last reference goes.
using SurfResResourceRelease = void (*)(GpuResource* resource);

struct SurfRes {
  /// The creator's reference (createSurfRes) and one for each surface
  /// that follows the tracking.
  std::atomic<uint32_t> references{1};
  void addRef() { references.fetch_add(1, std::memory_order_relaxed); }

  /// The machine that follows subresource \p id: element face + layer of
  /// its level's run (layer x 6 + face for a cube array, tracked as six
  /// layers per cube); id 0 the first machine. Null when the tracking has
  /// no such subresource.
  SurfResStateMachine* findStateMachine(uint32_t id);
  const SurfResStateMachine* findStateMachine(uint32_t id) const {
    return const_cast<SurfRes*>(this)->findStateMachine(id);
  }
  /// The machines of layers (faces) first to first + count - 1 of
  /// \p level, cut to the level's run; null and 0 when none.
  SurfResStateMachine* levelMachines(uint32_t level, uint32_t first, uint32_t count, uint32_t& found);

  /// One machine per subresource, level-major, then face, layer and depth
  /// slice; a single-subresource tracking keeps its one inline.
  SurfResStateMachine singleMachine;
  std::unique_ptr<SurfResStateMachine[]> machineArray;
  SurfResStateMachine* machines = &singleMachine;
  uint32_t machineCount = 1;
  /// {first machine, count} of each level; zero past the last level.
  SurfResLevelRun levelRuns[kSurfResMaxLevels] = {{0, 1}};
  uint32_t levelCount = 1;
  uint32_t layers = 1;
  uint32_t faces = 1;
  uint32_t depth = 1;
  /// The layout kind the machines were made for (SurfResCreateInfo).
  uint32_t layoutKindOfMachines = 1;
  /// The subscribers of each event 2-14.
  EventListHead eventLists[kSurfResEventListCount] = {};
  /// The aux surface, its lifecycle and the copy surface.
  AuxAllocation aux;
  AuxLifecycle lifecycle{*this, aux};
  CopySurfaceMachine copyMachine{*this};

  /// Set when the tracking owns binding.primary.
  SurfResResourceRelease releasePrimary = nullptr;

  SurfResBinding binding;
  SurfResBinding secondary;
  /// An aux allocation set by an owner that keeps its own (depth planes
  /// given their HiZ surface); the colour aux comes from the lifecycle.
  GpuResource* auxAllocation = nullptr;
  uint8_t auxDisabled = 0;
  /// 0 none, 1 (sRGB writes) or 2.
  uint32_t accessMode = 0;
  /// 3 sample with aux, 4 sample after a resolve, 0 not yet queried.
  uint32_t cachedSampleMode = 0;
  int32_t path = -1;
  /// A SurfResResourceKind.
  int32_t resourceKind = kSurfResRenderbuffer;
  /// The sample count of the surface (1 single-sampled).
  uint32_t samples = 1;
  uint32_t auxUsageKind = 0;
  /// Moves whenever the surface's description changes; each tracking
  /// starts with a generation no other one had.
  uint32_t generation = 0;
  /// Gives the tracking a new generation: what was built from its
  /// description before is stale.
  void renewGeneration();
  /// Below 2: the surface may be encoded as a direct surface.
  uint32_t layoutKind = 2;
  /// How a window-system surface is laid out for presentation (0 or 1;
  /// others are never presented through their tracking) and the present
  /// mode its window asked for (2: exclusive).
  uint32_t layoutType = 0;
  uint32_t presentMode = 0;
  int32_t rotation = 0;
  int32_t auxKind = 0;
  const PixelFormatFields* format = nullptr;
  /// The states the aux actions build, stamped with the generation.
  AuxActionStateCache stateCache;
  /// The operations the actions ask for; null: defaultAuxActionServices.
  const AuxActionServices* actionServices = nullptr;
  /// The GL internal format the surface was created with.
  uint32_t glInternalFormat = 0;
  /// Whether an access is an sRGB access: the access mode when set, else
  /// \p machineFlag for a texture plane, else GL_FRAMEBUFFER_SRGB.
  bool isSrgbAccess(const SurfaceAccessContext& ctx, uint8_t machineFlag) const;
  /// The copy of the format a tracking was created with, which format
  /// then points at.
  PixelFormatFields ownFormat{};
  FastClearValue clearValue{};
  uint8_t clearValueValid = 0;

  /// The CPU accesses the surface's tracking has been told of.
  uint32_t readEvents = 0;
  uint32_t readWriteEvents = 0;
  SurfResLogEntry log[kSurfResLogCapacity] = {};
  /// Entries logged; only the first kSurfResLogCapacity are kept.
  uint32_t logCount = 0;

  /// Events 3 to 9, delivered to the machines of \p sub (the first
  /// machine when null, the level's layers for a range); each logs itself
  /// under SurfResMutex. notifyRead and notifyReadWrite also count CPU
  /// accesses. After a delivery some machine took, a texture \p sub names
  /// is handed to the context's sampling sink.
  void notifyBindRenderTarget(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  uint32_t notifyRender(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub, uint32_t argument);
  void notifySampleWithAux(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  void notifySampleWithoutAux(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  void notifyRead(const SurfaceAccessContext* ctx = nullptr, const SurfaceSubresource* sub = nullptr,
                  uint32_t readArgument = 0);
  uint32_t notifyOverwrite(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  void notifyReadWrite(const SurfaceAccessContext* ctx = nullptr, const SurfaceSubresource* sub = nullptr);
  /// Event 2 with the clear's rectangle, value, channel word (colour: the
  /// draw-buffer index) and the companion plane it also clears (null:
  /// none); true when a machine took it.
  bool notifyClear(const SurfaceAccessContext* ctx, const SurfResRect& rect, const ClearValue& value,
                   uint32_t channel, const SurfResCompanion* companion, const SurfaceSubresource* sub);
  /// Events 5, 6 and 9 to every machine that subscribes to them, under one
  /// lock; false, without locking, when none does. When one did, the
  /// sampled texture \p texture (a GL texture object; null: none) is
  /// handed to the context's sampling sink.
  bool notifySampleWithAuxWhole(const SurfaceAccessContext* ctx, void* texture = nullptr);
  bool notifySampleWithoutAuxWhole(const SurfaceAccessContext* ctx, void* texture = nullptr);
  bool notifyReadWriteWhole(const SurfaceAccessContext* ctx, void* texture = nullptr);
  /// Event 11 to every machine that subscribes to it, then the aux
  /// lifecycle is disabled (\p clearKind: its kind forgotten), whether
  /// or not a machine subscribed; all under one lock. The texture
  /// \p texture describes (null: none) is then handed to the context's
  /// sampling sink.
  void notifyExternalAccessWhole(const SurfaceAccessContext* ctx, const TextureSurfaceFields* texture,
                                 bool clearKind = false);
  /// Event 12: when a machine subscribes, the aux surface is realised and,
  /// once it exists, the subscribers are told, under one lock. Nothing
  /// happens when none subscribes.
  void notifyExternalChange(const SurfaceAccessContext* ctx);

  /// Event 10; logs itself and returns 1.
  uint32_t notifyPresent(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  /// Whether a clear of \p rect with \p value on subresource \p sub may ride
  /// with the pending clear this tracking holds, as a clear of \p other's
  /// subresource \p otherSub too: this aux is held, \p other has storage,
  /// the pending clear can be joined, the two levels are the same size,
  /// all eight channels are cleared and the two subresources are the same.
  bool checkPendingClear(const SurfResRect& rect, const ClearValue& value, uint32_t channelMask,
                         const SurfRes& other, const SurfaceSubresource* otherSub,
                         const SurfaceSubresource* sub) const;
  /// Whether a GPU resource of either binding is still in use by \p gpu's
  /// context.
  bool checkResourcesBusy(const GpuContextState& gpu) const;

  /// Switches the access mode when it differs from \p wantedMode: the
  /// read-write subscribers are told first, then the machines in states
  /// 3, 9, 11 and 12 are re-bound to the path and the generation moves.
  /// The texture \p texture describes (null: none) is then handed to the
  /// context's sampling sink.
  void switchAccessMode(const SurfaceAccessContext& ctx, uint32_t wantedMode, const TextureSurfaceFields* texture);
  /// (Re)starts the tracking for its current binding: the aux lifecycle
  /// decided (colour paths from \p color; null: no colour aux), the colour
  /// path following the aux mode, every machine attached to the path in
  /// its first state, then the follow-up: untracked-access subscribers
  /// told and the aux disabled, or the aux realised for the subscribers of
  /// outside changes. \p noStorage: the surface has no storage yet.
  void initStates(const SurfaceAccessContext* ctx, bool noStorage, const ColorAuxQuery* color = nullptr);
  /// For an owner that replaced the storage: the old storage's aux is
  /// given back (under SurfResMutex), the generation moves and the
  /// tracking starts again with initStates (with \p color, the colour
  /// aux decision's inputs for the new storage, when given).
  void restartForNewStorage(const SurfaceAccessContext* ctx, bool noStorage, const ColorAuxQuery* color = nullptr);

  /// How the surface may be sampled: 3 through its aux surface (colour
  /// paths 0 and 4, depth whose HiZ may be sampled, stencil sampled
  /// natively), 4 only after a resolve, 1 (like 3) or 2 (like 4) by the
  /// pending clear colour on the fast-clear and lossless paths.
  uint32_t queryAuxSampleMode(const SurfaceAccessContext& ctx) const;

  /// Describes \p mainResource as this SurfRes's surface.
  /// The aux of the main binding is the lifecycle's colour aux surface
  /// while a subresource keeps data in it (lifecycle states 4 and 5), with
  /// the pending clear's colour while one is pending; other resources are
  /// described without it.
  void describeAux(GpuResource* mainResource, AuxSurfaceDesc& desc);
  /// The aux allocation states of the main binding name: none while
  /// auxDisabled, else the colour aux in use (see describeAux), else the
  /// owner's auxAllocation.
  GpuResource* auxInUse() const;
  /// The description of the main binding, refilled when the generation
  /// moved since it was filled.
  const AuxSurfaceDesc& cachedAuxDesc();
  /// The description of the surface at the secondary binding.
  void describeSecondaryAux(AuxSurfaceDesc& desc);

private:
  void record(uint32_t event, uint32_t argument, const SurfaceSubresource* sub);
  /// Logs \p event and delivers it to the machines of \p sub: id 0 for
  /// none, the level's layers for a layer range.
  void send(uint32_t event, uint32_t argument, const SurfaceAccessContext* ctx, const SurfaceSubresource* sub);
  void send(uint32_t event, uint32_t argument, const SurfResEventArgs& args, const SurfaceSubresource* sub);
  bool deliver(uint32_t event, const SurfResEventArgs& args, const SurfaceSubresource* sub);
  /// Logs \p event and delivers it to every subscriber; when one took it,
  /// \p texture is handed to the context's sampling sink.
  bool sendToEveryMachine(uint32_t event, const SurfaceAccessContext* ctx, void* texture);

  AuxSurfaceDesc cachedDesc{};
  uint32_t cachedDescGeneration = kNoCachedGeneration;
};

/// What the colour aux decision reads of \p surfRes: its main allocation's
/// size, tiling and bits per pixel, its format's aux capability bits (the
/// format, its linear twin and the linked format of each), the primary's
/// kind word and \p ctx's capability byte A. \p nativeFormatAccess:
/// accessed through its own format rather than the linear twin;
/// \p singleFormat: only ever through one format.
ColorAuxQuery colorAuxQueryOf(const SurfRes& surfRes, const SurfaceAccessContext* ctx, bool nativeFormatAccess,
                              bool singleFormat);

/// What a new tracking is made for: the kind of surface (-1 is refused),
/// its GL internal format and sample count, which choose its path, its
/// format (copied into the tracking; null: none), the GL_FRAMEBUFFER_SRGB
/// enable at creation, the resource it starts with (null: none yet) and
/// its subresources.
struct SurfResCreateInfo {
  int32_t resourceKind;
  uint32_t glInternalFormat;
  uint32_t samples;
  uint8_t srgbEnable;
  const PixelFormatFields* format;
  GpuResource* resource;
  /// The subresources: 0 1D, 1 2D, 2 3D (depth slices halving with each
  /// level), 3 cube; levels, faces (6 for cube maps) and array layers.
  uint32_t layoutKind = 1;
  uint32_t levels = 1;
  uint32_t faces = 1;
  uint32_t layers = 1;
  uint32_t depth = 1;
};
/// The layout kind of a 3D surface, whose levels have fewer slices.
constexpr uint32_t kSurfResLayout3D = 2;
/// The path of a surface that is not tracked.
constexpr int32_t kSurfResNoPath = -1;
/// The path of a single-sampled colour surface with lossless compression.
constexpr int32_t kSurfResPathLosslessColor = 3;
/// The path of a multisampled colour surface.
constexpr int32_t kSurfResPathMultisampleColor = 4;

/// What initStates does after attaching the machines.
enum SurfResFollowUp : uint32_t {
  /// Untracked-access subscribers are told and the aux is disabled.
  kSurfResFollowDisable = 0,
  kSurfResFollowNothing = 1,
  /// The aux is realised, and outside-change subscribers told once it
  /// exists.
  kSurfResFollowRealize = 2,
};

/// The first state of a tracking's machines and its follow-up.
struct SurfResFirstState {
  int32_t state;
  SurfResFollowUp followUp;
};

/// The first state on \p path for \p resourceKind with colour or depth
/// aux mode \p auxMode; \p hizSampled: a texture plane's HiZ may be
/// sampled.
SurfResFirstState chooseInitialState(int32_t path, int32_t resourceKind, int32_t auxMode, bool hizSampled);

/// What createSurfRes made of a request.
enum SurfResCreateStatus : uint32_t {
  kSurfResCreated = 0,
  /// The surface is not tracked: its format has no path, or a setting
  /// leaves its path off. Not an error.
  kSurfResUntracked = 1,
  /// The owner reports GL_OUT_OF_MEMORY.
  kSurfResOutOfMemory = 2,
  /// A resource kind of -1; the owner reports GL_INVALID_OPERATION.
  kSurfResInvalidKind = 3,
};

/// The path of a surface of \p glInternalFormat with \p samples: stencil
/// 7 or 8 (9 or 10 for texture planes), depth 5 or 6, depth with stencil
/// none (-1), every other format colour 0 or 4.
int32_t surfResPathOf(uint32_t glInternalFormat, uint32_t samples, int32_t resourceKind);

/// A tracking holding its creator's reference, with one machine for each
/// level, face, layer and slice (counts of 0 taken as 1), each attached to
/// the tracking's path; the access mode is the one the sRGB enable asks
/// for. Null, with \p status saying why, when the surface is not tracked
/// or the tracking cannot be made.
SurfRes* createSurfRes(const SurfResCreateInfo& info, SurfResCreateStatus* status = nullptr);
/// Drops one reference; the last one frees the tracking (null: nothing).
void releaseSurfRes(SurfRes* surfRes);

/// The state of \p surface for a binding type, through encodeSurfaceState:
/// 0 renders the main binding, without aux while a losslessly compressed
/// subresource's machine is in state 9, a single-sampled stencil surface
/// as a separate-stencil target, a multisampled one by its level-0
/// geometry, and a primary two-plane YUV texture as its 8-bit luma plane;
/// 1 samples it, without aux for aux modes 1, 4 and 5, and for mode 10
/// unless the surface samples through its aux, a stencil surface by its
/// level-0 geometry when stencil cannot be sampled natively; 2 and 3 render and sample the copy surface at the secondary
/// binding, never with aux; 4 and 5 the alternate resource; 8 the view of
/// the type-0 state cached in \p block (entry 0; null: built for the call
/// alone), rebuilt when the cache
/// bit 2 of OGL_surfResHwStateCacheEnableMask is clear, the generation or
/// the context's sRGB-write byte moved. Every other type edits \p out
/// without a template. False for a surface without SurfRes, and for type
/// 8 when the main binding has no layout.
bool buildSurfaceState(RenderSurfaceStateBlock* block, const SurfaceAccessContext& ctx, uint8_t srgbWrite,
                       uint32_t bindingType, RenderSurfaceFields& surface, const SurfaceViewParams* view,
                       SurfaceState& out);

/// The depth commands of \p surface for binding kind 0-4: kinds 0 to 2 the
/// depth of the main binding, 3 the stencil and 4 depth with stencil of the
/// secondary binding; any other kind the templates alone.
void buildDepthBufferCommandsWithAux(uint32_t kind, RenderSurfaceFields& surface,
                                     DepthBufferCommand& depth, ClearParamsCommand& clear);

} // namespace qa
