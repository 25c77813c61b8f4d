//===- core/resources/BufferGpuCopies.h - GPU copies of buffer data -------===//
//
// The two buffer copies the data stores ask of the internal blit engine: a
// byte range between two buffers, and client data into a busy buffer
// through a staging allocation. Until the blit engine copies on the GPU,
// these move the bytes at once through unsynchronised CPU mappings and
// record the copy as the current batch's GPU work on both buffers (a read
// of the source, a write of the destination), so that every later CPU
// access waits for that batch exactly as it would for the GPU's copy.
//
// \p engine is the context's GpuContextState.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct KernelBuffer;

namespace resources {

bool copyBufferOnGpu(void* engine, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                     uint64_t destinationOffset, uint64_t sourceOffset);

bool writeBufferThroughStaging(void* engine, const void* data, uint32_t length, KernelBuffer* buffer,
                               uint64_t offset);

} // namespace resources
} // namespace qa
