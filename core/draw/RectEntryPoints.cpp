// glRect: one quad of two corners, drawn through glBegin, glVertex2f and
// glEnd like any immediate-mode quad; the vector forms read one corner
// from each pointer.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

namespace qa {
namespace {

constexpr GLenum kGlQuads = 0x0007;

void rect(float x1, float y1, float x2, float y2) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  glBegin(kGlQuads);
  glVertex2f(x1, y1);
  glVertex2f(x2, y1);
  glVertex2f(x2, y2);
  glVertex2f(x1, y2);
  glEnd();
}

} // namespace

// Every form converts its coordinates to float: shorts and ints as the
// integers they are, doubles rounded.
#define QA_RECT_FORMS(Suffix, Type)                                                                                 \
  void APIENTRY glRect##Suffix(Type x1, Type y1, Type x2, Type y2) {                                               \
    rect(float(x1), float(y1), float(x2), float(y2));                                                              \
  }                                                                                                                \
  void APIENTRY glRect##Suffix##v(const Type* v1, const Type* v2) {                                                \
    rect(float(v1[0]), float(v1[1]), float(v2[0]), float(v2[1]));                                                  \
  }

QA_RECT_FORMS(d, GLdouble)
QA_RECT_FORMS(f, GLfloat)
QA_RECT_FORMS(i, GLint)
QA_RECT_FORMS(s, GLshort)

#undef QA_RECT_FORMS

} // namespace qa
