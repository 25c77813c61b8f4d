// The two write paths of every vertex and attribute entry point, and the
// conversions they share. appendVertex counts a vertex and returns its
// position slot; writeCurrentAttribute returns the element of an attribute
// for the vertex the next appendVertex adds, after filling the vertices
// appended since its last write with the value they were emitted with.
// Both are inline: they are the hottest calls of the compatibility
// profile, a compare, a store and two increments in the common case.
//
// The replay forms below act on the context they are given, never on the
// thread's current one: the display-list player calls them with the
// context it replays into.
#pragma once

#include "core/context/GlContext.h"
#include "core/draw/ImmediateVertexStore.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <cstring>

namespace qa {

/// Bytes of a position element: four floats.
constexpr uint32_t kPositionElementBytes = 16;

/// Sets generic stream index's element to bytes (components values). A
/// stream that holds elements of this batch is flushed first, so that no
/// element is read at another size; the write pointers then follow the
/// new size.
void setGenericElementFormat(GlContext* ctx, uint32_t index, uint32_t bytes, uint32_t components);

/// The slow half of appendVertex: the store is full, or stream 0 holds
/// 64-bit elements that a position must replace.
[[gnu::noinline]] void makeRoomForVertex(GlContext* ctx);

inline uint8_t* appendVertex(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (uint32_t(store.lastWritten[kVertexCountEntry]) >= store.flushLimit ||
      store.streams[0].stride != kPositionElementBytes)
    makeRoomForVertex(ctx);
  uint8_t* slot = store.writePointers[kPositionAttribute];
  store.writePointers[kPositionAttribute] = slot + kPositionElementBytes;
  ++store.lastWritten[kVertexCountEntry];
  return slot;
}

/// Fills elements from .. to - 1 of attribute's stream with its current
/// value.
void fillAttributeGap(ImmediateVertexStore& store, uint32_t attribute, uint32_t from, uint32_t to,
                      uint32_t bytes);

inline uint8_t* writeCurrentAttribute(GlContext* ctx, uint32_t attribute) {
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& stream = store.streams[attribute];
  const int32_t c = store.lastWritten[kVertexCountEntry];
  const int32_t last = store.lastWritten[attribute];
  uint8_t* slot;
  // Attribute 0 shares stream 0 with the position and the edge flag has no
  // write pointer: both compute their element.
  if (c == last + 1 && attribute != 0 && attribute != kEdgeFlagAttribute) {
    slot = store.writePointers[attribute];
  } else {
    if (c > last + 1)
      fillAttributeGap(store, attribute, uint32_t(last + 1), uint32_t(c), stream.stride);
    slot = stream.data + size_t(stream.stride) * uint32_t(c);
  }
  store.lastWritten[attribute] = c;
  store.writePointers[attribute] = slot + stream.stride;
  return slot;
}

/// Stores a four-component element of attribute and its current value.
inline void storeAttribute(GlContext* ctx, uint32_t attribute, const void* element16) {
  std::memcpy(writeCurrentAttribute(ctx, attribute), element16, 16);
  std::memcpy(immediateStore(ctx).currentValues[attribute], element16, 16);
}

/// Stores bytes of value as attribute's element for the vertex being
/// assembled and as the first bytes of its current value; the rest of the
/// current value keeps what it held. A store that could not be allocated
/// keeps the current value only.
inline void storeCurrentValue(GlContext* ctx, uint32_t attribute, const void* value, uint32_t bytes) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (store.streams[attribute].data)
    std::memcpy(writeCurrentAttribute(ctx, attribute), value, bytes);
  std::memcpy(store.currentValues[attribute], value, bytes);
}

/// The generic-attribute steps after the context checks: index above 15
/// records GL_INVALID_VALUE; index 0 inside glBegin/glEnd emits a vertex.
/// The 32-bit forms store four 32-bit components, the 64-bit forms n
/// 64-bit ones.
void storeGeneric32(GlContext* ctx, GLuint index, const void* element16);
void storeGeneric64(GlContext* ctx, GLuint index, const uint64_t* values, uint32_t n);

void replayVertex2f(GlContext* ctx, const GLfloat v[2]);
void replayVertex3f(GlContext* ctx, const GLfloat v[3]);
void replayVertex4f(GlContext* ctx, const GLfloat v[4]);
void replayVertexAttrib1f(GlContext* ctx, GLuint index, const GLfloat v[1]);
void replayVertexAttrib2f(GlContext* ctx, GLuint index, const GLfloat v[2]);
void replayVertexAttrib3f(GlContext* ctx, GLuint index, const GLfloat v[3]);
void replayVertexAttrib4f(GlContext* ctx, GLuint index, const GLfloat v[4]);
void replayVertexAttribI1ui(GlContext* ctx, GLuint index, const GLuint v[1]);
void replayVertexAttribI2ui(GlContext* ctx, GLuint index, const GLuint v[2]);
void replayVertexAttribI3ui(GlContext* ctx, GLuint index, const GLuint v[3]);
void replayVertexAttribI4ui(GlContext* ctx, GLuint index, const GLuint v[4]);
void replayVertexAttribL1d(GlContext* ctx, GLuint index, const GLdouble v[1]);
void replayVertexAttribL2d(GlContext* ctx, GLuint index, const GLdouble v[2]);
void replayVertexAttribL3d(GlContext* ctx, GLuint index, const GLdouble v[3]);
void replayVertexAttribL4d(GlContext* ctx, GLuint index, const GLdouble v[4]);
void replayColor3f(GlContext* ctx, const GLfloat v[3]);
void replayColor4f(GlContext* ctx, const GLfloat v[4]);
void replaySecondaryColor3f(GlContext* ctx, const GLfloat v[3]);
void replayEdgeFlag(GlContext* ctx, const GLboolean flag[1]);
void replayIndexf(GlContext* ctx, const GLfloat c[1]);
void replayFogCoordf(GlContext* ctx, const GLfloat coord[1]);
void replayNormal3f(GlContext* ctx, const GLfloat v[3]);
void replayTexCoord1f(GlContext* ctx, const GLfloat v[1]);
void replayTexCoord2f(GlContext* ctx, const GLfloat v[2]);
void replayTexCoord3f(GlContext* ctx, const GLfloat v[3]);
void replayTexCoord4f(GlContext* ctx, const GLfloat v[4]);
void replayMultiTexCoord1f(GlContext* ctx, GLenum target, const GLfloat v[1]);
void replayMultiTexCoord2f(GlContext* ctx, GLenum target, const GLfloat v[2]);
void replayMultiTexCoord3f(GlContext* ctx, GLenum target, const GLfloat v[3]);
void replayMultiTexCoord4f(GlContext* ctx, GLenum target, const GLfloat v[4]);

} // namespace qa
