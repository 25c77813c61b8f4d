//===- core/resources/BufferData.h - Buffer data, mapping and copies -------===//
//
// The context-level cores of the entry points that give buffer objects
// their data and let the application reach it: specification (mutable and
// immutable), sub-data writes, whole and ranged mappings, copies between
// buffers, clears and read-backs. The target entry points (glBufferData...)
// and the named-buffer forms check their own arguments, find the object and
// call these; every data and mapping step runs under the buffer table's
// lock.
//
// GL sizes are 64-bit and stores 32-bit: a specification the store cannot
// hold (above 2^32 - 33 bytes) is GL_OUT_OF_MEMORY and changes nothing.
// Every offset + size test is made without overflow. Writes, reads, maps,
// copies and clears the store layer cannot perform are GL_OUT_OF_MEMORY.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct BufferObject;

/// The target index the named forms pass: no binding point.
constexpr uint32_t kNoBufferTarget = 0xFFFFFFFF;

/// The largest size a buffer's store can hold: 32 bytes of slack follow
/// every specification in a 32-bit block.
constexpr int64_t kMaxBufferStoreSize = int64_t(UINT32_MAX) - 32;

/// The allocation usage handed to the store for a target index; \p pixelUsage
/// is that of the pixel pack and unpack targets (48, or 47 on some product
/// families).
uint32_t bufferAllocationUsage(uint32_t targetIndex, uint32_t pixelUsage);

/// Specifies size bytes (data when given) with a GL usage.
void bufferDataCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLsizeiptr size,
                    const void* data, GLenum usage);
void bufferSubDataCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLintptr offset,
                       GLsizeiptr size, const void* data);
/// The flag checks and the data store of glBufferStorage; the caller
/// checked the size and the name.
void bufferStorageCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLsizeiptr size,
                       const void* data, GLbitfield flags);
void* mapBufferCore(GlContext* ctx, BufferObject* buffer, GLenum access);
GLboolean unmapBufferCore(GlContext* ctx, BufferObject* buffer);
void* mapBufferRangeCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLintptr offset,
                         GLsizeiptr length, GLbitfield access);
void flushMappedBufferRangeCore(GlContext* ctx, BufferObject* buffer, GLintptr offset, GLsizeiptr length);
void copyBufferSubDataCore(GlContext* ctx, BufferObject* source, BufferObject* destination, GLintptr readOffset,
                           GLintptr writeOffset, GLsizeiptr size);
/// The bounding-box optimisation's hook into glBufferSubData, called with
/// the buffer, the client data and the range before the store is written
/// (the modification count already advanced, the buffer namespace locked),
/// so that the optimisation drops what it derived from the old bytes. It
/// runs the observer the draw layer installed, if any.
void bboxOptBufferWriteHook(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset,
                            GLsizeiptr size);
using BufferSubDataObserver = void (*)(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset,
                                       GLsizeiptr size);
/// Installs the observer of every glBufferSubData (process-wide).
void setBufferSubDataObserver(BufferSubDataObserver observer);

/// glGetBufferSubData after its object was found.
void getBufferSubDataCore(GlContext* ctx, BufferObject* buffer, GLintptr offset, GLsizeiptr size, void* data);

} // namespace qa
