//===- hw/rectops/RectPipeline.h - The frame every rectangle pipeline shares ===//
//
// Clears and aux operations do not go through the draw path: each writes a
// complete pipeline of its own into the open batch, draws its rectangle
// (or starts a depth-buffer operation) and leaves the draw path's state
// dirty, so that the next application draw sends everything again. These
// routines are the pieces every such pipeline is built from, in the order
// the pipelines write them:
//
//   statistics off; room (a flush when short, else the caller's flush);
//   per segment: the vertex stage, stage disables (tessellation) and the
//   geometry stage off, set-up, viewport, pixel constants,
//   multisample, render target; per layer: depth buffers, depth-stencil
//   state and vertex elements (first layer), the workaround flushes when
//   due, the pixel stage (first layer), vertices and primitive, room for
//   the next layer (a short batch ends the segment, which the next batch
//   writes again from its first command); the end marks.
//
// A segment is never split inside a layer. Nothing here reports an error:
// room is made before anything is written, and an operation makes sure of
// its pixel kernel (hw/rectops/RectPixelKernel.h) before its first
// command.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitEngine.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;
class SurfaceState;

/// The request of a rectangle operation; x1 and y1 exclusive.
struct RectOpRequest {
  uint32_t kind;
  int32_t x0;
  int32_t x1;
  int32_t y0;
  int32_t y1;
};

/// RectOpRequest::kind bits: planes, operation, pipeline.
enum RectOpKindBits : uint32_t {
  kRectOpDepthPlane = 0x1,
  kRectOpStencilPlane = 0x2,
  kRectOpClear = 0x10,
  kRectOpDepthResolveBit = 0x20,
  kRectOpHizResolveBit = 0x40,
  kRectOpOrdinaryPipeline = 0x100,
  kRectOpHizPipeline = 0x200,
  kRectOpDepthAuxPipeline = 0x400,
};

/// The kinds in use by the depth and stencil operations.
constexpr uint32_t kRectOpOrdinaryClear = 0x111;
constexpr uint32_t kRectOpHizClear = 0x211;
constexpr uint32_t kRectOpDepthResolve = 0x421;
constexpr uint32_t kRectOpHizResolve = 0x441;

/// The planes word of the depth and stencil clears (the GL clear bits).
constexpr uint32_t kClearPlaneDepth = 0x100;
constexpr uint32_t kClearPlaneStencil = 0x400;

/// What a rectangle pipeline reaches of the context above the hardware
/// half: the last draw's vertex-fetch record, the vertex counter of
/// mid-batch preemption and the draw path's pending register reset (null:
/// none).
struct RectPipelineLinks {
  BlitVertexFetchRecord vertexFetch;
  uint64_t* preemptionVertexCounter;
  uint8_t* registerResetPending;
  /// The instancing enable of vertex element 3, which the four-element
  /// layout also reads (null: none).
  uint8_t* element3Instanced;
};

/// The room tests: before the first segment (every figure), between the
/// layers of an ordinary clear, before and between the layers of a
/// depth-buffer operation, and before a colour aux operation (every
/// figure, 19 relocations).
enum class RectRoomTest : uint8_t { BeforeFirstSegment, BetweenLayers, DepthOperation, ColorAuxOperation };

/// True when the open batch is short for \p test: 22 relocations or fewer
/// free, 1,024 bytes or fewer in a tested heap, 4,096 bytes or fewer of
/// batch, 48 bytes or fewer of internal vertex buffer, or a full working
/// set once the batch holds GPU work, tested in that order. The first
/// test also sets the nearly-full flag of each heap and of the batch it
/// reached.
bool rectRoomShort(GpuContextState& gpu, RectRoomTest test);

/// Statistics off (before the room test) or on (at the end).
void emitRectStatistics(GpuContextState& gpu, bool enable);

/// The hull, tessellator and domain stages off, each with its (gather
/// and) constant commands, the topology filter between the hull stage and
/// its constants; where the platform asks for it the hull command's
/// remembered instancing is forgotten first. The vertex and geometry
/// stages stay as the previous draw left them.
void emitRectStageDisables(GpuContextState& gpu);

/// The vertex-stage group of a pipeline that replaces every stage:
/// (gather and) constant commands, the vertex stage passing its entry on
/// (read offset 1) and vertex fetch.
void emitRectVertexStageOff(GpuContextState& gpu);

/// The geometry-stage group of such a pipeline: the geometry stage off,
/// its (gather and) constant commands and stream output.
void emitRectGeometryStageOff(GpuContextState& gpu);

/// Every stage before rasterisation off in the form the pixel draws use:
/// the vertex group, the hull, tessellator and domain stages with their
/// constants (the topology filter after the hull command when
/// \p topologyFilter: the image draws), the geometry group.
void emitRectAllStagesOff(GpuContextState& gpu, bool topologyFilter);

/// Clip (guard band; "OGL_cullCLnoVS" or "OGL_cullAtCL" cull both faces
/// early), strips-and-fans (viewport transform off: positions are
/// pixels), raster (no scissor: the rectangle is already clipped; no
/// culling with "OGL_cullAtSF"), the raster register mirror where the
/// platform wants it, and the attribute set-up: \p twoAttributes passes
/// two flat attributes (the vertex's position copy and its value) from
/// read offset 1; otherwise none from offset 1, or one from offset 0
/// where the platform reads the position as an attribute.
void emitRectSetupCommands(GpuContextState& gpu, bool twoAttributes);

/// The largest pixel the clip viewport lets through.
struct RectViewportMax {
  float x;
  float y;
};

/// The clip viewport over a \p width x \p height target (the surface the
/// operation writes) and the depth-range viewport, with their pointers.
/// The clip viewport's maxima.
RectViewportMax emitRectViewport(GpuContextState& gpu, uint32_t width, uint32_t height);

/// The pixel stage's (gather and) constant commands, no constants.
void emitRectPixelConstants(GpuContextState& gpu);

/// 3DSTATE_MULTISAMPLE for \p samples, then, with \p tablePointers, the
/// shadow's binding-table pointers of the vertex, hull, domain and
/// geometry stages unchanged.
void emitRectMultisample(GpuContextState& gpu, uint32_t samples, bool tablePointers);

/// The shadow's binding-table pointers of the vertex, hull, domain and
/// geometry stages unchanged.
void emitRectStageTablePointers(GpuContextState& gpu);

// The render-target bindings. Each binds one SurfaceState as the pixel
// stage's first render target (the binding-table entry the draw path and
// the GPU read render target 0 from): the state is copied into the
// surface-state heap, with dword 0 bit 9 set for the block-compressed
// formats that need it where the platform asks for it; \p buffer is
// relocated (write) into its address; an aux buffer into the aux address
// when the state's aux mode has its low two bits 1 (modes 1 and 5); where
// the platform asks for it the render cache is flushed before every 17th
// binding. The routines that take the caller's state set bit 9 in it too.

/// The caller's \p state with \p buffer, no aux.
void bindRectRenderTarget(GpuContextState& gpu, KernelBuffer* buffer, SurfaceState& state);

/// The caller's \p state, its first array element first set to \p layer,
/// with \p buffer and the aux allocation \p aux (null: none); where the
/// platform asks for it the render-target type register follows the
/// relocations.
void bindRectRenderTargetLayer(GpuContextState& gpu, KernelBuffer* buffer, KernelBuffer* aux, SurfaceState& state,
                               uint32_t layer);

/// The null render target of a depth or stencil operation: a copy of the
/// storage's \p unrotated state (null: all zero) as a null surface, linear
/// where the platform asks for it, with the storage's \p buffer.
void bindRectNullRenderTarget(GpuContextState& gpu, const SurfaceState* unrotated, KernelBuffer* buffer);

/// The caller's \p state with \p buffer and the separate aux allocation
/// \p aux (null: none, or inside \p buffer), with the register write of
/// bindRectRenderTargetLayer.
void bindRectRenderTargetWithAux(GpuContextState& gpu, SurfaceState& state, KernelBuffer* buffer, KernelBuffer* aux);

/// The colour mask of each draw buffer (bit 0 R, 1 G, 2 B, 3 A: written)
/// and whether the draw framebuffer has more than one active draw buffer.
struct RectDrawBufferMasks {
  uint8_t channels[8];
  bool multipleDrawBuffers;
};

/// The channels draw buffer \p index writes: its own mask with several
/// draw buffers, else draw buffer 0's.
uint32_t rectDrawBufferChannels(const RectDrawBufferMasks& masks, uint32_t index);

/// Whether a blend state for \p channelMask disables a channel:
/// "OGL_cullAtCC" disables all four, \p writeAll none, else those the
/// mask leaves out.
bool rectBlendMasksChannel(uint32_t channelMask, bool writeAll);

/// The full blend record (its header and eight render-target entries from
/// the template) with render target 0's write-disable bits for
/// \p channelMask (bit 0 R, 1 G, 2 B, 3 A: written), its pointer and the
/// pixel-blend command taken from the record. "OGL_cullAtCC" disables all
/// four channels; otherwise \p writeAll disables none. \p someChannelMasked
/// is set when a channel is disabled.
void emitRectBlendStateForMask(GpuContextState& gpu, uint32_t channelMask, bool writeAll, bool& someChannelMasked);

/// emitRectBlendStateForMask with the channels of draw buffer \p index
/// (rectDrawBufferChannels).
void emitRectBlendStateForDrawBuffer(GpuContextState& gpu, const RectDrawBufferMasks& masks, uint32_t index,
                                     bool writeAll, bool& someChannelMasked);

/// The pixel-blend command's dword 1 for a blend record's \p header and
/// render target 0's first dword \p entry, from the command's template.
uint32_t rectPixelBlendDword(uint32_t header, uint32_t entry);

/// What a colour rectangle writes beside its blend state: the
/// colour-calculator record and its pointer, the depth-stencil command
/// (depth and stencil off) and the sample mask.
void emitRectColorTargetState(GpuContextState& gpu);

/// The depth-stencil state of a rectangle, in order: the short blend
/// record and the colour-calculator record from their templates and their
/// pointers; the depth-stencil command with the depth test, write and
/// function and, with \p stencil, writes and test on with REPLACE on
/// pass, \p stencilMask as test and write mask and \p reference; the
/// sample mask; the pixel-blend command from the blend templates.
void emitRectDepthStencilState(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                               bool stencil, uint8_t stencilMask, uint8_t reference);

/// The vertex elements of a rectangle, each four floats of vertex buffer
/// 0: element 0 all zero, elements 1 and 2 the vertex's first 16 bytes
/// and, with \p fourElements, element 3 its second 16 bytes. What the last
/// draw left of instancing in elements 0 to 3 and of system values is
/// turned off.
void emitRectVertexElements(GpuContextState& gpu, const RectPipelineLinks& links, bool fourElements);

/// The three-element layout, with what the last draw left of instancing in
/// elements 0 to 2 and of system values turned off.
void emitRectVertexElements3(GpuContextState& gpu, const RectPipelineLinks& links);

/// The depth, stencil and HiZ buffer commands of a rectangle on a depth
/// or stencil surface, in that order. With \p useDepthImage and a
/// \p depth buffer: \p depthImage (the surface's prebuilt depth-buffer
/// command) with depth write = \p depthWrite, stencil write =
/// \p stencilWrite, HiZ on when \p hiz is given and \p firstLayer as its
/// first layer, \p depth relocated; otherwise the null depth buffer of the
/// stencil buffer's type and size (format code 3, no address, level 0,
/// stencil write = \p stencilWrite) with \p firstLayer too, since the
/// stencil buffer is written at the depth buffer's layer. With \p stencilWrite and a
/// \p stencil buffer, the enabled stencil command with its pitches and
/// address, else the template; with the depth image and \p hiz, the HiZ
/// command likewise, else the template. Every relocation is a write; the
/// surfaces are not told they were rendered into (the caller does that).
void emitRectDepthBuffers(GpuContextState& gpu, const DepthBufferCommand* depthImage, KernelBuffer* depth,
                          KernelBuffer* stencil, KernelBuffer* hiz, bool depthWrite, bool stencilWrite,
                          bool useDepthImage, uint32_t firstLayer);

/// The depth, HiZ, clear-parameter and stencil commands of an operation
/// on prebuilt images: \p depthImage with \p depth relocated; the HiZ
/// command with \p hiz's pitches and address; \p clearParams when given;
/// \p stencilImage with \p stencil relocated. An image goes only with its
/// buffer (and the HiZ command only with the depth buffer): without one the
/// command's template, the null buffer, is sent, so that no command names
/// a buffer without its address. Every relocation is a write.
void emitRectDepthBuffersFromImages(GpuContextState& gpu, KernelBuffer* depth, KernelBuffer* hiz, KernelBuffer* stencil,
                                    const DepthBufferCommand* depthImage, const ClearParamsCommand* clearParams,
                                    const StencilBufferCommand* stencilImage);

/// The cache flushes every workaround flush sequence opens with: the
/// serial cache flush, then the stalls and flushes the workaround table
/// asks before state is changed.
void emitRectWorkaroundFlushHead(GpuContextState& gpu);

/// The flush sequence the platform wants before the first rectangle
/// pipeline of a batch changes depth state; runs only while the batch's
/// workaroundFlushPending is set and clears it. True when it ran.
bool emitRectWorkaroundFlushes(GpuContextState& gpu);

/// 3DSTATE_WM (no forced kill), 3DSTATE_PS (no kernel) and
/// 3DSTATE_PS_EXTRA (no valid pixel shader).
void emitRectPixelStageOff(GpuContextState& gpu);

/// Three vertices of (x, y, z, w) in the internal vertex buffer and the
/// vertex-buffer command reading them at a pitch of 16.
void emitRectVertices48(GpuContextState& gpu, const float (&vertices)[12]);

/// Three vertices of two 16-byte attributes (the position, then the
/// value's four components) at a pitch of 32.
void emitRectVertices96(GpuContextState& gpu, const uint32_t (&vertices)[24]);

/// \p bytes of vertices of \p pitch bytes in the internal vertex buffer
/// and the vertex-buffer command reading them.
void emitRectVertexData(GpuContextState& gpu, const void* vertices, uint32_t bytes, uint32_t pitch);

/// The rectangle-list primitive.
void emitRectPrimitive(GpuContextState& gpu, const RectPipelineLinks& links);

/// The state groups a pipeline that draws a primitive overwrote, marked
/// for the next draw to send again.
void leaveRectStateDirty(GpuContextState& gpu);

/// The end of a pipeline that drew: dirty marks, the serial advanced,
/// statistics on and the debug submissions after every primitive.
void endRectPipeline(GpuContextState& gpu);

/// The sample exponent of \p samples: 2 -> 1, 4 -> 2, 8 -> 3, 16 -> 4,
/// anything else 0.
uint32_t rectSampleExponent(uint32_t samples);

} // namespace qa
