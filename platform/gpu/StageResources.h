//===- platform/gpu/StageResources.h - What a stage command gives a kernel ===//
//
// The resources the pipeline state hands a kernel invocation of one stage,
// as the batch's commands set them: where the kernel starts, its push
// constants, its binding table (entries are offsets of surface states from
// the surface-state base) and its sampler table (in the dynamic-state heap).
// The kernel runtime reads surfaces and samplers through these; the
// decoding of a binding-table entry into a Surface is here, so both sides
// find a surface the same way.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_STAGERESOURCES_H
#define QA_PLATFORM_GPU_STAGERESOURCES_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/surface/Surface.h"

#include <cstdint>
#include <vector>

namespace qa::gpu {

/// The programmable stages, in the order the pipeline state keeps them.
enum class Stage : uint8_t { Vertex, Hull, Domain, Geometry, Pixel, Compute, Count };

struct StageResources {
  /// GPU address of the kernel's first instruction (instruction base plus
  /// the stage command's kernel offset); 0 when the stage is disabled.
  uint64_t KernelAddress = 0;
  /// The push-constant bytes of the stage, buffers 0 to 3 concatenated in
  /// order, each its read length (in 32-byte units) long.
  std::vector<uint8_t> PushConstants;
  /// The stage's binding table as the GPU holds it (kept from the edit
  /// commands, or read from the surface-state heap for an in-place table):
  /// entry i is the byte offset of a surface state from SurfaceStateBase,
  /// 0 naming the null surface.
  std::vector<uint32_t> BindingTable;
  /// GPU address of the surface-state heap the table's entries count from.
  uint64_t SurfaceStateBase = 0;
  /// GPU address of the sampler table (dynamic-state base + pointer).
  uint64_t SamplerTable = 0;
  /// GPU address of the dynamic-state heap (border colours point into it).
  uint64_t DynamicStateBase = 0;
  /// Bytes between consecutive sampler states (16, or 64 when spaced).
  uint32_t SamplerStride = 16;
};

/// The surface state at binding-table entry Index, decoded; false when the
/// table or the state is unreachable.
bool bindingTableSurface(const GpuMemory &Memory, const StageResources &Stage, uint32_t Index, Surface &Out);

/// The 4 dwords of sampler state Index; false when unreachable.
bool samplerStateWords(const GpuMemory &Memory, const StageResources &Stage, uint32_t Index, uint32_t Out[4]);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_STAGERESOURCES_H
