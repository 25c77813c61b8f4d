//===- hw/blit/BlitEngine.h - One internal blit through the 3D pipeline ---===//
//
// The engine writes into the context's open batch a complete pipeline of
// its own for one rectangle: vertex fetch from the internal vertex buffer,
// the programmable stages before rasterisation disabled, clipping and
// set-up with the viewport transform off (positions are destination
// pixels), the blit program's pixel stage with its binding table and
// sampler, blending, depth and the destination's multisample state, then
// a three-vertex rectangle list. It brackets the draw with the flushes that
// make its sources readable and its result visible, stamps the operands'
// use and marks nearly every hardware state group dirty, so that the next
// application draw sends its own state again.
//
// Room is decided once, before anything is written: when the batch cannot
// take a whole blit it is flushed first, and the emission itself never
// runs short. Nothing is allocated and no lock is taken.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShaderStageState.h"
#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitCommands.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;
struct KernelBuffer;

/// The arguments of one internal blit, as the engine receives them.
struct BlitEngineCall {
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

/// The compiled blit program of a shader id as the engine binds it.
struct BlitProgram {
  /// The variant's pixel-shader command image (12 dwords): kernel offsets,
  /// binding-table and sampler counts, dispatch widths and start registers
  /// as the back end laid them out.
  const uint32_t* pixelShaderCommand;
  /// The variant's pixel-shader extra image (2 dwords); null: the
  /// template's.
  const uint32_t* extraCommand;
  /// The 32 attribute component formats (low 2 bits); null: all 0.
  const uint32_t* attributeFormats;
  KernelBuffer* kernelBuffer;
  KernelBuffer* scratchBuffer;
  PixelStageOutputs pixel;
  /// The program reads push constants.
  bool pushConstants;
};

/// No vertex-id or instance-id element.
constexpr uint32_t kBlitNoSystemValueElement = 0xFFFFFFFFu;

/// Turns off on the GPU what \p record says the last draw left on, and
/// records that it did: the instancing of elements 0 to 2 and the
/// system-generated values.
void emitVertexFetchResets(GpuContextState& gpu, const BlitVertexFetchRecord& record);

/// What the engine reaches of the GL context above the hardware half: the
/// context handed to the state callback, the vertex counter of mid-batch
/// preemption (null: none), the vertex-fetch record and the draw path's
/// pending register reset (null: none).
struct BlitContextLinks {
  GlContext* ctx;
  uint64_t* preemptionVertexCounter;
  BlitVertexFetchRecord vertexFetch;
  uint8_t* registerResetPending;
};

/// Why a blit was not written.
enum class BlitRefusal : uint8_t {
  None,
  /// A colour id into a format the render path cannot write.
  NoRenderFormat,
  /// A depth id without the destination's depth-buffer command.
  NoDepthCommand,
};

/// The refusal of \p call decided before the program is looked up: a
/// colour id whose destination format has no render format, a depth id
/// without a depth-buffer command. Writes nothing.
BlitRefusal blitRequestRefusal(const BlitEngineCall& call);

/// The format a colour id writes its destination with: id 89 its own, the
/// others the render format of the destination's format. False when there
/// is none.
bool blitRenderFormat(uint32_t shaderId, uint32_t surfaceFormat, uint32_t& renderFormat);

/// Writes the whole blit of \p call with \p program into \p gpu's batch.
/// False, with nothing written, when blitRequestRefusal refuses it; a
/// batch flush for room is the only thing that may precede the emission.
bool emitInternalBlit(GpuContextState& gpu, const BlitEngineCall& call, const BlitProgram& program,
                      const BlitContextLinks& links);

} // namespace qa
