// The per-draw upload of a stage's subroutine selections: the shader reads
// one word per subroutine uniform location from the buffer at buffer slot
// 15, the position of the selected function among those the uniform's type
// takes. Every upload goes to a fresh buffer, so a batch still reading the
// last table keeps it.
#include "core/glsl/StageResourceBinding.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "hw/BindingTables.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace qa {
namespace {

/// The table's buffers are made in granules of this many bytes.
constexpr uint32_t kTableGranule = 64;
/// The allocation usage and CPU placement of upload buffers.
constexpr uint32_t kTableBufferUsage = 44;
constexpr uint32_t kTableBufferPlacement = 1;

/// The word the shader reads for \p uniform: its selection translated
/// through the uniform's own index map; 0 for none.
uint32_t selectionWord(const __GLSubroutineUniform* uniform) {
  if (!uniform)
    return 0;
  const auto found = uniform->compatibleIndexes.find(uniform->currentSubroutine);
  return found == uniform->compatibleIndexes.end() ? 0 : uint32_t(found->second);
}

} // namespace

void* HardwareProgram::allocateSubroutineTableBuffer(GlContext* ctx, uint32_t bytes) {
  GpuContextState* gpu = draw::gpuState(ctx);
  releaseGpuBuffer(gpu ? gpu->commandBuffer : nullptr, subroutineTableBuffer);
  if (!gpu)
    return nullptr;
  auto* buffer = new (std::nothrow) LinearBufferResource();
  if (!buffer)
    return nullptr;
  const uint32_t size = (bytes + kTableGranule - 1) / kTableGranule * kTableGranule;
  if (!buffer->allocateBuffer(gpu->indirectState, size, nullptr, 0, kTableBufferUsage, kTableBufferPlacement,
                              false)) {
    delete buffer;
    return nullptr;
  }
  void* mapping = buffer->lock(*gpu, kMapAccessWrite, nullptr);
  if (!mapping) {
    GpuResource* held = buffer;
    releaseGpuBuffer(gpu->commandBuffer, held);
    return nullptr;
  }
  subroutineTableBuffer = buffer;
  // A new buffer may take the address of the one just released: the
  // changed word makes the surface entry take it all the same.
  ++subroutineTableExtra;
  uint32_t state[kSurfaceStateDwords];
  fillUniformBufferSurfaceState(state, size);
  std::memcpy(subroutineTableSurface, state, sizeof subroutineTableSurface);
  return mapping;
}

bool HardwareProgram::uploadSubroutineTable(GlContext* ctx, const ProgramUniformStorage& storage) {
  if (stage >= kUniformStageCount)
    return true;
  const std::vector<__GLSubroutineUniform*>& locations = storage.stageSubroutines[stage].uniformSlots;
  if (locations.empty())
    return true;
  const uint32_t count = std::min<uint32_t>(uint32_t(locations.size()), kMaxSubroutineTableEntries);
  uint32_t table[kMaxSubroutineTableEntries];
  for (uint32_t i = 0; i < count; ++i)
    table[i] = selectionWord(locations[i]);
  const uint32_t bytes = count * uint32_t(sizeof(uint32_t));
  void* mapping = allocateSubroutineTableBuffer(ctx, bytes);
  if (mapping) {
    std::memcpy(mapping, table, bytes);
    GpuContextState* gpu = draw::gpuState(ctx);
    subroutineTableBuffer->unlock(gpu ? gpu->commandBuffer : nullptr);
  } else {
    // Without its table the shader would read no selection at all.
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  }
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && hardwareStage <= kHardwareStageCompute) {
    uint32_t state[kSurfaceStateDwords];
    std::memcpy(state, subroutineTableSurface, sizeof state);
    writeStageBufferSurfaceEntry(*gpu, hardwareStage, state, 0, subroutineTableBuffer, subroutineTableExtra,
                                 kSubroutineTableBufferSlot, bytes);
  }
  return mapping != nullptr;
}

} // namespace qa
