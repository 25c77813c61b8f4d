// The seam between the driver and the internal-blit engine: the program
// of the blit's id described for the engine.
#include "core/resources/InternalBlitRequest.h"

#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/VertexFetch.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qa {
namespace {

// Never holds null: it starts as runInternalBlitEngine and setInternalBlitEngine swaps a null for
// that same function, so executeInternalBlit calls whatever it loads without a check.
std::atomic<InternalBlitEngine> gEngine{runInternalBlitEngine};
// Null until setBlitProgramLookup installs one, and runInternalBlitEngine refuses each blit while
// it is.
std::atomic<BlitProgramLookup> gProgramLookup{nullptr};

// Where the fragment back-end output keeps the counts of the driver's
// push-constant entries and of the uniform registers, and the twelve
// pixel-stage words that follow its kernel description.
constexpr uint32_t kBlitOutputDriverEntries = 64;
constexpr uint32_t kBlitOutputUniformRegisters = 68;
// A byte offset, not a word index: the twelve words take bytes 8 to 55 of the output, ahead of the
// two counts at 64 and 68.
constexpr uint32_t kBlitOutputPixelWords = 8;
constexpr uint32_t kBlitPixelWordCount = 12;

// Copies the word out because the output is addressed as raw bytes, so neither alignment nor
// aliasing matters. The caller must make sure that four bytes can be read at the offset.
uint32_t readOutputWord(const uint8_t* output, uint32_t byte) {
  uint32_t word = 0;
  std::memcpy(&word, output + byte, sizeof word);
  return word;
}

KernelBuffer* kernelBufferOfResource(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

/// The one variant a blit program is compiled for, as the engine binds it.
bool describeBlitProgram(void* variantCache, BlitProgram& program) {
  // The lookup hands the cache over as void*, so whatever it stores there must really point to a
  // ShaderVariantCache.
  auto* cache = static_cast<ShaderVariantCache*>(variantCache);
  if (!cache)
    return false;
  CollectedVariant first;
  std::vector<CollectedVariant> none;
  // Only the variant put in first is read below; the vector is there to satisfy the call.
  cache->collectVariants(first, none, 0);
  // Each step passes a null on to the next, so the single test of info covers a missing variant, a
  // missing back-end output and missing kernel info.
  const auto* variant = static_cast<const FragmentCompiledVariant*>(first.variant);
  const uint8_t* output = variant ? getFragmentShaderBackEndOutput(variant->executable) : nullptr;
  const uint8_t* info = output ? stageKernelInfoOf(output) : nullptr;
  if (!info)
    return false;
  // The reset waits until those checks have passed, so a refusal up to here leaves the caller's
  // program as it was, and no field keeps a value from earlier use.
  program = BlitProgram{};
  program.pixelShaderCommand = variant->hardwareWords;
  program.extraCommand = variant->extraWords;
  // Points into the kernel info instead of copying it, so the variant's output has to stay alive
  // until the blit has been emitted.
  program.attributeFormats = reinterpret_cast<const uint32_t*>(info + FragmentInfo::AttributeFormats);
  program.kernelBuffer = kernelBufferOfResource(variant->kernelBuffer);
  program.scratchBuffer = kernelBufferOfResource(variant->scratchBuffer);
  // The copy below fills the leading words of PixelStageOutputs in one go. With twelve words the
  // last one must sit at byte 11 * 4 = 44; a member inserted before it would shift the figures,
  // and this stops the build. It checks that last position only, not the order of the members
  // before it.
  static_assert(offsetof(PixelStageOutputs, kernelEntryOffset) == (kBlitPixelWordCount - 1) * sizeof(uint32_t),
                "the pixel-stage figures lead with the output's twelve words, in its order");
  std::memcpy(&program.pixel, output + kBlitOutputPixelWords, kBlitPixelWordCount * sizeof(uint32_t));
  // One flag for both kinds of constants: 0 driver entries and 3 uniform registers give true, 0
  // and 0 give false.
  program.pushConstants =
      readOutputWord(output, kBlitOutputDriverEntries) + readOutputWord(output, kBlitOutputUniformRegisters) != 0;
  // A kernel buffer is required, while a null scratch buffer is accepted. On this failure program
  // has already been overwritten.
  return program.kernelBuffer != nullptr;
}

// The destination needs both its buffer and its state, whatever the source count. Sources are
// checked by buffer only: a count of 0 needs none, 1 needs srcBuffer, 2 needs srcBuffer and
// src2Buffer.
bool operandsPresent(const InternalBlitCall& call) {
  if (call.sourceCount > 2 || call.shaderId >= kBlitShaderCount || !call.dstBuffer || !call.dstState)
    return false;
  if (call.sourceCount >= 1 && !call.srcBuffer)
    return false;
  return call.sourceCount < 2 || call.src2Buffer;
}

/// The allocation a texture's blit views are laid out in.
const GpuResource* blitAllocationOf(const TextureObject& texture) {
  // A single allocation for the whole storage wins; only without one is the plane chosen by the
  // texture's depth-stencil selection used. Null when there is no storage or no such plane.
  const TextureStorage* storage = texture.storage;
  if (!storage)
    return nullptr;
  if (storage->resource)
    return storage->resource;
  const SurfRes* plane = storage->planes[texture.selectedDepthStencilPlane()];
  return plane ? plane->binding.allocation() : nullptr;
}

} // namespace

BlitVertexFetchRecord blitVertexFetchRecord(draw::VertexFetchState* fetch) {
  if (!fetch)
    return BlitVertexFetchRecord{};
  static_assert(kBlitNoSystemValueElement == draw::kNoElement, "one marker for no system-value element");
  // These are addresses inside fetch, so that the engine can change the live state; the record
  // must not outlive it. Only the first three instancing entries are covered, and
  // rectPipelineLinks adds the fourth.
  return BlitVertexFetchRecord{{&fetch->instancing[0].enabled, &fetch->instancing[1].enabled, &fetch->instancing[2].enabled},
                               &fetch->vertexIdElement,
                               &fetch->instanceIdElement,
                               &fetch->anyInstancedElement};
}

RectPipelineLinks rectPipelineLinks(draw::DrawState& state) {
  draw::VertexFetchState* fetch = state.vertexFetch;
  // Without a vertex fetch the fourth instancing link is null too, while the counter and
  // rendezvous links always point into state.
  return RectPipelineLinks{blitVertexFetchRecord(fetch), &state.emit.preemptionVertexCounter,
                           &state.compute.rendezvousDispatch, fetch ? &fetch->instancing[3].enabled : nullptr};
}

void setInternalBlitEngine(InternalBlitEngine engine) {
  // The release store pairs with the acquire load in executeInternalBlit, so a thread that sees
  // the new engine also sees what was written before it was installed.
  gEngine.store(engine ? engine : runInternalBlitEngine, std::memory_order_release);
}

void setBlitProgramLookup(BlitProgramLookup lookup) { gProgramLookup.store(lookup, std::memory_order_release); }

bool runInternalBlitEngine(GlContext* ctx, const InternalBlitCall& call) {
  GpuContextState* gpu = draw::gpuState(ctx);
  const BlitProgramLookup lookup = gProgramLookup.load(std::memory_order_acquire);
  // The request is judged before the lookup runs, because the lookup may have to build the
  // program.
  if (!gpu || !lookup || blitRequestRefusal(call) != BlitRefusal::None)
    return false;
  void* variantCache = nullptr;
  void* pixelShaderOutput = nullptr;
  void* stageOutputFields = nullptr;
  BlitProgram program;
  // pixelShaderOutput is only tested for null; the description itself is taken from the variant
  // cache.
  if (!lookup(ctx, call.shaderId, &variantCache, &pixelShaderOutput, &stageOutputFields) || !pixelShaderOutput ||
      !describeBlitProgram(variantCache, program))
    return false;
  draw::DrawState& state = draw::drawState(ctx);
  const BlitContextLinks links{ctx, &state.emit.preemptionVertexCounter, blitVertexFetchRecord(state.vertexFetch),
                               &state.compute.rendezvousDispatch};
  return emitInternalBlit(*gpu, call, program, links);
}

bool executeInternalBlit(GlContext* ctx, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                         const BlitSurfaceDesc* srcState, KernelBuffer* src2Buffer, const BlitSurfaceDesc* src2State,
                         KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, const BlitSurfaceDesc* dstState,
                         const DepthBufferCommand* depthBufferCommand, const ClearParamsCommand* clearParamsCommand,
                         const BlitTransform& vertices, bool disableAlphaWrite, bool disableRedWrite,
                         bool disableGreenWrite, bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect,
                         uint32_t shaderId, BlitStateCallback* stateCallback, uint32_t, bool srcFlipY, bool dstFlipY,
                         uint32_t sourceCount, const float* borderColor) {
  // The initialisers are positional and must follow the member order of BlitEngineCall; two
  // neighbouring bools swapped would still compile. The transform is passed by address, so the
  // call is valid only while vertices lives.
  const InternalBlitCall call{srcBuffer,        srcAuxBuffer,       srcState,        src2Buffer,      src2State,
                              dstBuffer,        dstAuxBuffer,       dstState,        depthBufferCommand,
                              clearParamsCommand, &vertices,        disableAlphaWrite, disableRedWrite,
                              disableGreenWrite, disableBlueWrite,  filter,          scissorRect,     shaderId,
                              stateCallback,    srcFlipY,           dstFlipY,        sourceCount,     borderColor};
  // Checked here and not in the engine, so a replacement engine also receives only calls with a
  // context and their operands.
  if (!ctx || !operandsPresent(call))
    return false;
  return gEngine.load(std::memory_order_acquire)(ctx, call);
}

bool executeInternalBlitSimple(GlContext* ctx, const void*, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                               const BlitSurfaceDesc* srcState, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                               const BlitSurfaceDesc* dstState, const DepthBufferCommand* depthBufferCommand,
                               const ClearParamsCommand* clearParamsCommand, const BlitTransform& vertices,
                               bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                               bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect, uint32_t shaderId,
                               BlitStateCallback* stateCallback, uint32_t unused, bool srcFlipY, bool dstFlipY,
                               const float* borderColor) {
  // The two nulls are the second source's buffer and state, and the 1 near the end is the source
  // count that makes srcBuffer mandatory.
  return executeInternalBlit(ctx, srcBuffer, srcAuxBuffer, srcState, nullptr, nullptr, dstBuffer, dstAuxBuffer,
                             dstState, depthBufferCommand, clearParamsCommand, vertices, disableAlphaWrite,
                             disableRedWrite, disableGreenWrite, disableBlueWrite, filter, scissorRect, shaderId,
                             stateCallback, unused, srcFlipY, dstFlipY, 1, borderColor);
}

bool executeInternalBlitNoSource(GlContext* ctx, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                                 const BlitSurfaceDesc* dstState, const DepthBufferCommand* depthBufferCommand,
                                 const ClearParamsCommand* clearParamsCommand, const BlitTransform& vertices,
                                 bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                                 bool disableBlueWrite, uint32_t filter, const BlitRect* scissorRect,
                                 uint32_t shaderId, BlitStateCallback* stateCallback, uint32_t unused, bool dstFlipY) {
  // A source count of 0 lets the null sources pass operandsPresent; with nothing sampled, the
  // source flip is false and the border colour null.
  return executeInternalBlit(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, dstBuffer, dstAuxBuffer, dstState,
                             depthBufferCommand, clearParamsCommand, vertices, disableAlphaWrite, disableRedWrite,
                             disableGreenWrite, disableBlueWrite, filter, scissorRect, shaderId, stateCallback, unused,
                             false, dstFlipY, 0, nullptr);
}

bool describeBlitSurface(const TextureObject& texture, BlitSurfaceDesc& state, int32_t layer) {
  // Null info ends the call before state is touched.
  const HvqResourceInfo* info = resourceInfoOf(blitAllocationOf(texture));
  if (!info)
    return false;
  describeBlitLayer(state, layer, getArrayPitch(*info));
  return true;
}

} // namespace qa
