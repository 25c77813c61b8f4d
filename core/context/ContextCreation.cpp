// Construction and creation of GL contexts, and the dummy context.
#include "core/context/ContextCreation.h"

#include "core/arb/ArbParseState.h"
#include "core/context/CompilerServices.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/ResetPolling.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RenderModeCapture.h"
#include "core/draw/SelectionFeedback.h"
// The program manager is the program layer's record.
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramManager.h"
#include "core/queries/PerfQueryCatalogue.h"
#include "core/queries/PerfQueryManager.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BindlessHandles.h"
#include "device/KernelDevice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

// State shared with destruction (ContextDestruction.cpp).
int32_t gContextCount = 0;
// Source of contextSerial. Each createGlContext that gets as far as a context index takes the old
// value and leaves the counter one higher, so the first context gets 0 and the second 1; after
// 4294967295 it wraps to 0. Relaxed ordering is enough because the value publishes no other data.
std::atomic<uint32_t> gContextSerial{0};

namespace {

constexpr size_t kDefaultStateRecordSize = sizeof(DefaultStateRecord);
// Must stay a power of two: createDefaultStateRecord rounds addresses with a mask built from it.
constexpr size_t kDefaultStateRecordAlignment = 16;

// The memory comes from calloc, so an object made here is released with std::free, never delete,
// and no destructor runs unless the releasing code calls one. A failed allocation gives null and
// records no GL error; that is left to the caller.
template <typename T> T* newZeroed() {
  void* memory = std::calloc(1, sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

// The GlContext constructor's allocations and defaults. False when the
// extension table's mutex or the assembly parser state cannot be
// allocated.
bool constructGlContext(GlContext* ctx) {
  ctx->pendingProgramDirtyMask = 0;
  ctx->pendingProgramDirtyWord = 0;
  // A failure is only remembered here. The members below still get their values, because both
  // callers pass a context that failed to destroyContextMembers, which must not meet half-set
  // fields.
  bool complete = initContextInfo(ctx);
  ctx->bindingInProgress = 0;
  ctx->contextLost = 0;
  initColorBufferStateDefaults(ctx->colorBuffer);
  initArbLexer(ctx->arbLexer);
  ctx->arbParseState = ArbParseState::create();
  resetProgramError(ctx->programError);
  initImageUnits(ctx);
  ctx->pendingClientAllocationCount = 0;
  ctx->pendingClientAllocations[0] = nullptr;
  hardwareContextOps().construct(ctx);
  ctx->shaderCompilerContext = nullptr;
  ctx->firstBindDone = 0;
  return complete && ctx->arbParseState;
}

// Unwinds a creation that failed before a context index was reserved. The error is recorded while
// the context still exists, the sub-objects go before the members, and the context's memory goes
// last. The null result lets a caller fail in one return statement.
GlContext* abandon(GlContext* ctx) {
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  releaseCreationSubObjects(ctx);
  destroyContextMembers(ctx);
  freeGlContext(ctx);
  return nullptr;
}

// Unwinds a creation that failed once the context index was taken, by the full destruction path.
// It records no error itself, so a caller that wants one recorded does so first.
GlContext* destroyHalfBuilt(GlContext* ctx) {
  destroyGlContext(ctx);
  return nullptr;
}

// Construction is a second step after the zeroed allocation, so releasing one takes two steps as
// well: destroyCmaaPostProcess, then free.
CmaaPostProcess* newCmaaPostProcess(GlContext* ctx) {
  CmaaPostProcess* object = newZeroed<CmaaPostProcess>();
  if (object)
    constructCmaaPostProcess(*object, ctx);
  return object;
}

// The optional object stays null unless the process enables it; the other is made for every
// created context. On failure whatever was built stays in the context, where releaseCmaaObjects
// finds it.
bool createCmaaObjects(GlContext* ctx) {
  if (cmaaEnabledForProcess()) {
    ctx->cmaaPostProcessOptional = newCmaaPostProcess(ctx);
    if (!ctx->cmaaPostProcessOptional)
      return false;
  }
  ctx->cmaaPostProcess = newCmaaPostProcess(ctx);
  if (!ctx->cmaaPostProcess)
    return false;
  ctx->imageBindingByte = 0;
  return true;
}

void chooseVersion(GlContext* ctx, const ContextVersion* requested) {
  ContextVersion& version = ctx->version;
  if (!requested) {
    initDefaultContextVersion(version);
    setContextRobustnessFlags(version, false, false);
  } else {
    // ES requests and desktop 3.0 or later are taken as they are. A desktop 2.1 request gets the
    // default version instead and keeps only its debug flag, plus the robustness flags set below.
    if (requested->gles || getContextMajorVersion(*requested) >= 3) {
      version = *requested;
    } else {
      initDefaultContextVersion(version);
      version.debug = requested->debug;
    }
    setContextRobustnessFlags(version, requested->robustAccess, requested->loseContextOnReset);
  }
  // Has to come last, since the flags are derived from the final version, whichever branch chose
  // it.
  deriveContextVersionFlags(version);
}

// A 16-byte aligned record inside a larger block whose start is
// kept in the word just before it, holding the GL patch and box defaults.
DefaultStateRecord* createDefaultStateRecord() {
  // Room for the record, for the saved block pointer and for up to 15 bytes lost to alignment.
  size_t blockSize = kDefaultStateRecordSize + kDefaultStateRecordAlignment + sizeof(void*);
  void* block = std::calloc(1, blockSize);
  if (!block)
    return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  // With 8-byte pointers and a block at 0x1000, start is 0x1008 and aligned is 0x1017 with its low
  // four bits cleared, 0x1010. The saved pointer then sits at 0x1008, still inside the block
  // because start already skipped one word.
  uintptr_t aligned = (start + kDefaultStateRecordAlignment - 1) & ~(kDefaultStateRecordAlignment - 1);
  void** keep = reinterpret_cast<void**>(aligned) - 1;
  *keep = block;
  DefaultStateRecord* record = new (reinterpret_cast<void*>(aligned)) DefaultStateRecord();
  initDefaultStateRecord(*record);
  return record;
}

// Returns at the first record that cannot be made. The earlier ones stay in the context, and
// abandon() frees them through releaseCreationSubObjects.
bool createOwnedRecords(GlContext* ctx) {
  ctx->renderModeCapture = createRenderModeCapture();
  if (!ctx->renderModeCapture)
    return false;
  ctx->defaultStateRecord = createDefaultStateRecord();
  if (!ctx->defaultStateRecord)
    return false;
  ctx->internalDrawScratch = newZeroed<InternalDrawScratch>();
  if (!ctx->internalDrawScratch)
    return false;
  ctx->bindlessHandleTable = createBindlessHandleTable();
  return ctx->bindlessHandleTable != nullptr;
}

// The context's dispatch table, with the entry points its version does not
// offer replaced. Desktop contexts use their own copies of the tables.
bool chooseDispatchTable(GlContext* ctx) {
  const ContextVersion& version = ctx->version;
  if (version.gles2OrLater) {
    ctx->dispatch = &gles2Dispatch;
  } else if (version.gles1) {
    ctx->dispatch = &gles1Dispatch;
  } else {
    ctx->execTable = newZeroed<DispatchTable>();
    ctx->saveTable = newZeroed<DispatchTable>();
    ctx->compileExecTable = newZeroed<DispatchTable>();
    if (!ctx->execTable || !ctx->saveTable || !ctx->compileExecTable)
      return false;
    *ctx->execTable = execDispatch;
    *ctx->saveTable = saveDispatch;
    *ctx->compileExecTable = compileExecDispatch;
    ctx->dispatch = ctx->execTable;
  }
  // Needs ctx->dispatch chosen first. For a desktop context that is execTable, the context's own
  // copy, so execDispatch itself keeps its entries for later contexts.
  installVersionStubs(version, *ctx->dispatch);
  return true;
}

void chooseDebugDispatch(GlContext* ctx) {
  ctx->debugOutput.debugOutputEnabled = ctx->version.debug;
  if (ctx->version.debug) {
    // Without this test a second call would store debugDispatch as its own target and lose the
    // real table.
    if (ctx->dispatch != &debugDispatch) {
      ctx->debugTarget = ctx->dispatch;
      ctx->dispatch = &debugDispatch;
    }
  } else if (ctx->dispatch == &debugDispatch) {
    ctx->dispatch = ctx->debugTarget;
    ctx->debugTarget = nullptr;
  }
}

// Zero unless the context asked to be lost on a reset. From ES 3.2 on the mode is 1, ES 3.1 takes
// it from the GL_KHR_robustness entry, and other versions get 0. The extension table must
// therefore be built before this runs.
int32_t chooseResetMode(const GlContext* ctx) {
  const ContextVersion& version = ctx->version;
  if (!version.loseContextOnReset)
    return 0;
  if (version.gles32OrLater)
    return 1;
  if (version.gles31OrLater)
    return ctx->info.extensions.enabled[Ext_GL_KHR_robustness];
  return 0;
}

// Returns a name, not an index: names start at 1, and 0 means that there is no table or no free
// name.
uint32_t reserveContextIndex() {
  // Creation and destruction of contexts on several threads take and
  // return indexes under one lock.
  DriverMutexLock lock(contextCountMutex);
  ObjectNameTable* table = getContextIndexTable();
  return table ? reserveLowestName(table) : 0;
}

// The hardware limits and the small per-context object made with them.
bool initHardwareLimits(GlContext* ctx) {
  hardwareContextOps().hardwareLimits(ctx, ctx->info.hardwareLimits);
  ctx->hardwareLimitsObject = std::calloc(1, 64);
  return ctx->hardwareLimitsObject != nullptr;
}

// The pixel-operation paths read OGL_cpuPixelOpsEnable from the settings
// block; -1 means "not set" and becomes 0 once a context has its command
// buffer and hardware state. Contexts on other threads may read the setting
// meanwhile, so the change is one atomic compare-and-swap.
void resolveCpuPixelOpsSetting() {
  // Only -1 is replaced; a 0 or 1 already there stays. When the exchange fails, notSet receives
  // the current value, which nobody reads.
  int32_t notSet = -1;
  __atomic_compare_exchange_n(&settings().OGL_cpuPixelOpsEnable, &notSet, 0, false,
                              __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

bool createContextCommandBuffer(GlContext* ctx, KernelDevice* device, int32_t resetMode) {
  {
    DriverMutexLock lock(contextCountMutex);
    ++gContextCount;
  }
  const ContextHardwareOps& ops = contextHardwareOps();
  const HardwareContextOps& hardware = hardwareContextOps();
  // Stored before the first step that can fail; later stages such as resolveAutoSettings
  // dereference it.
  ctx->kernelDevice = device;
  if (!hardware.createCommandBuffer(ctx, *device, resetMode != 0))
    return false;
  ctx->hardwareContextCurrent = 0;
  ctx->info.renderer = ops.deviceName(*device);
  // The limits are queried only after the hardware state was set up, as the second call is skipped
  // when the first fails.
  if (!hardware.initContextHardwareState(ctx) || !initHardwareLimits(ctx))
    return false;
  resolveCpuPixelOpsSetting();
  return true;
}

// An explicit setting wins even when it is 0: resolvedAuto(0, 1) is 0, while resolvedAuto(-1, 1)
// is 1.
int32_t resolvedAuto(int32_t value, int32_t automatic) { return value == -1 ? automatic : value; }

// Turns "automatic" (-1) settings into values for this context's device. Results go to the context
// and the shared settings block is left alone, so contexts on different devices can resolve the
// same setting differently.
void resolveAutoSettings(GlContext* ctx) {
  const SettingsValues& values = settings();
  ContextResolvedSettings& resolved = ctx->resolvedSettings;
  const ContextHardwareFacts device = contextHardwareOps().deviceFacts(*ctx->kernelDevice);
  resolved.enableNotLockableTextures = resolvedAuto(values.OGL_enableNotLockableTextures, 0);
  resolved.disableHiZ = resolvedAuto(values.OGL_disableHiZ, 0);
  resolved.perVertexMaterial = resolvedAuto(values.OGL_perVertexMaterial, 1);
  resolved.cb2cr = values.OGL_cb2cr;
  resolved.disableResourceStreamer = values.OGL_disableResourceStreamer;
  // cb2cr depends on this choice. With both settings at -1 and no skuFeature64, the streamer is
  // disabled and cb2cr becomes 1; with skuFeature64, the streamer stays enabled and cb2cr keeps
  // its -1. An explicit streamer setting also leaves cb2cr as configured.
  if (resolved.disableResourceStreamer == -1) {
    resolved.disableResourceStreamer = device.skuFeature64 ? 0 : 1;
    if (resolved.disableResourceStreamer)
      resolved.cb2cr = resolvedAuto(values.OGL_cb2cr, 1);
  }
  resolved.shadersIOOptimization = 0;
  resolved.auxEnableCcsUnifiedResource = resolvedAuto(values.OGL_auxEnableCcsUnifiedResource, 0);
  resolved.exclusivePresentsLosslessCompressionOnAsyncFlip =
      resolvedAuto(values.OGL_exclusivePresentsLosslessCompressionOnAsyncFlip,
                   (device.capabilityByte & 0x40) ? 0 : 1);
  resolved.disableOfflineBlitShaders = resolvedAuto(values.OGL_disableOfflineBlitShaders, 0);
  resolved.disableLowPrecisionVxc =
      resolvedAuto(values.OGL_disableLowPrecisionVxc,
                   device.hardware.productFamily == 16 ? 1 : 0);
}

// Returns nothing: a missing object shows only as GL_OUT_OF_MEMORY in the context, which
// createGlContext tests near its end.
void createProgramObjects(GlContext* ctx) {
  int32_t buckets = settings().OGL_maxDirectNamesDbaseSize;
  ctx->glslTableCell = createGlslNameTableCell(ctx, buckets);
  ctx->shaderManager = newZeroed<ShaderManager>();
  ctx->programManager = createProgramManager(ctx);
  ctx->pipelineManager = createPipelineManager(buckets, ctx);
  ctx->uniformProgram = nullptr;
  ctx->uniformUploadState = newZeroed<UniformUploadState>();
  // Every one of them is needed by the program entry points, so a missing
  // one fails the creation (the pipeline table and the uniform upload
  // state included).
  if (!ctx->glslTableCell || !ctx->glslTableCell->table || !ctx->shaderManager ||
      !ctx->programManager || !ctx->pipelineManager || !ctx->pipelineManager->pipelineNames ||
      !ctx->uniformUploadState)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void createQueryManagers(GlContext* ctx) {
  createQueryManager(ctx);
  setupPerfQueries(ctx);
}

// The point, line and multisample hardware state the defaults and the
// version give; core and forward-compatible contexts always use point
// sprites. Each changed mode rewrites its hardware image.
void deriveRasterModes(GlContext* ctx) {
  const HardwareContextOps& hardware = hardwareContextOps();
  RasterState& raster = ctx->raster;
  const ContextVersion& version = ctx->version;
  const bool multisampleEnabled = raster.multisampleEnables & kMultisampleEnableBit;
  const bool multisampled = multisampleEnabled && ctx->hints.drawMultisampled;
  updatePointAndLineRasterModes(ctx, multisampled);
  hardware.updateHwState(ctx, HwStateUpdate::MultisampleRaster, 0);
  // Three cases: when drawing is multisampled, both alpha states follow their enables; when
  // multisampling is disabled, both are turned off; when it is enabled but the draw target is not
  // multisampled, neither is touched here.
  if (multisampled) {
    hardware.updateHwState(ctx, HwStateUpdate::AlphaToCoverage,
                           (raster.enables & CapSampleAlphaToCoverage) ? 1 : 0);
    hardware.updateHwState(ctx, HwStateUpdate::AlphaToOne,
                           (raster.enables & CapSampleAlphaToOne) ? 1 : 0);
  } else if (!multisampleEnabled) {
    hardware.updateHwState(ctx, HwStateUpdate::AlphaToCoverage, 0);
    hardware.updateHwState(ctx, HwStateUpdate::AlphaToOne, 0);
  }
  hardware.updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
  if (version.deprecatedRemoved || version.gles2OrLater) {
    raster.enables |= CapPointSprite;
    hardware.updateHwState(ctx, HwStateUpdate::PointSprite, 0);
  }
}

} // namespace

// Builds a context in stages whose order matters, since later ones read what earlier ones stored.
// The stage also decides how a failure unwinds: abandon() until the context index is reserved,
// destroyHalfBuilt() afterwards. The result is a complete context or null. A null requested
// selects the default version.
GlContext* createGlContext(const GlContextOwner& owner, const ContextVersion* requested) {
  // Without the device and compiler operations no context can be made.
  if (!contextHardwareOps().createCommandBuffer || !contextCompilerOps().createPool ||
      !owner.kernelDevice)
    return nullptr;
  computeCommandBufferSizesOnce();
  GlContext* ctx = allocateGlContext();
  if (!ctx)
    return nullptr;
  if (!constructGlContext(ctx))
    return abandon(ctx);
  if (!createCmaaObjects(ctx))
    return abandon(ctx);
  ctx->spanState = createSpanState(*ctx);
  if (!ctx->spanState)
    return abandon(ctx);
  // The extension table, the dispatch table and the reset mode all depend on this version, so it
  // is settled before them.
  chooseVersion(ctx, requested);
  ctx->resolvedSettings.shaderCompilerOverride =
      resolvedAuto(settings().OGL_shaderCompilerOverride, 1);
  ctx->poolAllocator = contextCompilerOps().createPool();
  // The same unwinding as abandon(), but without recording GL_OUT_OF_MEMORY.
  if (!ctx->poolAllocator) {
    releaseCreationSubObjects(ctx);
    destroyContextMembers(ctx);
    freeGlContext(ctx);
    return nullptr;
  }
  // A second pointer to the same pool, not a pool of its own; the pool is destroyed once, through
  // poolAllocator.
  ctx->currentPool = ctx->poolAllocator;
  if (!createOwnedRecords(ctx))
    return abandon(ctx);
  ctx->screenDevice = owner.screenDevice;
  ctx->shaderCache = owner.shaderCache;
  ctx->driContext = owner.driContext;
  ctx->vertexProcessingMode = kVertexProcessingFixedFunction;
  ctx->versionWord = 0;

  uint32_t indexName = reserveContextIndex();
  if (indexName == 0)
    return abandon(ctx);
  // Name 1 becomes index 0, so indexes are zero-based and the name is always the index plus one.
  ctx->contextIndex = indexName - 1;
  ctx->contextSerial = gContextSerial.fetch_add(1, std::memory_order_relaxed);

  createContextNameTables(ctx);
  buildContextExtensionTable(ctx->version, ctx->info.extensions);
  if (!chooseDispatchTable(ctx)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return destroyHalfBuilt(ctx);
  }
  // Follows chooseDispatchTable because it wraps the table chosen there, keeping it in
  // debugTarget.
  chooseDebugDispatch(ctx);
  installConverterEntries(ctx);
  installFeedbackCallbacks(ctx);
  installSelectionCallbacks(ctx);
  ctx->lastDrawableStamp = 0xffffffffu;
  ctx->resolvedSettings.supportShaderImageLoadStore = 0;
  // Read twice below: a non-zero mode is passed on when the command buffer is created, and the
  // mode itself when polling is registered.
  ctx->resetMode = chooseResetMode(ctx);

  if (!createContextCommandBuffer(ctx, owner.kernelDevice, ctx->resetMode))
    return destroyHalfBuilt(ctx);
  initPerfQueryCatalogue(ctx, ctx->kernelDevice->platform);
  initContextLimits(ctx);
  initContextStateDefaults(ctx);
  createQueryManagers(ctx);
  createProgramObjects(ctx);
  forgetDefaultPrograms(ctx);
  uint32_t relevant[2];
  // Replaces the zeros constructGlContext stored in both words.
  getProgramRelevantDirtyMask(relevant, ctx);
  ctx->pendingProgramDirtyMask = relevant[0];
  ctx->pendingProgramDirtyWord = relevant[1];
  initVertexStore(ctx);
  hardwareContextOps().initHardwareStateDefaults(ctx);
  deriveRasterModes(ctx);

  // Comes this late because the compiler context is made from the version, extensions, limits and
  // hardware half set up above.
  ctx->shaderCompilerContext = contextCompilerOps().createCompiler(ctx);
  if (!ctx->shaderCompilerContext) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return destroyHalfBuilt(ctx);
  }
  clearInternalPipelines(ctx);
  resolveAutoSettings(ctx);
  if (settings().OGL_enableEarlyBlitShadersCompilation && !buildAllBlitShaders(ctx))
    return destroyHalfBuilt(ctx);
  // Catches failures of the stages that return nothing, such as createProgramObjects, which only
  // record the error.
  if (ctx->errorCode == GL_OUT_OF_MEMORY)
    return destroyHalfBuilt(ctx);
  if (settings().OGL_dumpContextVersion)
    dumpContextVersion(ctx->version);
  // The last step, so no other creation failure has to undo a registration. It depends on the
  // version flag, not on resetMode, which can be 0 here, as for a version below ES 3.1.
  if (ctx->version.loseContextOnReset) {
    ctx->resetPoller = registerResetPolling(ctx, ctx->resetMode);
    if (!ctx->resetPoller)
      return destroyHalfBuilt(ctx);
  }
  return ctx;
}

namespace {

// Accepts null, and clears the caller's pointer through the reference, so releasing twice does
// nothing the second time.
void releaseCmaaPostProcess(CmaaPostProcess*& object) {
  if (object)
    destroyCmaaPostProcess(*object);
  std::free(object);
  object = nullptr;
}

} // namespace

void releaseCmaaObjects(GlContext* ctx) {
  releaseCmaaPostProcess(ctx->cmaaPostProcessOptional);
  releaseCmaaPostProcess(ctx->cmaaPostProcess);
}

// Works on a context at whatever stage creation stopped. The pointers are cleared as their objects
// go, so the member destruction that abandon() runs next finds no stale ones.
void releaseCreationSubObjects(GlContext* ctx) {
  releaseCmaaObjects(ctx);
  destroyRenderModeCapture(ctx);
  // Frees the start of the block, kept in the word before the record; the record's own address did
  // not come from calloc.
  if (ctx->defaultStateRecord)
    std::free(*(reinterpret_cast<void**>(ctx->defaultStateRecord) - 1));
  ctx->defaultStateRecord = nullptr;
  std::free(ctx->internalDrawScratch);
  ctx->internalDrawScratch = nullptr;
  destroyBindlessHandleTable(ctx, ctx->bindlessHandleTable);
  ctx->bindlessHandleTable = nullptr;
  destroySpanState(*ctx);
  if (ctx->poolAllocator)
    contextCompilerOps().destroyPool(&ctx->poolAllocator);
  ctx->poolAllocator = nullptr;
  ctx->currentPool = nullptr;
}

// The count may change as soon as the lock is released, so the result is a snapshot.
int32_t contextCount() {
  DriverMutexLock lock(contextCountMutex);
  return gContextCount;
}

// Goes through the constructor stage only: no context index, serial, command buffer, pool or
// sub-objects, and it is not counted. That is why a failure needs just the members and the memory
// released.
GlContext* createDummyContext() {
  GlContext* ctx = allocateGlContext();
  if (!ctx)
    return nullptr;
  if (!constructGlContext(ctx)) {
    destroyContextMembers(ctx);
    freeGlContext(ctx);
    return nullptr;
  }
  ctx->dispatch = &noopDispatch;
  return ctx;
}

// Only forgets the pointers; no reference on the bound objects is dropped here.
void clearContextBindings(GlContext* ctx) {
  ctx->readFramebuffer = nullptr;
  ctx->drawFramebuffer = nullptr;
  ctx->renderbufferBound = 0;
  ctx->boundRenderbuffer = nullptr;
}

// Meant for contexts from createDummyContext: it skips releaseCreationSubObjects, which a context
// from createGlContext needs. Null is accepted.
void destroyDummyContext(GlContext* ctx) {
  if (!ctx)
    return;
  destroyContextMembers(ctx);
  freeGlContext(ctx);
}

} // namespace qa
