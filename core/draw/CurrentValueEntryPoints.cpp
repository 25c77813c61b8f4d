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

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kTexCoordUnits = 8;

/// Writes the value of attribute with Count components: its element for
/// the next vertex and its current value. The element is written as 16
/// bytes whatever the stream's element size: every block holds 16 bytes
/// per vertex, and the bytes past a smaller element belong to the next
/// vertex, which has not been written yet.
template <uint32_t Count> void setCurrentValue(GlContext* ctx, uint32_t attribute, const GLfloat* v) {
  ImmediateVertexStore& store = immediateStore(ctx);
  float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (uint32_t i = 0; i < Count; ++i)
    value[i] = v[i];
  VertexStream& stream = store.streams[attribute];
  stream.components = Count;
  if (stream.data)
    std::memcpy(writeCurrentAttribute(ctx, attribute), value, sizeof value);
  std::memcpy(store.currentValues[attribute], value, sizeof value);
}

template <uint32_t Count> void setCurrent(uint32_t attribute, const GLfloat* v) {
  if (GlContext* ctx = getCurrentGlContext())
    setCurrentValue<Count>(ctx, attribute, v);
}

template <uint32_t Count> void setTexCoord(GLenum target, const GLfloat* v) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  const uint32_t unit = target - GL_TEXTURE0;
  if (target < GL_TEXTURE0 || unit >= kTexCoordUnits) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  setCurrentValue<Count>(ctx, kSlotTexCoord0 + unit, v);
}

} // namespace

void APIENTRY glNormal3fv(const GLfloat* v) { setCurrent<3>(kSlotNormal, v); }
void APIENTRY glColor4fv(const GLfloat* v) { setCurrent<4>(kSlotColor, v); }
void APIENTRY glSecondaryColor3fv(const GLfloat* v) { setCurrent<3>(kSlotSecondaryColor, v); }
void APIENTRY glFogCoordfv(const GLfloat* coord) { setCurrent<1>(kSlotFogCoord, coord); }
void APIENTRY glMultiTexCoord1fv(GLenum target, const GLfloat* v) { setTexCoord<1>(target, v); }
void APIENTRY glMultiTexCoord2fv(GLenum target, const GLfloat* v) { setTexCoord<2>(target, v); }
void APIENTRY glMultiTexCoord3fv(GLenum target, const GLfloat* v) { setTexCoord<3>(target, v); }
void APIENTRY glMultiTexCoord4fv(GLenum target, const GLfloat* v) { setTexCoord<4>(target, v); }

void APIENTRY glEdgeFlagv(const GLboolean* flag) {
  if (GlContext* ctx = getCurrentGlContext())
    immediateStore(ctx).currentEdgeFlag = *flag ? 1 : 0;
}

} // namespace qa
