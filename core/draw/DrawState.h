// The per-context record of the draw being issued: DrawParameters (what the
// entry points and the front end tell the emitters), the primitive-restart
// state, the masks that gate draw-time work, and the program-binding facts
// the draw checks read.
//
// The record lives in the context's draw-bookkeeping region. A zero-filled
// region is a record not yet set up; drawState() gives it its starting
// values on first use (instance count from OGL_instanceCountOverrideRender,
// every primitive mode but GL_PATCHES allowed).
#pragma once

#include "core/context/GlContext.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/DerivedState.h"
#include "core/resources/BufferStore.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <new>

namespace qa {

struct GpuContextState;

namespace draw {

struct VertexFetchState;
struct VertexInputTable;

/// Flag-word bits the draw path reads or sets beyond those of GlContext.h.
constexpr uint64_t kFlagImmediateModeUsed = 1ull << 15;
constexpr uint64_t kFlagPointsSwitchBits = 0x50100000ull;
constexpr uint64_t kFlagArraysAfterImmediate = 0x240510000ull;
constexpr uint64_t kFlagPrimitiveClassBits = 0x1010040000000000ull;
constexpr uint64_t kFlagPrimitiveClassRecompute = 1ull << 60;
constexpr uint64_t kFlagFramebufferRecheck = 0x2000001080000000ull;
constexpr uint64_t kFlagVertexBuffersDirty = 1ull << 33;
constexpr uint64_t kFlagIndexBufferDirty = 1ull << 34;
constexpr uint64_t kFlagImageHandleUniforms = (1ull << 46) | (1ull << 56);

/// Every mode but GL_PATCHES: the allowed modes without a program.
constexpr uint32_t kModesWithoutProgram = 0x3FFF;

/// The primitive modes of the compatibility profile alone.
constexpr uint32_t kModeQuads = 7;
constexpr uint32_t kModeQuadStrip = 8;
constexpr uint32_t kModePolygon = 9;
inline bool isQuadsMode(uint32_t mode) { return mode >= kModeQuads && mode <= kModePolygon; }

/// Bits of DrawState::primitiveRestartMode.
constexpr uint32_t kRestartEnabled = 1u << 0;
constexpr uint32_t kRestartFixedIndex = 1u << 1;

/// The draw being issued (GL context fields, written by the entry points
/// and the front end, read by the emitters).
struct DrawParameters {
  GLenum indexType;
  /// count x index size, in 64 bits so a large count cannot wrap.
  uint64_t indexBytes;
  uint32_t indexSizeShift;
  uint32_t rangeEnd;
  uint32_t rangeStart;
  uint32_t vertexCount;
  uint8_t rangeKnown;
  uint32_t indexOffset;
  uint8_t indexed;
  uint8_t indicesInBuffer;
  /// What the emitters subtract from the first vertex or add back to the
  /// base vertex: in 64 bits, since it is minus an application base vertex.
  int64_t vertexOffset;
  int32_t baseVertex;
  resources::BufferStore* indexSource;
  resources::BufferStore* indexStore;
  /// Describes client-memory indices (or realigned buffer indices); its
  /// uploader is the context's index upload stream.
  resources::BufferStore clientIndexStore;
  uint32_t mappedVertexBufferMask;
  uint32_t pendingAttribWriteBack;
  uint8_t largeIndexUpload;
  uint32_t streamVertexBase;
  uint32_t streamInstanceBase;
  uint32_t uploadedVertexCount;
  uint8_t advanceInstanceBase;
  uint8_t useStreamBases;
  uint8_t zeroBaseInstance;
  uint32_t instanceCount;
  uint32_t baseInstance;
  uint8_t skipDrawValidation;
};

/// What the draw checks read of the bound programs. The program objects
/// keep these facts up to date as they are bound, linked and validated;
/// without a bound program only the fixed-function side counts.
struct DrawProgramBinding {
  /// A program or pipeline object is current.
  uint8_t hasProgram;
  /// Bit per stage of the current object: 0 vertex, 1 tessellation
  /// control, 2 tessellation evaluation, 3 geometry, 4 fragment.
  uint32_t stageMask;
  /// The per-draw validity bytes of the binding.
  uint8_t vertexValid;
  uint8_t fragmentValid;
  /// The current object is a program pipeline and its validation status.
  uint8_t isPipeline;
  uint8_t pipelineStatus;
  /// GL_FRAGMENT_PROGRAM_ARB is enabled.
  uint8_t fragmentProgramEnabled;
  /// Allowed primitive modes of the current program.
  uint32_t programModes;
  /// The bound vertex program reads the base vertex (draw parameters).
  uint8_t readsBaseVertex;
  /// Geometry and tessellation-evaluation programs bound, with their
  /// output primitives.
  uint8_t geometryBound;
  GLenum geometryOutput;
  uint8_t tessEvalBound;
  GLenum tessEvalOutput;
  /// The fragment program declares a YUV output.
  uint8_t fragmentWritesYuv;
  /// The bound vertex program's input table; null while no GLSL vertex
  /// program reports one (the fixed-function inputs are then the enabled
  /// arrays).
  const VertexInputTable* vertexInputs;
  /// The vertex stage's metadata asks for the client-memory fetch path.
  uint8_t vertexClientPath;
};

/// The emitters' per-context bookkeeping.
struct DrawEmitState {
  /// Set for one draw when a workaround forbids preemption during it.
  uint8_t drawPreemptionGuard;
  /// Vertices drawn since the last mid-batch preemption point.
  uint64_t preemptionVertexCounter;
  /// The rasteriser's class bit: filled primitives and one-pixel lines.
  uint8_t filledOrThinPrimitive;
  /// Conditional rendering is active (a conditional-render query is held).
  uint8_t conditionalRenderActive;
  /// GL_LINE_STIPPLE is enabled.
  uint8_t lineStippleEnabled;
  /// Vertices per patch (glPatchParameteri), 1 to 32.
  uint32_t patchVertices;
  /// Some vertex element is instanced; the cached instance-id element.
  uint8_t anyInstancedElement;
  uint32_t instanceIdElement;
};

struct DrawState {
  uint8_t initialized;
  DrawParameters params;
  /// Bit 0 GL_PRIMITIVE_RESTART, bit 1 GL_PRIMITIVE_RESTART_FIXED_INDEX.
  uint32_t primitiveRestartMode;
  /// The restart index of the current indexed draw.
  uint32_t cutIndex;
  /// Bit m: primitive mode m may be drawn now.
  uint32_t allowedPrimitiveModes;
  /// The mode error of the last desktop draw's validation: 0,
  /// GL_INVALID_ENUM or GL_INVALID_OPERATION.
  uint32_t lastDrawModeError;
  DrawProgramBinding program;
  DrawEmitState emit;
  /// The vertex-fetch record (VertexFetch.h); made on first use, owned.
  VertexFetchState* vertexFetch;
  DerivedState derived;
  ComputeDispatchState compute;
};

/// Gives a zero-filled record its starting values.
DrawState& setUpDrawState(DrawState& state);

/// The context's record, set up on first use. Every draw reads it many
/// times: the set-up test stays inline.
inline DrawState& drawState(GlContext* ctx) {
  auto* state = std::launder(reinterpret_cast<DrawState*>(ctx->drawBookkeepingRegion));
  return state->initialized ? *state : setUpDrawState(*state);
}

/// After a draw: the draw that follows a rendezvous dispatch sets its
/// register back to 0 once the pipeline has drained, and ends the
/// rendezvous. Inline: most draws follow none.
inline void endRendezvousAfterDraw(GlContext* ctx, GpuContextState& gpu) {
  ComputeDispatchState& state = drawState(ctx).compute;
  if (state.rendezvousDispatch)
    closeRendezvous(gpu, state);
}

/// At context teardown, before the hardware half goes: releases the index
/// upload stream and its GPU block.
void releaseDrawState(GlContext* ctx);

/// When the context leaves its thread: an index upload block grown for
/// large client index lists is released rather than kept while the
/// context is idle.
void releaseLargeIndexUpload(GlContext* ctx);

/// The restart index glPrimitiveRestartIndex set.
inline uint32_t restartIndex(const GlContext* ctx) { return ctx->indexedDraw.primitiveRestartIndex; }

} // namespace draw
} // namespace qa
