/*
 * Turns evaluator map and texture priority calls into display list nodes and issues them again at
 * replay. A save entry checks its arguments, takes a node, then an area in the list's data for the
 * pointed-to values, and stores that area's address in the node. Replay reads the node back field
 * by field and calls through the context's execTable, so the byte offsets used by a save function
 * and its replay partner must change together. The client's arrays are read at save time, and
 * replay uses the copies.
 */
#include "core/draw/DisplayListMaps.h"
#include "core/draw/DisplayListSizes.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/draw/DisplayListConversion.h"
#include "core/draw/DisplayListStore.h"

#include <cstring>
#include <type_traits>

namespace qa {

namespace {

constexpr GLenum kFirstEvaluatorTarget = 0x0D90;
// Besides matching the order check, this bounds the copies: at 4 components a one-dimensional map
// needs at most 32 x 4 x 4 = 512 bytes, a two-dimensional one 32 x 32 x 4 x 4 = 16384.
constexpr GLint kLargestMapOrder = 32;

/// Components per target from GL_MAP1_COLOR_4 to GL_MAP2_VERTEX_4: the nine
/// GL_MAP1_ targets, the 23 values between the families, the nine GL_MAP2_
/// targets in the same order.
constexpr uint8_t kEvaluatorComponents[41] = {
    4, 1, 3, 1, 2, 3, 4, 3, 4,                                                              //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   //
    4, 1, 3, 1, 2, 3, 4, 3, 4,
};

template <typename T> float asFloat(T value) {
  if constexpr (std::is_same_v<T, double>)
    return narrowDoubleToFloat(value);
  else
    return value;
}

// The value must be 4 bytes wide; the untyped pointer lets enums, ints and floats share this
// function with their bits unchanged.
void storeWord(uint8_t* node, uint32_t offset, const void* value) { std::memcpy(node + offset, value, 4); }

// The field takes 8 bytes whatever the pointer size, so node offsets are the same in 32-bit and
// 64-bit builds. A null area is stored as 0 and loads back as null.
void storeAddress(uint8_t* node, uint32_t offset, const void* area) {
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(area));
  std::memcpy(node + offset, &address, 8);
}

template <typename T> T loadField(const uint8_t* node, uint32_t offset) {
  T value;
  std::memcpy(&value, node + offset, sizeof value);
  return value;
}

const void* loadAddress(const uint8_t* node, uint32_t offset) {
  return reinterpret_cast<const void*>(uintptr_t(loadField<uint64_t>(node, offset)));
}

/// The control points of a uorder x vorder map packed as floats: point
/// (i, j) from points + j x vstride + i x ustride to float (j x uorder + i) x k.
/// A null array records zeros.
template <typename T>
void copyControlPoints(float* copy, const T* points, uint32_t k, GLint ustride, GLint uorder, GLint vstride,
                       GLint vorder) {
  // The product is formed in 64 bits and counts floats, not bytes.
  const uint64_t total = uint64_t(uorder) * uint64_t(vorder) * k;
  if (!points) {
    std::memset(copy, 0, size_t(total) * 4);
    return;
  }
  if constexpr (std::is_same_v<T, float>) {
    // The source is already packed when points touch within a row and rows touch each other, for
    // example k = 3, uorder = 4 with strides 3 and 12. Doubles can't take this path because each
    // value has to be narrowed.
    if (uint32_t(ustride) == k && int64_t(vstride) == int64_t(uorder) * k) {
      std::memcpy(copy, points, size_t(total) * 4);
      return;
    }
  }
  for (int64_t j = 0; j < vorder; ++j)
    for (int64_t i = 0; i < uorder; ++i) {
      // Strides count elements of T, not bytes. With k = 3, uorder = 4, ustride = 5 and vstride =
      // 20, point (1, 2) is read from points + 45 and written to copy + 27. The 64-bit indices
      // keep j * vstride from overflowing for large client strides.
      const T* point = points + j * vstride + i * ustride;
      float* out = copy + (j * uorder + i) * k;
      for (uint32_t c = 0; c < k; ++c)
        out[c] = asFloat(point[c]);
    }
}

bool validOrder(GLint order) { return order >= 1 && order <= kLargestMapOrder; }

// The target is checked first because k, which the stride test needs, comes from it; a call with a
// bad target and a bad stride therefore records GL_INVALID_ENUM. Rejected calls take no map node.
template <typename T> void saveMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  GlContext* ctx = getCurrentGlContext();
  const uint32_t k = evaluatorTargetComponents(target);
  if (k == 0) {
    saveErrorNode(ctx, GL_INVALID_ENUM);
    return;
  }
  // The cast keeps the comparison signed. Compared as unsigned, a stride of -1 would become
  // 4294967295 and pass.
  if (stride < GLint(k) || !validOrder(order) || u1 == u2) {
    saveErrorNode(ctx, GL_INVALID_VALUE);
    return;
  }
  uint8_t* node = allocDisplayListNode(ctx, kMap1Bytes, kMap1Opcode);
  if (!node)
    return;
  float* copy = reinterpret_cast<float*>(allocDisplayListData(ctx, uint64_t(order) * k * 4));
  const float f1 = asFloat(u1), f2 = asFloat(u2);
  // The node describes the copy, so it gets the packed stride; the client's stride is needed only
  // to read the source below.
  const GLint packedStride = GLint(k);
  storeWord(node, 4, &target);
  storeWord(node, 8, &f1);
  storeWord(node, 12, &f2);
  storeWord(node, 16, &packedStride);
  storeWord(node, 20, &order);
  storeAddress(node, 24, copy);
  if (copy)
    copyControlPoints(copy, points, k, stride, order, GLint(k) * order, 1);
}

template <typename T>
void saveMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
              const T* points) {
  GlContext* ctx = getCurrentGlContext();
  const uint32_t k = evaluatorTargetComponents(target);
  if (k == 0) {
    saveErrorNode(ctx, GL_INVALID_ENUM);
    return;
  }
  if (u1 == u2 || ustride < GLint(k) || !validOrder(uorder) || v1 == v2 || vstride < GLint(k) || !validOrder(vorder)) {
    saveErrorNode(ctx, GL_INVALID_VALUE);
    return;
  }
  uint8_t* node = allocDisplayListNode(ctx, kMap2Bytes, kMap2Opcode);
  if (!node)
    return;
  const float fu1 = asFloat(u1), fu2 = asFloat(u2), fv1 = asFloat(v1), fv2 = asFloat(v2);
  // In the copy, u neighbours lie k floats apart and v neighbours one full row apart: uorder = 4
  // and k = 3 give 3 and 12.
  const GLint packedUStride = GLint(k), packedVStride = uorder * GLint(k);
  storeWord(node, 4, &target);
  storeWord(node, 8, &fu1);
  storeWord(node, 12, &fu2);
  storeWord(node, 16, &packedUStride);
  storeWord(node, 20, &uorder);
  storeWord(node, 24, &fv1);
  storeWord(node, 28, &fv2);
  storeWord(node, 32, &packedVStride);
  storeWord(node, 36, &vorder);
  float* copy = reinterpret_cast<float*>(allocDisplayListData(ctx, uint64_t(uorder) * uint64_t(vorder) * k * 4));
  storeAddress(node, 40, copy);
  if (copy)
    copyControlPoints(copy, points, k, ustride, uorder, vstride, vorder);
}

} // namespace

// Table entries are one byte, so sizeof is also their count. GL_MAP2_VERTEX_3 (0x0DB7) gives index
// 39 and 3 components; 0x0D99 gives index 9, in the gap, and 0.
uint32_t evaluatorTargetComponents(GLenum target) {
  const uint32_t index = target - kFirstEvaluatorTarget;
  return target >= kFirstEvaluatorTarget && index < sizeof kEvaluatorComponents ? kEvaluatorComponents[index] : 0;
}

namespace list_maps {

void APIENTRY saveMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  saveMap1(target, u1, u2, stride, order, points);
}

void APIENTRY saveMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  saveMap1(target, u1, u2, stride, order, points);
}

void APIENTRY saveMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                        GLint vstride, GLint vorder, const GLfloat* points) {
  saveMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

void APIENTRY saveMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                        GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
  saveMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

void APIENTRY savePrioritizeTextures(GLsizei n, const GLuint* textures, const GLfloat* priorities) {
  GlContext* ctx = getCurrentGlContext();
  // This must come before the size arithmetic, where a negative n would convert to a huge unsigned
  // count.
  if (n < 0) {
    saveErrorNode(ctx, GL_INVALID_VALUE);
    return;
  }
  uint8_t* node = allocDisplayListNode(ctx, kPrioritizeTexturesBytes, kPrioritizeTexturesOpcode);
  if (!node)
    return;
  storeWord(node, 4, &n);
  uint64_t areaBytes = 0;
  // Each texture takes 8 bytes, a 4-byte priority and a 4-byte name. A count of zero needs no
  // area, and its node keeps two null addresses.
  if (n > 0 && !listItemsBytes(8, uint64_t(n), areaBytes)) {
    ctx->listError = GL_OUT_OF_MEMORY;
    return;
  }
  uint8_t* area = n > 0 ? allocDisplayListData(ctx, areaBytes) : nullptr;
  // One area holds both arrays, priorities first: for n = 3 the priorities fill bytes 0 to 11 and
  // the names start at byte 12.
  uint8_t* names = area ? area + 4 * size_t(n) : nullptr;
  storeAddress(node, 8, names);
  storeAddress(node, 16, area);
  if (!area)
    return;
  const size_t bytes = 4 * size_t(n);
  if (priorities)
    std::memcpy(area, priorities, bytes);
  else
    std::memset(area, 0, bytes);
  if (textures)
    std::memcpy(names, textures, bytes);
  else
    std::memset(names, 0, bytes);
}

// Maps saved from doubles also replay through Map1f, since their range and points were narrowed
// when saved.
void replayMap1(GlContext* ctx, const uint8_t* node) {
  ctx->execTable->Map1f(loadField<GLenum>(node, 4), loadField<GLfloat>(node, 8), loadField<GLfloat>(node, 12),
                        loadField<GLint>(node, 16), loadField<GLint>(node, 20),
                        static_cast<const GLfloat*>(loadAddress(node, 24)));
}

void replayMap2(GlContext* ctx, const uint8_t* node) {
  ctx->execTable->Map2f(loadField<GLenum>(node, 4), loadField<GLfloat>(node, 8), loadField<GLfloat>(node, 12),
                        loadField<GLint>(node, 16), loadField<GLint>(node, 20), loadField<GLfloat>(node, 24),
                        loadField<GLfloat>(node, 28), loadField<GLint>(node, 32), loadField<GLint>(node, 36),
                        static_cast<const GLfloat*>(loadAddress(node, 40)));
}

void replayPrioritizeTextures(GlContext* ctx, const uint8_t* node) {
  ctx->execTable->PrioritizeTextures(loadField<GLsizei>(node, 4), static_cast<const GLuint*>(loadAddress(node, 8)),
                                     static_cast<const GLfloat*>(loadAddress(node, 16)));
}

} // namespace list_maps

} // namespace qa
