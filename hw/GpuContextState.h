//===- hw/GpuContextState.h - The hardware half of a GL context -----------===//
//
// A GL context's hardware half: its kernel command buffer (through the
// kernel port), the indirect-state manager with the batch and the state
// heaps, and the hardware context. This file holds the life cycle (attach,
// teardown) and the flush entry points: every path that hands recorded GPU
// work to the kernel goes through submitContextBatch.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/BufferStoreTracker.h"
#include "hw/IndirectStateManager.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelDevice;

/// Flush reasons.
enum FlushReason : uint32_t {
  kFlushReuseBeforeComplete = 0x08,
  kFlushFinishPerPrimitive = 0x10,
  kFlushGlFinish = 0x24,
  kFlushGlFlush = 0x60,
  kFlushInternal = 0x80,
  kFlushContextCreation = 0xA0,
  /// Added to the loader's flags by the loader's drawable flush.
  kFlushLoaderBit = 0x20,
};

/// The platform records of the screen a context is created on.
struct HardwareInfoView {
  const PLATFORM* platform;
  const SkuFeatureTable* sku;
  const GtSystemInfo* gtSystemInfo;
  const WaTable* waTable;
};

/// Dirty bits of the hardware context's first dirty word.
constexpr uint64_t kDirtyA4 = 1ull << 4;
constexpr uint64_t kDirtyA14 = 1ull << 14;

/// The per-context hardware state that batch restarts and the flush use.
struct HardwareContext {
  /// Dirty words A, B and C: state images the next draw must re-emit.
  uint64_t dirty[3];
  /// Packed fog state. First byte: mode nibble, bit 6 fog enable; second:
  /// bits 3-4 and 5-6; third: low nibble.
  uint8_t fogState[3];
  /// Fog constants: colour (0-3), linear (4-5), exponential (6-7).
  float fogConstants[8];
  /// Draw-framebuffer attachment slot each hardware render target shows;
  /// -1 none.
  int32_t renderTargetMap[8];
  uint32_t renderTargetCount;
  /// The screen's platform record, copied at attach.
  PLATFORM platform;
  /// 1 in an OpenGL ES context.
  uint8_t glesContext;
};

struct GpuContextState {
  /// The port to the context's kernel command buffer; null until created.
  KernelPort* commandBuffer;
  /// The screen's kernel device; the context holds one count on it while
  /// it owns a command buffer.
  KernelDevice* kernelDevice;
  /// The command buffer and port createContextCommandBuffer made; owned.
  CommandBuffer* ownedCommandBuffer;
  KernelCommandBufferPort* ownedPort;
  uint32_t hardwareContextIndex;
  /// True while the context is bound to a thread.
  bool bound;
  IndirectStateManager indirectState;
  HardwareContext hardware;
  /// True while the context holds the process-wide PlatformInfo.
  bool holdsPlatformInfo;
  /// Created by finishHardwareContextCreation; owned.
  BufferStoreTrackerFactory* trackerFactory;
  /// The 16-byte per-context block; owned.
  void* contextBlock;
};

/// The window-system side of a flush, as the GL context knows it.
struct FlushBindings {
  /// The GL context: its flag word receives the revalidation bit and its
  /// error slot the allocation failures. May be null.
  GlContext* context;
  /// A draw drawable is bound.
  bool drawDrawableBound;
  /// A draw framebuffer record exists; its name (0: window system).
  bool drawFramebufferBound;
  uint32_t drawFramebufferName;
  /// The framebuffer's drawable-buffer record; its first byte says whether
  /// the window-system buffers must be revalidated. Null: revalidate.
  const uint8_t* drawableBufferRecord;
  /// Bit 0 of the context's draw-buffer flag word: the front buffer is drawn.
  bool frontBufferDrawn;
  /// The drawable's front-buffer-pending flag, set by the flush.
  bool* frontBufferPending;
  /// Asks the drawable whether this flush needs a resolve first, and
  /// resolves the framebuffer for reading with the given mode. Either may
  /// be null.
  bool (*needsResolveOnFlush)(void* drawable, uint32_t reason);
  void (*resolveFramebufferForRead)(void* drawable, uint32_t mode);
  void* drawable;
  /// Unmaps the client-visible vertex buffers before a submission; may be
  /// null.
  void (*unmapVertexBuffersForSubmit)(void* context);
};

/// The per-context limits the hardware half sets at creation.
struct HardwareContextLimits {
  /// GL_MAX_COLOR_TEXTURE_SAMPLES, GL_MAX_DEPTH_TEXTURE_SAMPLES and
  /// GL_MAX_INTEGER_SAMPLES.
  uint32_t maxColorTextureSamples;
  uint32_t maxDepthTextureSamples;
  uint32_t maxIntegerSamples;
  float aliasedPointSizeRange[2];
  float aliasedLineWidthRange[2];
  float smoothLineWidthRange[2];
  float lineWidthGranularity;
  uint32_t fixedFunctionTextureUnits;
};

/// The limits of a context on \p platform; \p maxTextureUnits is
/// OGL_maxTextureUnits.
HardwareContextLimits hardwareContextLimits(const PLATFORM& platform, bool glesContext, int32_t maxTextureUnits);

/// Called by the screen device right after its HardwareInfo is allocated;
/// the hardware side keeps nothing there.
void initHardwareInfoHook(HardwareInfo& info);

/// Sets up the hardware half of a new context; nothing is allocated.
void initGpuContextState(GpuContextState& gpu);

/// Creates the context's command buffer on \p device for a hardware-context
/// index, taking one count on the device; BatchSerial continues from the
/// serial the last context with that index left. False on failure.
bool createContextCommandBuffer(GpuContextState& gpu, KernelDevice& device, uint32_t hardwareContextIndex,
                                bool robust);

/// Attaches the context to its command buffer and submits the first batch
/// (reason 160). False when any of it fails; destroyHardwareContext then
/// releases what exists.
bool attachHardwareContext(GpuContextState& gpu, KernelPort* commandBuffer, const HardwareInfoView& hardware,
                           bool glesContext);

/// The last step of the hardware half's creation: the tracker factory and
/// the per-context block. False when either cannot be allocated.
bool finishHardwareContextCreation(GpuContextState& gpu);

/// The last step of context creation, once all other context state exists:
/// the fog state and constants take their initial values, and every fog
/// field that changes marks the hardware state dirty.
void resetHardwareContextState(GpuContextState& gpu);

/// Releases the hardware half in order: the per-context block, the heaps
/// and the batch, the platform record, the tracker factory, then an owned command buffer (saving BatchSerial + 1
/// for its index) and the count on the kernel device. Always true.
bool destroyHardwareContext(GpuContextState& gpu);

/// Marks GPU work in the current batch.
void noteGpuWork(GpuContextState& gpu);

/// Appends a command to the batch, restarting the batch when the segment
/// lacks room. False (GL_OUT_OF_MEMORY recorded on \p ctx) when no batch
/// can hold it.
bool emitCommand(GpuContextState& gpu, GlContext* ctx, const void* data, uint32_t bytes);

/// Ends and submits the batch and opens the next one (a full batch, or a
/// flush with GPU work); when no GPU work was recorded only the heaps are
/// rewound. False when a batch or heap could not be had.
bool flushBatch(GpuContextState& gpu);

/// The one flush entry point of the hardware side.
void submitContextBatch(GpuContextState& gpu, const FlushBindings& bindings, uint32_t reason);

/// submitContextBatch for CPU access to texture storage.
void submitBatchForTextureAccess(GpuContextState& gpu, const FlushBindings& bindings);

/// glFinish's wait: re-maps the status buffer synchronised. 0 on success.
int32_t waitForGpuIdle(GpuContextState& gpu);

/// The buffer mapped for reading, or null.
void* mapBufferForRead(GpuContextState& gpu, KernelBuffer* buffer);

/// Unmaps \p buffer; a null buffer is ignored. Returns 0.
int32_t unmapBufferIfMapped(GpuContextState& gpu, KernelBuffer* buffer);

} // namespace qa
