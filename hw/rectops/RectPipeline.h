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
//   per segment: stage disables, set-up, viewport, pixel constants,
//   multisample, render target; per layer: depth buffers, depth-stencil
//   state and vertex elements (first layer), the workaround flushes when
//   due, the pixel stage (first layer), vertices and primitive, room for
//   the next layer (a short batch ends the segment, which the next batch
//   writes again from its first command); the end marks.
//
// A segment is never split inside a layer. Nothing here reports an error:
// room is made before anything is written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitEngine.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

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

/// The vertex-stage group, the tessellation stages and the geometry-stage
/// group, all off, with their constant (and gather) commands.
void emitRectStageDisables(GpuContextState& gpu);

/// Clip, strips-and-fans (viewport transform off: positions are pixels),
/// raster (no scissor: the rectangle is already clipped) and the attribute
/// set-up of one attribute, as a blit sets them up; with \p flatAttribute
/// the attribute is the provoking vertex's, bits unchanged.
void emitRectSetupCommands(GpuContextState& gpu, bool flatAttribute);

/// The clip viewport over a \p width x \p height target and the
/// colour-calc viewport, with their pointers.
void emitRectViewport(GpuContextState& gpu, uint32_t width, uint32_t height);

/// The pixel stage's (gather and) constant commands, no constants.
void emitRectPixelConstants(GpuContextState& gpu);

/// 3DSTATE_MULTISAMPLE for \p samples, then, with \p tablePointers, the
/// shadow's binding-table pointers of the vertex, hull, domain and
/// geometry stages unchanged.
void emitRectMultisample(GpuContextState& gpu, uint32_t samples, bool tablePointers);

/// The shadow's binding-table pointers of the vertex, hull, domain and
/// geometry stages unchanged.
void emitRectStageTablePointers(GpuContextState& gpu);

/// The render target of a depth or stencil operation: \p prepared (16
/// dwords, or null for none) as a null surface, with \p buffer relocated
/// into it, bound as the pixel stage's first render target.
void emitRectNullRenderTarget(GpuContextState& gpu, const uint32_t* prepared, KernelBuffer* buffer);

/// \p state (16 dwords) with \p buffer relocated into it, bound as the
/// pixel stage's first render target.
void emitRectRenderTarget(GpuContextState& gpu, const uint32_t* state, KernelBuffer* buffer);
/// emitRectRenderTarget with, when the state has an aux mode, the separate
/// aux allocation \p aux (null: none, or inside \p buffer) relocated into
/// its aux address.
void emitRectColorRenderTarget(GpuContextState& gpu, const uint32_t* state, KernelBuffer* buffer, KernelBuffer* aux);

/// The blend record with \p writeDisables (bits 3 alpha, 2 red, 1 green,
/// 0 blue) and the colour-calc record, their pointers, the pixel blend
/// command (a render target written unless all four are disabled) and the
/// sample mask.
void emitRectStateRecords(GpuContextState& gpu, uint32_t writeDisables);

/// 3DSTATE_WM_DEPTH_STENCIL: the depth test, write and function, and, with
/// \p stencil, writes and test on with REPLACE on pass, \p stencilMask as
/// test and write mask and \p reference.
void emitRectDepthStencilCommand(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                                 bool stencil, uint8_t stencilMask, uint8_t reference);

/// The state of a colour rectangle: the channels of \p channelMask (bit 0
/// R, 1 G, 2 B, 3 A) written ("OGL_cullAtCC" writes none), no depth or
/// stencil.
void emitRectBlendState(GpuContextState& gpu, uint32_t channelMask);

/// The depth-stencil state of a rectangle: blend and colour-calc from
/// their templates, 3DSTATE_WM_DEPTH_STENCIL with the depth test, write
/// and function, and, with \p stencil, writes and test on with REPLACE on
/// pass, \p stencilMask as test and write mask and \p reference; then the
/// sample mask and the pixel blend command.
void emitRectDepthStencilState(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                               bool stencil, uint8_t stencilMask, uint8_t reference);

/// The three vertex elements (zero; the four floats at byte 0; the four
/// components at byte \p secondOffset) and what the last draw left of
/// instancing and system values turned off.
void emitRectVertexElements(GpuContextState& gpu, const BlitVertexFetchRecord& record, uint32_t secondOffset);

/// The flush sequence the platform wants before the first rectangle
/// pipeline of a batch changes depth state; runs only while the batch's
/// workaroundFlushPending is set and clears it. True when it ran.
bool emitRectWorkaroundFlushes(GpuContextState& gpu);

/// 3DSTATE_WM (no forced kill), 3DSTATE_PS (no kernel) and
/// 3DSTATE_PS_EXTRA (no valid pixel shader).
void emitRectPixelStageOff(GpuContextState& gpu);

/// Three vertices of (x, y, z, w) in the internal vertex buffer and the
/// vertex-buffer command reading them.
void emitRectVertices48(GpuContextState& gpu, const float (&vertices)[12]);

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
