// Vertex array objects and the attribute-array calls as an application
// reaches them: the driver loaded through the platform loader, a context of
// each kind current on a window, calls by name through the platform table,
// errors read with glGetError and messages from the debug log.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

// Compatibility and OES enums the core-profile header lacks.
constexpr GLenum kVertexArray = 0x8074;
constexpr GLenum kIndexArray = 0x8077;
constexpr GLenum kEdgeFlagArray = 0x8079;
constexpr GLenum kPointSizeArrayOes = 0x8B9C;
constexpr GLenum kTextureCoordArray = 0x8078;
constexpr GLenum kV2f = 0x2A20;
constexpr GLenum kT4fC4fN3fV4f = 0x2A2D;

enum Kind : unsigned { Compat = 1, Core = 2, Gles1 = 4, Gles31 = 8, Desktop = Compat | Core, Any = 15 };

struct VertexArrayContextCase {
  const char* name;
  ContextRequest request;
  Kind kind;
};

const VertexArrayContextCase kVertexArrayContexts[] = {
    {"compat", ContextRequest::compat().debug(), Compat},
    {"core", ContextRequest::core().debug(), Core},
    {"gles1", ContextRequest::gles1(), Gles1},
    {"gles31", ContextRequest::gles().debug(), Gles31},
};

constexpr const char* kStrideWarning =
    "The implementation does not support vertex attribute stride greater than 4095";

class VertexArrayDriverTest : public LoadedContext, public ::testing::WithParamInterface<VertexArrayContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    if (kind() != Gles1) {
      gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
      drainLog();
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  Kind kind() const { return GetParam().kind; }

  /// The vertex-array object calls go by their OES names in ES 1.
  std::string objectCall(const char* name) const {
    return kind() == Gles1 ? std::string(name) + "OES" : std::string(name);
  }

  std::vector<GLuint> genVertexArrays(GLsizei n) const {
    std::vector<GLuint> names(size_t(n), 0xFFFFFFFFu);
    gl(objectCall("glGenVertexArrays").c_str(), n, names.data());
    return names;
  }
  void bindVertexArray(GLuint name) const { gl(objectCall("glBindVertexArray").c_str(), name); }
  void deleteVertexArrays(std::vector<GLuint> names) const {
    gl(objectCall("glDeleteVertexArrays").c_str(), GLsizei(names.size()), static_cast<const GLuint*>(names.data()));
  }
  GLboolean isVertexArray(GLuint name) const { return gl<GLboolean>(objectCall("glIsVertexArray").c_str(), name); }

  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  /// Every message of the debug log, oldest first; the log is emptied.
  static std::vector<std::string> drainMessages() {
    std::vector<std::string> messages;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity,
                     &length, text.data()) == 0)
        return messages;
      messages.push_back(text.data());
    }
  }

  static bool anyEndsWith(const std::vector<std::string>& messages, const std::string& end) {
    for (const std::string& message : messages)
      if (endsWith(message, end))
        return true;
    return false;
  }
};

TEST_P(VertexArrayDriverTest, NamesComeFromTheLowestGapAndObjectsFromTheFirstBind) {
  EXPECT_EQ(genVertexArrays(3), (std::vector<GLuint>{1, 2, 3}));
  deleteVertexArrays({2});
  EXPECT_EQ(genVertexArrays(1), (std::vector<GLuint>{2}));
  deleteVertexArrays({2});
  EXPECT_EQ(genVertexArrays(2), (std::vector<GLuint>{4, 5}));
  EXPECT_EQ(isVertexArray(1), GL_FALSE) << "a generated name has no object before its first bind";
  bindVertexArray(1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isVertexArray(1), GL_TRUE);
  bindVertexArray(77);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a name never generated";
  EXPECT_EQ(isVertexArray(77), GL_FALSE);
  deleteVertexArrays({1});
  EXPECT_EQ(isVertexArray(1), GL_FALSE);
  gl(objectCall("glGenVertexArrays").c_str(), GLsizei(-1), static_cast<GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// One call of the error-order table: the kinds of context it runs in,
/// whether a named object is bound first, the error and the message.
struct CallCase {
  const char* what;
  unsigned kinds;
  bool namedObject;
  std::function<void()> call;
  GLenum error;
  const char* message;
};

/// A GL call by name through the current platform table.
template <typename... Args>
void call(const char* name, Args... args) {
  EXPECT_NE(qa::platform::glapiEntry(name), nullptr) << name << " is not in the current table";
  qa::platform::glapiCall<void>(name, args...);
}

const GLuint kNoBuffer = 0;
int gClientData[64];

const std::vector<CallCase>& callCases() {
  static const std::vector<CallCase> cases = {
      {"glVertexPointer stride 5000 warns only", Compat | Gles1, false,
       [] { call("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(5000), static_cast<const void*>(gClientData)); },
       GL_NO_ERROR, kStrideWarning},
      {"glVertexPointer size 1", Compat | Gles1, false,
       [] { call("glVertexPointer", GLint(1), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_VALUE, nullptr},
      {"glVertexPointer 11-11-10 before anything else", Compat | Gles1, false,
       [] {
         call("glVertexPointer", GLint(1), GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV), GLsizei(-1),
            static_cast<const void*>(gClientData));
       },
       GL_INVALID_ENUM, nullptr},
      {"glVertexPointer ES 1 types", Gles1, false,
       [] { call("glVertexPointer", GLint(2), GLenum(GL_INT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_ENUM, nullptr},
      {"glVertexPointer client array on a named object", Compat, true,
       [] { call("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_OPERATION, nullptr},
      {"glVertexAttribPointer stride 5000", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribPointer", GLuint(0), GLint(2), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(5000),
            static_cast<const void*>(nullptr));
       },
       GL_INVALID_VALUE, kStrideWarning},
      {"glVertexAttribPointer index 16", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribPointer", GLuint(16), GLint(2), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
            static_cast<const void*>(nullptr));
       },
       GL_INVALID_VALUE, nullptr},
      {"glVertexAttribPointer BGRA not normalized", Compat | Core, false,
       [] {
         call("glVertexAttribPointer", GLuint(0), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLboolean(GL_FALSE),
            GLsizei(0), static_cast<const void*>(nullptr));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glVertexAttribPointer BGRA normalized", Compat, false,
       [] {
         call("glVertexAttribPointer", GLuint(0), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLboolean(GL_TRUE),
            GLsizei(0), static_cast<const void*>(nullptr));
       },
       GL_NO_ERROR, nullptr},
      {"glVertexAttribFormat BGRA not normalized", Compat | Core, true,
       [] {
         call("glVertexAttribFormat", GLuint(0), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLboolean(GL_FALSE),
            GLuint(0));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glColorPointer BGRA float", Compat, false,
       [] { call("glColorPointer", GLint(GL_BGRA), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_OPERATION, nullptr},
      {"glColorPointer BGRA ubyte", Compat, false,
       [] {
         call("glColorPointer", GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLsizei(0),
            static_cast<const void*>(gClientData));
       },
       GL_NO_ERROR, nullptr},
      {"11-11-10 with 3 components", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribPointer", GLuint(1), GLint(3), GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV),
            GLboolean(GL_FALSE), GLsizei(0), static_cast<const void*>(nullptr));
       },
       GL_NO_ERROR, nullptr},
      {"11-11-10 with 4 components", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribPointer", GLuint(1), GLint(4), GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV),
            GLboolean(GL_FALSE), GLsizei(0), static_cast<const void*>(nullptr));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glVertexAttribIPointer float", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribIPointer", GLuint(0), GLint(2), GLenum(GL_FLOAT), GLsizei(0),
            static_cast<const void*>(nullptr));
       },
       GL_INVALID_ENUM, nullptr},
      {"glVertexAttribIPointer 2_10_10_10", Compat | Core | Gles31, true,
       [] {
         call("glVertexAttribIPointer", GLuint(0), GLint(4), GLenum(GL_INT_2_10_10_10_REV), GLsizei(0),
            static_cast<const void*>(nullptr));
       },
       GL_INVALID_ENUM, nullptr},
      {"relative offset 2047", Compat | Core | Gles31, true,
       [] { call("glVertexAttribFormat", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLuint(2047)); },
       GL_NO_ERROR, nullptr},
      {"relative offset 2048", Compat | Core | Gles31, true,
       [] { call("glVertexAttribFormat", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLuint(2048)); },
       GL_INVALID_VALUE, nullptr},
      {"glBindVertexBuffers(14, 3)", Desktop, true,
       [] {
         const GLuint buffers[3] = {0, 0, 0};
         const GLintptr offsets[3] = {0, 0, 0};
         const GLsizei strides[3] = {16, 16, 16};
         call("glBindVertexBuffers", GLuint(14), GLsizei(3), buffers, offsets, strides);
       },
       GL_INVALID_OPERATION, "first + count, 17, is greater than the maximum number of vertex buffers,16"},
      {"glBindVertexBuffers with a count that wraps", Desktop, true,
       [] {
         const GLuint buffers[1] = {0};
         call("glBindVertexBuffers", GLuint(0xFFFFFFF0u), GLsizei(32), buffers, static_cast<const GLintptr*>(nullptr),
            static_cast<const GLsizei*>(nullptr));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glBindVertexBuffers stride 4096", Desktop, true,
       [] {
         const GLuint buffers[1] = {0};
         const GLintptr offsets[1] = {0};
         const GLsizei strides[1] = {4096};
         call("glBindVertexBuffers", GLuint(0), GLsizei(1), buffers, offsets, strides);
       },
       GL_INVALID_VALUE, "offset and/or stride is an invalid value for buffer 0"},
      {"glBindVertexBuffers with an unknown buffer", Desktop, true,
       [] {
         const GLuint buffers[2] = {0, 999};
         const GLintptr offsets[2] = {0, 0};
         const GLsizei strides[2] = {16, 16};
         call("glBindVertexBuffers", GLuint(0), GLsizei(2), buffers, offsets, strides);
       },
       GL_INVALID_OPERATION, "buffer 1 is not zero or the name of an existing buffer object"},
      {"glBindVertexBuffers on the default object", Core, false,
       [] { call("glBindVertexBuffers", GLuint(0), GLsizei(0), static_cast<const GLuint*>(nullptr),
               static_cast<const GLintptr*>(nullptr), static_cast<const GLsizei*>(nullptr)); },
       GL_INVALID_OPERATION, nullptr},
      {"glBindVertexBuffer on the default object", Compat | Core | Gles31, false,
       [] { call("glBindVertexBuffer", GLuint(0), kNoBuffer, GLintptr(0), GLsizei(16)); }, GL_INVALID_OPERATION,
       nullptr},
      {"glBindVertexBuffer name 0 on a named object", Compat | Core | Gles31, true,
       [] { call("glBindVertexBuffer", GLuint(0), kNoBuffer, GLintptr(0), GLsizei(16)); }, GL_NO_ERROR, nullptr},
      {"glBindVertexBuffer stride 4096", Compat | Core | Gles31, true,
       [] { call("glBindVertexBuffer", GLuint(0), kNoBuffer, GLintptr(0), GLsizei(4096)); }, GL_INVALID_VALUE,
       nullptr},
      {"glVertexAttribPointer on the default object", Core, false,
       [] {
         call("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
            static_cast<const void*>(nullptr));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glVertexAttribPointer on the default object allowed", Compat | Gles31, false,
       [] {
         call("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
            static_cast<const void*>(nullptr));
       },
       GL_NO_ERROR, nullptr},
      {"glEnableVertexAttribArray on the default object", Core, false,
       [] { call("glEnableVertexAttribArray", GLuint(0)); }, GL_INVALID_OPERATION, nullptr},
      {"glEnableVertexAttribArray index 16", Compat | Core | Gles31, true,
       [] { call("glEnableVertexAttribArray", GLuint(16)); }, GL_INVALID_VALUE, nullptr},
      {"glVertexAttribFormat on the default object", Compat | Core | Gles31, false,
       [] { call("glVertexAttribFormat", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLuint(0)); },
       GL_INVALID_OPERATION, nullptr},
      {"glVertexAttribBinding index 16", Compat | Core | Gles31, true,
       [] { call("glVertexAttribBinding", GLuint(0), GLuint(16)); }, GL_INVALID_VALUE, nullptr},
      {"glVertexBindingDivisor", Compat | Core | Gles31, true,
       [] { call("glVertexBindingDivisor", GLuint(3), GLuint(2)); }, GL_NO_ERROR, nullptr},
      {"glEnableClientState(GL_VERTEX_ARRAY)", Compat | Gles1, false,
       [] { call("glEnableClientState", kVertexArray); }, GL_NO_ERROR, nullptr},
      {"glEnableClientState(GL_EDGE_FLAG_ARRAY) in ES 1", Gles1, false,
       [] { call("glEnableClientState", kEdgeFlagArray); }, GL_INVALID_ENUM, nullptr},
      // Core contexts do not offer the client-state calls at all.
      {"glEnableClientState in core", Core, false, [] { call("glEnableClientState", kVertexArray); },
       GL_INVALID_OPERATION, nullptr},
      {"glEnableClientState(GL_INDEX_ARRAY) in compat", Compat, false,
       [] { call("glEnableClientState", kIndexArray); }, GL_NO_ERROR, nullptr},
      {"glEnableClientState of an unknown array", Compat | Gles1, false,
       [] { call("glEnableClientState", GLenum(GL_TEXTURE_2D)); }, GL_INVALID_ENUM, nullptr},
      {"glMultiTexCoordPointerEXT(GL_TEXTURE8)", Compat, false,
       [] {
         call("glMultiTexCoordPointerEXT", GLenum(GL_TEXTURE8), GLint(2), GLenum(GL_FLOAT), GLsizei(0),
            static_cast<const void*>(gClientData));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glClientActiveTexture(GL_TEXTURE8)", Compat | Gles1, false,
       [] { call("glClientActiveTexture", GLenum(GL_TEXTURE8)); }, GL_INVALID_ENUM, nullptr},
      {"glEnableClientState(GL_POINT_SIZE_ARRAY_OES) in ES 1", Gles1, false,
       [] { call("glEnableClientState", kPointSizeArrayOes); }, GL_NO_ERROR, nullptr},
      {"glEnableClientState(GL_POINT_SIZE_ARRAY_OES) outside ES 1", Compat, false,
       [] { call("glEnableClientState", kPointSizeArrayOes); }, GL_INVALID_ENUM, nullptr},
      {"glPointSizePointerOES short", Gles1, false,
       [] { call("glPointSizePointerOES", GLenum(GL_SHORT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_ENUM, nullptr},
      {"glPointSizePointerOES negative stride before the type", Gles1, false,
       [] { call("glPointSizePointerOES", GLenum(GL_SHORT), GLsizei(-1), static_cast<const void*>(gClientData)); },
       GL_INVALID_VALUE, nullptr},
      {"glPointSizePointerOES fixed", Gles1, false,
       [] { call("glPointSizePointerOES", GLenum(GL_FIXED), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_NO_ERROR, nullptr},
      {"glEdgeFlagPointer stride 5000 warns only", Compat, false,
       [] { call("glEdgeFlagPointer", GLsizei(5000), static_cast<const void*>(gClientData)); }, GL_NO_ERROR,
       kStrideWarning},
      {"glEdgeFlagPointer negative stride", Compat, false,
       [] { call("glEdgeFlagPointer", GLsizei(-1), static_cast<const void*>(gClientData)); }, GL_INVALID_VALUE,
       nullptr},
      {"glIndexPointer unsigned int", Compat, false,
       [] { call("glIndexPointer", GLenum(GL_UNSIGNED_INT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_ENUM, nullptr},
      {"glIndexPointer client array on a named object", Compat, true,
       [] { call("glIndexPointer", GLenum(GL_SHORT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_OPERATION, nullptr},
      {"glFogCoordPointer int", Compat, false,
       [] { call("glFogCoordPointer", GLenum(GL_INT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_ENUM, nullptr},
      {"glFogCoordPointer negative stride before the type", Compat, false,
       [] { call("glFogCoordPointer", GLenum(GL_INT), GLsizei(-1), static_cast<const void*>(gClientData)); },
       GL_INVALID_VALUE, nullptr},
      {"glFogCoordPointerEXT 11-11-10 first", Compat, false,
       [] {
         call("glFogCoordPointerEXT", GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV), GLsizei(-1),
            static_cast<const void*>(gClientData));
       },
       GL_INVALID_ENUM, nullptr},
      {"glSecondaryColorPointer size 2", Compat, false,
       [] {
         call("glSecondaryColorPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(gClientData));
       },
       GL_INVALID_VALUE, nullptr},
      {"glSecondaryColorPointer BGRA float", Compat, false,
       [] {
         call("glSecondaryColorPointer", GLint(GL_BGRA), GLenum(GL_FLOAT), GLsizei(0),
            static_cast<const void*>(gClientData));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glSecondaryColorPointer fixed", Compat, false,
       [] {
         call("glSecondaryColorPointer", GLint(3), GLenum(GL_FIXED), GLsizei(0), static_cast<const void*>(gClientData));
       },
       GL_INVALID_ENUM, nullptr},
      {"glSecondaryColorPointerEXT packed with 3 components", Compat, false,
       [] {
         call("glSecondaryColorPointerEXT", GLint(3), GLenum(GL_INT_2_10_10_10_REV), GLsizei(0),
            static_cast<const void*>(gClientData));
       },
       GL_INVALID_OPERATION, nullptr},
      {"glSecondaryColorPointer signed bytes", Compat, false,
       [] {
         call("glSecondaryColorPointer", GLint(4), GLenum(GL_BYTE), GLsizei(0), static_cast<const void*>(gClientData));
       },
       GL_NO_ERROR, nullptr},
      {"glInterleavedArrays below GL_V2F", Compat, false,
       [] { call("glInterleavedArrays", GLenum(kV2f - 1), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_ENUM, nullptr},
      {"glInterleavedArrays above GL_T4F_C4F_N3F_V4F", Compat, false,
       [] {
         call("glInterleavedArrays", GLenum(kT4fC4fN3fV4f + 1), GLsizei(0), static_cast<const void*>(gClientData));
       },
       GL_INVALID_ENUM, nullptr},
      {"glInterleavedArrays negative stride", Compat, false,
       [] { call("glInterleavedArrays", kV2f, GLsizei(-4), static_cast<const void*>(gClientData)); },
       GL_INVALID_VALUE, nullptr},
      {"glInterleavedArrays GL_T4F_C4F_N3F_V4F", Compat, false,
       [] { call("glInterleavedArrays", kT4fC4fN3fV4f, GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_NO_ERROR, nullptr},
      {"glInterleavedArrays client arrays on a named object", Compat, true,
       [] { call("glInterleavedArrays", kV2f, GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_OPERATION, nullptr},
      {"glLockArraysEXT(0, 0)", Desktop, false, [] { call("glLockArraysEXT", GLint(0), GLsizei(0)); },
       GL_INVALID_VALUE, nullptr},
      {"glLockArraysEXT(-1, 4)", Desktop, false, [] { call("glLockArraysEXT", GLint(-1), GLsizei(4)); },
       GL_INVALID_VALUE, nullptr},
      {"glUnlockArraysEXT without a lock", Desktop, false, [] { call("glUnlockArraysEXT"); }, GL_INVALID_OPERATION,
       nullptr},
      {"glPrimitiveRestartIndex", Desktop, false, [] { call("glPrimitiveRestartIndex", GLuint(0xFFFF)); },
       GL_NO_ERROR, nullptr},
      {"glEnableClientStateiEXT unit 8", Desktop, false,
       [] { call("glEnableClientStateiEXT", kTextureCoordArray, GLuint(8)); }, GL_INVALID_VALUE, nullptr},
      {"glEnableClientStateiEXT(GL_VERTEX_ARRAY)", Desktop, false,
       [] { call("glEnableClientStateiEXT", kVertexArray, GLuint(0)); }, GL_INVALID_ENUM, nullptr},
      {"glDisableClientStateIndexedEXT unit 7", Desktop, false,
       [] { call("glDisableClientStateIndexedEXT", kTextureCoordArray, GLuint(7)); }, GL_NO_ERROR, nullptr},
      {"glTexCoordPointer size 1 in ES 1", Gles1, false,
       [] { call("glTexCoordPointer", GLint(1), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(gClientData)); },
       GL_INVALID_VALUE, nullptr},
  };
  return cases;
}

TEST_P(VertexArrayDriverTest, EachCallChecksInItsOrderAndSaysWhy) {
  const std::vector<GLuint> names = genVertexArrays(1);
  for (const CallCase& c : callCases()) {
    if (!(c.kinds & kind()))
      continue;
    bindVertexArray(c.namedObject ? names[0] : 0);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    if (kind() != Gles1)
      drainLog();
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what << " in " << GetParam().name;
    if (kind() == Gles1)
      continue;
    const std::vector<std::string> messages = drainMessages();
    if (c.message) {
      EXPECT_TRUE(anyEndsWith(messages, c.message)) << c.what << ": " << ::testing::PrintToString(messages);
    } else if (c.error == GL_NO_ERROR) {
      EXPECT_TRUE(messages.empty()) << c.what << ": " << ::testing::PrintToString(messages);
    }
  }
}

TEST_P(VertexArrayDriverTest, ASecondLockFailsUntilTheUnlockAndTheRangeStaysWithItsObject) {
  if (!(kind() & Desktop))
    GTEST_SKIP() << "the locked range is a desktop extension";
  const std::vector<GLuint> names = genVertexArrays(1);
  bindVertexArray(names[0]);
  call("glLockArraysEXT", GLint(2), GLsizei(6));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  call("glLockArraysEXT", GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already locked";
  bindVertexArray(0);
  call("glLockArraysEXT", GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the default object has its own range";
  bindVertexArray(names[0]);
  call("glLockArraysEXT", GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the range survived the other binding";
  call("glUnlockArraysEXT");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  call("glLockArraysEXT", GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// One direct-state call on a vertex array name.
struct DirectStateCase {
  const char* what;
  std::function<void(GLuint)> call;
};

const std::vector<DirectStateCase>& directStateMembers() {
  static const std::vector<DirectStateCase> members = {
      {"glVertexArrayVertexOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayVertexOffsetEXT", v, GLuint(0), GLint(3), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
       }},
      {"glVertexArrayNormalOffsetEXT",
       [](GLuint v) { call("glVertexArrayNormalOffsetEXT", v, GLuint(0), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0)); }},
      {"glVertexArrayColorOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayColorOffsetEXT", v, GLuint(0), GLint(4), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
       }},
      {"glVertexArraySecondaryColorOffsetEXT",
       [](GLuint v) {
         call("glVertexArraySecondaryColorOffsetEXT", v, GLuint(0), GLint(3), GLenum(GL_FLOAT), GLsizei(0),
              GLintptr(0));
       }},
      {"glVertexArrayFogCoordOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayFogCoordOffsetEXT", v, GLuint(0), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
       }},
      {"glVertexArrayTexCoordOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayTexCoordOffsetEXT", v, GLuint(0), GLint(2), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
       }},
      {"glVertexArrayMultiTexCoordOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayMultiTexCoordOffsetEXT", v, GLuint(0), GLenum(GL_TEXTURE1), GLint(2), GLenum(GL_FLOAT),
              GLsizei(0), GLintptr(0));
       }},
      {"glVertexArrayEdgeFlagOffsetEXT",
       [](GLuint v) { call("glVertexArrayEdgeFlagOffsetEXT", v, GLuint(0), GLsizei(0), GLintptr(0)); }},
      {"glVertexArrayIndexOffsetEXT",
       [](GLuint v) { call("glVertexArrayIndexOffsetEXT", v, GLuint(0), GLenum(GL_FLOAT), GLsizei(0), GLintptr(0)); }},
      {"glVertexArrayVertexAttribOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribOffsetEXT", v, GLuint(0), GLuint(1), GLint(4), GLenum(GL_FLOAT),
              GLboolean(GL_FALSE), GLsizei(0), GLintptr(0));
       }},
      {"glVertexArrayVertexAttribIOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribIOffsetEXT", v, GLuint(0), GLuint(1), GLint(4), GLenum(GL_INT), GLsizei(0),
              GLintptr(0));
       }},
      {"glVertexArrayVertexAttribLOffsetEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribLOffsetEXT", v, GLuint(0), GLuint(1), GLint(4), GLenum(GL_DOUBLE), GLsizei(0),
              GLintptr(0));
       }},
      {"glVertexArrayVertexAttribDivisorEXT",
       [](GLuint v) { call("glVertexArrayVertexAttribDivisorEXT", v, GLuint(1), GLuint(2)); }},
      {"glVertexArrayBindVertexBufferEXT",
       [](GLuint v) { call("glVertexArrayBindVertexBufferEXT", v, GLuint(0), GLuint(0), GLintptr(0), GLsizei(16)); }},
      {"glVertexArrayVertexAttribFormatEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribFormatEXT", v, GLuint(1), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE),
              GLuint(0));
       }},
      {"glVertexArrayVertexAttribIFormatEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribIFormatEXT", v, GLuint(1), GLint(4), GLenum(GL_INT), GLuint(0));
       }},
      {"glVertexArrayVertexAttribLFormatEXT",
       [](GLuint v) {
         call("glVertexArrayVertexAttribLFormatEXT", v, GLuint(1), GLint(4), GLenum(GL_DOUBLE), GLuint(0));
       }},
      {"glVertexArrayVertexAttribBindingEXT",
       [](GLuint v) { call("glVertexArrayVertexAttribBindingEXT", v, GLuint(1), GLuint(2)); }},
      {"glVertexArrayVertexBindingDivisorEXT",
       [](GLuint v) { call("glVertexArrayVertexBindingDivisorEXT", v, GLuint(1), GLuint(2)); }},
      {"glEnableVertexArrayEXT", [](GLuint v) { call("glEnableVertexArrayEXT", v, kVertexArray); }},
      {"glDisableVertexArrayEXT", [](GLuint v) { call("glDisableVertexArrayEXT", v, kVertexArray); }},
      {"glEnableVertexArrayAttribEXT", [](GLuint v) { call("glEnableVertexArrayAttribEXT", v, GLuint(1)); }},
      {"glDisableVertexArrayAttribEXT", [](GLuint v) { call("glDisableVertexArrayAttribEXT", v, GLuint(1)); }},
  };
  return members;
}

TEST_P(VertexArrayDriverTest, EveryDirectStateMemberRefusesNamesWithoutObject) {
  if (!(kind() & Desktop))
    GTEST_SKIP() << "the direct-state calls are desktop calls";
  const GLuint generated = genVertexArrays(1)[0];
  // The core profile refuses buffer name 0 in the offset members' lookup,
  // so only the compatibility profile shows every member succeeding.
  const bool offsetsWithoutBufferWork = kind() == Compat;
  for (const DirectStateCase& member : directStateMembers()) {
    member.call(0);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << member.what << " on the default object";
    member.call(777);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << member.what << " on a name never generated";
    member.call(generated);
    const GLenum error = glError();
    if (offsetsWithoutBufferWork || std::string(member.what).find("Offset") == std::string::npos) {
      EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << member.what << " on a generated name";
    }
  }
  EXPECT_EQ(isVertexArray(generated), GL_TRUE) << "the first direct-state call made the object";
}

TEST_P(VertexArrayDriverTest, DirectStateMembersCheckInTheirOrder) {
  if (!(kind() & Desktop))
    GTEST_SKIP() << "the direct-state calls are desktop calls";
  const std::vector<GLuint> names = genVertexArrays(2);
  const GLuint vao = names[0], fresh = names[1];
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  const GLuint neverGenerated = 4242;

  // The unit check comes after both lookups: the object and the buffer of
  // names without objects exist afterwards.
  call("glVertexArrayMultiTexCoordOffsetEXT", fresh, buffer, GLenum(GL_TEXTURE8), GLint(2), GLenum(GL_FLOAT),
       GLsizei(0), GLintptr(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(isVertexArray(fresh), GL_TRUE);
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", buffer), GL_TRUE);
  if (kind() == Compat) {
    call("glVertexArrayMultiTexCoordOffsetEXT", vao, neverGenerated, GLenum(GL_TEXTURE8), GLint(2),
         GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gl<GLboolean>("glIsBuffer", neverGenerated), GL_TRUE) << "compatibility lookups make the buffer";
  }

  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum compat, core;
  };
  const Case cases[] = {
      {"negative offset with a buffer",
       [&] { call("glVertexArrayVertexOffsetEXT", vao, buffer, GLint(3), GLenum(GL_FLOAT), GLsizei(0), GLintptr(-4)); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"negative offset without buffer fails the client-array check",
       [&] {
         call("glVertexArrayVertexOffsetEXT", vao, GLuint(0), GLint(3), GLenum(GL_FLOAT), GLsizei(0), GLintptr(-4));
       },
       GL_INVALID_OPERATION, GL_INVALID_OPERATION},
      {"a buffer name never generated in a core profile",
       [&] {
         call("glVertexArrayNormalOffsetEXT", vao, neverGenerated + 1, GLenum(GL_FLOAT), GLsizei(0), GLintptr(0));
       },
       GL_NO_ERROR, GL_INVALID_OPERATION},
      {"the L form with GL_FLOAT",
       [&] {
         call("glVertexArrayVertexAttribLOffsetEXT", vao, buffer, GLuint(0), GLint(4), GLenum(GL_FLOAT), GLsizei(0),
              GLintptr(0));
       },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"the I form with a packed type",
       [&] {
         call("glVertexArrayVertexAttribIOffsetEXT", vao, buffer, GLuint(0), GLint(4), GLenum(GL_INT_2_10_10_10_REV),
              GLsizei(0), GLintptr(0));
       },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"a generic offset with stride 4096",
       [&] {
         call("glVertexArrayVertexAttribOffsetEXT", vao, buffer, GLuint(0), GLint(4), GLenum(GL_FLOAT),
              GLboolean(GL_FALSE), GLsizei(4096), GLintptr(0));
       },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"BGRA format not normalized",
       [&] {
         call("glVertexArrayVertexAttribFormatEXT", vao, GLuint(0), GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE),
              GLboolean(GL_FALSE), GLuint(0));
       },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"relative offset 2048",
       [&] {
         call("glVertexArrayVertexAttribFormatEXT", vao, GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE),
              GLuint(2048));
       },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"the L format with GL_FLOAT",
       [&] { call("glVertexArrayVertexAttribLFormatEXT", vao, GLuint(0), GLint(4), GLenum(GL_FLOAT), GLuint(0)); },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"detach binding 0",
       [&] { call("glVertexArrayBindVertexBufferEXT", vao, GLuint(0), GLuint(0), GLintptr(0), GLsizei(16)); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"bind stride 4096",
       [&] { call("glVertexArrayBindVertexBufferEXT", vao, GLuint(0), buffer, GLintptr(0), GLsizei(4096)); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"bind binding 16",
       [&] { call("glVertexArrayBindVertexBufferEXT", vao, GLuint(16), buffer, GLintptr(0), GLsizei(16)); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"bind a buffer name never generated",
       [&] { call("glVertexArrayBindVertexBufferEXT", vao, GLuint(0), neverGenerated + 2, GLintptr(0), GLsizei(16)); },
       GL_NO_ERROR, GL_INVALID_OPERATION},
      {"attribute binding 16",
       [&] { call("glVertexArrayVertexAttribBindingEXT", vao, GLuint(0), GLuint(16)); }, GL_INVALID_VALUE,
       GL_INVALID_VALUE},
      {"attribute divisor index 16",
       [&] { call("glVertexArrayVertexAttribDivisorEXT", vao, GLuint(16), GLuint(1)); }, GL_INVALID_VALUE,
       GL_INVALID_VALUE},
      {"the attribute enable tests its index before the object",
       [&] { call("glEnableVertexArrayAttribEXT", GLuint(0), GLuint(16)); }, GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"GL_INDEX_ARRAY", [&] { call("glEnableVertexArrayEXT", vao, kIndexArray); }, GL_NO_ERROR, GL_INVALID_ENUM},
      {"GL_TEXTURE3", [&] { call("glEnableVertexArrayEXT", vao, GLenum(GL_TEXTURE3)); }, GL_NO_ERROR, GL_NO_ERROR},
      {"an unknown array", [&] { call("glDisableVertexArrayEXT", vao, GLenum(GL_TEXTURE_2D)); }, GL_INVALID_ENUM,
       GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), kind() == Compat ? c.compat : c.core) << c.what << " in " << GetParam().name;
  }
}

TEST_P(VertexArrayDriverTest, ArrayElementStopsAtAMappedMutableBufferAndSaysWhich) {
  if (!(kind() & Desktop))
    GTEST_SKIP() << "glArrayElement is a desktop call";
  call("glArrayElement", GLint(0));
  EXPECT_EQ(glError(), kind() == Core ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR))
      << "a core profile refuses the default object";
  const GLuint vao = genVertexArrays(1)[0];
  bindVertexArray(vao);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glObjectLabel", GLenum(GL_BUFFER), buffer, GLsizei(-1), "positions");
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  call("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void*>(nullptr));
  call("glEnableVertexAttribArray", GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  call("glArrayElement", GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(gl<void*>("glMapBuffer", GLenum(GL_ARRAY_BUFFER), GLenum(GL_READ_ONLY)), nullptr);
  drainLog();
  call("glArrayElement", GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string expected = "vertex array " + std::to_string(vao) + ", \"\", buffer " + std::to_string(buffer) +
                               ", \"positions\", is mapped and bound";
  const std::vector<std::string> messages = drainMessages();
  EXPECT_TRUE(anyEndsWith(messages, expected)) << ::testing::PrintToString(messages);
  EXPECT_EQ(gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER)), GL_TRUE);
  call("glArrayElement", GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  call("glArrayElement", GLint(1000));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "an element past the buffer's end is not read";
}

INSTANTIATE_TEST_SUITE_P(Contexts, VertexArrayDriverTest, ::testing::ValuesIn(kVertexArrayContexts),
                         [](const ::testing::TestParamInfo<VertexArrayContextCase>& info) { return info.param.name; });

} // namespace
