//===- platform/gpu/VertexFetch.h - Vertex elements to stage inputs -------===//
//
// Fetches one vertex's attributes as the vertex elements describe them:
// element i reads its buffer at the vertex's (or, for an instanced element,
// the instance's) position times the buffer pitch plus the element offset,
// converts the data by the element's format, and fills each component by
// its control (the source, 0, 1.0 or integer 1).
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_VERTEXFETCH_H
#define QA_PLATFORM_GPU_VERTEXFETCH_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/kernels/KernelRuntime.h"

#include <string>

namespace qa::gpu {

/// Fills one slot per vertex element (and the system values the
/// system-value command stores into elements); false with Missing naming
/// an unimplemented format or an unreachable buffer.
bool fetchVertex(const GpuMemory &Memory, const PipelineState &S, uint32_t Index, uint32_t Instance,
                 uint32_t StartInstance, Slot *Elements, std::string &Missing);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_VERTEXFETCH_H
