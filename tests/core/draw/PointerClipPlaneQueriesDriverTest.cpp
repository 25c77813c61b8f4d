// glGetPointerv, glGetVertexAttribPointerv and the clip-plane queries
// through the loaded driver: the pointers the array calls and the debug
// callback stored, the ES 1.1 and core-profile filters, the index before
// the pname, and the eye-space planes glClipPlane stored in their double,
// float and 16.16 forms.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace qa::test;

/// Compatibility and OES names the core-profile headers lack.
enum : GLenum {
  kGlClipPlane0 = 0x3000,
  kGlFeedbackBufferPointer = 0x0DF0,
  kGlSelectionBufferPointer = 0x0DF3,
  kGlVertexArrayPointer = 0x808E,
  kGlNormalArrayPointer = 0x808F,
  kGlColorArrayPointer = 0x8090,
  kGlIndexArrayPointer = 0x8091,
  kGlTextureCoordArrayPointer = 0x8092,
  kGlEdgeFlagArrayPointer = 0x8093,
  kGlFogCoordArrayPointer = 0x8456,
  kGlSecondaryColorArrayPointer = 0x845D,
  kGlPointSizeArrayPointerOes = 0x898C,
  kGlDebugCallbackFunction = 0x8244,
  kGlDebugCallbackUserParam = 0x8245,
  kGlModelview = 0x1700,
};

/// Distinct addresses no call dereferences.
const void* fakePointer(uintptr_t n) { return reinterpret_cast<const void*>(0x10000 + 0x100 * n); }

void APIENTRY pointerQueriesCallback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*) {}

const void* untouched() { return reinterpret_cast<const void*>(uintptr_t(0xBAD)); }

class PointerQueriesFixture : public LoadedContext {
protected:
  /// What glGetPointerv writes; untouched() when it writes nothing.
  static void* pointerOf(GLenum pname) {
    void* out = const_cast<void*>(untouched());
    gl("glGetPointerv", pname, &out);
    return out;
  }
};

class PointerQueriesCompat : public PointerQueriesFixture {};

TEST_F(PointerQueriesCompat, EachPnameAnswersThePointerItsCallStored) {
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), fakePointer(1));
  gl("glNormalPointer", GLenum(GL_FLOAT), GLsizei(0), fakePointer(2));
  gl("glColorPointer", GLint(4), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), fakePointer(3));
  gl("glIndexPointer", GLenum(GL_FLOAT), GLsizei(0), fakePointer(4));
  gl("glEdgeFlagPointer", GLsizei(0), fakePointer(5));
  gl("glFogCoordPointer", GLenum(GL_FLOAT), GLsizei(0), fakePointer(6));
  gl("glSecondaryColorPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), fakePointer(7));
  gl("glClientActiveTexture", GLenum(GL_TEXTURE3));
  gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), fakePointer(8));
  gl("glClientActiveTexture", GLenum(GL_TEXTURE0));
  gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), fakePointer(9));
  int user = 0;
  gl("glDebugMessageCallback", GLDEBUGPROC(pointerQueriesCallback), static_cast<const void*>(&user));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const struct {
    GLenum pname;
    const void* expected;
  } answers[] = {
      {kGlVertexArrayPointer, fakePointer(1)},
      {kGlNormalArrayPointer, fakePointer(2)},
      {kGlColorArrayPointer, fakePointer(3)},
      {kGlIndexArrayPointer, fakePointer(4)},
      {kGlEdgeFlagArrayPointer, fakePointer(5)},
      {kGlFogCoordArrayPointer, fakePointer(6)},
      {kGlSecondaryColorArrayPointer, fakePointer(7)},
      {kGlTextureCoordArrayPointer, fakePointer(9)},
      {kGlDebugCallbackFunction, reinterpret_cast<const void*>(&pointerQueriesCallback)},
      {kGlDebugCallbackUserParam, &user},
      // glSelectBuffer and glFeedbackBuffer have given no buffer.
      {kGlSelectionBufferPointer, nullptr},
      {kGlFeedbackBufferPointer, nullptr},
  };
  for (const auto& a : answers) {
    EXPECT_EQ(pointerOf(a.pname), a.expected) << std::hex << a.pname;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << a.pname;
  }
  gl("glClientActiveTexture", GLenum(GL_TEXTURE3));
  EXPECT_EQ(pointerOf(kGlTextureCoordArrayPointer), fakePointer(8)) << "the client active unit's array";

  const struct {
    GLenum pname;
    GLenum error;
  } refusals[] = {
      {GL_TEXTURE_2D, GL_INVALID_OPERATION},
      {kGlPointSizeArrayPointerOes, GL_INVALID_ENUM},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(pointerOf(r.pname), untouched()) << std::hex << r.pname;
    EXPECT_EQ(glError(), r.error) << std::hex << r.pname;
  }
}

// The selection and feedback pointers are the buffers glSelectBuffer and
// glFeedbackBuffer were given.
TEST_F(PointerQueriesCompat, SelectionAndFeedbackPointersAreTheGivenBuffers) {
  GLuint selection[8] = {};
  GLfloat feedback[12] = {};
  gl("glSelectBuffer", GLsizei(8), selection);
  gl("glFeedbackBuffer", GLsizei(12), GLenum(0x0600) /* GL_2D */, feedback);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointerOf(kGlSelectionBufferPointer), static_cast<void*>(selection));
  EXPECT_EQ(pointerOf(kGlFeedbackBufferPointer), static_cast<void*>(feedback));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(PointerQueriesCompat, GenericPointersTestTheIndexBeforeThePname) {
  gl("glVertexAttribPointer", GLuint(2), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0), fakePointer(12));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  void* out = nullptr;
  gl("glGetVertexAttribPointerv", GLuint(2), GLenum(GL_VERTEX_ATTRIB_ARRAY_POINTER), &out);
  EXPECT_EQ(out, fakePointer(12));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    GLuint index;
    GLenum pname;
    GLenum error;
  } refusals[] = {
      {16, 0x1234, GL_INVALID_VALUE},
      {16, GL_VERTEX_ATTRIB_ARRAY_POINTER, GL_INVALID_VALUE},
      {2, 0x1234, GL_INVALID_ENUM},
  };
  for (const auto& r : refusals) {
    void* kept = const_cast<void*>(untouched());
    gl("glGetVertexAttribPointerv", r.index, r.pname, &kept);
    EXPECT_EQ(kept, untouched()) << r.index;
    EXPECT_EQ(glError(), r.error) << r.index;
  }
}

TEST_F(PointerQueriesCompat, QueriesAreRefusedBetweenBeginAndEnd) {
  void* out = const_cast<void*>(untouched());
  GLdouble plane[4] = {7, 7, 7, 7};
  checkErrorsInsideBeginEnd({
      {"glGetPointerv", [&] { gl("glGetPointerv", GLenum(kGlVertexArrayPointer), &out); }, GL_INVALID_OPERATION},
      {"glGetVertexAttribPointerv",
       [&] { gl("glGetVertexAttribPointerv", GLuint(0), GLenum(GL_VERTEX_ATTRIB_ARRAY_POINTER), &out); },
       GL_INVALID_OPERATION},
      {"glGetClipPlane", [&] { gl("glGetClipPlane", GLenum(kGlClipPlane0), plane); }, GL_INVALID_OPERATION},
  });
  EXPECT_EQ(out, untouched());
  EXPECT_EQ(plane[0], 7.0);
}

// glClipPlane stores the plane in eye space: the given plane times the
// inverse of the modelview matrix at the call.
TEST_F(PointerQueriesCompat, TheClipPlaneIsTheStoredEyeSpacePlane) {
  gl("glMatrixMode", GLenum(kGlModelview));
  gl("glTranslatef", 0.0f, 0.0f, 2.0f);
  const GLdouble given[4] = {0.0, 0.0, 1.0, 0.5};
  gl("glClipPlane", GLenum(kGlClipPlane0 + 7), given);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLdouble eye[4] = {};
  gl("glGetClipPlane", GLenum(kGlClipPlane0 + 7), eye);
  EXPECT_EQ(eye[0], 0.0);
  EXPECT_EQ(eye[1], 0.0);
  EXPECT_EQ(eye[2], 1.0);
  EXPECT_EQ(eye[3], 0.5 - 2.0) << "w - 2z of the translated plane";
  GLdouble untouchedPlane[4] = {7, 7, 7, 7};
  gl("glGetClipPlane", GLenum(kGlClipPlane0 + 8), untouchedPlane);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(untouchedPlane[0], 7.0);
}

class PointerQueriesCore : public PointerQueriesFixture {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(PointerQueriesCore, OnlyTheDebugCallbackIsAnswered) {
  int user = 0;
  gl("glDebugMessageCallback", GLDEBUGPROC(pointerQueriesCallback), static_cast<const void*>(&user));
  EXPECT_EQ(pointerOf(kGlDebugCallbackUserParam), &user);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointerOf(kGlVertexArrayPointer), untouched());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(pointerOf(kGlSelectionBufferPointer), untouched());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

class PointerQueriesGles1 : public PointerQueriesFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

TEST_F(PointerQueriesGles1, TheFiveArrayPointersAreAnsweredAndTheRestRefused) {
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), fakePointer(1));
  gl("glPointSizePointerOES", GLenum(GL_FLOAT), GLsizei(0), fakePointer(2));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointerOf(kGlVertexArrayPointer), fakePointer(1));
  EXPECT_EQ(pointerOf(kGlPointSizeArrayPointerOes), fakePointer(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLenum pname : {GLenum(kGlDebugCallbackFunction), GLenum(kGlIndexArrayPointer), GLenum(GL_TEXTURE_2D)}) {
    EXPECT_EQ(pointerOf(pname), untouched()) << std::hex << pname;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
  }
}

// The 16.16 form saturates at +-32767.65535 with -2147483647 below and cuts
// toward zero between; planes 6 and 7 are read although glClipPlanef takes
// only 0 to 5 here.
TEST_F(PointerQueriesGles1, ClipPlanesReadBackAsFloatAndFixedPoint) {
  const GLfloat given[4] = {1.5f, -40000.0f, 32767.7f, -0.75f};
  gl("glClipPlanef", GLenum(kGlClipPlane0 + 1), given);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLfloat asFloat[4] = {};
  gl("glGetClipPlanef", GLenum(kGlClipPlane0 + 1), asFloat);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(asFloat[c], given[c]) << c;
  GLfixed asFixed[4] = {};
  gl("glGetClipPlanex", GLenum(kGlClipPlane0 + 1), asFixed);
  EXPECT_EQ(asFixed[0], 98304);
  EXPECT_EQ(asFixed[1], -2147483647);
  EXPECT_EQ(asFixed[2], 0x7FFFFFFF);
  EXPECT_EQ(asFixed[3], -49152);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLfloat plane7[4] = {7, 7, 7, 7};
  gl("glGetClipPlanef", GLenum(kGlClipPlane0 + 7), plane7);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(plane7[0], 0.0f);
  gl("glGetClipPlanef", GLenum(kGlClipPlane0 + 8), plane7);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

class PointerQueriesGles31 : public PointerQueriesFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

TEST_F(PointerQueriesGles31, TheWholeTableIsAnsweredWithoutThePointSizeArray) {
  EXPECT_EQ(pointerOf(kGlVertexArrayPointer), nullptr) << "no array pointer was given";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pointerOf(kGlPointSizeArrayPointerOes), untouched());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "its extension is ES 1.1's";
}

} // namespace
