// The internal blit as the rest of the driver asks for it: one rectangle
// drawn through the 3D pipeline with one of the driver's blit shaders, from
// up to two sampled sources into a colour or depth destination, each operand
// an allocation and the SurfaceState image it is viewed through.
//
// The engine that binds the shader and the surfaces and draws the rectangle
// belongs to the internal-blit subsystem, which installs itself here. Until
// it does, the least form runs: it writes the operation's frame into the
// context's batch (a stall, so that the rectangle sees what the commands
// before it stored, then the rectangle-list topology and one three-vertex
// rectangle primitive, from the hardware context's prebuilt images) and binds
// neither shader nor surfaces, so nothing is computed yet.
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct TextureObject;

/// The arguments of one internal blit, as the engine receives them.
struct InternalBlitCall {
  KernelBuffer* srcBuffer;
  KernelBuffer* srcAuxBuffer;
  const BlitSurfaceDesc* srcState;
  KernelBuffer* src2Buffer;
  const BlitSurfaceDesc* src2State;
  KernelBuffer* dstBuffer;
  KernelBuffer* dstAuxBuffer;
  const BlitSurfaceDesc* dstState;
  const DepthBufferCommand* depthBufferCommand;
  const ClearParamsCommand* clearParamsCommand;
  const BlitTransform* vertices;
  uint8_t disableAlphaWrite;
  uint8_t disableRedWrite;
  uint8_t disableGreenWrite;
  uint8_t disableBlueWrite;
  uint32_t filter;
  const BlitRect* scissorRect;
  uint32_t shaderId;
  BlitStateCallback* stateCallback;
  uint8_t srcFlipY;
  uint8_t dstFlipY;
  uint32_t sourceCount;
  const float* borderColor;
};

/// The engine's entry; true when the operation was written into the batch.
using InternalBlitEngine = bool (*)(GlContext* ctx, const InternalBlitCall& call);

/// Installs the engine (null goes back to the least form).
void setInternalBlitEngine(InternalBlitEngine engine);

/// One internal blit. \p srcBuffer is required for one or two sources,
/// \p src2Buffer for two; the aux buffers are relocated only when their
/// state's aux mode is set; the depth commands serve the depth shader ids
/// only (null clear parameters: the template's). \p filter GL_NEAREST or
/// GL_LINEAR sets both filters, another value keeps the sampler template's;
/// \p borderColor given samples clamped to that border. The argument
/// after \p stateCallback is not read. False when it could not be written:
/// no hardware context, a shader id past the table, more than two sources
/// or an operand the source count needs missing, or the engine refused.
bool executeInternalBlit(GlContext* ctx, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                         const BlitSurfaceDesc* srcState, KernelBuffer* src2Buffer, const BlitSurfaceDesc* src2State,
                         KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, const BlitSurfaceDesc* dstState,
                         const DepthBufferCommand* depthBufferCommand, const ClearParamsCommand* clearParamsCommand,
                         const BlitTransform& vertices, bool disableAlphaWrite, bool disableRedWrite,
                         bool disableGreenWrite, bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect,
                         uint32_t shaderId, BlitStateCallback* stateCallback, uint32_t unused, bool srcFlipY,
                         bool dstFlipY, uint32_t sourceCount, const float* borderColor);

/// executeInternalBlit with one sampled source and no second one; the
/// leading \p unusedLeading is not read.
bool executeInternalBlitSimple(GlContext* ctx, const void* unusedLeading, KernelBuffer* srcBuffer,
                               KernelBuffer* srcAuxBuffer, const BlitSurfaceDesc* srcState, KernelBuffer* dstBuffer,
                               KernelBuffer* dstAuxBuffer, const BlitSurfaceDesc* dstState,
                               const DepthBufferCommand* depthBufferCommand,
                               const ClearParamsCommand* clearParamsCommand, const BlitTransform& vertices,
                               bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                               bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect, uint32_t shaderId,
                               BlitStateCallback* stateCallback, uint32_t unused, bool srcFlipY, bool dstFlipY,
                               const float* borderColor);

/// Turns \p state, a SurfaceState of \p texture, into a two-dimensional
/// array view of its layer \p layer (for sampling one layer of an array,
/// cube or 3D texture), with the array pitch of the texture's storage
/// allocation, or of the plane surface the texture samples when the
/// storage is split. False, with \p state unchanged, for a texture with
/// neither.
bool describeBlitSurface(const TextureObject& texture, BlitSurfaceDesc& state, int32_t layer);

} // namespace qa
