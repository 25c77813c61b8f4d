//===- core/resources/BufferGpuCopies.h - Buffer bytes moved by the GPU ---===//
//
// The three operations the buffer stores and clears ask of the internal
// blit engine: a byte range copied between two allocations, client bytes
// written into an allocation the GPU may still use (staged in the
// context's internal vertex buffer first), and a byte range filled with
// one value. Each views its ranges as small raw surfaces, draws one
// rectangle per pass into the context's open batch and returns without
// waiting for the GPU. False means the batch holds none, or only the first
// passes, of the operation: the caller then moves the bytes on the CPU.
//
// Offsets are within the allocation (the store's own offset added).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class BlitStateCallback;
struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;

namespace resources {

/// Copies \p length bytes from \p source at \p sourceOffset to
/// \p destination at \p destinationOffset in passes of 16,384 bytes; stops
/// with false at the first pass the engine refuses.
bool copyBufferOnGpu(GlContext* ctx, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                     uint64_t destinationOffset, uint64_t sourceOffset);

/// Writes \p length bytes of \p data to \p buffer at \p offset through
/// the internal vertex buffer, in chunks of at most stagingChunkBytes;
/// true for a zero length.
bool writeBufferThroughStaging(GlContext* ctx, const void* data, uint32_t length, KernelBuffer* buffer,
                               uint64_t offset);

/// Fills \p length bytes of \p destination at \p offset with the four
/// 32-bit values \p fillValue supplies, written as elements of \p format.
/// \p threeComponent: the 32-bit three-component formats, filled as
/// four-byte elements whose value is component (index mod 3).
bool fillBufferOnGpu(GlContext* ctx, uint32_t length, KernelBuffer* destination, uint64_t offset,
                     BlitStateCallback* fillValue, const PixelFormatDescriptor* format, bool threeComponent);

/// Writes a query's result or availability into the buffer bound to
/// GL_QUERY_BUFFER, \p dstOffset bytes into its data: shader \p shaderId
/// reads the counters of \p resultBuffer, the query's result record, and
/// computes the value \p flags (the result shader's flag word as the first
/// payload value) asks for, 4 bytes when \p is32Bit, else 8. The blit
/// follows every command the batch holds, those that fill the record among
/// them, so the CPU never waits. False when no blit was written (no
/// GPU-backed query buffer, or the engine refused): nothing is written.
bool writeQueryResultToBuffer(GlContext* ctx, KernelBuffer* resultBuffer, uint32_t dstOffset, bool is32Bit,
                              uint32_t shaderId, BlitStateCallback* flags);

} // namespace resources
} // namespace qa
