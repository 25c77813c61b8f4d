// The primary colour, secondary colour, fog coordinate, edge flag and
// colour index entry points in every argument form, and their replay
// forms. Each converts its arguments and writes the element of the vertex
// being assembled and the current value through the common write path;
// none flushes, marks state dirty or tests the glBegin/glEnd flag, and
// only the packed forms can record an error. The colour index has no
// stream: it is one value of the store.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/AttributeConversion.h"
#include "core/draw/ImmediateVertexWrite.h"
#include "core/draw/StateSetters.h"
#include "core/resources/ClearValue.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

/// Bytes per vertex of each attribute's element.
constexpr uint32_t kColorBytes = 16;
// Twelve bytes are three floats, one fewer than the primary colour's sixteen, so a secondary
// colour passes no fourth value to the write path.
constexpr uint32_t kSecondaryColorBytes = 12;
constexpr uint32_t kFogCoordBytes = 4;

// The primary colour forms and their replay end here with four floats. The stored size is fixed at
// 16 bytes, so a form without alpha has to supply its 1 before calling.
void storeColor(GlContext* ctx, const float value[4]) { storeCurrentValue(ctx, kSlotColor, value, kColorBytes); }

/// The secondary colour's fourth component stays 1: only r, g, b are
/// written.
void storeSecondaryColor(GlContext* ctx, const float value[3]) {
  // The size must stay at three floats: callers pass arrays of exactly three, and a larger one
  // would read past them.
  storeCurrentValue(ctx, kSlotSecondaryColor, value, kSecondaryColorBytes);
}

void storeFogCoord(GlContext* ctx, float f) { storeCurrentValue(ctx, kSlotFogCoord, &f, kFogCoordBytes); }

/// The byte is kept as given: GL_TRUE is not forced.
void storeEdgeFlag(GlContext* ctx, GLboolean flag) {
  // The element is a single byte, unlike the float attributes, so the flag's own address is passed
  // without conversion.
  storeCurrentValue(ctx, kEdgeFlagAttribute, &flag, 1);
  // The flag is held in a second place as well. Both writes belong together, which is why the
  // replay form also comes through here.
  immediateStore(ctx).currentEdgeFlag = flag;
}

// Without a current context nothing happens and v is not read. Alpha is given as the float 1 and
// not converted from T, where an integer 1 would be scaled down: the bytes 255, 0, 0 store 1, 0,
// 0, 1.
template <typename T> void colour3(const T* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[4] = {normalisedComponent(v[0]), normalisedComponent(v[1]), normalisedComponent(v[2]), 1.0f};
    storeColor(ctx, value);
  }
}

// Reads four elements, so the array behind a glColor4 pointer form must hold four; alpha is
// converted by the same rule as the colour components.
template <typename T> void colour4(const T* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[4] = {normalisedComponent(v[0]), normalisedComponent(v[1]), normalisedComponent(v[2]),
                            normalisedComponent(v[3])};
    storeColor(ctx, value);
  }
}

template <typename T> void secondaryColour3(const T* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[3] = {normalisedComponent(v[0]), normalisedComponent(v[1]), normalisedComponent(v[2])};
    storeSecondaryColor(ctx, value);
  }
}

// Half floats are already real numbers, so they are widened and not normalised. count is 3 or 4
// and must not exceed the four elements of value.
void halfColour(const GLhalfNV* v, uint32_t count) {
  if (GlContext* ctx = getCurrentGlContext()) {
    // The defaults matter for count 3: the loop stops before the fourth element and leaves alpha
    // at 1.
    float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < count; ++i)
      value[i] = halfToFloat(v[i]);
    storeColor(ctx, value);
  }
}

/// The packed forms test the type before they read the word. count 3
/// keeps alpha 1.
void packedColour(GLenum type, const GLuint* word, uint32_t count) {
  // The context comes first because the error below needs one to be recorded in; with none current
  // the call is silently ignored.
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  // A wrong type returns before anything is stored, so the current colour stays as it was.
  if (!isPacked2_10_10_10(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  float value[4];
  // The unpacking is not told count and fills alpha from the word's top two bits, so the override
  // for three components must follow it. With GL_UNSIGNED_INT_2_10_10_10_REV, the word 0x3FF
  // unpacks to 1, 0, 0, 0 and is stored as 1, 0, 0, 1 when count is 3.
  unpackNormalised(*word, type, value);
  if (count == 3)
    value[3] = 1.0f;
  storeColor(ctx, value);
}

void packedSecondaryColour(GLenum type, const GLuint* word) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (!isPacked2_10_10_10(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Room for four components is needed although three are stored: the word's two-bit field is
  // unpacked too and then ignored.
  float value[4];
  unpackNormalised(*word, type, value);
  storeSecondaryColor(ctx, value);
}

// The coordinate is a distance or depth, not a fraction, so it is stored unscaled; callers narrow
// or widen it to float first.
void fogCoord(float f) {
  if (GlContext* ctx = getCurrentGlContext())
    storeFogCoord(ctx, f);
}

void colourIndex(float c) {
  if (GlContext* ctx = getCurrentGlContext())
    immediateStore(ctx).currentColorIndex = c;
}

} // namespace

// Every argument type of the colour and secondary-colour forms with its
// letter; normalisedComponent converts each.
#define QA_COLOUR_TYPES(X)                                                                                            \
  X(b, GLbyte)                                                                                                         \
  X(d, GLdouble)                                                                                                       \
  X(f, GLfloat)                                                                                                        \
  X(i, GLint)                                                                                                          \
  X(s, GLshort)                                                                                                        \
  X(ub, GLubyte)                                                                                                       \
  X(ui, GLuint)                                                                                                        \
  X(us, GLushort)

// S is the type suffix and T its argument type. The scalar forms gather their arguments into an
// array so that they share the template of the pointer forms: ub with GLubyte yields glColor3ub
// and glColor3ubv, and likewise for glColor4 and glSecondaryColor3.
#define QA_COLOUR_FORMS(S, T)                                                                                          \
  void APIENTRY glColor3##S(T red, T green, T blue) {                                                                  \
    const T v[3] = {red, green, blue};                                                                                 \
    colour3(v);                                                                                                        \
  }                                                                                                                    \
  void APIENTRY glColor3##S##v(const T* v) { colour3(v); }                                                             \
  void APIENTRY glColor4##S(T red, T green, T blue, T alpha) {                                                         \
    const T v[4] = {red, green, blue, alpha};                                                                          \
    colour4(v);                                                                                                        \
  }                                                                                                                    \
  void APIENTRY glColor4##S##v(const T* v) { colour4(v); }                                                             \
  void APIENTRY glSecondaryColor3##S(T red, T green, T blue) {                                                         \
    const T v[3] = {red, green, blue};                                                                                 \
    secondaryColour3(v);                                                                                               \
  }                                                                                                                    \
  void APIENTRY glSecondaryColor3##S##v(const T* v) { secondaryColour3(v); }

// Eight types times six forms define 48 entry points here; a type added to the list gains all six.
QA_COLOUR_TYPES(QA_COLOUR_FORMS)

#undef QA_COLOUR_FORMS
#undef QA_COLOUR_TYPES

void APIENTRY glColor3hv(const GLhalfNV* v) { halfColour(v, 3); }
void APIENTRY glColor4hv(const GLhalfNV* v) { halfColour(v, 4); }

void APIENTRY glSecondaryColor3hv(const GLhalfNV* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[3] = {halfToFloat(v[0]), halfToFloat(v[1]), halfToFloat(v[2])};
    storeSecondaryColor(ctx, value);
  }
}

// GLfixed is 16.16 fixed point, so 0x10000 means 1.0 and 0x8000 means 0.5. It cannot go through
// colour4, which would see a plain integer and normalise it over the full integer range.
void APIENTRY glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[4] = {fixedToFloat(red), fixedToFloat(green), fixedToFloat(blue), fixedToFloat(alpha)};
    storeColor(ctx, value);
  }
}

// The by-value forms pass the address of their own parameter, which lets them share the pointer
// path; the word is used only during the call.
void APIENTRY glColorP3ui(GLenum type, GLuint color) { packedColour(type, &color, 3); }
void APIENTRY glColorP3uiv(GLenum type, const GLuint* color) { packedColour(type, color, 3); }
void APIENTRY glColorP4ui(GLenum type, GLuint color) { packedColour(type, &color, 4); }
void APIENTRY glColorP4uiv(GLenum type, const GLuint* color) { packedColour(type, color, 4); }
void APIENTRY glSecondaryColorP3ui(GLenum type, GLuint color) { packedSecondaryColour(type, &color); }
void APIENTRY glSecondaryColorP3uiv(GLenum type, const GLuint* color) { packedSecondaryColour(type, color); }

void APIENTRY glFogCoordf(GLfloat coord) { fogCoord(coord); }
// The pointer is read before the context is looked up, so it must be readable even when no context
// is current.
void APIENTRY glFogCoordfv(const GLfloat* coord) { fogCoord(*coord); }
void APIENTRY glFogCoordd(GLdouble coord) { fogCoord(float(coord)); }
void APIENTRY glFogCoorddv(const GLdouble* coord) { fogCoord(float(*coord)); }
void APIENTRY glFogCoordhv(const GLhalfNV* fog) { fogCoord(halfToFloat(*fog)); }

void APIENTRY glEdgeFlag(GLboolean flag) {
  if (GlContext* ctx = getCurrentGlContext())
    storeEdgeFlag(ctx, flag);
}
void APIENTRY glEdgeFlagv(const GLboolean* flag) { glEdgeFlag(*flag); }

void APIENTRY glIndexf(GLfloat c) { colourIndex(c); }
void APIENTRY glIndexfv(const GLfloat* c) { colourIndex(*c); }
void APIENTRY glIndexd(GLdouble c) { colourIndex(float(c)); }
void APIENTRY glIndexdv(const GLdouble* c) { colourIndex(float(*c)); }
// An index is a number and not a fraction, so the integer forms use plainComponent where colours
// use normalisedComponent: index 255 must stay 255 and not become 1.
void APIENTRY glIndexi(GLint c) { colourIndex(plainComponent(c)); }
void APIENTRY glIndexiv(const GLint* c) { colourIndex(plainComponent(*c)); }
void APIENTRY glIndexs(GLshort c) { colourIndex(plainComponent(c)); }
void APIENTRY glIndexsv(const GLshort* c) { colourIndex(plainComponent(*c)); }
void APIENTRY glIndexub(GLubyte c) { colourIndex(plainComponent(c)); }
void APIENTRY glIndexubv(const GLubyte* c) { colourIndex(plainComponent(*c)); }

// The replay forms take their context from the caller and do not test it for null. Their values
// are already floats, so only the missing alpha is added.
void replayColor3f(GlContext* ctx, const GLfloat v[3]) {
  const float value[4] = {v[0], v[1], v[2], 1.0f};
  storeColor(ctx, value);
}
void replayColor4f(GlContext* ctx, const GLfloat v[4]) { storeColor(ctx, v); }
void replaySecondaryColor3f(GlContext* ctx, const GLfloat v[3]) { storeSecondaryColor(ctx, v); }
void replayEdgeFlag(GlContext* ctx, const GLboolean flag[1]) { storeEdgeFlag(ctx, flag[0]); }
// Written directly because colourIndex would look up the current context instead of using the one
// given.
void replayIndexf(GlContext* ctx, const GLfloat c[1]) { immediateStore(ctx).currentColorIndex = c[0]; }
void replayFogCoordf(GlContext* ctx, const GLfloat coord[1]) { storeFogCoord(ctx, coord[0]); }

} // namespace qa
