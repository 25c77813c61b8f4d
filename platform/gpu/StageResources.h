//===- platform/gpu/StageResources.h - What a stage command gives a kernel ===//
//
// The resources the pipeline state hands a kernel invocation of one stage,
// as the batch's commands set them: where the kernel starts, its push
// constants, its binding table (entries are offsets of surface states from
// the surface-state base) and its sampler table (in the dynamic-state heap).
// StageAccess serves them to the kernel runtime: buffers and images by
// binding-table entry, decoded through the surface layouts, and sampler
// states decoded into filters, wraps, LOD limits and comparison.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_STAGERESOURCES_H
#define QA_PLATFORM_GPU_STAGERESOURCES_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/kernels/KernelRuntime.h"
#include "platform/gpu/surface/Surface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qa::gpu {

/// The programmable stages, in the order the pipeline state keeps them.
enum class Stage : uint8_t { Vertex, Hull, Domain, Geometry, Pixel, Compute, Count };

struct StageResources {
  /// GPU address of the kernel's first instruction (instruction base plus
  /// the stage command's kernel offset); 0 when the stage is disabled.
  uint64_t KernelAddress = 0;
  /// The push-constant dwords of the stage, buffers 0 to 3 concatenated in
  /// order, each its read length (in 32-byte units) long.
  std::vector<uint32_t> PushConstants;
  /// The stage's binding table as the GPU holds it (kept from the edit
  /// commands, or read from the surface-state heap for an in-place table):
  /// entry i is the byte offset of a surface state from SurfaceStateBase,
  /// 0 naming the null surface.
  std::vector<uint32_t> BindingTable;
  uint64_t SurfaceStateBase = 0;
  /// GPU address of the sampler table (dynamic-state base + pointer).
  uint64_t SamplerTable = 0;
  /// GPU address of the dynamic-state heap (border colours point into it).
  uint64_t DynamicStateBase = 0;
  /// Bytes between consecutive sampler states.
  uint32_t SamplerStride = 16;
};

/// The surface state at binding-table entry Index, decoded; false when the
/// entry is out of the table or the state unreachable.
bool bindingTableSurface(const GpuMemory &Memory, const StageResources &Stage, uint32_t Index, Surface &Out);

/// Decodes a 4-dword sampler state; the border colour is read from the
/// dynamic-state heap.
SamplerDescription decodeSamplerState(const GpuMemory &Memory, uint64_t DynamicStateBase, const uint32_t *Words);

/// The kernel runtime's view of one stage's resources.
class StageAccess : public KernelAccess {
public:
  StageAccess(const GpuMemory &Memory, const StageResources &Stage) : Memory(Memory), Stage(Stage) {}

  BufferRange buffer(uint32_t Entry) override;
  KernelImage *image(uint32_t Entry) override;
  bool sampler(uint32_t Index, SamplerDescription &Out) override;

private:
  const GpuMemory &Memory;
  const StageResources &Stage;
  /// What the draw's tables give, decoded once: a draw's lanes look the
  /// same surfaces and samplers up again and again.
  std::map<uint32_t, std::unique_ptr<KernelImage>> Images;
  std::map<uint32_t, SamplerDescription> Samplers;
  /// Zero bytes served for buffers outside the execution's objects.
  static constexpr uint64_t UnreachableBytes = 64 * 1024;
  std::map<uint32_t, std::vector<uint8_t>> Unreachable;
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_STAGERESOURCES_H
