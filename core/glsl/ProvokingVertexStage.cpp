//===- core/glsl/ProvokingVertexStage.cpp - The strip-reordering stage ---===//
#include "core/glsl/ProvokingVertexStage.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantKeys.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/llvm_codegen/DefaultShaders.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"
#include "hw/ProvokingVertexProgram.h"

#include <cstring>

namespace qa {
namespace {

// Supplies the context-side callbacks for the geometry program that insertProvokingVertexGs places
// behind the current vertex program. insertProvokingVertexProgram bundles them with the context
// and a summary of the vertex outputs; the callbacks take untyped pointers and cast them back to
// the shader, metadata and cache types used here. The programs in the hardware context's
// provokingVertexGsCache are recognised by address and destroyed together by
// releaseProvokingVertexPrograms.
GlContext *contextOf(void *context) { return static_cast<GlContext *>(context); }

// On failure the result is null and *metadata is not written, so the caller must check the shader
// before using the metadata.
void *buildShader(void *context, uint32_t stageKind, const void *vertexInterface, void **metadata) {
  auto *neighbour = static_cast<ShaderMetadata *>(const_cast<void *>(vertexInterface));
  IntermediateShader *shader = nullptr;
  ShaderMetadata *built = nullptr;
  if (!buildDefaultShader(contextOf(context)->shaderCompilerContext, stageKind, neighbour, &shader, &built, nullptr))
    return nullptr;
  *metadata = built;
  return shader;
}

/// The program is a geometry stage cache of its own, shared by every use;
/// its first variant compiled under \p keyImage.
const void *compileProgram(void *context, uint32_t stageKind, const uint8_t *keyImage, void *shader,
                           void *metadata) {
  GlContext *ctx = contextOf(context);
  GeometryVariantKey key;
  // Copies the smaller of the two sizes, so neither the key nor the image is overrun; if the key
  // is larger, its tail keeps the values it was constructed with.
  std::memcpy(static_cast<void *>(&key), keyImage, sizeof key < kGeometryKeyBytes ? sizeof key : kGeometryKeyBytes);
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, ctx, nullptr, static_cast<ShaderMetadata *>(metadata), uint8_t(stageKind),
                       static_cast<IntermediateShader *>(shader), &key, 0, 0, nullptr);
  // Set after initStageCompileInfo so that the initialisation cannot overwrite it.
  info.defaultBindingSlot = -1;
  return createGeometryShaderVariantCache(ctx, info);
}

void releaseMetadata(void *metadata) { ShaderMetadata::release(static_cast<ShaderMetadata *>(metadata)); }

// Calls through the pointer, so the shader must not be null.
void releaseShader(void *shader) { static_cast<IntermediateShader *>(shader)->release(); }

void bindGeometry(GpuContextState &gpu, const void *program) {
  bindGeometryProgram(gpu.hardware, static_cast<const ShaderVariantCache *>(program));
}

// Without a bound vertex program the result is false, null and 0. A program lacking metadata or
// output declarations still reports true with a count of 0.
VertexProgramOutputs vertexOutputs(const HardwareContext &hw) {
  const auto *vertex = static_cast<const ShaderVariantCache *>(hw.vertexProgram);
  ShaderMetadata *metadata = vertex ? vertex->shaderMetadata : nullptr;
  const ShaderDeclInfo *outputs = metadata ? ShaderMetadata::getOutputDeclInfo(metadata) : nullptr;
  return VertexProgramOutputs{vertex != nullptr, metadata, outputs ? uint32_t(outputs->usedCount) : 0};
}

} // namespace

void insertProvokingVertexProgram(GlContext *ctx) {
  GpuContextState *gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  // The initialiser is positional, so its order must follow the members of ProvokingVertexGsOps.
  // The first value is the context that contextOf casts back inside the callbacks.
  const ProvokingVertexGsOps ops = {ctx,           buildShader,       compileProgram, releaseMetadata,
                                    releaseShader, setPipelineShape, bindGeometry};
  insertProvokingVertexGs(*gpu, vertexOutputs(gpu->hardware), ops);
}

// Compares addresses only. Null is rejected first because empty cache places are null too and
// would otherwise count as a match.
bool holdsProvokingVertexProgram(const HardwareContext &hw, const void *slot) {
  if (!slot)
    return false;
  for (const void *program : hw.provokingVertexGsCache)
    if (program == slot)
      return true;
  return false;
}

void releaseProvokingVertexPrograms(GlContext *ctx) {
  GpuContextState *gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  HardwareContext &hw = gpu->hardware;
  // Unbinding comes before the loop; otherwise the hardware context would keep a pointer to a
  // destroyed program. A geometry program from elsewhere stays bound.
  if (holdsProvokingVertexProgram(hw, hw.geometryProgram))
    bindGeometryProgram(hw, nullptr);
  // Iterates by reference so that the null written below lands in the cache itself, leaving no
  // stale address for holdsProvokingVertexProgram to match.
  for (const void *&program : hw.provokingVertexGsCache) {
    auto *cache = static_cast<ShaderVariantCache *>(const_cast<void *>(program));
    destroyShaderVariantCache(gpu, cache);
    program = nullptr;
  }
}

} // namespace qa
