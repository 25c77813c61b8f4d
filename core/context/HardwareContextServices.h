// What context creation and destruction need of the hardware half of a
// context (its command buffer, indirect-state heaps and hardware context),
// as one table of operations.
//
// The hardware layer owns the hardware half's types; the context keeps it
// in its hardware-context region and reaches it only through these
// operations, so the context layer never links against the hardware layer.
// The driver installs the hardware layer's table at load (with
// installDeviceHardwareOps); until then, and in tests, the least form
// below runs: the command buffer comes straight from the device operations
// and the hardware half holds nothing else. Either way the per-index batch
// serials live in the hardware layer's table alone.
#pragma once

#include <cstdint>

namespace qa {

struct ContextReportSink;
struct GlContext;
struct KernelDevice;
struct HardwareLimits;

/// The shadow-state images the context layer asks the hardware half to
/// rewrite from the context's stored state.
enum class HwStateUpdate : uint32_t {
  PointSize,
  LineWidth,
  MultisampleRaster,
  /// Argument 0 or 1.
  AlphaToCoverage,
  /// Argument 0 or 1.
  AlphaToOne,
  SampleCoverage,
  DepthWriteEnable,
  DepthFunc,
  /// The draw framebuffer changed: the state that follows its attachments.
  DrawFramebuffer,
  /// The viewport records (their depth ranges excepted).
  Viewport,
  /// The scissor boxes or their enables.
  Scissor,
  CullMode,
  FrontFace,
  /// Every stencil face record.
  Stencil,
  /// The depth ranges of the viewports in use.
  DepthRange,
  /// The alpha function and reference.
  AlphaTest,
  PolygonOffset,
  LineStipple,
  /// The 32 rows of the polygon stipple.
  PolygonStipple,
  ShadeModel,
  ProvokingVertex,
  /// The fog mode, colour, density and range.
  Fog,
  // Enables; the argument is the new state, 0 or 1.
  AlphaTestEnable,
  Dither,
  StencilEnables,
  LineStippleEnable,
  PolygonStippleEnable,
  PolygonOffsetEnables,
  LogicOpEnable,
  RasterizerDiscard,
  /// The blend enables, factors and equations of every draw buffer.
  Blend,
  BlendColor,
  /// The colour write masks of every draw buffer.
  ColorMask,
  /// GL_SAMPLE_SHADING and the minimum sample-shading value.
  SampleShading,
  /// The near and far clip tests of the three depth-clamp capabilities.
  DepthClamp,
  /// Argument 0 or 1.
  ConservativeRaster,
  /// The logic-op function of every draw buffer.
  LogicOp,
  /// The clip-control depth mode: the clip command's depth mode and the
  /// depth ranges.
  ClipDepthMode,
  /// The clip-control origin: the front winding.
  ClipOrigin,
  /// The fragment colour clamp of every draw buffer.
  ColorClamp,
  /// The vertex colour clamp in effect, argument 0 or 1.
  VertexColorClamp,
  /// The coarse-fragment mode and parameters.
  CoarseFragment,
  /// GL_POINT_SPRITE, the coordinate-replace units and the sprite origin.
  PointSprite,
  /// The front and back fill modes; argument 1 when the back mode was
  /// written, which the mode-dependent depth-offset clamp follows.
  PolygonMode,
  /// The fog colour in the fixed-function fragment constants alone.
  FogColor,
};

struct HardwareContextOps {
  /// Sets up the hardware half in the context's region; allocates nothing.
  void (*construct)(GlContext* ctx);
  /// Creates the context's command buffer on device for its hardware-context
  /// index, taking one device reference; stores it in ctx->commandBuffer.
  /// The buffer's batch serial continues from the value the index's last
  /// context left (hw/BatchSerialTable.h). False on failure; release() then
  /// undoes whatever was made.
  bool (*createCommandBuffer)(GlContext* ctx, KernelDevice& device, bool robust);
  /// Once at context creation: the heaps and the back end's platform
  /// record attached to the command buffer, the capacities of the caches
  /// of generated texture-environment (1024) and vertex (256) programs,
  /// the hardware state with its pending draw-buffer command, and the first
  /// batch; then the hardware context's own per-context objects. False
  /// when the command buffer or the platform record cannot be had.
  bool (*initContextHardwareState)(GlContext* ctx);
  /// The hardware limits of the context's device and API.
  void (*hardwareLimits)(GlContext* ctx, HardwareLimits& limits);
  /// Writes the hardware defaults into the shadow state and marks them dirty.
  void (*initHardwareStateDefaults)(GlContext* ctx);
  /// Rewrites one command image of the shadow block and marks it dirty.
  void (*updateHwState)(GlContext* ctx, HwStateUpdate image, uint32_t argument);
  /// Releases the hardware half: its objects, the command buffer (saving its
  /// batch serial plus one for the index) and the device reference; clears
  /// ctx->commandBuffer.
  void (*release)(GlContext* ctx);
  /// Replaces the command-buffer size settings by their effective values.
  void (*computeCommandBufferSizes)();
  /// Ends what construct set up, after releasing whatever is left of the
  /// half. Every context runs it once, however far its creation got.
  void (*destroy)(GlContext* ctx);
  /// The context becomes current on a thread, drawing into its bound draw
  /// drawable; the kernel layer learns that the command buffer is in use.
  void (*bind)(GlContext* ctx);
  /// The reverse of bind.
  void (*unbind)(GlContext* ctx);
  /// Hands the work recorded since the batch began to the kernel, with the
  /// window-system bookkeeping of a flush (reason bits as the flush
  /// entry point takes them). Does not wait for the GPU.
  void (*submitBatch)(GlContext* ctx, uint32_t reason);
  /// Waits until the GPU has finished every batch of the context; 0 on
  /// success.
  int32_t (*waitForGpuIdle)(GlContext* ctx);
  /// A sync's fence was taken of the batch being recorded: appends one
  /// zero dword (a no-op) to that batch and marks GPU work started, so that
  /// the next flush submits the batch even when nothing else was recorded.
  void (*appendFenceNoop)(GlContext* ctx);
};

/// Installs the operations every later creation and destruction uses.
void setHardwareContextOps(const HardwareContextOps& ops);

/// Goes back to the least form (tests).
void resetHardwareContextOps();

/// The installed operations; never null entries.
const HardwareContextOps& hardwareContextOps();

/// The hardware layer's operations (installed by installDeviceHardwareOps).
void installHardwareContextOps();

/// The sink through which a hardware half reports to its GL context: an
/// error is recorded on the context, a revalidation request sets the
/// context's revalidate-drawable flag. The hardware layer's operations
/// install it in every hardware half they build.
ContextReportSink contextReportSink();

/// Runs computeCommandBufferSizes once per process, before the first context
/// is built; later calls do nothing.
void computeCommandBufferSizesOnce();

/// Forgets that the sizes were computed, so the next creation computes
/// them again (tests).
void resetCommandBufferSizesOnce();

} // namespace qa
