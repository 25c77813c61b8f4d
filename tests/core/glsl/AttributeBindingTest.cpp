// Vertex attributes through the loaded driver: glBindAttribLocation
// bindings the next link places by, the locations glGetAttribLocation
// answers after the link, and what glGetActiveAttrib lists.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

// Compiles and links small programs through GL calls and checks where their vertex attributes land
// and how they are reported. AttributeContext supplies the common path: programOf compiles a
// vertex shader with this fragment shader and attaches both, a test may then bind locations,
// linkChecked links, and locationOf queries the result. Bindings have to be made before the link
// they are meant for. Two derived fixtures repeat the setup under an ES and a compatibility
// context, where the rules for sharing and running out of locations differ.
constexpr const char* kFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class AttributeContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }

  // Deleting the programs here covers tests that leave early through a fatal assertion. It comes
  // before the base class's teardown because the deletions are GL calls themselves.
  void TearDown() override {
    for (GLuint program : programs)
      gl("glDeleteProgram", program);
    ShaderCompileContext::TearDown();
  }

  /// A program of \p vertex and a fixed fragment shader, not yet linked.
  GLuint programOf(const char* vertex) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // Recorded before the stages compile, so the program is deleted at teardown whatever happens
    // next.
    programs.push_back(program);
    const StageSource stages[] = {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kFragment}};
    for (const StageSource& stage : stages) {
      GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      // Not fatal, because gtest's ASSERT macros cannot be used in a function that returns a
      // value.
      EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
      gl("glAttachShader", program, shader);
      // An attached shader is only marked for deletion and lives on until its program lets go of
      // it, so the program can still be linked, and linked again.
      gl("glDeleteShader", shader);
    }
    return program;
  }

  // Returns nothing so that ASSERT_EQ can be used. A failure leaves this helper only, and the
  // calling test goes on.
  static void linkChecked(GLuint program) {
    gl("glLinkProgram", program);
    GLint status = 0;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    ASSERT_EQ(status, 1);
  }

  static GLint locationOf(GLuint program, const char* name) { return gl<GLint>("glGetAttribLocation", program, name); }

  std::vector<GLuint> programs;
};

// Both inputs are read and neither has a layout location, so both stay active and their places
// depend on the bindings and the linker alone.
constexpr const char* kTwoInputs =
    "#version 410\nin vec4 pos;\nin vec4 other;\nvoid main() { gl_Position = pos + other; }\n";

TEST_F(AttributeContext, BindingsCheckTheirLocationAndName) {
  const GLuint program = programOf(kTwoInputs);
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // A name no create call returned. Such a name gives GL_INVALID_VALUE, while a shader passed as a
  // program gives GL_INVALID_OPERATION.
  constexpr GLuint kUnused = 4711;
  // Location 15 is the last one accepted. The gl_ name at 16 breaks two rules at once and must
  // report GL_INVALID_OPERATION, so the name is checked before the location.
  checkErrors({
      {"location 16", [&] { gl("glBindAttribLocation", program, GLuint(16), "pos"); }, GL_INVALID_VALUE},
      {"location 15", [&] { gl("glBindAttribLocation", program, GLuint(15), "pos"); }, GL_NO_ERROR},
      {"a gl_ name", [&] { gl("glBindAttribLocation", program, GLuint(0), "gl_Vertex"); }, GL_INVALID_OPERATION},
      {"a gl_ name at 16", [&] { gl("glBindAttribLocation", program, GLuint(16), "gl_x"); }, GL_INVALID_OPERATION},
      {"a null name",
       [&] { gl("glBindAttribLocation", program, GLuint(0), static_cast<const GLchar*>(nullptr)); },
       GL_INVALID_OPERATION},
      {"a shader", [&] { gl("glBindAttribLocation", shader, GLuint(0), "pos"); }, GL_INVALID_OPERATION},
      {"an unused name", [&] { gl("glBindAttribLocation", kUnused, GLuint(0), "pos"); }, GL_INVALID_VALUE},
      {"location of a shader", [&] { locationOf(shader, "pos"); }, GL_INVALID_OPERATION},
      {"location of an unused name", [&] { locationOf(kUnused, "pos"); }, GL_INVALID_VALUE},
  });
  gl("glDeleteShader", shader);
}

TEST_F(AttributeContext, ABindingTakesEffectAtTheNextLink) {
  const GLuint program = programOf(kTwoInputs);
  gl("glBindAttribLocation", program, GLuint(3), "pos");
  // The second binding of the same name replaces the first, so the link must give 5 and not 3.
  gl("glBindAttribLocation", program, GLuint(5), "pos");
  // Binding a name the shader does not declare is no error; after the link the name simply has no
  // location.
  gl("glBindAttribLocation", program, GLuint(9), "unused");
  linkChecked(program);
  EXPECT_EQ(locationOf(program, "pos"), 5);
  const GLint other = locationOf(program, "other");
  // The linker may choose any free place for the unbound input, so the test asks only for one in 0
  // to 15 that pos does not hold.
  EXPECT_GE(other, 0);
  EXPECT_LT(other, 16);
  EXPECT_NE(other, 5);
  EXPECT_EQ(locationOf(program, "unused"), -1);
  EXPECT_EQ(locationOf(program, "nothing"), -1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Only recorded for now: the linked program goes on answering 5 until it is linked again.
  gl("glBindAttribLocation", program, GLuint(7), "pos");
  EXPECT_EQ(locationOf(program, "pos"), 5) << "before the next link";
  linkChecked(program);
  EXPECT_EQ(locationOf(program, "pos"), 7);
}

TEST_F(AttributeContext, ArrayElementsHaveConsecutiveLocations) {
  const GLuint program = programOf("#version 410\nlayout(location = 4) in vec4 a[3];\nin dvec4 d[2];\n"
                                   "void main() { gl_Position = a[0] + a[1] + a[2] + vec4(d[0] + d[1]); }\n");
  // Each dvec4 element counts as one location here, so d[1] is at 11 and not 12, and d covers 10
  // and 11.
  gl("glBindAttribLocation", program, GLuint(10), "d");
  linkChecked(program);
  struct Case {
    const char* name;
    GLint location;
  } cases[] = {
      {"a", 4}, {"a[0]", 4}, {"a[1]", 5}, {"a[2]", 6}, {"a[3]", -1},
      {"d", 10}, {"d[1]", 11}, {"d[2]", -1}, {"d[3]", -1},
      // A name no program could list answers -1 without an error.
      {"a[01]", -1}, {"a [1]", -1}, {"a[1]\n", -1},
  };
  // The plain name and element 0 share a location, and an index past the declared size answers -1:
  // a[3] would be 7, but a has three elements.
  for (const Case& c : cases)
    EXPECT_EQ(locationOf(program, c.name), c.location) << c.name;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(AttributeContext, LargerAttributesArePackedFirst) {
  // The matrix is declared between the vectors to tell the two orders apart: placing in
  // declaration order would put v at 0 and m at 1. Reading only m[3] still reserves all four
  // columns.
  const GLuint program = programOf("#version 410\nin vec4 v;\nin mat4 m;\nin vec4 w;\n"
                                   "void main() { gl_Position = v + m[3] + w; }\n");
  linkChecked(program);
  // The mat4 takes the one free run from its start; the vectors follow it.
  EXPECT_EQ(locationOf(program, "m"), 0);
  EXPECT_EQ(locationOf(program, "v"), 4);
  EXPECT_EQ(locationOf(program, "w"), 5);
}

TEST_F(AttributeContext, DesktopAttributesMayShareALocation) {
  // Both inputs are read in the same expression, so the shared location holds two active
  // attributes and neither drops out as unused.
  const GLuint program = programOf("#version 440\nlayout(location = 2) in vec4 a;\nlayout(location = 2) in vec4 b;\n"
                                   "void main() { gl_Position = a + b; }\n");
  linkChecked(program);
  EXPECT_EQ(locationOf(program, "a"), 2);
  EXPECT_EQ(locationOf(program, "b"), 2);
}

class EsAttributeContext : public AttributeContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// Brings its own fragment shader because the shared one is desktop GLSL. The message names b, the
// second of the two declarations to claim location 2.
TEST_F(EsAttributeContext, AliasedInputsFailTheLink) {
  const char* vertex = "#version 300 es\nlayout(location = 2) in vec4 a;\nlayout(location = 2) in vec4 b;\n"
                       "void main() { gl_Position = a + b; }\n";
  const char* fragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, log), 0);
  EXPECT_NE(log.find("Vertex input aliasing is forbidden (the explicit location provided for the b vertex input "
                     "collides with another explicitly located vertex input)."),
            std::string::npos)
      << log;
}

/// One vertex shader, the bindings made before its link, and the line its
/// failed link logs.
struct PlacementFailure {
  const char* what;
  // Not owned: the string behind it has to outlive the case.
  const char* vertex;
  std::vector<std::pair<const char*, GLuint>> bindings;
  const char* message;
};

// The cases below read gl_Vertex, gl_Normal and gl_Color, built-in attributes that a core context
// does not offer.
class CompatAttributeContext : public AttributeContext {
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(CompatAttributeContext, PlacementsWithoutRoomFailTheLink) {
  // Fifteen user locations in fourteen attributes, beside two built-ins.
  std::string fifteen = "#version 120\nattribute mat2 t;\n";
  std::string sum = "gl_Normal.xyzz + gl_Color + t[1].xyxy";
  // Thirteen vec4 and the two columns of the mat2 make 15 locations; gl_Normal and gl_Color bring
  // the total to 17, one more than the 16 there are. Each attribute is added to the sum so that it
  // stays active.
  for (int i = 0; i < 13; ++i) {
    fifteen += "attribute vec4 u" + std::to_string(i) + ";\n";
    sum += " + u" + std::to_string(i);
  }
  fifteen += "void main() { gl_Position = " + sum + "; }\n";
  // A mat4 bound at 13 would need 13 to 16, and 15 is the last location. The third case points
  // into the string built above, which must not change from here on.
  const PlacementFailure cases[] = {
      {"a mat4 bound at 13", "#version 410\nin mat4 m;\nvoid main() { gl_Position = m[0]; }\n", {{"m", 13}},
       "Attribute m is a matrix or array, and there is no room to insert it at the bound generic attribute channel."},
      {"bound at 0 beside gl_Vertex",
       "#version 120\nattribute vec4 p;\nvoid main() { gl_Position = gl_Vertex + p; }\n", {{"p", 0}},
       "Attribute p is bound to generic attribute 0, but gl_Vertex is also used."},
      {"fifteen user locations and two built-ins", fifteen.c_str(), {},
       "Too many attributes were used in the shader."},
  };
  for (const PlacementFailure& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = programOf(c.vertex);
    for (const auto& [name, location] : c.bindings)
      gl("glBindAttribLocation", program, location, name);
    // Linked directly and not through linkChecked, because here the link has to fail.
    gl("glLinkProgram", program);
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    EXPECT_EQ(status, 0);
    // Zero-filled, so the buffer reads as a terminated string even if no log is written.
    std::vector<char> log(4096, '\0');
    gl("glGetProgramInfoLog", program, GLsizei(log.size()), static_cast<GLsizei*>(nullptr), log.data());
    EXPECT_NE(std::string(log.data()).find(c.message), std::string::npos) << log.data();
  }
}

// The defaults are values no listed attribute has, so a field the query leaves unwritten shows up
// in the comparison.
struct ActiveAttribute {
  std::string name;
  GLint size = -1;
  GLenum type = 0;
};

TEST_F(AttributeContext, ActiveAttributesGiveTheirNameTypeAndSize) {
  // Only a[2] is read, yet the array must be listed once, as a[0] with its full size of 3. A mat3
  // counts as one element although it covers three locations.
  const GLuint program = programOf("#version 410\nin vec4 pos;\nin mat3 m;\nlayout(location = 8) in vec2 a[3];\n"
                                   "void main() { gl_Position = pos + vec4(m[0] + vec3(a[2], 1.0), 1.0); }\n");
  linkChecked(program);
  const std::vector<ActiveAttribute> expected = {
      {"pos", 1, GL_FLOAT_VEC4}, {"m", 1, GL_FLOAT_MAT3}, {"a[0]", 3, GL_FLOAT_VEC2}};
  std::vector<ActiveAttribute> listed;
  // Does not ask for the number of attributes: the first index past the last one raises an error,
  // and that ends the loop.
  for (GLuint index = 0;; ++index) {
    char name[32] = {};
    GLsizei length = -1;
    ActiveAttribute attribute;
    gl("glGetActiveAttrib", program, index, GLsizei(sizeof name), &length, &attribute.size, &attribute.type, name);
    if (glError() != GL_NO_ERROR)
      break;
    attribute.name = name;
    EXPECT_EQ(length, GLsizei(attribute.name.size())) << name;
    listed.push_back(attribute);
  }
  // With equal counts and distinct expected names, finding each name below also proves that
  // nothing else was listed.
  ASSERT_EQ(listed.size(), expected.size());
  // Matched by name, so the test does not depend on the order in which attributes are listed.
  for (const ActiveAttribute& want : expected) {
    bool found = false;
    for (const ActiveAttribute& got : listed)
      if (got.name == want.name) {
        found = true;
        EXPECT_EQ(got.size, want.size) << want.name;
        EXPECT_EQ(got.type, want.type) << want.name;
      }
    EXPECT_TRUE(found) << want.name;
  }
}

TEST_F(AttributeContext, ActiveAttributeBuffersAndIndexes) {
  // With a single attribute, index 0 must be pos and index 1 is the first one out of range.
  const GLuint program = programOf("#version 410\nin vec4 pos;\nvoid main() { gl_Position = pos; }\n");
  linkChecked(program);
  char name[8];
  GLsizei length = -1;
  GLint size = -1;
  GLenum type = 0;

  // The filler shows whether the call touched the buffer: a terminator replaces it, a skipped
  // write leaves it.
  std::fill(std::begin(name), std::end(name), 'x');
  // One byte has room for the terminator only, so the name is empty and the length, which leaves
  // the terminator out, is 0. Size and type are still given in full.
  gl("glGetActiveAttrib", program, GLuint(0), GLsizei(1), &length, &size, &type, name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(length, 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(type, GLenum(GL_FLOAT_VEC4));

  std::fill(std::begin(name), std::end(name), 'x');
  // Length and type are reset because the call above set them: with no room for a name the length
  // must stay -1, while the type must be written again.
  length = -1;
  type = 0;
  gl("glGetActiveAttrib", program, GLuint(0), GLsizei(0), &length, &size, &type, name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(name[0], 'x') << "no name without room";
  EXPECT_EQ(length, -1);
  EXPECT_EQ(type, GLenum(GL_FLOAT_VEC4));

  gl("glGetActiveAttrib", program, GLuint(0), GLsizei(-1), &length, &size, &type, name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a negative buffer size";
  gl("glGetActiveAttrib", program, GLuint(1), GLsizei(sizeof name), &length, &size, &type, name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "an index past the attributes";
}

} // namespace
} // namespace qa::test
