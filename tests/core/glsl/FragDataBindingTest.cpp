// Fragment-data bindings through the loaded driver: the program object
// keeps glBindFragDataLocation(Indexed) bindings and refuses colours and
// indices out of range, reserved names and names of other objects. After a
// link, glGetFragDataLocation, glGetFragDataIndex and the GL_PROGRAM_OUTPUT
// queries answer the places the link gave the user outputs, with the
// bindings made before it.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class FragDataBindingContext : public ShaderCompileContext {};

TEST_F(FragDataBindingContext, BindingsCheckTheirColourIndexAndName) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_FRAGMENT_SHADER));
  constexpr GLuint kUnused = 4711;
  checkErrors({
      {"colour 8", [&] { gl("glBindFragDataLocation", program, GLuint(8), "c"); }, GL_INVALID_VALUE},
      {"colour 7", [&] { gl("glBindFragDataLocation", program, GLuint(7), "c"); }, GL_NO_ERROR},
      {"a gl_ name", [&] { gl("glBindFragDataLocation", program, GLuint(0), "gl_c"); }, GL_INVALID_OPERATION},
      {"index 2", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(2), "c"); },
       GL_INVALID_VALUE},
      {"index 1 at colour 1", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(1), GLuint(1), "c"); },
       GL_INVALID_VALUE},
      {"index 1 at colour 0", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(1), "c"); },
       GL_NO_ERROR},
      {"a null name",
       [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(0), static_cast<const GLchar*>(nullptr)); },
       GL_INVALID_OPERATION},
      {"a shader", [&] { gl("glBindFragDataLocation", shader, GLuint(0), "c"); }, GL_INVALID_OPERATION},
      {"an unused name", [&] { gl("glBindFragDataLocation", kUnused, GLuint(0), "c"); }, GL_INVALID_VALUE},
  });
  gl("glDeleteShader", shader);
  gl("glDeleteProgram", program);
}

constexpr const char* kVertex330 = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kTwoOutputs = "#version 330\nout vec4 color;\nlayout(location = 2) out vec4 other;\n"
                                    "void main() { color = vec4(1.0); other = vec4(0.5); }\n";

class FragDataLocations : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  // A program of kVertex330 and \p fragment with \p bind run before the link.
  template <typename Bind> GLuint linkWith(const char* fragment, Bind bind) {
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex330));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, fragment));
    bind(program);
    linkExpectingSuccess(program);
    return program;
  }

  struct Expected {
    const char* name;
    GLint location, index;
  };

  // glGetFragDataLocation / Index and the GL_PROGRAM_OUTPUT location and
  // index queries agree for every name.
  void expectOutputs(GLuint program, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, e.name), e.location);
      EXPECT_EQ(gl<GLint>("glGetFragDataIndex", program, e.name), e.index);
      EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, GLenum(GL_PROGRAM_OUTPUT), e.name), e.location);
      EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", program, GLenum(GL_PROGRAM_OUTPUT), e.name), e.index);
      EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    }
  }
};

TEST_F(FragDataLocations, UserOutputsAnswerTheirPlaces) {
  const GLuint program = linkWith(kTwoOutputs, [](GLuint) {});
  expectOutputs(program, {{"color", 0, 0}, {"other", 2, 0}, {"absent", -1, -1}});
  EXPECT_EQ(gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_PROGRAM_OUTPUT), "other"), 1u);
  GLint active = -7;
  gl("glGetProgramInterfaceiv", program, GLenum(GL_PROGRAM_OUTPUT), GLenum(GL_ACTIVE_RESOURCES), &active);
  EXPECT_EQ(active, 2);
  gl("glDeleteProgram", program);
}

TEST_F(FragDataLocations, BindingsBeforeTheLinkPlaceTheOutputs) {
  const GLuint moved = linkWith(kTwoOutputs, [this](GLuint p) { gl("glBindFragDataLocation", p, GLuint(5), "color"); });
  expectOutputs(moved, {{"color", 5, 0}, {"other", 2, 0}});
  const GLuint dual = linkWith("#version 330\nout vec4 first;\nout vec4 second;\n"
                               "void main() { first = vec4(1.0); second = vec4(0.5); }\n",
                               [this](GLuint p) {
                                 gl("glBindFragDataLocationIndexed", p, GLuint(0), GLuint(0), "first");
                                 gl("glBindFragDataLocationIndexed", p, GLuint(0), GLuint(1), "second");
                               });
  expectOutputs(dual, {{"first", 0, 0}, {"second", 0, 1}});
  // A binding made after the link waits for the next one.
  gl("glBindFragDataLocation", moved, GLuint(6), "color");
  expectOutputs(moved, {{"color", 5, 0}});
  gl("glLinkProgram", moved);
  expectOutputs(moved, {{"color", 6, 0}});
  gl("glDeleteProgram", moved);
  gl("glDeleteProgram", dual);
}

// An array's elements take consecutive locations from its own, placed or
// bound; an element past the array has none.
TEST_F(FragDataLocations, ArrayElementsAnswerConsecutiveLocations) {
  constexpr const char* kArray = "#version 330\nout vec4 c[2];\nvoid main() { c[0] = vec4(1.0); c[1] = vec4(0.5); }\n";
  const GLuint placed = linkWith(kArray, [](GLuint) {});
  expectOutputs(placed, {{"c", 0, 0}, {"c[0]", 0, 0}, {"c[1]", 1, 0}, {"c[2]", -1, -1}});
  const GLuint bound = linkWith(kArray, [this](GLuint p) { gl("glBindFragDataLocation", p, GLuint(4), "c"); });
  expectOutputs(bound, {{"c", 4, 0}, {"c[1]", 5, 0}, {"c[2]", -1, -1}});
  gl("glDeleteProgram", placed);
  gl("glDeleteProgram", bound);
}

TEST_F(FragDataLocations, OutputsWithoutRoomFailTheLink) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex330));
  gl("glAttachShader", program,
     compiled(GL_FRAGMENT_SHADER, "#version 330\nlayout(location = 1) out vec4 a;\nout vec4 b[7];\n"
                                  "void main() { a = vec4(0.0); b[0] = vec4(1.0); }\n"));
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_NE(programInfoLog(program).find("Not enough space for user bound fragment shader's outputs.\n"),
            std::string::npos)
      << programInfoLog(program);
  gl("glDeleteProgram", program);
}

class EsFragDataLocations : public FragDataLocations {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};

// Two outputs without a location are placed one after the other.
TEST_F(EsFragDataLocations, TwoOutputsWithoutLocationsLink) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program,
     compiled(GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"));
  gl("glAttachShader", program,
     compiled(GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 a;\nout vec4 b;\n"
                                  "void main() { a = vec4(1.0); b = vec4(0.5); }\n"));
  linkExpectingSuccess(program);
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "a"), 0);
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "b"), 1);
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, GLenum(GL_PROGRAM_OUTPUT), "b"), 1);
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
