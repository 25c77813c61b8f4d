// The current-value entry points in the form the attribute stack needs:
// each stores its attribute's current value, with the components it names
// and the rest from (0, 0, 0, 1), and the component count of the form
// used. Writing the value into the vertices of an open primitive is the
// immediate-mode store's, which these forms leave alone.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kGenericAttributes = 16;
constexpr uint32_t kTexCoordUnits = 8;

/// Stores the value of attribute with count components and marks it for
/// the write-back into its stream's first element.
void setCurrentValue(GlContext* ctx, uint32_t attribute, const GLfloat* v, uint32_t count) {
  ImmediateVertexStore& store = immediateStore(ctx);
  float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(value, v, count * sizeof(float));
  std::memcpy(store.currentValues[attribute], value, sizeof value);
  VertexStream& stream = store.streams[attribute];
  stream.components = count;
  if (stream.data)
    std::memcpy(stream.data, value, std::min<size_t>(stream.stride, sizeof value));
  store.dirtyCurrentMask |= 1u << attribute;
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

void APIENTRY glVertexAttrib4fv(GLuint index, const GLfloat* v) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (index >= kGenericAttributes) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setCurrentValue(ctx, index, v, 4);
}

void APIENTRY glEdgeFlagv(const GLboolean* flag) {
  if (GlContext* ctx = getCurrentGlContext())
    immediateStore(ctx).currentEdgeFlag = *flag ? 1 : 0;
}

} // namespace qa
