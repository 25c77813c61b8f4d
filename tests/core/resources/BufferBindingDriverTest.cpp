// Buffer names and targets as an application reaches them: the driver
// loaded through the platform loader, a context of each API current on a
// window, calls by name through the platform table, errors read with
// glGetError.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

struct ContextCase {
  const char* name;
  ContextRequest request;
  /// Only names glGenBuffers handed out can be bound.
  bool generatedNamesOnly;
  /// OpenGL ES 1.x: the array and element-array targets only.
  bool arrayTargetsOnly;
};

ContextRequest forwardCompatible(ContextRequest request) {
  request.ForwardCompatible = true;
  return request;
}

const ContextCase kContexts[] = {
    {"compat", ContextRequest::compat(), false, false},
    {"core", ContextRequest::core(), true, false},
    {"core32", ContextRequest::core(3, 2), false, false},
    {"forwardCompatible30", forwardCompatible(ContextRequest::compat(3, 0)), true, false},
    {"gles1", ContextRequest::gles1(), false, true},
    {"gles31", ContextRequest::gles(), false, false},
};

class BufferBindingDriverTest : public LoadedContext,
                                public ::testing::WithParamInterface<ContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  static std::vector<GLuint> genBuffers(GLsizei n) {
    std::vector<GLuint> names(size_t(n), 0xFFFFFFFFu);
    gl("glGenBuffers", n, names.data());
    return names;
  }

  static void deleteBuffers(std::vector<GLuint> names) {
    gl("glDeleteBuffers", GLsizei(names.size()), static_cast<const GLuint*>(names.data()));
  }

  static GLboolean isBuffer(GLuint name) { return gl<GLboolean>("glIsBuffer", name); }
};

TEST_P(BufferBindingDriverTest, NamesAreHandedOutFromTheLowestGapThatHoldsTheRun) {
  EXPECT_EQ(genBuffers(3), (std::vector<GLuint>{1, 2, 3}));
  deleteBuffers({2});
  EXPECT_EQ(genBuffers(1), (std::vector<GLuint>{2}));
  // The gap left below 4 holds no run of two.
  EXPECT_EQ(genBuffers(2), (std::vector<GLuint>{4, 5}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  struct CountCase {
    const char* what;
    void (*call)();
    GLenum error;
  } cases[] = {
      {"gen -1", [] { gl("glGenBuffers", GLsizei(-1), static_cast<GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"delete -1",
       [] { gl("glDeleteBuffers", GLsizei(-1), static_cast<const GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"gen 0", [] { gl("glGenBuffers", GLsizei(0), static_cast<GLuint*>(nullptr)); },
       GL_NO_ERROR},
      {"delete 0", [] { gl("glDeleteBuffers", GLsizei(0), static_cast<const GLuint*>(nullptr)); },
       GL_NO_ERROR},
  };
  for (const CountCase& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  EXPECT_EQ(genBuffers(1), (std::vector<GLuint>{6}));
}

TEST_P(BufferBindingDriverTest, ANameIsABufferOnceBound) {
  GLuint name = genBuffers(1)[0];
  EXPECT_EQ(isBuffer(name), GL_FALSE) << "generated, never bound";
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isBuffer(name), GL_TRUE);
  EXPECT_EQ(isBuffer(0), GL_FALSE);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  EXPECT_EQ(isBuffer(name), GL_TRUE) << "unbinding keeps the object";
  deleteBuffers({name});
  EXPECT_EQ(isBuffer(name), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A name never generated: contexts that require generated names refuse it
// and nothing is bound; the others create its object and reserve the name.
TEST_P(BufferBindingDriverTest, BindingANameNeverGenerated) {
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(77));
  if (GetParam().generatedNamesOnly) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(isBuffer(77), GL_FALSE);
    EXPECT_EQ(genBuffers(1)[0], 1u);
    return;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isBuffer(77), GL_TRUE);
  std::vector<GLuint> below = genBuffers(76);
  EXPECT_EQ(below.front(), 1u);
  EXPECT_EQ(below.back(), 76u);
  EXPECT_EQ(genBuffers(1)[0], 78u);
}

// Every target with its binding point; ES 1.x knows the first two only.
TEST_P(BufferBindingDriverTest, TargetsAcceptedAndRefused) {
  struct TargetCase {
    GLenum target;
    bool arrayTarget;
  } targets[] = {
      {GL_ARRAY_BUFFER, true},           {GL_ELEMENT_ARRAY_BUFFER, true},
      {GL_PIXEL_PACK_BUFFER, false},     {GL_PIXEL_UNPACK_BUFFER, false},
      {GL_TRANSFORM_FEEDBACK_BUFFER, false}, {GL_COPY_READ_BUFFER, false},
      {GL_COPY_WRITE_BUFFER, false},     {GL_UNIFORM_BUFFER, false},
      {GL_TEXTURE_BUFFER, false},        {GL_DRAW_INDIRECT_BUFFER, false},
      {GL_ATOMIC_COUNTER_BUFFER, false}, {GL_SHADER_STORAGE_BUFFER, false},
      {GL_DISPATCH_INDIRECT_BUFFER, false}, {GL_QUERY_BUFFER, false},
      {0x80EE /* parameter buffer */, false},
  };
  std::vector<GLuint> names = genBuffers(GLsizei(std::size(targets)));
  for (size_t i = 0; i < std::size(targets); ++i) {
    const TargetCase& t = targets[i];
    gl("glBindBuffer", t.target, names[i]);
    bool accepted = t.arrayTarget || !GetParam().arrayTargetsOnly;
    EXPECT_EQ(glError(), accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM))
        << std::hex << t.target;
    EXPECT_EQ(isBuffer(names[i]), accepted ? GL_TRUE : GL_FALSE)
        << "a refused bind makes no object, target " << std::hex << t.target;
  }
  for (GLenum notATarget : {GLenum(GL_TEXTURE_2D), GLenum(0), GLenum(GL_ARRAY_BUFFER_BINDING)}) {
    gl("glBindBuffer", notATarget, names[0]);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << notATarget;
  }
}

// Deleting bound buffers unbinds them first: their names are free at once
// and their objects end; deleting zero and unused names is harmless.
TEST_P(BufferBindingDriverTest, DeletingBoundBuffersFreesTheirNames) {
  std::vector<GLuint> names = genBuffers(3);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), names[0]);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), names[1]);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), names[1]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  deleteBuffers({0, names[1], 500, names[1]});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isBuffer(names[1]), GL_FALSE);
  EXPECT_EQ(isBuffer(names[0]), GL_TRUE);
  EXPECT_EQ(genBuffers(1)[0], names[1]);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), names[1]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isBuffer(names[1]), GL_TRUE) << "a fresh object behind the reused name";
}

INSTANTIATE_TEST_SUITE_P(Contexts, BufferBindingDriverTest, ::testing::ValuesIn(kContexts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
