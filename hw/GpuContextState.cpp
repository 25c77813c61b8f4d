//===- hw/GpuContextState.cpp - Life cycle and flushes of the hardware half ===//
#include "hw/GpuContextState.h"

#include "core/context/Settings.h"
#include "hw/BatchProgram.h"
#include "hw/BatchSerialTable.h"
#include "hw/BatchSizes.h"
#include "hw/HardwareContextInit.h"
#include "hw/PipeControl.h"
#include "hw/ShaderPlatformHolder.h"
#include "device/MetricsPlatform.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace qa {
namespace {

// Builds, resets and tears down the hardware half of a GL context, and hands its recorded batches
// to the kernel. Creation runs through initGpuContextState, createContextCommandBuffer,
// attachHardwareContext, finishHardwareContextCreation and resetHardwareContextState, each relying
// on what the earlier ones set; destroyHardwareContext also cleans up after a creation that
// stopped halfway. Commands enter the batch through emitCommand and leave through
// submitContextBatch. An allocation failure waits in the indirect-state manager until
// takeAllocationFailure collects it, and is reported through the sink in gpu.reports.
constexpr uint32_t kResolveNonSharedMsaa = 9;
constexpr uint32_t kResolveDefault = 0x4000;

/// Releases one of the hardware context's per-slot GPU allocations.
void releaseSlotAllocation(KernelPort* port, GpuResource*& slot) {
  if (port)
    slot->releaseDeviceBuffer(port);
  delete slot;
  slot = nullptr;
}

/// The list of performance queries the metrics side offers for the
/// context's product family: none unless device start-up published a
/// metrics platform.
void initPerfQueryList(GpuContextState& gpu) {
  const ProductFamily family = gpu.hardware.platform.eProductFamily;
  gpu.perfQueries.family = family;
  gpu.perfQueries.available = family != 0 && publishedMetricsPlatform() != UnpublishedMetricsPlatform;
}

/// Fog feeds the fixed-function fragment constants and the fragment
/// program's variant key.
void markFogStateDirty(HardwareContext& hw) {
  hw.dirty.pipelineDirty |= kPipelineDirtyFragmentConstants | kPipelineDirtyFragmentProgramKey;
}

/// Sets bits [low, low + width) of a fog byte; marks dirty when they change.
void setFogField(HardwareContext& hw, uint8_t& byte, uint32_t low, uint32_t width, uint32_t value) {
  // For low 5 and width 2 the mask is 3 << 5 = 0x60; storing 2 in a byte of 0x18 gives 0x18 | 0x40
  // = 0x58. Value bits beyond the width are masked off, so neighbouring fields survive.
  const uint8_t mask = uint8_t(((1u << width) - 1) << low);
  const uint8_t next = uint8_t((byte & ~mask) | ((value << low) & mask));
  if (next == byte)
    return;
  byte = next;
  markFogStateDirty(hw);
}

/// Stores fog constants; marks the fragment constants when fog is on.
void setFogConstants(HardwareContext& hw, uint32_t first, std::initializer_list<float> values) {
  if (!hw.fixedFunctionConstants)
    return;
  // There is no range check: first plus the number of values must stay inside the constant block.
  // The callers below fill floats 4-5, 6-7 and 0-3.
  for (float value : values)
    hw.fixedFunctionConstants[first++] = value;
  // With fog off the values are stored but not marked. Turning fog on through setFogField changes
  // the flags byte, which marks the constants then.
  if (hw.stageKeys.fragment[FragmentKeyFog::FlagsByte] & FragmentKeyFog::Enable)
    hw.dirty.pipelineDirty |= kPipelineDirtyFragmentConstants;
}

/// Hands GL_OUT_OF_MEMORY to the context through its sink.
void reportOutOfMemory(const GpuContextState& gpu, GlContext* ctx) {
  if (ctx && gpu.reports.recordError)
    gpu.reports.recordError(ctx, GL_OUT_OF_MEMORY);
}

/// Records a batch or heap the flush could not have. Without a context
/// (the creation flush) the failure stays for the caller to take.
void reportAllocationFailure(GpuContextState& gpu, GlContext* ctx) {
  if (ctx && gpu.indirectState.takeAllocationFailure())
    reportOutOfMemory(gpu, ctx);
}

} // namespace

void reportOwnerError(const GpuContextState& gpu, uint32_t error) {
  if (gpu.reports.owner && gpu.reports.recordError)
    gpu.reports.recordError(gpu.reports.owner, error);
}

HardwareContextLimits hardwareContextLimits(const PLATFORM& platform, bool glesContext, int32_t maxTextureUnits) {
  constexpr uint32_t kFixedFunctionUnitLimit = 8;
  HardwareContextLimits limits{};
  const uint32_t samples = platform.eProductFamily == PRODUCT_HESTORA ? 8 : 16;
  limits.maxColorTextureSamples = limits.maxDepthTextureSamples = limits.maxIntegerSamples = samples;
  limits.aliasedPointSizeRange[0] = 1.0f;
  limits.aliasedPointSizeRange[1] = 255.0f;
  limits.aliasedLineWidthRange[0] = 1.0f;
  limits.aliasedLineWidthRange[1] = 31.0f;
  // The non-ES minimum is one granularity step, 1/128, and both maxima lie one such step below a
  // whole number, 32 for ES and 31 otherwise.
  limits.smoothLineWidthRange[0] = glesContext ? 1.0f : 0.0078125f;
  limits.smoothLineWidthRange[1] = glesContext ? 31.9921875f : 30.9921875f;
  limits.lineWidthGranularity = 0.0078125f;
  // A negative setting counts as no units, since the cast alone would turn it into a huge number.
  // A setting of 4 gives 4 fixed-function units and 32 gives 8.
  const uint32_t units = maxTextureUnits < 0 ? 0 : uint32_t(maxTextureUnits);
  limits.fixedFunctionTextureUnits = units < kFixedFunctionUnitLimit ? units : kFixedFunctionUnitLimit;
  return limits;
}

void initHardwareInfoHook(HardwareInfo& info) {}

void initGpuContextState(GpuContextState& gpu) {
  gpu.commandBuffer = nullptr;
  gpu.kernelDevice = nullptr;
  gpu.ownedCommandBuffer = nullptr;
  gpu.ownedPort = nullptr;
  gpu.hardwareContextIndex = 0;
  gpu.bound = false;
  gpu.holdsPlatformInfo = false;
  gpu.uploaderFactory = nullptr;
  gpu.contextBlock = nullptr;
  gpu.limits = HardwareContextLimits{};
  gpu.perfQueries = PerfQueryList{};
  gpu.reports = ContextReportSink{};
  gpu.indirectState.init();
  // This resets the whole hardware context, so every field with another starting value has to be
  // set after it.
  gpu.hardware = HardwareContext{};
  initPushConstantInputs(gpu.hardware.pushConstantInputs);
  for (uint32_t& word : gpu.hardware.emitterWords.limitWords)
    word = kEmitterLimitStart;
  // Zero would name attachment slot 0, so an unused render target needs -1.
  for (int32_t& slot : gpu.hardware.renderTargetMap)
    slot = -1;
  gpu.hardware.renderTargetCount = 1;
  gpu.hardware.texEnvPrograms.init(GeneratedProgramCache::kTexEnvKeyWords);
  gpu.hardware.vertexPrograms.init(GeneratedProgramCache::kVertexProgramKeyWords);
}

bool createContextCommandBuffer(GpuContextState& gpu, KernelDevice& device, uint32_t hardwareContextIndex,
                                bool robust) {
  // The count is taken before anything can fail. A false return leaves kernelDevice set, and
  // destroyHardwareContext uses that to give the count back.
  retainKernelDevice(device);
  gpu.kernelDevice = &device;
  gpu.hardwareContextIndex = hardwareContextIndex;
  gpu.ownedCommandBuffer = createCommandBuffer(device, hardwareContextIndex, robust);
  if (!gpu.ownedCommandBuffer)
    return false;
  // Teardown saves the last serial plus one for this index. If the previous context stopped at 40,
  // this one continues from 41 and the numbers do not repeat.
  gpu.ownedCommandBuffer->BatchSerial = savedBatchSerial(hardwareContextIndex);
  gpu.ownedPort = new (std::nothrow) KernelCommandBufferPort(device, *gpu.ownedCommandBuffer);
  if (!gpu.ownedPort)
    return false;
  gpu.commandBuffer = gpu.ownedPort;
  gpu.bound = false;
  return true;
}

void bindHardwareContext(GpuContextState& gpu, const void* drawBufferRecord) {
  gpu.bound = true;
  gpu.hardware.drawBufferRecord = drawBufferRecord;
  // A context attached to a port from elsewhere has no kernel device of its own, so there is
  // nobody to notify.
  if (gpu.kernelDevice)
    bindCommandBufferHook(*gpu.kernelDevice, gpu.ownedCommandBuffer);
}

void unbindHardwareContext(GpuContextState& gpu) {
  if (gpu.kernelDevice)
    unbindCommandBufferHook(*gpu.kernelDevice, gpu.ownedCommandBuffer);
  gpu.hardware.drawBufferRecord = nullptr;
  gpu.bound = false;
}

bool attachHardwareContext(GpuContextState& gpu, KernelPort* commandBuffer, const HardwareInfoView& hardware,
                           bool glesContext) {
  gpu.bound = false;
  for (uint32_t& word : gpu.hardware.emitterWords.attachWords)
    word = 0;
  gpu.commandBuffer = commandBuffer;
  gpu.hardware.platform = *hardware.platform;
  gpu.hardware.capabilities = platformCapabilities(hardware);
  gpu.hardware.slotIndex = gpu.hardwareContextIndex;
  // The null surfaces copied during the attach carry the platform's cache
  // controls in every context, the first one included.
  prepareSharedTemplates();
  ensureCommandBufferSizes();
  IndirectStateManager& ism = gpu.indirectState;
  ism.hardwareContextIndex = gpu.hardwareContextIndex;
  if (!ism.attachKernelCommandBuffer(commandBuffer, hardware.waTable))
    return false;
  ism.skuTable = hardware.sku;
  initComputeHardwareState(gpu);
  ism.shaderPlatform = attachShaderPlatform(*hardware.platform, hardware.sku, hardware.gtSystemInfo);
  if (!ism.shaderPlatform)
    return false;
  // Set only once attachShaderPlatform has succeeded, so that teardown calls detachShaderPlatform
  // exactly when there is an attachment to undo.
  gpu.holdsPlatformInfo = true;
  gpu.hardware.texEnvPrograms.configure(GeneratedProgramCache::kTexEnvCapacity);
  gpu.hardware.vertexPrograms.configure(GeneratedProgramCache::kVertexProgramCapacity);
  initPendingCommandDword(gpu.hardware.pendingCommand);
  if (!initHardwareContext(gpu))
    return false;
  emitBatchCountStore(gpu);
  // submitContextBatch skips the flush for an open batch without GPU work; this mark makes sure
  // the creation batch is really submitted.
  ism.gpuWorkStarted = true;
  FlushBindings none{};
  submitContextBatch(gpu, none, kFlushContextCreation);
  // The empty bindings carry no GL context, so the flush left any allocation failure pending. It
  // is taken here and turned into a failed attach.
  if (ism.takeAllocationFailure())
    return false;
  gpu.hardware.glesContext = glesContext ? 1 : 0;
  return true;
}

bool finishHardwareContextCreation(GpuContextState& gpu) {
  constexpr size_t kContextBlockBytes = 16;
  // Reads the platform and the ES flag that attachHardwareContext stored, so the attach must have
  // succeeded first.
  gpu.limits = hardwareContextLimits(gpu.hardware.platform, gpu.hardware.glesContext != 0,
                                     settings().OGL_maxTextureUnits);
  gpu.limits.renderer = gpu.kernelDevice ? gpu.kernelDevice->rendererName : nullptr;
  gpu.uploaderFactory = new (std::nothrow) BufferUploaderFactory;
  if (!gpu.uploaderFactory)
    return false;
  setFogField(gpu.hardware, gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 0, 4, 2);
  gpu.contextBlock = ::operator new(kContextBlockBytes, std::nothrow);
  // The factory is dropped again here, so a failed call leaves neither of the two objects behind.
  if (!gpu.contextBlock) {
    delete gpu.uploaderFactory;
    gpu.uploaderFactory = nullptr;
    return false;
  }
  std::memset(gpu.contextBlock, 0, kContextBlockBytes);
  initPerfQueryList(gpu);
  return true;
}

void updateHwDither(GpuContextState& gpu, bool enable) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow)
    return;
  uint32_t& global = hw.shadow->blendState[kBlendStateCommonDword];
  if (enable == ((global & kBlendStateDitherBit) != 0))
    return;
  const WaTable* wa = gpu.indirectState.waTable;
  // On a platform with this workaround a request to enable dithering still leaves the bit clear. A
  // missing workaround table counts as no workaround.
  const bool write = enable && !(wa && wa->has(WaBit165_7));
  global = write ? global | kBlendStateDitherBit : global & ~kBlendStateDitherBit;
  hw.dirty.pipelineDirty |= kPipelineDirtyBlend;
}

void resetHardwareContextState(GpuContextState& gpu, uint32_t* contextResetWord) {
  constexpr uint32_t kHardwareResetWordStart = 255;
  HardwareContext& hw = gpu.hardware;
  updateHwDither(gpu, true);
  EmitterStateWords& words = hw.emitterWords;
  words.resetByte = 0;
  words.resetOnes[0] = words.resetOnes[1] = 1;
  for (uint32_t& word : words.resetZeros)
    word = 0;
  if (contextResetWord)
    *contextResetWord = kHardwareResetWordStart;
  setFogField(hw, hw.stageKeys.fragment[FragmentKeyFog::FlagsByte], 0, 4, 3);
  // Fog is switched off before the constants are written below, so setFogConstants stores them
  // without marking anything itself.
  setFogField(hw, hw.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1, 0);
  // Together with the next call this turns a zero fields byte into 2 << 5 = 0x40: bits 5-6 hold 2
  // and bits 3-4 hold 0.
  setFogField(hw, hw.stageKeys.fragment[FragmentKeyFog::FieldsByte], 5, 2, 2);
  setFogField(hw, hw.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2, 0);
  setFogField(hw, hw.stageKeys.fragment[FragmentKeyFog::ExtraByte], 0, 4, 3);
  setFogConstants(hw, 4, {1.0f, 1.0f});
  setFogConstants(hw, 6, {1.442695f, 1.2011224f});
  setFogConstants(hw, 0, {0.0f, 0.0f, 0.0f, 0.0f});
}

void releaseContextBuffers(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  freeAligned16(hw.shadow);
  hw.shadow = nullptr;
  freeAligned16(hw.secondaryBlock);
  hw.secondaryBlock = nullptr;
  freeAligned16(hw.constantStagingRegion);
  hw.constantStagingRegion = nullptr;
  // These pointers are slices of the region freed above, so they are cleared and not freed one by
  // one.
  for (uint8_t*& block : hw.constantStaging)
    block = nullptr;
  freeAligned16(hw.fixedFunctionConstants);
  hw.fixedFunctionConstants = nullptr;
  releaseUrbConfig(hw.urbConfig);
  for (GpuResourcePool*& pool : hw.pools) {
    if (!pool)
      continue;
    // The pool's GPU resources go back through the port, which is why destroyHardwareContext calls
    // this function before it drops the port.
    if (gpu.commandBuffer)
      pool->releaseAll(*gpu.commandBuffer);
    pool->destroy();
    delete pool;
    pool = nullptr;
  }
  for (GpuResource*& slot : hw.slotAllocations)
    if (slot)
      releaseSlotAllocation(gpu.commandBuffer, slot);
}

bool destroyHardwareContext(GpuContextState& gpu, GlContext* ctx) {
  if (gpu.hardware.releaseBuiltInUniforms)
    gpu.hardware.releaseBuiltInUniforms(gpu.hardware.builtInUniforms);
  gpu.hardware.builtInUniforms = nullptr;
  gpu.hardware.releaseBuiltInUniforms = nullptr;
  ::operator delete(gpu.contextBlock);
  gpu.contextBlock = nullptr;
  gpu.hardware.vertexPrograms.empty(ctx);
  gpu.hardware.texEnvPrograms.empty(ctx);
  releaseContextBuffers(gpu);
  gpu.indirectState.destroy();
  if (gpu.holdsPlatformInfo) {
    detachShaderPlatform();
    gpu.holdsPlatformInfo = false;
  }
  delete gpu.uploaderFactory;
  gpu.uploaderFactory = nullptr;
  // This may be the same object as ownedPort, so the pointer is cleared before the port is
  // deleted.
  gpu.commandBuffer = nullptr;
  delete gpu.ownedPort;
  gpu.ownedPort = nullptr;
  // Without a kernel device there is no command buffer of its own to destroy and no count to
  // return.
  if (!gpu.kernelDevice)
    return true;
  if (gpu.ownedCommandBuffer) {
    // The serial lives in the command buffer, so it must be read before the buffer is destroyed.
    saveBatchSerial(gpu.hardwareContextIndex, gpu.ownedCommandBuffer->BatchSerial + 1);
    destroyCommandBuffer(*gpu.kernelDevice, gpu.ownedCommandBuffer);
    gpu.ownedCommandBuffer = nullptr;
  }
  // The device count goes last because destroying the command buffer still needs the device.
  releaseKernelDevice(gpu.kernelDevice);
  gpu.kernelDevice = nullptr;
  return true;
}

void noteGpuWork(GpuContextState& gpu) { gpu.indirectState.gpuWorkStarted = true; }

bool emitCommand(GpuContextState& gpu, GlContext* ctx, const void* data, uint32_t bytes) {
  IndirectStateManager& ism = gpu.indirectState;
  if (ism.append(data, bytes))
    return true;
  // A full batch, or none open after an earlier failure: start a fresh one.
  restartBatch(gpu);
  // The command is recorded, yet the restart may have failed to get some batch or heap. That is
  // reported to the context while the call still succeeds.
  if (ism.append(data, bytes)) {
    reportAllocationFailure(gpu, ctx);
    return true;
  }
  // The result is ignored because the error is reported on the next line anyway; taking it keeps a
  // later flush from reporting the same failure again.
  ism.takeAllocationFailure();
  reportOutOfMemory(gpu, ctx);
  // A robust context learns of dropped work as a reset of its own.
  if (gpu.commandBuffer && gpu.commandBuffer->commandBuffer().robust)
    gpu.commandBuffer->commandBuffer().lostBatches.fetch_add(1);
  return false;
}

void submitContextBatch(GpuContextState& gpu, const FlushBindings& bindings, uint32_t reason) {
  IndirectStateManager& ism = gpu.indirectState;
  bool revalidate = reason != kFlushInternal;
  // With both a drawable and a framebuffer bound, the record replaces the choice made from the
  // reason. An internal flush then also asks for revalidation when the record is null or its first
  // byte is nonzero.
  if (bindings.drawDrawableBound && bindings.drawFramebufferBound)
    revalidate = bindings.drawableBufferRecord ? bindings.drawableBufferRecord[0] != 0 : true;

  // A flush is also needed when no batch is open, even if no work was noted. The remaining case,
  // an open batch without work, only runs the no-op hook.
  if (ism.gpuWorkStarted || !ism.batchOpen()) {
    if (bindings.drawDrawableBound) {
      if (bindings.drawFramebufferBound && bindings.drawFramebufferName == 0 && bindings.frontBufferDrawn &&
          bindings.frontBufferPending)
        *bindings.frontBufferPending = true;
      // The resolve comes before flushBatch so that any work it records leaves with this
      // submission.
      if (bindings.needsResolveOnFlush && bindings.resolveFramebufferForRead &&
          bindings.needsResolveOnFlush(bindings.drawable, reason)) {
        const uint32_t mode = settings().OGL_enableNonSharedMSAADefaultFbo == 1 ? kResolveNonSharedMsaa : kResolveDefault;
        bindings.resolveFramebufferForRead(bindings.drawable, mode);
      }
    }
    if (bindings.unmapVertexBuffersForSubmit)
      bindings.unmapVertexBuffersForSubmit(bindings.context);
    flushBatch(gpu);
    reportAllocationFailure(gpu, bindings.context);
  } else if (gpu.commandBuffer) {
    noopBatchHook(gpu.commandBuffer->commandBuffer());
  }

  // This does not depend on the branch above: revalidation is requested even when nothing was
  // submitted.
  if (revalidate && bindings.context && gpu.reports.requestDrawableRevalidation)
    gpu.reports.requestDrawableRevalidation(bindings.context);
  if (gpu.commandBuffer)
    gpu.commandBuffer->commandBuffer().perfmonState = 0;
}

void submitBatchForTextureAccess(GpuContextState& gpu, const FlushBindings& bindings) {
  submitContextBatch(gpu, bindings, kFlushInternal);
  if (gpu.commandBuffer)
    gpu.commandBuffer->noopBufferHook();
}

int32_t waitForGpuIdle(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  if (!gpu.commandBuffer || !ism.statusBuffer)
    return -1;
  // The buffer is unmapped first so that it can be mapped again with kMapSynchronise, which does
  // the waiting. statusMapping is then replaced, so addresses kept from the old mapping must not
  // be used afterwards.
  gpu.commandBuffer->unmapBuffer(ism.statusBuffer);
  int32_t result = 0;
  ism.statusMapping =
      static_cast<uint64_t*>(gpu.commandBuffer->mapBuffer(ism.statusBuffer, kMapSynchronise, &result));
  return result;
}

void* mapBufferForRead(GpuContextState& gpu, KernelBuffer* buffer) {
  if (!gpu.commandBuffer || !buffer)
    return nullptr;
  KernelBuffer* mapped = buffer;
  return gpu.commandBuffer->mapBuffer(mapped, kMapRead);
}

int32_t unmapBufferIfMapped(GpuContextState& gpu, KernelBuffer* buffer) {
  // Without a port the answer is 0 as well, the same as for a null buffer.
  if (!buffer || !gpu.commandBuffer)
    return 0;
  return gpu.commandBuffer->unmapBuffer(buffer);
}

} // namespace qa
