// The compatibility-profile array calls that act on several arrays or on
// the object as a whole: glInterleavedArrays, the locked range,
// glPrimitiveRestartIndex and the indexed client-state enables.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/VertexAttribArrays.h"
#include "core/resources/detail/ClientArrayEnums.h"
#include "core/resources/detail/EntryChecks.h"

#include <cstdint>

namespace qa {
namespace {

using detail::flushPendingVertices;

// Compatibility enums the core-profile header lacks.
constexpr GLenum kGlV2f = 0x2A20;
constexpr GLenum kGlT4fC4fN3fV4f = 0x2A2D;

/// One glInterleavedArrays format: which arrays it carries, their sizes,
/// the colour type and where each array starts within an element. Texture
/// coordinates start at 0; every array but the colour one is GL_FLOAT.
struct InterleavedFormat {
  uint8_t hasTexCoord;
  uint8_t hasColor;
  uint8_t hasNormal;
  uint8_t texCoordSize;
  uint8_t colorSize;
  GLenum colorType;
  uint8_t vertexSize;
  uint8_t colorOffset;
  uint8_t normalOffset;
  uint8_t vertexOffset;
  uint8_t stride;
};

/// Indexed by format - GL_V2F; the formats are consecutive enums.
constexpr InterleavedFormat kInterleavedFormats[] = {
    /* GL_V2F */ {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8},
    /* GL_V3F */ {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 12},
    /* GL_C4UB_V2F */ {0, 1, 0, 0, 4, GL_UNSIGNED_BYTE, 2, 0, 0, 4, 12},
    /* GL_C4UB_V3F */ {0, 1, 0, 0, 4, GL_UNSIGNED_BYTE, 3, 0, 0, 4, 16},
    /* GL_C3F_V3F */ {0, 1, 0, 0, 3, GL_FLOAT, 3, 0, 0, 12, 24},
    /* GL_N3F_V3F */ {0, 0, 1, 0, 0, 0, 3, 0, 0, 12, 24},
    /* GL_C4F_N3F_V3F */ {0, 1, 1, 0, 4, GL_FLOAT, 3, 0, 16, 28, 40},
    /* GL_T2F_V3F */ {1, 0, 0, 2, 0, 0, 3, 0, 0, 8, 20},
    /* GL_T4F_V4F */ {1, 0, 0, 4, 0, 0, 4, 0, 0, 16, 32},
    /* GL_T2F_C4UB_V3F */ {1, 1, 0, 2, 4, GL_UNSIGNED_BYTE, 3, 8, 0, 12, 24},
    /* GL_T2F_C3F_V3F */ {1, 1, 0, 2, 3, GL_FLOAT, 3, 8, 0, 20, 32},
    /* GL_T2F_N3F_V3F */ {1, 0, 1, 2, 0, 0, 3, 0, 8, 20, 32},
    /* GL_T2F_C4F_N3F_V3F */ {1, 1, 1, 2, 4, GL_FLOAT, 3, 8, 24, 36, 48},
    /* GL_T4F_C4F_N3F_V4F */ {1, 1, 1, 4, 4, GL_FLOAT, 4, 16, 32, 44, 60},
};
static_assert(sizeof(kInterleavedFormats) / sizeof(kInterleavedFormats[0]) == kGlT4fC4fN3fV4f - kGlV2f + 1,
              "one row per format");

/// A lost context stops the call; inside glBegin/glEnd it is refused.
GlContext* enterOutsideBeginEnd() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->vertexArrayBindings.current)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

const void* offsetPointer(const void* pointer, uint32_t offset) {
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(pointer) + offset);
}

/// Enables the array when present, else disables it.
void setClientState(GLenum array, bool present) {
  if (present)
    glEnableClientState(array);
  else
    glDisableClientState(array);
}

void clientStateIndexed(GLenum array, GLuint index, bool enable) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->vertexArrayBindings.current)
    return;
  if (array != kGlTextureCoordArray) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (index >= kTexCoordUnitCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  flushPendingVertices(ctx);
  setVertexArrayEnable(ctx, ctx->vertexArrayBindings.current, kSlotTexCoord0 + index, enable);
  ctx->flags |= kContextFlagTexCoordArraysDirty;
}

} // namespace

// The context's own implementations are called, so that their checks and
// dirty marking apply; the secondary-colour and fog-coordinate arrays are
// left as they are.
void APIENTRY glInterleavedArrays(GLenum format, GLsizei stride, const void* pointer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->vertexArrayBindings.current)
    return;
  flushPendingVertices(ctx);
  if (format < kGlV2f || format > kGlT4fC4fN3fV4f) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (stride < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const InterleavedFormat& f = kInterleavedFormats[format - kGlV2f];
  if (stride == 0)
    stride = f.stride;
  glDisableClientState(kGlEdgeFlagArray);
  glDisableClientState(kGlIndexArray);
  setClientState(kGlTextureCoordArray, f.hasTexCoord);
  if (f.hasTexCoord)
    glTexCoordPointer(f.texCoordSize, GL_FLOAT, stride, pointer);
  setClientState(kGlColorArray, f.hasColor);
  if (f.hasColor)
    glColorPointer(f.colorSize, f.colorType, stride, offsetPointer(pointer, f.colorOffset));
  setClientState(kGlNormalArray, f.hasNormal);
  if (f.hasNormal)
    glNormalPointer(GL_FLOAT, stride, offsetPointer(pointer, f.normalOffset));
  glEnableClientState(kGlVertexArray);
  glVertexPointer(f.vertexSize, GL_FLOAT, stride, offsetPointer(pointer, f.vertexOffset));
}

// The locked range is only stored: no draw path reads it, and its sole
// effect is that a second lock fails until the unlock.
void APIENTRY glLockArraysEXT(GLint first, GLsizei count) {
  GlContext* ctx = enterOutsideBeginEnd();
  if (!ctx)
    return;
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (vao->lockedCount != 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (first < 0 || count < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  vao->lockedFirst = first;
  vao->lockedCount = count;
}

void APIENTRY glUnlockArraysEXT() {
  GlContext* ctx = enterOutsideBeginEnd();
  if (!ctx)
    return;
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (vao->lockedCount == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  flushPendingVertices(ctx);
  vao->lockedFirst = 0;
  vao->lockedCount = 0;
}

void APIENTRY glPrimitiveRestartIndex(GLuint index) {
  GlContext* ctx = enterOutsideBeginEnd();
  if (!ctx)
    return;
  flushPendingVertices(ctx);
  ctx->indexedDraw.primitiveRestartIndex = index;
}

void APIENTRY glEnableClientStateIndexedEXT(GLenum array, GLuint index) { clientStateIndexed(array, index, true); }
void APIENTRY glDisableClientStateIndexedEXT(GLenum array, GLuint index) { clientStateIndexed(array, index, false); }

} // namespace qa
