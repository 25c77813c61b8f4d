// The OpenGL ES 1.1 draw-texture commands. There is no hardware path of
// their own: drawTexCore puts pass-through transforms, the full-window
// viewport and no clip planes in place, draws the rectangle as a
// four-vertex fan from client arrays of an internal vertex array object,
// with each 2D or external unit's crop rectangle as its coordinates, and
// then puts back everything it changed. Texturing, fog, blending and the
// depth and stencil tests apply as to any other draw.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureObject.h"
#include "core/resources/VertexArrayObject.h"

#include <cmath>

namespace qa {
namespace {

constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701, kGlTexture = 0x1702;
constexpr GLenum kGlModelviewMatrix = 0x0BA6, kGlProjectionMatrix = 0x0BA7, kGlTextureMatrix = 0x0BA8;
constexpr GLenum kGlVertexArray = 0x8074, kGlTextureCoordArray = 0x8078;
constexpr GLenum kGlClipPlane0 = 0x3000;
constexpr GLenum kGlTriangleFan = 0x0006;
constexpr uint32_t kDrawTexUnits = 8;
constexpr float kFixedToFloat = 1.0f / 65536.0f;

bool isIdentity(const MatrixStack& stack) { return stack.top->matrices[0].flags == 0; }

/// A matrix the call replaced by the identity, to be loaded back.
struct SavedMatrix {
  bool saved = false;
  float m[16];
};

/// Makes the stack of mode current, keeps its matrix in saved and loads
/// the identity in its place.
void replaceByIdentity(GLenum mode, GLenum query, SavedMatrix& saved) {
  glMatrixMode(mode);
  glGetFloatv(query, saved.m);
  glLoadIdentity();
  saved.saved = true;
}

void restoreMatrix(GLenum mode, const SavedMatrix& saved) {
  if (!saved.saved)
    return;
  glMatrixMode(mode);
  glLoadMatrixf(saved.m);
}

/// The texture the unit's draws sample when its enabled target is 2D or
/// external; null otherwise.
const TextureObject* drawTexTexture(const GlContext* ctx, uint32_t unit) {
  const int32_t target = ctx->raster.unitEffectiveTarget[unit];
  if (target != TextureTarget2D && target != TextureTargetExternal)
    return nullptr;
  return ctx->texture.textureUnits[unit].boundTexture[target];
}

/// The four corners' coordinates of the crop rectangle over the level-0
/// image; an image of size 0 gives infinities or NaNs, as the division
/// does.
void cropCoordinates(const TextureObject& texture, float (&st)[8]) {
  const TextureImage* level0 = textureImage(&texture, 0, 0);
  const float w = level0 ? float(level0->width) : 0.0f;
  const float h = level0 ? float(level0->height) : 0.0f;
  const int32_t* crop = texture.cropRect;
  const float s0 = float(crop[0]) / w, s1 = s0 + float(crop[2]) / w;
  const float t0 = float(crop[1]) / h, t1 = t0 + float(crop[3]) / h;
  const float corners[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
  for (uint32_t i = 0; i < 8; ++i)
    st[i] = corners[i];
}

/// A negative depth becomes 0; above 1, or NaN, becomes 1.
float clampDepth(float z) {
  if (!(z <= 1.0f))
    return 1.0f;
  return z < 0.0f ? 0.0f : z;
}

/// Disables every enabled user clip plane; the mask to give back.
uint32_t suspendClipPlanes(GlContext* ctx) {
  const uint32_t mask = ctx->raster.clipPlaneEnableMask;
  for (uint32_t plane = 0; plane < 32; ++plane)
    if (mask & (1u << plane))
      glDisable(kGlClipPlane0 + plane);
  return mask;
}

void resumeClipPlanes(uint32_t mask) {
  for (uint32_t plane = 0; plane < 32; ++plane)
    if (mask & (1u << plane))
      glEnable(kGlClipPlane0 + plane);
}

void drawTexCore(float x, float y, float z, float width, float height) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  if (width < 0.0f || height < 0.0f) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  VertexArrayBindings& arrays = ctx->vertexArrayBindings;
  if (!arrays.drawTexVertexArray) {
    arrays.drawTexVertexArray = createInternalVertexArray(ctx, 0, getVertexArrayFactoryOps());
    if (!arrays.drawTexVertexArray) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
  }
  const uint32_t activeUnit = ctx->texture.activeTextureUnit;
  const uint32_t clientUnit = arrays.clientActiveTexture;
  const GLenum matrixMode = ctx->matrixStacks.matrixMode;

  SavedMatrix modelview, projection;
  if (!isIdentity(ctx->matrixStacks.modelview))
    replaceByIdentity(kGlModelview, kGlModelviewMatrix, modelview);
  if (!isIdentity(ctx->matrixStacks.projection))
    replaceByIdentity(kGlProjection, kGlProjectionMatrix, projection);

  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const int32_t fbW = framebuffer ? framebuffer->state.width : 0;
  const int32_t fbH = framebuffer ? framebuffer->state.height : 0;
  const ViewportRecord viewport = ctx->raster.viewports[0];
  const bool replaceViewport = viewport.x != 0.0f || viewport.y != 0.0f || viewport.width != float(fbW) ||
                               viewport.height != float(fbH);
  if (replaceViewport)
    glViewport(0, 0, fbW, fbH);
  const uint32_t clipPlanes = suspendClipPlanes(ctx);

  // The internal object is current from here on: the application's own
  // object, and the array buffer the pointers would otherwise be offsets
  // into, are put back afterwards.
  const uint32_t vertexArrayName = arrays.current ? arrays.current->name : 0;
  if (arrays.current != ctx->defaultVertexArray)
    getVertexArrayForBind(ctx, 0);
  markVertexArraySwitchDirty(ctx, arrays.drawTexVertexArray);
  arrays.current = arrays.drawTexVertexArray;
  BufferObject* arrayBuffer = arrays.buffers[0];
  arrays.buffers[0] = ctx->defaultBufferObject;

  float texCoords[kDrawTexUnits][8];
  SavedMatrix textureMatrix[kDrawTexUnits];
  bool anyTextured = false;
  for (uint32_t unit = 0; unit < kDrawTexUnits; ++unit) {
    glClientActiveTexture(GL_TEXTURE0 + unit);
    const TextureObject* texture = drawTexTexture(ctx, unit);
    if (!texture) {
      glDisableClientState(kGlTextureCoordArray);
      continue;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    if (!isIdentity(ctx->matrixStacks.texture[unit]))
      replaceByIdentity(kGlTexture, kGlTextureMatrix, textureMatrix[unit]);
    cropCoordinates(*texture, texCoords[unit]);
    glEnableClientState(kGlTextureCoordArray);
    glTexCoordPointer(2, GL_FLOAT, 8, texCoords[unit]);
    anyTextured = true;
  }

  if (anyTextured) {
    const float zn = 2.0f * clampDepth(z) - 1.0f;
    const float hw = float(fbW) * 0.5f, hh = float(fbH) * 0.5f;
    const float x0 = x / hw - 1.0f, x1 = (x + width) / hw - 1.0f;
    const float y0 = y / hh - 1.0f, y1 = (y + height) / hh - 1.0f;
    const float positions[12] = {x0, y0, zn, x1, y0, zn, x1, y1, zn, x0, y1, zn};
    glEnableClientState(kGlVertexArray);
    glVertexPointer(3, GL_FLOAT, 12, positions);
    glDrawArraysGles(kGlTriangleFan, 0, 4);
  }

  for (uint32_t unit = 0; unit < kDrawTexUnits; ++unit) {
    if (!textureMatrix[unit].saved)
      continue;
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glActiveTexture(GL_TEXTURE0 + unit);
    restoreMatrix(kGlTexture, textureMatrix[unit]);
  }
  glActiveTexture(GL_TEXTURE0 + activeUnit);
  glClientActiveTexture(GL_TEXTURE0 + clientUnit);
  arrays.buffers[0] = arrayBuffer;
  getVertexArrayForBind(ctx, vertexArrayName);
  resumeClipPlanes(clipPlanes);
  restoreMatrix(kGlModelview, modelview);
  restoreMatrix(kGlProjection, projection);
  if (matrixMode != ctx->matrixStacks.matrixMode || matrixMode == kGlTexture)
    glMatrixMode(matrixMode);
  if (replaceViewport)
    glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
}

float fixedToFloat(GLfixed v) { return float(v) * kFixedToFloat; }

} // namespace

void APIENTRY glDrawTexsOES(GLshort x, GLshort y, GLshort z, GLshort width, GLshort height) {
  drawTexCore(float(x), float(y), float(z), float(width), float(height));
}
void APIENTRY glDrawTexiOES(GLint x, GLint y, GLint z, GLint width, GLint height) {
  drawTexCore(float(x), float(y), float(z), float(width), float(height));
}
void APIENTRY glDrawTexfOES(GLfloat x, GLfloat y, GLfloat z, GLfloat width, GLfloat height) {
  drawTexCore(x, y, z, width, height);
}
void APIENTRY glDrawTexxOES(GLfixed x, GLfixed y, GLfixed z, GLfixed width, GLfixed height) {
  drawTexCore(fixedToFloat(x), fixedToFloat(y), fixedToFloat(z), fixedToFloat(width), fixedToFloat(height));
}
void APIENTRY glDrawTexsvOES(const GLshort* c) { glDrawTexsOES(c[0], c[1], c[2], c[3], c[4]); }
void APIENTRY glDrawTexivOES(const GLint* c) { glDrawTexiOES(c[0], c[1], c[2], c[3], c[4]); }
void APIENTRY glDrawTexfvOES(const GLfloat* c) { glDrawTexfOES(c[0], c[1], c[2], c[3], c[4]); }
void APIENTRY glDrawTexxvOES(const GLfixed* c) { glDrawTexxOES(c[0], c[1], c[2], c[3], c[4]); }

} // namespace qa
