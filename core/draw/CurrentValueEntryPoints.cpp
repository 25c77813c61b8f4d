// The current-value entry points in the form the attribute stack and
// immediate mode need: each writes its attribute's element for the next
// vertex and its current value, with the components it names and the rest
// from (0, 0, 0, 1), and keeps the component count of the form used.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexWrite.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kTexCoordUnits = 8;

/// Writes the value of attribute with count components: its element for
/// the next vertex (the stream's element size of it) and its current value.
void setCurrentValue(GlContext* ctx, uint32_t attribute, const GLfloat* v, uint32_t count) {
  ImmediateVertexStore& store = immediateStore(ctx);
  float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(value, v, count * sizeof(float));
  VertexStream& stream = store.streams[attribute];
  stream.components = count;
  if (stream.data)
    std::memcpy(writeCurrentAttribute(ctx, attribute), value, std::min<size_t>(stream.stride, sizeof value));
  std::memcpy(store.currentValues[attribute], value, sizeof value);
}

void setCurrent(uint32_t attribute, const GLfloat* v, uint32_t count) {
  if (GlContext* ctx = getCurrentGlContext())
    setCurrentValue(ctx, attribute, v, count);
}

void setTexCoord(GLenum target, const GLfloat* v, uint32_t count) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  const uint32_t unit = target - GL_TEXTURE0;
  if (target < GL_TEXTURE0 || unit >= kTexCoordUnits) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  setCurrentValue(ctx, kSlotTexCoord0 + unit, v, count);
}

} // namespace

void APIENTRY glNormal3fv(const GLfloat* v) { setCurrent(kSlotNormal, v, 3); }
void APIENTRY glColor4fv(const GLfloat* v) { setCurrent(kSlotColor, v, 4); }
void APIENTRY glSecondaryColor3fv(const GLfloat* v) { setCurrent(kSlotSecondaryColor, v, 3); }
void APIENTRY glFogCoordfv(const GLfloat* coord) { setCurrent(kSlotFogCoord, coord, 1); }
void APIENTRY glMultiTexCoord1fv(GLenum target, const GLfloat* v) { setTexCoord(target, v, 1); }
void APIENTRY glMultiTexCoord2fv(GLenum target, const GLfloat* v) { setTexCoord(target, v, 2); }
void APIENTRY glMultiTexCoord3fv(GLenum target, const GLfloat* v) { setTexCoord(target, v, 3); }
void APIENTRY glMultiTexCoord4fv(GLenum target, const GLfloat* v) { setTexCoord(target, v, 4); }

void APIENTRY glEdgeFlagv(const GLboolean* flag) {
  if (GlContext* ctx = getCurrentGlContext())
    immediateStore(ctx).currentEdgeFlag = *flag ? 1 : 0;
}

} // namespace qa
