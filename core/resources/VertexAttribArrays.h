// The cores of the vertex attribute array entry points, shared with the
// direct-state-access forms that name their vertex array object and
// buffer: each validates in the order the entry points promise, writes the
// slot and binding, chooses the fetch format and element entry and marks
// what changed. They return true when the array was stored.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct BufferObject;
struct VertexArrayObject;

/// The stride above which the hardware cannot fetch (GL_MAX_VERTEX_ATTRIB_STRIDE).
constexpr int32_t kMaxVertexAttribStride = 4095;
/// The largest relative offset of glVertexAttribFormat.
constexpr uint32_t kMaxVertexAttribRelativeOffset = 2047;
/// The vertex buffer bindings the API exposes.
constexpr uint32_t kVertexBufferBindingCount = 16;

bool setVertexPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                          GLenum type, GLsizei stride, const void* pointer);
bool setNormalPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                          GLsizei stride, const void* pointer);
bool setColorPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                         GLenum type, GLsizei stride, const void* pointer);
bool setTexCoordPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t unit,
                            GLint size, GLenum type, GLsizei stride, const void* pointer);
bool setSecondaryColorPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                                  GLenum type, GLsizei stride, const void* pointer);
bool setFogCoordPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                            GLsizei stride, const void* pointer);
/// Edge flags are one unsigned byte; a stride of 0 stores 1.
bool setEdgeFlagPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLsizei stride,
                            const void* pointer);
/// Colour-index arrays get no fetch format and never mark the vertex
/// elements.
bool setIndexPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                         GLsizei stride, const void* pointer);

/// The buffer object glBindVertexBuffer attaches for a name: the name-0
/// object for 0, a generated name's object (made on first use); null with
/// GL_INVALID_OPERATION for a name never generated where names must be
/// generated. Takes the buffer table's lock.
BufferObject* vertexBufferForName(GlContext* ctx, GLuint name);

/// What a fixed-function pointer call marks after its core stored the
/// array (the cores mark only the fetch format): the slot when enabled,
/// and the vertex buffers.
void markPointerDirty(GlContext* ctx, VertexArrayObject* vao, uint32_t slot);

/// Sets or clears slot's enable on vao and keeps enabledBufferBackedMask in
/// step; the slot, the enables and the buffers are marked only when vao is
/// the current object.
void setVertexArrayEnable(GlContext* ctx, VertexArrayObject* vao, uint32_t slot, bool enable);

/// Validates and stores a generic attribute's format (size 1-4 or GL_BGRA).
bool setVertexAttribFormat(GlContext* ctx, VertexArrayObject* vao, uint32_t attrib, GLint size, GLenum type,
                           uint64_t relativeOffset, bool normalized, bool integer, bool isLong);

/// The whole generic pointer call on vao with buffer.
bool setVertexAttribPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t attrib,
                                GLint size, GLenum type, bool normalized, GLsizei stride, const void* pointer,
                                bool integer, bool isLong);

/// glBindVertexBuffers after its range and object checks: entries that
/// fail record their error and the loop goes on.
void bindVertexBuffersCore(GlContext* ctx, GLuint first, GLsizei count, const GLuint* buffers,
                           const GLintptr* offsets, const GLsizei* strides);

} // namespace qa
