// The assembly-program queries through the loaded driver: the per-kind
// limits and constant maxima, the counts of a loaded program, the source
// text, the named forms' lookup and errors, and which reads draw the
// pending immediate-mode primitives.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <array>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class ArbQueriesDriver : public LoadedContext {
protected:
  static GLint programInteger(GLenum target, GLenum pname) {
    GLint value = -12345;
    gl("glGetProgramivARB", target, pname, &value);
    return value;
  }
  static GLint namedInteger(GLuint name, GLenum target, GLenum pname) {
    GLint value = -12345;
    gl("glGetNamedProgramivEXT", name, target, pname, &value);
    return value;
  }
  static void bindProgram(GLenum target, GLuint name) { gl("glBindProgramARB", target, name); }
  static void loadText(GLenum target, const std::string& text) {
    gl("glProgramStringARB", target, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), GLsizei(text.size()),
       static_cast<const void*>(text.data()));
  }
  static void triangle() {
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glVertex2f", 0.f, 0.f);
    gl("glVertex2f", 1.f, 0.f);
    gl("glVertex2f", 0.f, 1.f);
    gl("glEnd");
  }
};

constexpr GLint kArbQueryUnanswered = -12345;

// Every answer that does not depend on a program, for each kind: the
// context's ten limits, the constant maxima, and the pnames of the other
// kind refused.
TEST_F(ArbQueriesDriver, LimitsAndConstantsOfEachKind) {
  struct Row {
    GLenum pname;
    GLint vertex;
    GLint fragment;
  };
  constexpr GLint refused = kArbQueryUnanswered;
  const Row rows[] = {
      {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, 1024, 1447},
      {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 1024, 1447},
      {GL_MAX_PROGRAM_TEMPORARIES_ARB, 31, 256},
      {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 31, 256},
      {GL_MAX_PROGRAM_PARAMETERS_ARB, 512, 512},
      {GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, 400, 32},
      {GL_MAX_PROGRAM_ATTRIBS_ARB, 16, 13},
      {GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, 16, 13},
      {GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, 256, 256},
      {GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 300, 256},
      {GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, 1, refused},
      {GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, 1, refused},
      {GL_PROGRAM_ADDRESS_REGISTERS_ARB, 0, refused},
      {GL_PROGRAM_ALU_INSTRUCTIONS_ARB, refused, 0},
      {GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, refused, 0},
      {GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, refused, 1447},
      {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, refused, 1447},
      {GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, refused, 128},
      {GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, refused, 128},
      {GL_PROGRAM_STRING_ARB, refused, refused},
      {GL_TEXTURE_2D, refused, refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pname);
    EXPECT_EQ(programInteger(GL_VERTEX_PROGRAM_ARB, row.pname), row.vertex);
    EXPECT_EQ(glError(), row.vertex == refused ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
    EXPECT_EQ(programInteger(GL_FRAGMENT_PROGRAM_ARB, row.pname), row.fragment);
    EXPECT_EQ(glError(), row.fragment == refused ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
  }
  checkErrors({
      {"another target", [] { programInteger(GL_TEXTURE_2D, GL_PROGRAM_LENGTH_ARB); }, GL_INVALID_ENUM},
  });
  checkErrorsInsideBeginEnd({
      {"integer query", [] { programInteger(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB); },
       GL_INVALID_OPERATION},
      {"named integer query", [] { namedInteger(0, GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB); },
       GL_INVALID_OPERATION},
  });
}

// The counts of a loaded program, each counted by hand from its text. The
// second texture read samples at the first one's result, so it waits for
// it: two indirections.
TEST_F(ArbQueriesDriver, LoadedProgramsReportWhatTheirTextHolds) {
  struct Count {
    GLenum pname;
    GLint value;
  };
  struct Case {
    GLenum target;
    const char* text;
    std::vector<Count> counts;
  };
  const Case cases[] = {
      {GL_VERTEX_PROGRAM_ARB,
       "!!ARBvp1.0\nTEMP t;\nADDRESS a;\nARL a.x, vertex.attrib[1].x;\nMOV t, vertex.position;\n"
       "MOV result.position, t;\nEND",
       {{GL_PROGRAM_INSTRUCTIONS_ARB, 3},
        {GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 3},
        {GL_PROGRAM_TEMPORARIES_ARB, 1},
        {GL_PROGRAM_ADDRESS_REGISTERS_ARB, 1},
        {GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, 1},
        {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1},
        {GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB}}},
      {GL_FRAGMENT_PROGRAM_ARB,
       "!!ARBfp1.0\nTEMP t, u;\nTEX t, fragment.texcoord[0], texture[0], 2D;\nTEX u, t, texture[1], 2D;\n"
       "MUL result.color, u, fragment.color;\nEND",
       {{GL_PROGRAM_INSTRUCTIONS_ARB, 3},
        {GL_PROGRAM_TEMPORARIES_ARB, 2},
        {GL_PROGRAM_ALU_INSTRUCTIONS_ARB, 1},
        {GL_PROGRAM_TEX_INSTRUCTIONS_ARB, 2},
        {GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 2},
        {GL_PROGRAM_TEX_INDIRECTIONS_ARB, 2},
        {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1}}},
      {GL_FRAGMENT_PROGRAM_ARB,
       "!!ARBfp1.0\nTEMP t, u;\nTEX t, fragment.texcoord[0], texture[0], 2D;\n"
       "TEX u, fragment.texcoord[1], texture[1], 2D;\nADD result.color, t, u;\nEND",
       {{GL_PROGRAM_TEX_INDIRECTIONS_ARB, 1}, {GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 1}}},
  };
  GLuint name = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bindProgram(c.target, ++name);
    EXPECT_EQ(programInteger(c.target, GL_PROGRAM_INSTRUCTIONS_ARB), 0) << "nothing loaded yet";
    loadText(c.target, c.text);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(programInteger(c.target, GL_PROGRAM_BINDING_ARB), GLint(name));
    EXPECT_EQ(programInteger(c.target, GL_PROGRAM_LENGTH_ARB), GLint(std::string(c.text).size()));
    for (const Count& count : c.counts) {
      EXPECT_EQ(programInteger(c.target, count.pname), count.value) << count.pname;
      EXPECT_EQ(namedInteger(name, c.target, count.pname), count.value) << "named form of " << count.pname;
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// The text comes back byte for byte, with nothing written past its
// length; the default program has no text and binding 0.
TEST_F(ArbQueriesDriver, SourceTextIsCopiedExactly) {
  std::vector<char> empty(8, '#');
  gl("glGetProgramStringARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_STRING_ARB),
     static_cast<void*>(empty.data()));
  EXPECT_EQ(std::string(empty.begin(), empty.end()), std::string(8, '#'));
  EXPECT_EQ(programInteger(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB), 0);
  EXPECT_EQ(programInteger(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB), 0);

  const std::string text = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
  bindProgram(GL_VERTEX_PROGRAM_ARB, 5);
  loadText(GL_VERTEX_PROGRAM_ARB, text);
  const GLint length = programInteger(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB);
  ASSERT_EQ(length, GLint(text.size()));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    std::vector<char> buffer(size_t(length) + 4, '#');
    if (named)
      gl("glGetNamedProgramStringEXT", GLuint(5), GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_STRING_ARB),
         static_cast<void*>(buffer.data()));
    else
      gl("glGetProgramStringARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_STRING_ARB),
         static_cast<void*>(buffer.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::string(buffer.data(), size_t(length)), text);
    EXPECT_EQ(std::string(buffer.data() + length, 4), "####");
  }
  checkErrors({
      {"named: another pname", [] {
         char sink[4];
         gl("glGetNamedProgramStringEXT", GLuint(5), GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_LENGTH_ARB),
            static_cast<void*>(sink));
       }, GL_INVALID_ENUM},
      {"named: the other kind's target wins over the pname", [] {
         char sink[4];
         gl("glGetNamedProgramStringEXT", GLuint(5), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLenum(GL_PROGRAM_LENGTH_ARB),
            static_cast<void*>(sink));
       }, GL_INVALID_OPERATION},
  });
}

// The named forms look the name up: an unused name becomes a program of
// the asked kind, a program of the other kind is refused (before the
// pname) and stays usable, and a local index past the limit is refused
// before any lookup, so the unused name it gives stays unused.
TEST_F(ArbQueriesDriver, NamedFormsLookTheProgramUp) {
  EXPECT_EQ(namedInteger(40, GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB), 40);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsProgramARB", GLuint(40)), GLboolean(GL_TRUE));
  EXPECT_EQ(namedInteger(40, GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB), kArbQueryUnanswered);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(namedInteger(40, GL_FRAGMENT_PROGRAM_ARB, GL_TEXTURE_2D), kArbQueryUnanswered);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the lookup's error, not the pname's";
  EXPECT_EQ(namedInteger(40, GL_VERTEX_PROGRAM_ARB, GL_TEXTURE_2D), kArbQueryUnanswered);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  // The refused lookups must not have dropped the name's reference: the
  // program still binds and keeps its locals.
  gl("glNamedProgramLocalParameter4fEXT", GLuint(40), GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(255), 1.f, 2.f, 3.f,
     4.f);
  bindProgram(GL_VERTEX_PROGRAM_ARB, 40);
  std::array<float, 4> values{};
  gl("glGetNamedProgramLocalParameterfvEXT", GLuint(40), GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(255), values.data());
  EXPECT_EQ(values, (std::array<float, 4>{1, 2, 3, 4}));
  std::array<double, 4> doubles{};
  gl("glGetNamedProgramLocalParameterdvEXT", GLuint(40), GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(255), doubles.data());
  EXPECT_EQ(doubles, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glGetNamedProgramLocalParameterfvEXT", GLuint(41), GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(256), values.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gl<GLboolean>("glIsProgramARB", GLuint(41)), GLboolean(GL_FALSE)) << "no lookup was made";
  gl("glGetNamedProgramLocalParameterfvEXT", GLuint(41), GLenum(GL_TEXTURE_2D), GLuint(0), values.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// A parameter read draws the primitives still waiting after glEnd before
// it answers; the integer query does not. Drawn apart, the two triangles
// are two primitives; waiting together, they are drawn as one.
TEST_F(ArbQueriesDriver, ParameterReadsDrawPendingPrimitivesIntegerQueriesDoNot) {
  struct Case {
    const char* what;
    void (*query)();
    size_t primitives;
  };
  const Case cases[] = {
      {"env parameter",
       [] {
         float v[4];
         gl("glGetProgramEnvParameterfvARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), v);
       },
       2},
      {"named local parameter",
       [] {
         double v[4];
         gl("glGetNamedProgramLocalParameterdvEXT", GLuint(0), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(0), v);
       },
       2},
      {"integer query", [] { programInteger(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    triangle();
    c.query();
    triangle();
    EXPECT_EQ(primitivesFlushedSince(start), c.primitives);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

class ArbQueriesNoDefaultDriver : public ArbQueriesDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableCreatingArbProgramsWA", "1"}};
  }
};

// Without default programs nothing is bound at first: the plain queries
// answer as an empty program of name 0 would, and the limits as usual.
TEST_F(ArbQueriesNoDefaultDriver, NothingBoundAnswersAsAnEmptyProgram) {
  for (const GLenum target : {GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB)}) {
    SCOPED_TRACE(target);
    for (const GLenum pname : {GLenum(GL_PROGRAM_LENGTH_ARB), GLenum(GL_PROGRAM_BINDING_ARB),
                               GLenum(GL_PROGRAM_FORMAT_ARB), GLenum(GL_PROGRAM_INSTRUCTIONS_ARB),
                               GLenum(GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB)})
      EXPECT_EQ(programInteger(target, pname), 0) << pname;
    EXPECT_EQ(programInteger(target, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB), 256);
    std::vector<char> text(4, '#');
    gl("glGetProgramStringARB", target, GLenum(GL_PROGRAM_STRING_ARB), static_cast<void*>(text.data()));
    EXPECT_EQ(std::string(text.begin(), text.end()), "####");
    std::array<float, 4> local{-1, -1, -1, -1};
    gl("glGetProgramLocalParameterfvARB", target, GLuint(0), local.data());
    EXPECT_EQ(local, (std::array<float, 4>{-1, -1, -1, -1})) << "nothing to read";
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
