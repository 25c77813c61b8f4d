//===- hw/ProvokingVertexProgram.cpp - Trailing provoking vertex ----------===//
#include "hw/ProvokingVertexProgram.h"

#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

#include <cstring>

namespace qa {
namespace {

// Supplies a draw with an internal geometry program picked by the vertex program's output count.
// insertProvokingVertexGs looks in the context's cache, has buildProgram fill an empty slot,
// switches the pipeline shape if it differs, and then binds the program.
constexpr uint32_t kGeometryStageKind = 3;
constexpr int32_t kShapeWithGeometry = 1;

/// Builds and compiles the program for the vertex interface; null when
/// either step fails. Every reference taken here is dropped.
const void* buildProgram(GpuContextState& gpu, const VertexProgramOutputs& vs, const ProvokingVertexGsOps& ops) {
  HardwareContext& hw = gpu.hardware;
  uint8_t key[kGeometryKeyBytes];
  // The key is edited in a local copy, so the context's own geometry key image stays as it was.
  std::memcpy(key, hw.stageKeys.geometry, sizeof key);
  key[0] = uint8_t((key[0] & ~1u) | (lastGeometryStageFlag(gpu) ? 1u : 0u));
  void* metadata = nullptr;
  void* shader = ops.buildDefaultShader(ops.context, kGeometryStageKind, vs.interface, &metadata);
  if (!shader)
    return nullptr;
  const void* variant = ops.findOrCompileVariant(ops.context, kGeometryStageKind, key, shader, metadata);
  // Both references are dropped even when the compile gave no variant; metadata may be null, the
  // shader is not.
  if (metadata)
    ops.releaseMetadata(metadata);
  ops.releaseIntermediateShader(shader);
  return variant;
}

} // namespace

void insertProvokingVertexGs(GpuContextState& gpu, const VertexProgramOutputs& vs, const ProvokingVertexGsOps& ops) {
  if (!vs.bound || !vs.interface || vs.outputCount < 1 || vs.outputCount > kProvokingVertexGsCacheSize)
    return;
  HardwareContext& hw = gpu.hardware;
  const void*& cached = hw.provokingVertexGsCache[vs.outputCount - 1];
  if (!cached)
    cached = buildProgram(gpu, vs, ops);
  if (!cached)
    return;
  if (hw.pipelineShape != kShapeWithGeometry)
    ops.setPipelineShape(gpu, kShapeWithGeometry);
  ops.bindGeometryProgram(gpu, cached);
}

} // namespace qa
