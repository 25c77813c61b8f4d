// The normal and texture-coordinate entry points in every argument form,
// and the replay forms of the float ones. Normals from integers are
// normalised; texture coordinates from integers keep their value. A form
// with fewer than four coordinates stores t = 0, r = 0, q = 1 for the rest.
// glTexCoord always sets unit 0; glMultiTexCoord takes the unit from its
// target and ignores, without an error, a target outside the eight
// coordinate sets. Only the packed forms record an error, and they test
// their type before the unit.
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

// The byte count passed with a normal covers three floats (3 x 4), so a fourth float in the
// caller's buffer, as packedNormal has, is not part of the value.
constexpr uint32_t kNormalBytes = 12;
// All four floats (4 x 4) go out whatever the form's count, so a short form also replaces what a
// longer one left: after (1, 2, 3, 4), a one-coordinate 5 passes (5, 0, 0, 1).
constexpr uint32_t kTexCoordBytes = 16;
// Serves both as the bound on valid sets, 0 to 7, and as the result meaning "no set"; 8 can never
// be a real set, so the two uses don't clash.
constexpr uint32_t kTexCoordSets = 8;

// The normal forms all end here, the replayed one included. The value must already be in its final
// float form, as no conversion follows in this function.
void storeNormal(GlContext* ctx, const float value[3]) { storeCurrentValue(ctx, kSlotNormal, value, kNormalBytes); }

// Shared by the scalar and array forms; T is deduced from the pointer and selects the conversion.
// Without a current context the call does nothing and v is not read.
template <typename T> void normal3(const T* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    const float value[3] = {normalisedComponent(v[0]), normalisedComponent(v[1]), normalisedComponent(v[2])};
    storeNormal(ctx, value);
  }
}

/// Count converted coordinates, then the defaults.
template <uint32_t Count> void storeTexCoord(GlContext* ctx, uint32_t set, const float* v) {
  // The defaults are laid down first and the loop then overwrites the leading Count of them: Count
  // 2 with (0.5, 0.25) gives (0.5, 0.25, 0, 1).
  float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Reads exactly Count floats, so a one-element replay array is not overrun, and surplus fields
  // of a packed word are dropped in favour of the defaults.
  for (uint32_t i = 0; i < Count; ++i)
    value[i] = v[i];
  // The slot is found by adding the set to the first coordinate slot, with no range check here.
  // Callers must have ruled out kTexCoordSets, or the value would land beyond the last set's slot.
  storeCurrentValue(ctx, kSlotTexCoord0 + set, value, kTexCoordBytes);
}

/// The coordinate set of a glMultiTexCoord target; kTexCoordSets for one
/// outside GL_TEXTURE0 .. GL_TEXTURE7, those below wrapping round.
uint32_t texCoordSet(GLenum target) {
  // Unsigned subtraction lets one comparison catch both ends: GL_TEXTURE3 gives 3, GL_TEXTURE0 + 8
  // gives 8, and GL_TEXTURE0 - 1 wraps to 0xFFFFFFFF. The last two both become kTexCoordSets.
  const uint32_t set = uint32_t(target) - uint32_t(GL_TEXTURE0);
  return set < kTexCoordSets ? set : kTexCoordSets;
}

// Count can't be deduced, because the array parameter is really a pointer, so callers name it; T
// follows from v. Both v and out need Count elements.
template <uint32_t Count, typename T> void convertCoords(const T* v, float out[Count]) {
  for (uint32_t i = 0; i < Count; ++i)
    out[i] = plainComponent(v[i]);
}

// The set is the constant 0, so unlike multiCoord there is no target to test, and a current
// context is the only condition.
template <uint32_t Count, typename T> void unitZeroCoord(const T* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    float value[Count];
    convertCoords<Count>(v, value);
    storeTexCoord<Count>(ctx, 0, value);
  }
}

template <uint32_t Count, typename T> void multiCoord(GLenum target, const T* v) {
  GlContext* ctx = getCurrentGlContext();
  const uint32_t set = texCoordSet(target);
  // Both tests come before v is read, so a call with an ignored target never touches the caller's
  // array.
  if (!ctx || set == kTexCoordSets)
    return;
  float value[Count];
  convertCoords<Count>(v, value);
  storeTexCoord<Count>(ctx, set, value);
}

// Kept apart from multiCoord because GLhalfNV is a plain 16-bit unsigned integer type: deduced as
// T, the half 0x3C00 would count as the integer 15360 and not as 1.0.
template <uint32_t Count> void halfMultiCoord(GLenum target, const GLhalfNV* v) {
  GlContext* ctx = getCurrentGlContext();
  const uint32_t set = texCoordSet(target);
  if (!ctx || set == kTexCoordSets)
    return;
  float value[Count];
  for (uint32_t i = 0; i < Count; ++i)
    value[i] = halfToFloat(v[i]);
  storeTexCoord<Count>(ctx, set, value);
}

/// The packed coordinate forms: the type first, then the unit.
template <uint32_t Count> void packedCoord(GLenum target, GLenum type, const GLuint* word) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  // Tested ahead of the target, so a bad type records its error even when the target is out of
  // range too; with a valid type such a target returns silently.
  if (!isPacked2_10_10_10(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint32_t set = texCoordSet(target);
  if (set == kTexCoordSets)
    return;
  // Sized for all four fields of the word, not for Count, since unpacking doesn't know the count.
  // With Count 2 the last two fields are then replaced by 0 and 1.
  float value[4];
  unpackPlain(*word, type, value);
  storeTexCoord<Count>(ctx, set, value);
}

// Follows packedCoord's order, context then type, but has no unit to check. The word is read only
// after the type has been accepted.
void packedNormal(GLenum type, const GLuint* word) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (!isPacked2_10_10_10(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  float value[4];
  unpackNormalised(*word, type, value);
  // Only the first three floats are passed on; the word's two-bit field has no place in a normal.
  storeNormal(ctx, value);
}

} // namespace

// S is pasted into both names, so (b, GLbyte) defines glNormal3b and glNormal3bv. The scalar form
// gathers its arguments into an array to share the array form's path.
#define QA_NORMAL_FORMS(S, T)                                                                                          \
  void APIENTRY glNormal3##S(T nx, T ny, T nz) {                                                                       \
    const T v[3] = {nx, ny, nz};                                                                                       \
    normal3(v);                                                                                                        \
  }                                                                                                                    \
  void APIENTRY glNormal3##S##v(const T* v) { normal3(v); }

QA_NORMAL_FORMS(b, GLbyte)
QA_NORMAL_FORMS(d, GLdouble)
QA_NORMAL_FORMS(f, GLfloat)
QA_NORMAL_FORMS(i, GLint)
QA_NORMAL_FORMS(s, GLshort)

#undef QA_NORMAL_FORMS

void APIENTRY glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) {
  if (GlContext* ctx = getCurrentGlContext()) {
    // GLfixed is an integer type, so normal3 would treat it like GLint and normalise it. The 16.16
    // conversion has to be called by name: 0x10000 becomes 1.0.
    const float value[3] = {fixedToFloat(nx), fixedToFloat(ny), fixedToFloat(nz)};
    storeNormal(ctx, value);
  }
}

void APIENTRY glNormal3hv(const GLhalfNV* v) {
  if (GlContext* ctx = getCurrentGlContext()) {
    // Converted by name for the same reason as in halfMultiCoord: the type alone doesn't tell a
    // half from an unsigned short.
    const float value[3] = {halfToFloat(v[0]), halfToFloat(v[1]), halfToFloat(v[2])};
    storeNormal(ctx, value);
  }
}

// Taking the parameter's address is enough, because packedNormal reads the word before it returns
// and doesn't keep the pointer.
void APIENTRY glNormalP3ui(GLenum type, GLuint coords) { packedNormal(type, &coords); }
void APIENTRY glNormalP3uiv(GLenum type, const GLuint* coords) { packedNormal(type, coords); }

// The parameters and the array of each coordinate count.
#define QA_COORD_PARAMS1(T) T s
#define QA_COORD_PARAMS2(T) T s, T t
#define QA_COORD_PARAMS3(T) T s, T t, T r
#define QA_COORD_PARAMS4(T) T s, T t, T r, T q
// These names must match those declared by the QA_COORD_PARAMS macro of the same count, since both
// expand inside one function.
#define QA_COORD_ARGS1 s
#define QA_COORD_ARGS2 s, t
#define QA_COORD_ARGS3 s, t, r
#define QA_COORD_ARGS4 s, t, r, q

// glTexCoordNS and glTexCoordNSv, X the name's suffix.
#define QA_TEXCOORD_FORMS(N, S, X, T)                                                                                  \
  void APIENTRY glTexCoord##N##S##X(QA_COORD_PARAMS##N(T)) {                                                           \
    const T v[N] = {QA_COORD_ARGS##N};                                                                                 \
    unitZeroCoord<N>(v);                                                                                               \
  }                                                                                                                    \
  void APIENTRY glTexCoord##N##S##v##X(const T* v) { unitZeroCoord<N>(v); }

// X comes after the v, so (1, b, OES, GLbyte) gives glMultiTexCoord1bOES and
// glMultiTexCoord1bvOES; an empty X pastes to nothing, as in glMultiTexCoord2fv.
#define QA_MULTITEXCOORD_FORMS(N, S, X, T)                                                                             \
  void APIENTRY glMultiTexCoord##N##S##X(GLenum target, QA_COORD_PARAMS##N(T)) {                                       \
    const T v[N] = {QA_COORD_ARGS##N};                                                                                 \
    multiCoord<N>(target, v);                                                                                          \
  }                                                                                                                    \
  void APIENTRY glMultiTexCoord##N##S##v##X(GLenum target, const T* v) { multiCoord<N>(target, v); }

// The forms without a target pass GL_TEXTURE0, which maps to set 0 and so always clears the unit
// test. The half form sits here because it too is needed once per count, not once per argument
// type.
#define QA_PACKED_COORD_FORMS(N)                                                                                       \
  void APIENTRY glTexCoordP##N##ui(GLenum type, GLuint coords) { packedCoord<N>(GL_TEXTURE0, type, &coords); }         \
  void APIENTRY glTexCoordP##N##uiv(GLenum type, const GLuint* coords) { packedCoord<N>(GL_TEXTURE0, type, coords); }  \
  void APIENTRY glMultiTexCoordP##N##ui(GLenum texture, GLenum type, GLuint coords) {                                  \
    packedCoord<N>(texture, type, &coords);                                                                            \
  }                                                                                                                    \
  void APIENTRY glMultiTexCoordP##N##uiv(GLenum texture, GLenum type, const GLuint* coords) {                          \
    packedCoord<N>(texture, type, coords);                                                                             \
  }                                                                                                                    \
  void APIENTRY glMultiTexCoord##N##hv(GLenum target, const GLhalfNV* v) { halfMultiCoord<N>(target, v); }

// Every count with the four desktop argument types, in both families.
#define QA_COORD_COUNT(N)                                                                                              \
  QA_TEXCOORD_FORMS(N, d, , GLdouble)                                                                                  \
  QA_TEXCOORD_FORMS(N, f, , GLfloat)                                                                                   \
  QA_TEXCOORD_FORMS(N, i, , GLint)                                                                                     \
  QA_TEXCOORD_FORMS(N, s, , GLshort)                                                                                   \
  QA_MULTITEXCOORD_FORMS(N, d, , GLdouble)                                                                             \
  QA_MULTITEXCOORD_FORMS(N, f, , GLfloat)                                                                              \
  QA_MULTITEXCOORD_FORMS(N, i, , GLint)                                                                                \
  QA_MULTITEXCOORD_FORMS(N, s, , GLshort)                                                                              \
  QA_MULTITEXCOORD_FORMS(N, b, OES, GLbyte)                                                                            \
  QA_PACKED_COORD_FORMS(N)

// The argument must be a literal digit, as it is pasted into function and macro names. Each line
// defines 23 functions: 8 glTexCoord, 10 glMultiTexCoord, 4 packed and 1 half.
QA_COORD_COUNT(1)
QA_COORD_COUNT(2)
QA_COORD_COUNT(3)
QA_COORD_COUNT(4)
// There is no one-coordinate byte form of glTexCoord.
QA_TEXCOORD_FORMS(2, b, OES, GLbyte)
QA_TEXCOORD_FORMS(3, b, OES, GLbyte)
QA_TEXCOORD_FORMS(4, b, OES, GLbyte)

#undef QA_COORD_COUNT
#undef QA_PACKED_COORD_FORMS
#undef QA_MULTITEXCOORD_FORMS
#undef QA_TEXCOORD_FORMS
#undef QA_COORD_ARGS4
#undef QA_COORD_ARGS3
#undef QA_COORD_ARGS2
#undef QA_COORD_ARGS1
#undef QA_COORD_PARAMS4
#undef QA_COORD_PARAMS3
#undef QA_COORD_PARAMS2
#undef QA_COORD_PARAMS1

void APIENTRY glMultiTexCoord4x(GLenum texture, GLfixed s, GLfixed t, GLfixed r, GLfixed q) {
  GlContext* ctx = getCurrentGlContext();
  const uint32_t set = texCoordSet(texture);
  if (!ctx || set == kTexCoordSets)
    return;
  // Converted by name, since multiCoord would take a GLfixed for a GLint and store 0x10000 as
  // 65536 instead of 1. With four coordinates given, no default survives.
  const float value[4] = {fixedToFloat(s), fixedToFloat(t), fixedToFloat(r), fixedToFloat(q)};
  storeTexCoord<4>(ctx, set, value);
}

// The replay forms take their context from the caller and neither look one up nor test it. The
// floats go straight to the store, without the conversion step of the entry points.
void replayNormal3f(GlContext* ctx, const GLfloat v[3]) { storeNormal(ctx, v); }
void replayTexCoord1f(GlContext* ctx, const GLfloat v[1]) { storeTexCoord<1>(ctx, 0, v); }
void replayTexCoord2f(GlContext* ctx, const GLfloat v[2]) { storeTexCoord<2>(ctx, 0, v); }
void replayTexCoord3f(GlContext* ctx, const GLfloat v[3]) { storeTexCoord<3>(ctx, 0, v); }
void replayTexCoord4f(GlContext* ctx, const GLfloat v[4]) { storeTexCoord<4>(ctx, 0, v); }

namespace {
// The target is still checked at replay, so one outside the eight sets is dropped here as silently
// as in multiCoord.
template <uint32_t Count> void replayMultiCoord(GlContext* ctx, GLenum target, const GLfloat* v) {
  const uint32_t set = texCoordSet(target);
  if (set != kTexCoordSets)
    storeTexCoord<Count>(ctx, set, v);
}
} // namespace

// The template is local to this source file; these four wrappers give it names that other files
// can link to, one for each count.
void replayMultiTexCoord1f(GlContext* ctx, GLenum target, const GLfloat v[1]) { replayMultiCoord<1>(ctx, target, v); }
void replayMultiTexCoord2f(GlContext* ctx, GLenum target, const GLfloat v[2]) { replayMultiCoord<2>(ctx, target, v); }
void replayMultiTexCoord3f(GlContext* ctx, GLenum target, const GLfloat v[3]) { replayMultiCoord<3>(ctx, target, v); }
void replayMultiTexCoord4f(GlContext* ctx, GLenum target, const GLfloat v[4]) { replayMultiCoord<4>(ctx, target, v); }

} // namespace qa
