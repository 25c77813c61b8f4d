// The internal blit as the rest of the driver asks for it: one rectangle
// drawn through the 3D pipeline with one of the driver's blit shaders, from
// up to two sampled sources into a colour or depth destination, each operand
// an allocation and the SurfaceState image it is viewed through.
//
// The blit programs belong to the screen's blit shader library, a layer
// above: the driver installs its lookup at load. The engine
// (hw/blit/BlitEngine.h) writes the whole pipeline of the blit into the
// context's batch with the program of the id.
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitEngine.h"
#include "hw/blit/BlitRequest.h"
#include "hw/rectops/RectPipeline.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct TextureObject;
namespace draw {
struct DrawState;
struct VertexFetchState;
}

/// The arguments of one internal blit, as the engine receives them.
using InternalBlitCall = BlitEngineCall;

/// The engine's entry; true when the operation was written into the batch.
using InternalBlitEngine = bool (*)(GlContext* ctx, const InternalBlitCall& call);

/// The last draw's vertex-fetch record as the engine resets it; all null
/// before the context's first draw.
BlitVertexFetchRecord blitVertexFetchRecord(draw::VertexFetchState* fetch);

/// What a rectangle pipeline (clears, fills, aux operations) reads and
/// resets of the context's draw state: the last draw's vertex fetch, the
/// preemption vertex counter and the pending rendezvous reset.
RectPipelineLinks rectPipelineLinks(draw::DrawState& state);

/// Replaces the engine, for tests that watch the requests; null puts the
/// driver's engine back.
void setInternalBlitEngine(InternalBlitEngine engine);

/// The blit shader library's lookup: the variant cache and the back end's
/// pixel-shader output of \p id's program for ctx's screen, built first
/// when it is not; the last output is not read. False when the id has no
/// program on the screen.
using BlitProgramLookup = bool (*)(GlContext* ctx, uint32_t id, void** variantCache, void** pixelShaderOutput,
                                   void** stageOutputFields);

/// Installs the lookup of every later blit; without one every blit is
/// refused.
void setBlitProgramLookup(BlitProgramLookup lookup);

/// The driver's engine: the program of the call's id looked up and bound,
/// the pipeline written by emitInternalBlit. False, with nothing written,
/// when the id has no program, its cache no variant, or the engine refuses
/// the request.
bool runInternalBlitEngine(GlContext* ctx, const InternalBlitCall& call);

/// One internal blit. \p srcBuffer is required for one or two sources,
/// \p src2Buffer for two; the aux buffers are relocated only when their
/// state's aux mode is set; the depth commands serve the depth shader ids
/// only (null clear parameters: the template's). \p filter GL_NEAREST or
/// GL_LINEAR sets both filters, another value keeps the sampler template's;
/// \p borderColor given samples clamped to that border. The argument
/// after \p stateCallback is not read. False, with nothing written, when
/// it could not be written: no hardware context, a shader id past the
/// table, more than two sources or an operand the source count needs
/// missing, a colour id into a format without a render format, a depth id
/// without a depth-buffer command, or an id without a program.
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

/// executeInternalBlit with no source at all: the constant-colour and
/// constant-depth ids, which read nothing but their constants.
bool executeInternalBlitNoSource(GlContext* ctx, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                                 const BlitSurfaceDesc* dstState, const DepthBufferCommand* depthBufferCommand,
                                 const ClearParamsCommand* clearParamsCommand, const BlitTransform& vertices,
                                 bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                                 bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect,
                                 uint32_t shaderId, BlitStateCallback* stateCallback, uint32_t unused, bool dstFlipY);

/// Turns \p state, a SurfaceState of \p texture, into a two-dimensional
/// array view of its layer \p layer (for sampling one layer of an array,
/// cube or 3D texture), with the array pitch of the texture's storage
/// allocation, or of the plane surface the texture samples when the
/// storage is split. False, with \p state unchanged, for a texture with
/// neither.
bool describeBlitSurface(const TextureObject& texture, BlitSurfaceDesc& state, int32_t layer);

} // namespace qa
