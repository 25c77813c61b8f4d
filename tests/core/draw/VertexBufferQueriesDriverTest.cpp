// The vertex-array, buffer-parameter, sample-position and coarse-fragment
// queries through the loaded driver: the generic-attribute forms over
// arrays and current values set by the real calls, the direct-state forms
// on named objects, the buffer parameters of each binding, and the sample
// positions of each pattern. Expected values follow GL's rules, written
// out here.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace qa::test;

// Compatibility names the core header lacks.
enum : GLenum {
  // Names for the legacy client-array queries, kept under their own prefix so they cannot clash
  // with any GL header macro of the same meaning. The call sites wrap them in GLenum(...) because
  // an unscoped enumerator would otherwise pass its own enum type instead of the GL parameter
  // type.
  kVbqVertexArraySize = 0x807A,
  kVbqColorArraySize = 0x8081,
  kVbqTextureCoordArray = 0x8078,
  kVbqTextureCoordArraySize = 0x8088,
  kVbqTextureCoordArrayPointer = 0x8092,
  kVbqVertexArrayPointer = 0x808E,
  kVbqVertexArrayBufferBinding = 0x8896,
  kVbqClientStorageAddress = 0x6000,
  kVbqClipPlane0 = 0x3000,
};

/// The seven generic-attribute forms.
enum class AttribForm { Iv, Fv, Iiv, Iuiv, Dv, Ldv, Lui64v };

// Indexed by int(form), so the order must match the enumerators of AttribForm exactly. Inserting a
// form in one place and not the other would make every later form call the wrong entry point while
// still decoding by its own type.
constexpr const char* kVbqFormNames[] = {"glGetVertexAttribiv",  "glGetVertexAttribfv", "glGetVertexAttribIiv",
                                         "glGetVertexAttribIuiv", "glGetVertexAttribdv", "glGetVertexAttribLdv",
                                         "glGetVertexAttribLui64vARB"};

/// What a form wrote: four elements read back as doubles (integer forms by
/// value, the raw forms by their bits where a test needs them), whether
/// each element changed, and the error.
struct AttribAnswer {
  // Doubles hold every 32-bit integer and every float exactly, so rows can compare with EXPECT_EQ.
  // A 64-bit integer above 2^53 may be rounded here, and such answers are compared through bits.
  double value[4] = {};
  // The element's raw bytes. For a form with 4-byte elements the upper 32 bits stay zero.
  uint64_t bits[4] = {};
  // True when at least one byte of the element no longer holds the poison value. This is how the
  // tests tell a written zero from an element left alone.
  bool written[4] = {};
  GLenum error = GL_NO_ERROR;
};

// Fill byte for output buffers before a query. An element counts as untouched when all its bytes
// still equal this, so an expected answer must not consist solely of 0xA5 bytes.
constexpr uint8_t kVbqPoison = 0xA5;

// Copies the representation instead of casting a pointer, which would break the aliasing rules.
// For example 1.0f gives 0x3F800000.
uint32_t vbqFloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The 64-bit counterpart: 1.0 gives 0x3FF0000000000000. It serves where a raw form returns a
// double's bits in an integer.
uint64_t vbqDoubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

// With a buffer bound to GL_ARRAY_BUFFER, GL reads the pointer argument of the array calls as a
// byte offset into that buffer. This makes such an offset, and also the pointer value expected
// back from the pointer queries.
const void* vbqOffset(uintptr_t n) { return reinterpret_cast<const void*>(n); }

/// A single-value row: the form, the attribute, the pname, and the value
/// or the error.
struct AttribRow {
  AttribForm form;
  GLuint index;
  GLenum pname;
  // Compared only when error is GL_NO_ERROR. Rows that expect an error put 0 here, and expectRows
  // never looks at it.
  double expected;
  GLenum error;
};

/// One buffer parameter through the three target forms.
struct BufferAnswer {
  // The starting values are ones no tested parameter has, so a query that writes nothing leaves
  // them visible. The test of an unbound target relies on asInt still being -7.
  GLint asInt = -7;
  GLint64 asInt64 = -7;
  GLuint64 asUnsigned64 = 7;
  GLenum error = GL_NO_ERROR;
};

// Base fixture of the tests below. queryAttrib and bufferParameter make the real call and return
// what it wrote together with its error, while expectRows and expectBufferParameter add the
// comparisons. The derived fixtures change only the kind of context, the window configuration or
// the state of the context, and reuse these helpers as they are.
class VertexBufferQueriesCompat : public LoadedContext {
protected:
  // Runs one query into a poisoned buffer and decodes the result by the form's element type. All
  // four elements are decoded even when the query writes one or none, so a caller must look at
  // written or error before it trusts value: an untouched element decodes to whatever the poison
  // bytes mean in that type.
  static AttribAnswer queryAttrib(AttribForm form, GLuint index, GLenum pname) {
    // Room for four 8-byte elements, the largest answer a form gives, aligned for doubles. The
    // 4-byte forms use the first 16 bytes.
    alignas(8) uint8_t out[32];
    std::memset(out, kVbqPoison, sizeof out);
    gl(kVbqFormNames[int(form)], index, pname, static_cast<void*>(out));
    AttribAnswer answer;
    answer.error = glError();
    // The element width decides where each element starts. With a wide form element 1 covers bytes
    // 8 to 15, with the others bytes 4 to 7, so a wrong width here would misplace both the values
    // and the written flags.
    const bool wide = form == AttribForm::Dv || form == AttribForm::Ldv || form == AttribForm::Lui64v;
    const size_t width = wide ? 8 : 4;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t* at = out + i * width;
      answer.written[i] = false;
      for (size_t b = 0; b < width; ++b)
        answer.written[i] |= at[b] != kVbqPoison;
      uint64_t bits = 0;
      // Copies only width bytes over a zeroed word. On a little-endian machine a 4-byte element
      // lands in the low half, which the uint32_t casts below depend on.
      std::memcpy(&bits, at, width);
      answer.bits[i] = bits;
      switch (form) {
      case AttribForm::Iv:
      case AttribForm::Iiv:
        // Goes through int32_t so that negative answers keep their sign: the bits 0xFFFFFFFF
        // become -1, where the unsigned form below gives 4294967295.
        answer.value[i] = double(int32_t(uint32_t(bits)));
        break;
      case AttribForm::Iuiv:
        answer.value[i] = double(uint32_t(bits));
        break;
      case AttribForm::Fv: {
        float f;
        std::memcpy(&f, at, 4);
        answer.value[i] = f;
        break;
      }
      case AttribForm::Dv:
      case AttribForm::Ldv:
        std::memcpy(&answer.value[i], at, 8);
        break;
      case AttribForm::Lui64v:
        // Converts the word as an integer, which suits fields such as a divisor or an offset. When
        // the word carries a double's or two floats' bits this number is meaningless, and the
        // tests compare bits instead.
        answer.value[i] = double(bits);
        break;
      }
    }
    return answer;
  }

  // Asks for the same parameter through the signed 32-bit, signed 64-bit and unsigned 64-bit
  // calls. The first call's error is the reference and the other two must record the same one, so
  // the single error returned stands for all three. It reports mismatches but does not judge
  // whether the error was the expected one.
  static BufferAnswer bufferParameter(GLenum target, GLenum pname) {
    BufferAnswer answer;
    gl("glGetBufferParameteriv", target, pname, &answer.asInt);
    answer.error = glError();
    gl("glGetBufferParameteri64v", target, pname, &answer.asInt64);
    EXPECT_EQ(glError(), answer.error) << "i64v of " << pname;
    gl("glGetBufferParameterui64vZAREL", target, pname, &answer.asUnsigned64);
    EXPECT_EQ(glError(), answer.error) << "ui64v of " << pname;
    return answer;
  }

  // For parameters that must succeed. The one expected value is compared with all three answers,
  // so it has to be non-negative and fit in a GLint.
  static void expectBufferParameter(GLenum target, GLenum pname, int64_t expected) {
    const BufferAnswer got = bufferParameter(target, pname);
    EXPECT_EQ(got.error, GLenum(GL_NO_ERROR)) << "pname " << pname;
    EXPECT_EQ(got.asInt, expected) << "pname " << pname;
    EXPECT_EQ(got.asInt64, expected) << "pname " << pname;
    EXPECT_EQ(got.asUnsigned64, uint64_t(expected)) << "pname " << pname;
  }

  // Leaves the new buffer bound to GL_ARRAY_BUFFER, and the callers count on that: the array calls
  // that follow capture this binding, and the buffer-parameter tests query it by target. The null
  // data pointer allocates the storage without defining its contents.
  GLuint makeBuffer(GLsizeiptr size) {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), size, static_cast<const void*>(nullptr), GLenum(GL_DYNAMIC_DRAW));
    return buffer;
  }

  // Runs each row and checks the error first. A row that expects an error ends there, after
  // checking that the first element was left alone; otherwise the first element must match and the
  // second must be untouched. It therefore suits only queries that answer with one value, and
  // GL_CURRENT_VERTEX_ATTRIB, which gives several, may appear only in rows that expect an error.
  static void expectRows(const AttribRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const AttribRow& row = rows[i];
      const AttribAnswer got = queryAttrib(row.form, row.index, row.pname);
      const std::string what = std::string(kVbqFormNames[int(row.form)]) + " index " + std::to_string(row.index) +
                               " pname " + std::to_string(row.pname);
      EXPECT_EQ(got.error, row.error) << what;
      if (row.error != GL_NO_ERROR) {
        EXPECT_FALSE(got.written[0]) << what << ": an error writes nothing";
        continue;
      }
      EXPECT_EQ(got.value[0], row.expected) << what;
      // Also catches a form that writes elements of the wrong width: eight bytes written by a
      // 4-byte form would spill into element 1.
      EXPECT_FALSE(got.written[1]) << what << ": one value";
    }
  }
};

// Gives several attributes different kinds of arrays in one vertex array object and then reads
// single fields back, spreading the fields over the seven forms. Each attribute's values differ
// from the defaults where it matters, so a query that reads the wrong attribute or the wrong field
// shows up as a mismatch.
TEST_F(VertexBufferQueriesCompat, EveryArrayFieldReadsBackInEveryForm) {
  // The separate-format calls act on a named object.
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  const GLuint buffer = makeBuffer(256);
  // Attribute 2: a normalised short array at offset 8, enabled.
  gl("glVertexAttribPointer", GLuint(2), GLint(3), GLenum(GL_SHORT), GLboolean(GL_TRUE), GLsizei(12), vbqOffset(8));
  // Attribute 2 is the only one enabled, so the GL_VERTEX_ATTRIB_ARRAY_ENABLED rows can expect 1
  // for it and 0 for its neighbour 3.
  gl("glEnableVertexAttribArray", GLuint(2));
  // GL defines this call as also routing attribute 2 to binding 2, and the divisor 5 is stored in
  // that binding.
  gl("glVertexAttribDivisor", GLuint(2), GLuint(5));
  // Attribute 4: an integer array; 5: a double one; 6: GL_BGRA.
  gl("glVertexAttribIPointer", GLuint(4), GLint(2), GLenum(GL_INT), GLsizei(0), vbqOffset(16));
  // The L call marks the array as 64-bit, which the GL_VERTEX_ATTRIB_ARRAY_LONG row reads. The
  // type alone does not say so, since glVertexAttribPointer takes GL_DOUBLE as well and converts
  // to float.
  gl("glVertexAttribLPointer", GLuint(5), GLint(4), GLenum(GL_DOUBLE), GLsizei(0), vbqOffset(0));
  // GL_BGRA stands in the size argument, and GL accepts it only for normalised arrays, hence
  // GL_TRUE.
  gl("glVertexAttribPointer", GLuint(6), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLboolean(GL_TRUE), GLsizei(0),
     vbqOffset(0));
  // Attribute 7: a separate format routed to binding 9.
  gl("glVertexAttribFormat", GLuint(7), GLint(2), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLuint(24));
  gl("glVertexAttribBinding", GLuint(7), GLuint(9));
  // Names the buffer directly and does not use the GL_ARRAY_BUFFER binding. Attribute 7 must
  // report this buffer and the divisor set on the next line because it is routed to binding 9;
  // binding 7 has neither.
  gl("glBindVertexBuffer", GLuint(9), buffer, GLintptr(64), GLsizei(20));
  gl("glVertexBindingDivisor", GLuint(9), GLuint(3));
  // Attribute 1: an array without a buffer (a named object takes no
  // client pointer but null).
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  // The buffer must be unbound before this call, because glVertexAttribPointer captures the
  // GL_ARRAY_BUFFER binding at the time of the call. The attributes set earlier keep the buffer
  // they captured.
  gl("glVertexAttribPointer", GLuint(1), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0), vbqOffset(0));
  // A failed setup call would otherwise surface later as a wrong value or as the error of the
  // first row.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Converted here because the rows are brace-initialised, where turning a non-constant integer
  // into a double is a narrowing conversion and does not compile.
  const double name = buffer;
  // Index 16 is the first one out of range here. The row that pairs it with the unknown pname
  // 0x1234 expects GL_INVALID_VALUE, which pins the order of the two tests: with the pname tested
  // first it would be GL_INVALID_ENUM.
  const AttribRow rows[] = {
      {AttribForm::Iv, 2, GL_VERTEX_ATTRIB_ARRAY_SIZE, 3, GL_NO_ERROR},
      {AttribForm::Fv, 2, GL_VERTEX_ATTRIB_ARRAY_STRIDE, 12, GL_NO_ERROR},
      {AttribForm::Dv, 2, GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_SHORT, GL_NO_ERROR},
      {AttribForm::Iiv, 2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, 1, GL_NO_ERROR},
      {AttribForm::Iuiv, 2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, 1, GL_NO_ERROR},
      {AttribForm::Ldv, 2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, name, GL_NO_ERROR},
      {AttribForm::Lui64v, 2, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, 5, GL_NO_ERROR},
      {AttribForm::Iv, 2, GL_VERTEX_ATTRIB_ARRAY_INTEGER, 0, GL_NO_ERROR},
      {AttribForm::Iv, 3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, 0, GL_NO_ERROR},
      {AttribForm::Iv, 4, GL_VERTEX_ATTRIB_ARRAY_INTEGER, 1, GL_NO_ERROR},
      {AttribForm::Iv, 4, GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_INT, GL_NO_ERROR},
      {AttribForm::Fv, 5, GL_VERTEX_ATTRIB_ARRAY_LONG, 1, GL_NO_ERROR},
      {AttribForm::Iv, 5, GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_DOUBLE, GL_NO_ERROR},
      // GL_BGRA is reported as its enum, 32993 in the float forms.
      {AttribForm::Iv, 6, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0x80E1, GL_NO_ERROR},
      {AttribForm::Fv, 6, GL_VERTEX_ATTRIB_ARRAY_SIZE, 32993.0, GL_NO_ERROR},
      {AttribForm::Dv, 6, GL_VERTEX_ATTRIB_ARRAY_SIZE, 32993.0, GL_NO_ERROR},
      {AttribForm::Iv, 7, GL_VERTEX_ATTRIB_BINDING, 9, GL_NO_ERROR},
      {AttribForm::Fv, 7, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, 24, GL_NO_ERROR},
      {AttribForm::Lui64v, 7, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, 24, GL_NO_ERROR},
      // The buffer and divisor come from the binding the attribute uses.
      {AttribForm::Iv, 7, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, name, GL_NO_ERROR},
      {AttribForm::Iv, 7, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, 3, GL_NO_ERROR},
      {AttribForm::Iv, 1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, 0, GL_NO_ERROR},
      {AttribForm::Iv, 1, GL_VERTEX_ATTRIB_ARRAY_SIZE, 4, GL_NO_ERROR},
      // Defaults of an untouched attribute.
      {AttribForm::Iv, 12, GL_VERTEX_ATTRIB_ARRAY_SIZE, 4, GL_NO_ERROR},
      {AttribForm::Iv, 12, GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_FLOAT, GL_NO_ERROR},
      {AttribForm::Iv, 12, GL_VERTEX_ATTRIB_BINDING, 12, GL_NO_ERROR},
      // Errors: the index, then the pname.
      {AttribForm::Iv, 16, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0, GL_INVALID_VALUE},
      {AttribForm::Fv, 16, 0x1234, 0, GL_INVALID_VALUE},
      {AttribForm::Iv, 2, GL_VERTEX_ATTRIB_ARRAY_POINTER, 0, GL_INVALID_ENUM},
      {AttribForm::Ldv, 2, 0x1234, 0, GL_INVALID_ENUM},
  };
  expectRows(rows, std::size(rows));
}

// Sets current values through calls of different types and reads them through each form. The forms
// fall into two groups: Iv, Fv and Dv convert the stored floats, while Iiv, Iuiv, Ldv and Lui64v
// copy stored words. The second half covers what copying means when the stored type and the form
// differ in width.
TEST_F(VertexBufferQueriesCompat, CurrentValuesFollowTheFormsConversions) {
  // The two components not given take GL's defaults, z 0 and w 1, which is why the rows for
  // attribute 3 end in 0, 1.
  gl("glVertexAttrib2f", GLuint(3), 0.5f, -2.5f);
  gl("glVertexAttribI4i", GLuint(9), GLint(-1), GLint(2), GLint(-3), GLint(4));
  // 4000000000 lies above the largest signed 32-bit value, so a path that went through a signed
  // integer would return a negative number.
  gl("glVertexAttribI4ui", GLuint(10), GLuint(4000000000u), GLuint(1), GLuint(2), GLuint(3));
  gl("glVertexAttrib4f", GLuint(8), 1.0f, 2.0f, 3.0f, 4.0f);
  gl("glVertexAttribL4d", GLuint(5), 1.0, 2.0, 3.0, 4.0);
  // Needed for the checks of attribute 5 below: the wide forms' answer depends on this array's
  // type and size, not only on the current value. Nothing is drawn, so the null pointer is never
  // read through.
  gl("glVertexAttribLPointer", GLuint(5), GLint(4), GLenum(GL_DOUBLE), GLsizei(0), vbqOffset(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const struct {
    AttribForm form;
    GLuint index;
    double expected[4];
  } rows[] = {
      // Rounding half away from zero in the integer form.
      {AttribForm::Iv, 3, {1, -3, 0, 1}},
      {AttribForm::Fv, 3, {0.5, -2.5, 0, 1}},
      {AttribForm::Dv, 3, {0.5, -2.5, 0, 1}},
      {AttribForm::Fv, 11, {0, 0, 0, 1}},
      {AttribForm::Iiv, 9, {-1, 2, -3, 4}},
      {AttribForm::Iuiv, 10, {4000000000.0, 1, 2, 3}},
      // Attribute 0 answers through the float, integer and double forms.
      {AttribForm::Fv, 0, {0, 0, 0, 1}},
      {AttribForm::Iv, 0, {0, 0, 0, 1}},
  };
  // GL_CURRENT_VERTEX_ATTRIB answers with four values, so this loop compares all of them and does
  // not use expectRows.
  for (const auto& row : rows) {
    const AttribAnswer got = queryAttrib(row.form, row.index, GL_CURRENT_VERTEX_ATTRIB);
    EXPECT_EQ(got.error, GLenum(GL_NO_ERROR)) << kVbqFormNames[int(row.form)] << " " << row.index;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(got.value[i], row.expected[i]) << kVbqFormNames[int(row.form)] << " " << row.index << "[" << i << "]";
  }

  // The raw forms refuse attribute 0 outside OpenGL ES.
  for (AttribForm form : {AttribForm::Iiv, AttribForm::Iuiv, AttribForm::Ldv, AttribForm::Lui64v}) {
    // Attribute 0 answered through Fv and Iv in the table above, so the refusal belongs to the
    // form and not to the index.
    const AttribAnswer got = queryAttrib(form, 0, GL_CURRENT_VERTEX_ATTRIB);
    EXPECT_EQ(got.error, GLenum(GL_INVALID_OPERATION)) << kVbqFormNames[int(form)];
    EXPECT_FALSE(got.written[0]) << kVbqFormNames[int(form)];
  }

  // A GL_DOUBLE array of four components: the raw 64-bit forms write
  // three values and leave the fourth element alone.
  const AttribAnswer doubles = queryAttrib(AttribForm::Ldv, 5, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(doubles.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles.value[0], 1.0);
  EXPECT_EQ(doubles.value[1], 2.0);
  EXPECT_EQ(doubles.value[2], 3.0);
  EXPECT_FALSE(doubles.written[3]);
  // The same stored doubles through the integer form. They come back as bit patterns, not as the
  // integers 1 and 3, so bits is compared and value is not.
  const AttribAnswer words = queryAttrib(AttribForm::Lui64v, 5, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(words.bits[0], vbqDoubleBits(1.0));
  EXPECT_EQ(words.bits[2], vbqDoubleBits(3.0));
  EXPECT_FALSE(words.written[3]);

  // Four floats hold two 64-bit words: the rest keep their defaults.
  const AttribAnswer fromFloats = queryAttrib(AttribForm::Lui64v, 8, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(fromFloats.error, GLenum(GL_NO_ERROR));
  // The first word packs two floats with the earlier one in the low half: 1.0f is 0x3F800000 and
  // 2.0f is 0x40000000, giving 0x400000003F800000. The shift binds tighter than the OR.
  EXPECT_EQ(fromFloats.bits[0], uint64_t(vbqFloatBits(1.0f)) | uint64_t(vbqFloatBits(2.0f)) << 32);
  EXPECT_EQ(fromFloats.bits[1], uint64_t(vbqFloatBits(3.0f)) | uint64_t(vbqFloatBits(4.0f)) << 32);
  EXPECT_EQ(fromFloats.bits[2], 0u);
  // The default fourth element follows the type of the form: the integer 1 here, but the double
  // 1.0 through Ldv below, whose bits are different.
  EXPECT_EQ(fromFloats.bits[3], 1u);
  const AttribAnswer fromFloatsAsDoubles = queryAttrib(AttribForm::Ldv, 8, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(fromFloatsAsDoubles.value[2], 0.0);
  EXPECT_EQ(fromFloatsAsDoubles.value[3], 1.0);
}

// Takes one query from each family, since the refusal between glBegin and glEnd is tested
// separately by each entry point. Each entry gives a name for messages, the call itself and the
// error it must record.
TEST_F(VertexBufferQueriesCompat, QueriesAreRefusedBetweenBeginAndEnd) {
  GLint value[4] = {};
  GLuint64 wide = 0;
  void* pointer = nullptr;
  GLuint vao = 0;
  // The name is made beforehand because glGenVertexArrays is itself not allowed between glBegin
  // and glEnd.
  gl("glGenVertexArrays", GLsizei(1), &vao);
  checkErrorsInsideBeginEnd({
      {"glGetVertexAttribiv", [&] { gl("glGetVertexAttribiv", GLuint(1), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), value); },
       GL_INVALID_OPERATION},
      {"glGetVertexArrayIntegervEXT",
       [&] { gl("glGetVertexArrayIntegervEXT", vao, GLenum(kVbqVertexArraySize), value); }, GL_INVALID_OPERATION},
      {"glGetPointerIndexedvEXT",
       [&] { gl("glGetPointerIndexedvEXT", GLenum(kVbqTextureCoordArrayPointer), GLuint(0), &pointer); },
       GL_INVALID_OPERATION},
      {"glGetBufferParameterui64vZAREL",
       [&] { gl("glGetBufferParameterui64vZAREL", GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), &wide); },
       GL_INVALID_OPERATION},
      {"glGetCoarseFragmentParameterivZAREL",
       [&] { gl("glGetCoarseFragmentParameterivZAREL", GLenum(0x9504), value); }, GL_INVALID_OPERATION},
  });
}

// Fills one object while it is bound, unbinds it and then queries it by name. The plain form takes
// texture coordinates from the client active unit, while the indexed form takes the unit from its
// index. The same index argument means a texture unit, an attribute or a binding depending on the
// pname, and the error for a bad index differs accordingly.
TEST_F(VertexBufferQueriesCompat, NamedFormsReadTheirObject) {
  GLuint vaos[2] = {};
  gl("glGenVertexArrays", GLsizei(2), vaos);
  const GLuint buffer = makeBuffer(64);
  // vaos[1] gets its arrays while bound; vaos[0] is never bound.
  gl("glBindVertexArray", vaos[1]);
  gl("glColorPointer", GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), vbqOffset(4));
  // The offset lies far past the 64-byte buffer, which does no harm as nothing is drawn. It fits
  // in a positive GLint, so the integer query further down can return the whole pointer value.
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(16), vbqOffset(0x12345678));
  // Selects the unit for the texture-coordinate calls that follow. It stays at unit 2 for the rest
  // of the test, and the plain named queries below depend on that.
  gl("glClientActiveTexture", GLenum(GL_TEXTURE2));
  gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), vbqOffset(32));
  gl("glEnableClientState", GLenum(kVbqTextureCoordArray));
  gl("glVertexAttribPointer", GLuint(6), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLboolean(GL_TRUE), GLsizei(0),
     vbqOffset(0));
  // Attribute 7 now uses binding 9 while binding 7 stays empty. The checks below use this gap to
  // tell a lookup by the attribute's own number from one by its binding.
  gl("glVertexAttribBinding", GLuint(7), GLuint(9));
  gl("glBindVertexBuffer", GLuint(9), buffer, GLintptr(64), GLsizei(20));
  // From here on the filled object is not current, so a query that read the bound object instead
  // of the named one would not find these values.
  gl("glBindVertexArray", GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Returns -7 when the call wrote nothing, so a caller that expects an error can check for both
  // the error and an untouched destination in one line.
  auto integer = [](GLuint vao, GLenum pname, GLenum error = GL_NO_ERROR) {
    GLint value = -7;
    gl("glGetVertexArrayIntegervEXT", vao, pname, &value);
    EXPECT_EQ(glError(), error) << "pname " << pname;
    return value;
  };
  auto indexed = [](GLuint vao, GLuint index, GLenum pname, GLenum error = GL_NO_ERROR) {
    GLint value = -7;
    gl("glGetVertexArrayIntegeri_vEXT", vao, index, pname, &value);
    EXPECT_EQ(glError(), error) << "pname " << pname << " index " << index;
    return value;
  };

  // A generated name never bound is made now and answers the defaults.
  EXPECT_EQ(integer(vaos[0], kVbqVertexArraySize), 4);
  EXPECT_EQ(integer(vaos[0], kVbqColorArraySize), 4);
  // A name never generated: the lookup fails before the pname is looked at.
  EXPECT_EQ(integer(77, 0x1234, GL_INVALID_OPERATION), -7);

  // 0x80E1 is GL_BGRA: the legacy colour array reports the enum given as its size, unlike the
  // indexed generic query further down, which reports 4.
  EXPECT_EQ(integer(vaos[1], kVbqColorArraySize), 0x80E1);
  EXPECT_EQ(integer(vaos[1], kVbqVertexArraySize), 3);
  EXPECT_EQ(integer(vaos[1], kVbqVertexArrayPointer), 0x12345678);
  EXPECT_EQ(integer(vaos[1], kVbqVertexArrayBufferBinding), GLint(buffer));
  // Texture coordinates of the client active unit (2).
  EXPECT_EQ(integer(vaos[1], kVbqTextureCoordArraySize), 2);
  EXPECT_EQ(integer(vaos[1], kVbqTextureCoordArray), 1);
  // Units 2 and 0 give different sizes, 2 as set and 4 by default, so the index really selects the
  // unit. Unit 8 is the first one refused.
  EXPECT_EQ(indexed(vaos[1], 2, kVbqTextureCoordArraySize), 2);
  EXPECT_EQ(indexed(vaos[1], 0, kVbqTextureCoordArraySize), 4);
  EXPECT_EQ(indexed(vaos[1], 8, kVbqTextureCoordArraySize, GL_INVALID_ENUM), -7);
  // The generic array's stored size, not GL_BGRA.
  EXPECT_EQ(indexed(vaos[1], 6, GL_VERTEX_ATTRIB_ARRAY_SIZE), 4);
  // The buffer of the binding with the attribute's own number, the divisor
  // and binding fields of the binding it uses.
  EXPECT_EQ(indexed(vaos[1], 7, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), 0);
  // Reads binding 9 although attribute 9 was never set up, while the same query for 7 gave 0. The
  // next line confirms that attribute 7 does use binding 9.
  EXPECT_EQ(indexed(vaos[1], 9, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(buffer));
  EXPECT_EQ(indexed(vaos[1], 7, GL_VERTEX_ATTRIB_BINDING), 9);
  EXPECT_EQ(indexed(vaos[1], 9, GL_VERTEX_BINDING_OFFSET), 64);
  EXPECT_EQ(indexed(vaos[1], 9, GL_VERTEX_BINDING_STRIDE), 20);
  // Attribute and binding indices out of range give GL_INVALID_VALUE, whereas a texture unit out
  // of range gave GL_INVALID_ENUM above.
  EXPECT_EQ(indexed(vaos[1], 16, GL_VERTEX_BINDING_STRIDE, GL_INVALID_VALUE), -7);
  EXPECT_EQ(indexed(vaos[1], 16, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_INVALID_VALUE), -7);
  // A field without an index is refused by the indexed form even though index 0 is valid.
  EXPECT_EQ(indexed(vaos[1], 0, kVbqVertexArraySize, GL_INVALID_ENUM), -7);

  void* pointer = nullptr;
  gl("glGetVertexArrayPointeri_vEXT", vaos[1], GLuint(2), GLenum(kVbqTextureCoordArrayPointer), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointer, vbqOffset(32));
  gl("glGetVertexArrayPointeri_vEXT", vaos[1], GLuint(8), GLenum(kVbqTextureCoordArrayPointer), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glGetVertexArrayPointeri_vEXT", vaos[1], GLuint(16), GLenum(GL_VERTEX_ATTRIB_ARRAY_POINTER), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // Cleared so that the comparison below sees what the next call wrote and not the offset left
  // from the texture-coordinate query.
  pointer = nullptr;
  gl("glGetVertexArrayPointervEXT", vaos[1], GLenum(kVbqVertexArrayPointer), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointer, vbqOffset(0x12345678));
  gl("glGetVertexArrayPointervEXT", vaos[1], GLenum(kVbqVertexArraySize), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  // With active unit 8 the texture-coordinate pnames of the plain named
  // forms are refused, although the client active unit is below 8.
  gl("glActiveTexture", GLenum(GL_TEXTURE8));
  EXPECT_EQ(integer(vaos[1], kVbqTextureCoordArraySize, GL_INVALID_OPERATION), -7);
  gl("glGetVertexArrayPointervEXT", vaos[1], GLenum(kVbqTextureCoordArrayPointer), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(indexed(vaos[1], 2, kVbqTextureCoordArraySize), 2) << "the indexed form names its unit";
}

TEST_F(VertexBufferQueriesCompat, PointerIndexedReadsTheTextureCoordinateArrays) {
  // Makes unit 3 the only one with a pointer. No buffer is bound in this test, so 0x3300 is kept
  // as a client address; it is only reported back and never read through.
  gl("glClientActiveTexture", GLenum(GL_TEXTURE3));
  gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), vbqOffset(0x3300));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  void* pointer = nullptr;
  gl("glGetPointerIndexedvEXT", GLenum(kVbqTextureCoordArrayPointer), GLuint(3), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointer, vbqOffset(0x3300));
  // pointer still holds 0x3300 from the query before, so finding null proves that the call wrote
  // unit 0's empty pointer.
  gl("glGetPointeri_vEXT", GLenum(kVbqTextureCoordArrayPointer), GLuint(0), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointer, nullptr);
  // A wrong target is an operation error, not an enum one.
  gl("glGetPointerIndexedvEXT", GLenum(kVbqVertexArrayPointer), GLuint(0), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The same unit 8 is GL_INVALID_VALUE here but GL_INVALID_ENUM in glGetVertexArrayPointeri_vEXT,
  // so the two paths cannot share one range check with one error.
  gl("glGetPointerIndexedvEXT", GLenum(kVbqTextureCoordArrayPointer), GLuint(8), &pointer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(VertexBufferQueriesCompat, BufferParametersFollowTheCallsThatSetThem) {
  // Nothing bound, and targets GL does not have.
  EXPECT_EQ(bufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE).error, GLenum(GL_INVALID_OPERATION));
  // The target is judged before the binding: an unknown target is GL_INVALID_ENUM, while a known
  // one with no buffer bound is GL_INVALID_OPERATION.
  EXPECT_EQ(bufferParameter(GL_TEXTURE_2D, GL_BUFFER_SIZE).error, GLenum(GL_INVALID_ENUM));
  const BufferAnswer unbound = bufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE);
  EXPECT_EQ(unbound.asInt, -7) << "an error writes nothing";

  // The name is not needed, as the queries below reach the buffer through the GL_ARRAY_BUFFER
  // binding that makeBuffer leaves in place.
  makeBuffer(100);
  EXPECT_EQ(bufferParameter(GL_ARRAY_BUFFER, 0x1234).error, GLenum(GL_INVALID_ENUM));
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, 100);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, GL_DYNAMIC_DRAW);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS, GL_READ_WRITE);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, 0);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, 0);
  expectBufferParameter(GL_ARRAY_BUFFER, kVbqClientStorageAddress, 0);

  // Maps bytes 16 to 55 of the 100. Offset and length differ from each other and from the buffer's
  // size, so a mix-up of these fields shows. The mapping itself is never written to.
  gl("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(16), GLsizeiptr(40), GLbitfield(GL_MAP_WRITE_BIT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, 1);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_MAP_OFFSET, 16);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_MAP_LENGTH, 40);
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS_FLAGS, GL_MAP_WRITE_BIT);
  gl("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  expectBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, 0);

  // Immutable storage keeps its flags.
  GLuint immutable = 0;
  gl("glGenBuffers", GLsizei(1), &immutable);
  // Uses another target, so the first buffer stays bound to GL_ARRAY_BUFFER and the answers must
  // come from the target that was asked for.
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), immutable);
  // GL accepts GL_MAP_PERSISTENT_BIT only together with read or write access, hence
  // GL_MAP_READ_BIT.
  const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_DYNAMIC_STORAGE_BIT;
  gl("glBufferStorage", GLenum(GL_COPY_WRITE_BUFFER), GLsizeiptr(48), static_cast<const void*>(nullptr), flags);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectBufferParameter(GL_COPY_WRITE_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, 1);
  expectBufferParameter(GL_COPY_WRITE_BUFFER, GL_BUFFER_STORAGE_FLAGS, flags);
  expectBufferParameter(GL_COPY_WRITE_BUFFER, GL_BUFFER_SIZE, 48);
  expectBufferParameter(GL_COPY_WRITE_BUFFER, kVbqClientStorageAddress, 0);
}

// The element-array binding belongs to the vertex array object, not to the context. The query must
// therefore lose the buffer when another object is bound and find it again on the way back.
TEST_F(VertexBufferQueriesCompat, TheElementArrayAnswerFollowsTheVertexArrayObject) {
  GLuint vaos[2] = {};
  gl("glGenVertexArrays", GLsizei(2), vaos);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindVertexArray", vaos[0]);
  // Comes after glBindVertexArray because the binding is stored in whichever object is current at
  // this moment.
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(24), static_cast<const void*>(nullptr),
     GLenum(GL_STREAM_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectBufferParameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, 24);
  gl("glBindVertexArray", vaos[1]);
  EXPECT_EQ(bufferParameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE).error, GLenum(GL_INVALID_OPERATION));
  gl("glBindVertexArray", vaos[0]);
  expectBufferParameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_USAGE, GL_STREAM_DRAW);
}

// Name 0 is refused, but a name that was never generated is accepted: the first query makes the
// object and answers with the defaults of an empty buffer.
TEST_F(VertexBufferQueriesCompat, NamedBufferParametersMakeAFreshName) {
  GLint value = -7;
  gl("glGetNamedBufferParameterivEXT", GLuint(0), GLenum(GL_BUFFER_SIZE), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const struct {
    GLenum pname;
    GLint expected;
  } defaults[] = {{GL_BUFFER_SIZE, 0}, {GL_BUFFER_USAGE, GL_STATIC_DRAW}, {GL_BUFFER_ACCESS, GL_READ_WRITE}};
  // The first pass creates object 4321 and the later ones read the same object. The three expected
  // values differ, so a call that wrote nothing would leave the previous row's value and fail.
  for (const auto& row : defaults) {
    gl("glGetNamedBufferParameterivEXT", GLuint(4321), row.pname, &value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(value, row.expected) << "pname " << row.pname;
  }
}

// Stores values with the setters and reads them back. The values 0.75 and 2.5 are exact in binary,
// so equality is the right test. The float and integer queries accept different names: 0x9505
// answers through the float one and is refused by the integer one.
TEST_F(VertexBufferQueriesCompat, CoarseFragmentParametersReadWhatTheSettersStored) {
  gl("glCoarseFragmentParameterfZAREL", GLenum(0x950D), 0.75f);
  gl("glCoarseFragmentParameterfZAREL", GLenum(0x9505), 2.5f);
  gl("glCoarseFragmentParameteriZAREL", GLenum(0x9504), GLint(0x8576));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLfloat f = -1.0f;
  gl("glGetCoarseFragmentParameterfvZAREL", GLenum(0x950D), &f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(f, 0.75f);
  gl("glGetCoarseFragmentParameterfvZAREL", GLenum(0x9505), &f);
  EXPECT_EQ(f, 2.5f);
  // Reset so that the refused query below can be shown to write nothing.
  f = -1.0f;
  gl("glGetCoarseFragmentParameterfvZAREL", GLenum(0x950E), &f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(f, -1.0f);
  GLint mode = 0;
  gl("glGetCoarseFragmentParameterivZAREL", GLenum(0x9504), &mode);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(mode, 0x8576);
  gl("glGetCoarseFragmentParameterivZAREL", GLenum(0x9505), &mode);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// Builds a multisampled framebuffer for each pattern and reads every sample position, then tries
// the first index past the end and a null destination.
TEST_F(VertexBufferQueriesCompat, SamplePositionsOfEveryPattern) {
  // The positions in sample order, as fractions of the pixel.
  const struct {
    // Both the sample count requested for the storage and the number of entries of xy in use. The
    // rest of xy is zero-filled and never compared.
    GLsizei samples;
    // Every coordinate is a multiple of 1/16, which a float holds exactly, so the checks below
    // need no tolerance. For example 0.5625 is 9/16.
    float xy[16][2];
  } patterns[] = {
      {2, {{0.75f, 0.75f}, {0.25f, 0.25f}}},
      {4, {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}}},
      {8,
       {{0.5625f, 0.3125f},
        {0.4375f, 0.6875f},
        {0.8125f, 0.5625f},
        {0.3125f, 0.1875f},
        {0.1875f, 0.8125f},
        {0.0625f, 0.4375f},
        {0.6875f, 0.9375f},
        {0.9375f, 0.0625f}}},
      {16,
       {{0.5625f, 0.5625f},
        {0.4375f, 0.3125f},
        {0.3125f, 0.625f},
        {0.75f, 0.4375f},
        {0.1875f, 0.375f},
        {0.625f, 0.8125f},
        {0.8125f, 0.6875f},
        {0.6875f, 0.1875f},
        {0.375f, 0.875f},
        {0.5f, 0.0625f},
        {0.25f, 0.125f},
        {0.125f, 0.75f},
        {0.0f, 0.5f},
        {0.9375f, 0.25f},
        {0.875f, 0.9375f},
        {0.0625f, 0.0f}}},
  };
  GLfloat position[2] = {-1.0f, -1.0f};
  // The single-sampled window.
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), position);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(position[0], -1.0f);
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(testing::Message() << pattern.samples << " samples");
    GLuint framebuffer = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), pattern.samples, GLenum(GL_RGBA8), GLsizei(8),
       GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint samples = 0;
    gl("glGetIntegerv", GLenum(GL_SAMPLES), &samples);
    // GL may give a renderbuffer more samples than were asked for. The table holds only for the
    // exact count, so a different one must stop the test before the positions are compared.
    ASSERT_EQ(samples, pattern.samples);
    for (GLsizei i = 0; i < pattern.samples; ++i) {
      gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(i), position);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "sample " << i;
      EXPECT_EQ(position[0], pattern.xy[i][0]) << "sample " << i;
      EXPECT_EQ(position[1], pattern.xy[i][1]) << "sample " << i;
    }
    // The loop left the last sample's position here, so the marker is put back before the call
    // that must write nothing.
    position[0] = -1.0f;
    // Valid indices run from 0 to samples - 1, which makes the count itself the first bad one: 4
    // for the four-sample pattern.
    gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(pattern.samples), position);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(position[0], -1.0f);
    gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), static_cast<GLfloat*>(nullptr));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "a null destination is no error";
    // Goes back to the window, so each pass starts from the same binding.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

// The draw framebuffer is brought up to date before the sample count is
// read: an incomplete framebuffer object is GL_INVALID_FRAMEBUFFER_OPERATION,
// which writes no position.
TEST_F(VertexBufferQueriesCompat, SamplePositionsOfAnIncompleteFramebuffer) {
  GLuint framebuffer = 0, colour = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  GLfloat position[2] = {-1.0f, -1.0f};
  // With one four-sample attachment the framebuffer is complete, and sample 3 has the last
  // position of the four-sample pattern. This shows that the failure further down comes from the
  // second attachment alone.
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(3), position);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(position[0], 0.625f);
  EXPECT_EQ(position[1], 0.875f);

  // A colour attachment of another sample count makes it incomplete.
  GLuint other = 0;
  gl("glGenRenderbuffers", GLsizei(1), &other);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), other);
  // Two samples against the four of the first attachment: GL requires all attachments to have the
  // same count.
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(2), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1), GLenum(GL_RENDERBUFFER),
     other);
  // Attaching a mismatched image is no error in itself. The framebuffer only becomes incomplete,
  // and the error appears when the query needs it.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  position[0] = -1.0f;
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), position);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  EXPECT_EQ(position[0], -1.0f);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

/// A double-buffered window with depth and stencil: the window makes its
/// second back, depth and stencil buffers itself, beside the loader's.
class VertexBufferQueriesWindow : public VertexBufferQueriesCompat {
protected:
  // Returns the first configuration that meets all the conditions. If there is none it records a
  // failure but still returns the first one, so that the fixture has a configuration to continue
  // with.
  const DriConfigHandle* windowConfig() const override {
    enum : unsigned { Red = 3, Depth = 9, Stencil = 10, RenderType = 17, DoubleBuffer = 20 };
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle* config = screen_->configs()[i];
      if (configAttribute(config, RenderType) == 0x1 && configAttribute(config, DoubleBuffer) != 0 &&
          configAttribute(config, Red) == 8 && configAttribute(config, Depth) == 24 &&
          configAttribute(config, Stencil) == 8)
        return config;
    }
    ADD_FAILURE() << "no double-buffered RGBA8 configuration with depth 24 and stencil 8";
    return screen_->configs()[0];
  }

  // Gives 0 when the attribute cannot be read. Each condition in windowConfig needs a nonzero
  // value, so a configuration with an unreadable attribute is passed over.
  unsigned configAttribute(const DriConfigHandle* config, unsigned which) const {
    unsigned value = 0;
    return core_->getConfigAttrib(config, which, &value) == 1 ? value : 0;
  }
};

// A window whose new buffers cannot be had is incomplete: the query asks
// for them after the loader's invalidation and records GL_OUT_OF_MEMORY.
// The window is first taken to the large size and back, as the draw tests
// of such windows do, so that the faulted resize needs new objects.
TEST_F(VertexBufferQueriesWindow, SamplePositionsOfAnIncompleteWindow) {
  const auto* flush = reinterpret_cast<const DriFlushExtension*>(
      qa::platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Flush"));
  ASSERT_NE(flush, nullptr);
  constexpr int kLargeWidth = 256, kLargeHeight = 128;
  const int sizes[][2] = {{kLargeWidth, kLargeHeight}, {WindowWidth, WindowHeight}};
  for (const auto& size : sizes) {
    // A resize alone does not reach the driver: the invalidation tells it that its buffers are out
    // of date, and the clear then makes it fetch those of the new size. Both passes must succeed
    // before the fault is set.
    Window->resize(size[0], size[1]);
    flush->invalidate(Drawable);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  Window->resize(kLargeWidth, kLargeHeight);
  flush->invalidate(Drawable);
  // Set after the resize and the invalidation and before any further GL call, so the query below
  // is the first to need the new buffers and meets the failure itself.
  kernel().failAllocations();
  GLfloat position[2] = {-1.0f, -1.0f};
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), position);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(position[0], -1.0f);
  // The failure must not be taken for a finished update: a second query, with no new invalidation,
  // still finds the window incomplete and records the error again.
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), position);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "still incomplete";
  kernel().clearFaults();
  // Here GL_INVALID_VALUE is the sign of recovery. The query got past the framebuffer check and
  // then refused index 0, as it does for any single-sampled window.
  gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), position);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "with its buffers the window is single-sampled";
  EXPECT_EQ(position[0], -1.0f);
}

/// A loaded context that has been lost: a batch hangs the GPU and the
/// wait for a query's result reports the loss.
class VertexBufferQueriesLost : public VertexBufferQueriesCompat {
protected:
  // The hang is set after the query's commands are recorded and before its result is asked for,
  // since that last call waits for the batch. The ASSERT leaves only this function, so a caller
  // must wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void loseContext() {
    GLuint query = 0;
    gl("glGenQueries", GLsizei(1), &query);
    gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
    gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
    kernel().hangNextExecution();
    GLuint64 result = 0;
    gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
    // Reading the error also clears it, so a later call that still answers can be expected to give
    // GL_NO_ERROR.
    ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  }
};

// After a loss the queries with a context-loss test record GL_CONTEXT_LOST
// and write nothing; the direct-state forms, the unsigned 64-bit buffer
// form, the named buffer form, the coarse-fragment queries and the clip
// planes answer as in a live context.
TEST_F(VertexBufferQueriesLost, OnlyTheQueriesWithALossTestRefuse) {
  // All state is set up while the context is alive, so each query would have a valid answer and a
  // refusal can only come from the loss.
  GLuint vao = 0, buffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(48), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(2), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     reinterpret_cast<const void*>(uintptr_t(16)));
  const GLdouble plane[4] = {1.0, 2.0, 3.0, 4.0};
  gl("glClipPlane", GLenum(kVbqClipPlane0), plane);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_NO_FATAL_FAILURE(loseContext());

  struct LostRow {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the object names and
    // the destination are passed in instead.
    void (*call)(GLuint vao, GLuint buffer, void* out);
    // True for a query that must still answer after the loss, false for one that must record
    // GL_CONTEXT_LOST and leave the destination alone.
    bool answers;
  };
  // clang-format off
  const LostRow rows[] = {
      {"glGetVertexAttribfv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribfv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribiv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribiv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribIiv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribIiv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribIuiv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribIuiv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribdv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribdv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribLdv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribLdv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribLui64vARB", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribLui64vARB", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, false},
      {"glGetVertexAttribPointerv", [](GLuint, GLuint, void* o) { gl("glGetVertexAttribPointerv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_POINTER), o); }, false},
      {"glGetPointerv", [](GLuint, GLuint, void* o) { gl("glGetPointerv", GLenum(kVbqVertexArrayPointer), o); }, false},
      {"glGetBufferParameteriv", [](GLuint, GLuint, void* o) { gl("glGetBufferParameteriv", GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), o); }, false},
      {"glGetBufferParameteri64v", [](GLuint, GLuint, void* o) { gl("glGetBufferParameteri64v", GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), o); }, false},
      {"glGetMultisamplefv", [](GLuint, GLuint, void* o) { gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), o); }, false},
      {"glGetVertexArrayIntegeri_vEXT", [](GLuint v, GLuint, void* o) { gl("glGetVertexArrayIntegeri_vEXT", v, GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), o); }, true},
      {"glGetVertexArrayIntegervEXT", [](GLuint v, GLuint, void* o) { gl("glGetVertexArrayIntegervEXT", v, GLenum(kVbqVertexArraySize), o); }, true},
      {"glGetVertexArrayPointeri_vEXT", [](GLuint v, GLuint, void* o) { gl("glGetVertexArrayPointeri_vEXT", v, GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_POINTER), o); }, true},
      {"glGetBufferParameterui64vZAREL", [](GLuint, GLuint, void* o) { gl("glGetBufferParameterui64vZAREL", GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), o); }, true},
      {"glGetNamedBufferParameterivEXT", [](GLuint, GLuint b, void* o) { gl("glGetNamedBufferParameterivEXT", b, GLenum(GL_BUFFER_SIZE), o); }, true},
      {"glGetCoarseFragmentParameterfvZAREL", [](GLuint, GLuint, void* o) { gl("glGetCoarseFragmentParameterfvZAREL", GLenum(0x9505), o); }, true},
      {"glGetCoarseFragmentParameterivZAREL", [](GLuint, GLuint, void* o) { gl("glGetCoarseFragmentParameterivZAREL", GLenum(0x9504), o); }, true},
      {"glGetClipPlane", [](GLuint, GLuint, void* o) { gl("glGetClipPlane", GLenum(kVbqClipPlane0), o); }, true},
  };
  // clang-format on
  for (const LostRow& row : rows) {
    SCOPED_TRACE(row.name);
    // 32 bytes hold the largest answer in the table, the four doubles of glGetClipPlane.
    alignas(8) uint8_t out[32];
    // Filled again for each row, otherwise bytes written by an earlier query would count as
    // written by this one.
    std::memset(out, kVbqPoison, sizeof out);
    row.call(vao, buffer, out);
    const GLenum error = glError();
    bool written = false;
    for (uint8_t byte : out)
      written |= byte != kVbqPoison;
    EXPECT_EQ(error, row.answers ? GLenum(GL_NO_ERROR) : GLenum(GL_CONTEXT_LOST));
    // Any changed byte counts as an answer. The values themselves are not compared here, only
    // whether the query wrote at all.
    EXPECT_EQ(written, row.answers);
  }
}

class VertexBufferQueriesCore : public VertexBufferQueriesCompat {
protected:
  // In a core context vertex array object 0 is not usable, which is the state the first half of
  // the test below examines.
  ContextRequest request() const override { return ContextRequest::core(); }
};

// With no object bound, index 16 gives GL_INVALID_OPERATION and not GL_INVALID_VALUE, so the
// object is checked before the index. Once an object is bound the same query gives
// GL_INVALID_VALUE. The raw forms' current values are the exception, as they belong to the context
// and not to the object.
TEST_F(VertexBufferQueriesCore, TheDefaultObjectRefusesAllButTheRawCurrentValues) {
  const AttribRow rows[] = {
      {AttribForm::Iv, 0, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0, GL_INVALID_OPERATION},
      {AttribForm::Fv, 1, GL_CURRENT_VERTEX_ATTRIB, 0, GL_INVALID_OPERATION},
      {AttribForm::Iv, 16, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0, GL_INVALID_OPERATION},
      {AttribForm::Iiv, 1, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0, GL_INVALID_OPERATION},
  };
  expectRows(rows, std::size(rows));
  const AttribAnswer current = queryAttrib(AttribForm::Iiv, 1, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(current.error, GLenum(GL_NO_ERROR));
  // The raw forms copy the stored words: the default w is the float 1.
  EXPECT_EQ(current.value[0], 0.0);
  // The word is 0x3F800000, so value[3] would be 1065353216 in this integer form; the bits are
  // compared to make the point clear.
  EXPECT_EQ(current.bits[3], vbqFloatBits(1.0f));
  EXPECT_EQ(queryAttrib(AttribForm::Ldv, 1, GL_CURRENT_VERTEX_ATTRIB).error, GLenum(GL_NO_ERROR));

  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  const AttribRow bound[] = {
      {AttribForm::Iv, 0, GL_VERTEX_ATTRIB_ARRAY_SIZE, 4, GL_NO_ERROR},
      {AttribForm::Iv, 16, GL_VERTEX_ATTRIB_ARRAY_SIZE, 0, GL_INVALID_VALUE},
  };
  expectRows(bound, std::size(bound));
}

class VertexBufferQueriesGles31 : public VertexBufferQueriesCompat {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

// The counterpart of the compatibility test, where the raw forms refuse attribute 0 with
// GL_INVALID_OPERATION. Here the same form must return the stored integers.
TEST_F(VertexBufferQueriesGles31, AttributeZeroAnswersItsCurrentValue) {
  gl("glVertexAttribI4i", GLuint(0), GLint(5), GLint(-6), GLint(7), GLint(-8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const AttribAnswer got = queryAttrib(AttribForm::Iiv, 0, GL_CURRENT_VERTEX_ATTRIB);
  EXPECT_EQ(got.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(got.value[0], 5.0);
  EXPECT_EQ(got.value[3], -8.0);
  // Only the error is checked, because the stored words were set as integers and the float form
  // reads them as another type.
  EXPECT_EQ(queryAttrib(AttribForm::Fv, 0, GL_CURRENT_VERTEX_ATTRIB).error, GLenum(GL_NO_ERROR));
}

} // namespace
