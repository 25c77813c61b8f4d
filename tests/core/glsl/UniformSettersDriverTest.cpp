// The uniform setters through the loaded driver: the glProgramUniform* and
// glUniform* entry points on a linked program, in the order of their
// checks, with the messages a debug context posts, and what they store as
// the getters read it back; every name of the setter families reaching its
// implementation in the desktop and the GLES 3.1 tables; and the image
// refusal of a GLES context.
#include "tests/support/ShaderCompileContext.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Drives uniform setters by entry-point name against a live context and compares the GL error, the
// debug text and the stored values with tables of expected results. The desktop value and error
// tests share one program, built from this shader pair and linked afresh for each test by the
// fixture's set-up. A table row holds a lambda that makes one call; the loop runs it and reads the
// error straight after, so an error belongs to its own row. Rows run in order and some build on
// values stored by earlier ones. The name tests link nothing and expect an error from each entry
// point as proof that it is really bound.
constexpr const char* kVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Every uniform is used, so that each stays active; the samplers and
// images only through their sizes.
constexpr const char* kFragment =
    "#version 440\n"
    "uniform float f;\nuniform int i;\nuniform uint u;\nuniform bool b;\nuniform vec3 v3;\n"
    "uniform vec4 v4[3];\nuniform int a[4];\nuniform sampler2D s;\nuniform sampler2D sa[3];\n"
    "layout(rgba8) uniform readonly image2D img;\nlayout(rgba8) uniform readonly image2D imgs[2];\n"
    "uniform double d;\nuniform dvec3 dv3[2];\nout vec4 c;\n"
    "void main() {\n"
    "  ivec2 n = textureSize(s, 0) + textureSize(sa[0], 0) + textureSize(sa[1], 0) + textureSize(sa[2], 0);\n"
    "  n += imageSize(img) + imageSize(imgs[0]) + imageSize(imgs[1]) + ivec2(i);\n"
    "  c = vec4(n, f, 0.0) + vec4(v3, float(u)) + v4[0] + v4[1] + v4[2] + vec4(float(a[0] + a[1] + a[2] + a[3]));\n"
    "  if (b) c += vec4(float(d) + float(dv3[0].z + dv3[1].x));\n"
    "}\n";

// No test may create an object with this name. The expected messages spell it out as "program
// 999", so changing the number means changing those strings too.
constexpr GLuint kUnusedName = 999;
// Far beyond the locations the few uniforms of kFragment can take, so it stands for a location
// that is neither -1 nor valid.
constexpr GLint kFarLocation = 100000;

// Builds programs and reads uniforms back. The readers are static and take the program explicitly,
// so they work on any linked program, whether or not it is in use.
class UniformSetterContext : public ShaderCompileContext {
protected:
  // The labels "vs" and "fs" given here reappear in the expected mismatch messages. The shaders
  // stay attached after linking because those messages list the program's attached shaders. A
  // second call overwrites the two shader members, which then name only the latest pair.
  GLuint linked(const char* vertex, const char* fragment) {
    GLuint program = gl<GLuint>("glCreateProgram");
    vertexShader = compiled(GL_VERTEX_SHADER, vertex, "vs");
    fragmentShader = compiled(GL_FRAGMENT_SHADER, fragment, "fs");
    gl("glAttachShader", program, vertexShader);
    gl("glAttachShader", program, fragmentShader);
    linkExpectingSuccess(program);
    return program;
  }

  // The check is not fatal: a missing uniform is reported, but -1 is still returned and the test
  // goes on. Setters on a valid program ignore -1 without an error, so later failures in the same
  // test may only be a consequence of this one.
  static GLint location(GLuint program, const char* name) {
    GLint found = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(found, 0) << name;
    return found;
  }

  // The getter writes one whole element and is not told the buffer's size, so count must cover the
  // uniform's components: 4 for a vec4, 1 for an int. Array elements are read one location at a
  // time. The fill value -7 is not expected by any test, so a getter that writes nothing shows up
  // as a mismatch.
  static std::vector<GLint> ints(GLuint program, GLint at, size_t count) {
    std::vector<GLint> values(count, -7);
    gl("glGetUniformiv", program, at, values.data());
    return values;
  }

  // Results are compared exactly, which works because the tests use values a float holds without
  // rounding, such as 0.25.
  static std::vector<GLfloat> floats(GLuint program, GLint at, size_t count) {
    std::vector<GLfloat> values(count, -7.0f);
    gl("glGetUniformfv", program, at, values.data());
    return values;
  }

  static std::vector<GLdouble> doubles(GLuint program, GLint at, size_t count) {
    std::vector<GLdouble> values(count, -7.0);
    gl("glGetUniformdv", program, at, values.data());
    return values;
  }

  // Zero until linked() runs. Kept so that tests can build the expected shader list and can pass a
  // shader's name where a program's is wanted.
  GLuint vertexShader = 0;
  GLuint fragmentShader = 0;
};

// Adds a debug context, whose log carries the explanation of each error, to the shared program.
class DebugUniformSetters : public UniformSetterContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    UniformSetterContext::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so without this check the
    // code below would run without a usable context.
    if (HasFatalFailure())
      return;
    program = linked(kVertex, kFragment);
    // Length -1 tells GL that the label is null-terminated. The expected messages quote "prog"
    // after the program's number.
    gl("glObjectLabel", GLenum(GL_PROGRAM), program, GLsizei(-1), "prog");
    // Compiling, linking and labelling may post messages of their own; dropping them here keeps
    // them out of the first check.
    drainLog();
  }

  GLuint program = 0;
};

// One call with the error and log text it must produce. A message containing "mismatched" is only
// a beginning, which the loop completes with a shader list; other non-empty messages are compared
// whole.
struct MessageCase {
  const char* what;
  // The lambdas capture the test's locals by reference, so a case must run before that test's body
  // ends.
  std::function<void()> call;
  GLenum error;
  /// The explanation the debug output carries; empty for none of the
  /// setters' own (a plain error posts the generic text).
  std::string message;
};

// The explanation of the newest message: what follows "(ID: n) ".
std::string explanationOf(const std::string& text) {
  // For a text such as "error (ID: 12) Generic error" the result is "Generic error". The search
  // takes the first "(ID: " in the text, so the log has to be drained before each call that is to
  // be examined.
  const size_t id = text.find("(ID: ");
  if (id == std::string::npos)
    return text;
  // Searching from id onward skips any ") " that stands earlier in the text; the 2 added below
  // steps over the parenthesis and the space. If either mark is missing the whole text is
  // returned, so a failed comparison shows everything that was posted.
  const size_t close = text.find(") ", id);
  return close == std::string::npos ? text : text.substr(close + 2);
}

// The rows pin which check wins. The program name is looked up before location -1 is ignored, so
// -1 passes on a linked program but fails on program 0. The scalar forms report an unused name as
// GL_INVALID_VALUE, whereas the vector form reports it as GL_INVALID_OPERATION with an empty
// label.
TEST_F(DebugUniformSetters, ProgramNameAndLocationErrorsComeInOrderWithTheirMessages) {
  const GLint f = location(program, "f");
  const GLint i = location(program, "i");
  const GLint v3 = location(program, "v3");
  const GLint s = location(program, "s");
  const GLint d = location(program, "d");
  // Never linked, and labelled "idle" so that the message can be seen to quote the label of the
  // program that was passed.
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  gl("glObjectLabel", GLenum(GL_PROGRAM), unlinked, GLsizei(-1), "idle");
  // Object names are handed out at run time, so the expected texts are assembled from the actual
  // numbers.
  const std::string fs = std::to_string(fragmentShader);
  const std::string vs = std::to_string(vertexShader);
  const std::string self = std::to_string(program);
  // The attached shaders in either order: the set keeps no order of its own.
  const std::vector<std::string> shaderLists = {", " + vs + ", \"vs\", " + fs + ", \"fs\"",
                                                ", " + fs + ", \"fs\", " + vs + ", \"vs\""};
  // Yields the text up to "using shaders" only; the loop appends either ordering of the list. All
  // users of it expect the name of the uniform as declared in kFragment.
  auto mismatch = [&](const char* uniform) {
    return "GL error GL_INVALID_OPERATION: mismatched type setting uniform \"" + std::string(uniform) +
           "\" in program " + self + ", \"prog\" using shaders";
  };
  // A right component count with a wrong base type, such as 1f on an int, earns the detailed
  // mismatch text. A wrong component count, such as 2f on a vec3 or 2i on a sampler, earns only
  // the generic one. The last two rows need no program in use: there even location -1 is an error,
  // so the current program is checked before the location.
  const std::vector<MessageCase> cases = {
      {"location -1", [&] { gl("glProgramUniform1f", program, GLint(-1), 1.0f); }, GL_NO_ERROR, ""},
      {"location -1 of program 0 still looks the name up",
       [&] { gl("glProgramUniform1f", GLuint(0), GLint(-1), 1.0f); },
       GL_INVALID_VALUE, "glProgramUniform - program 0 does not exist"},
      {"an unused name", [&] { gl("glProgramUniform1f", kUnusedName, f, 1.0f); }, GL_INVALID_VALUE,
       "glProgramUniform - program 999 does not exist"},
      {"a shader's name", [&] { gl("glProgramUniform1f", fragmentShader, f, 1.0f); }, GL_INVALID_OPERATION,
       "glProgramUniform - program " + fs + ", \"fs\" is not linked"},
      {"an unlinked program", [&] { gl("glProgramUniform4f", unlinked, f, 1.0f, 2.0f, 3.0f, 4.0f); },
       GL_INVALID_OPERATION, "glProgramUniform - program " + std::to_string(unlinked) + ", \"idle\" is not linked"},
      {"the vector form on an unused name",
       [&] { gl("glProgramUniform1fv", kUnusedName, f, GLsizei(1), std::vector<GLfloat>{1}.data()); },
       GL_INVALID_OPERATION, "glProgramUniform - program 999, \"\" is not linked"},
      {"location -2", [&] { gl("glProgramUniform1f", program, GLint(-2), 1.0f); }, GL_INVALID_OPERATION, ""},
      {"a location past the table", [&] { gl("glProgramUniform1f", program, kFarLocation, 1.0f); },
       GL_INVALID_OPERATION, ""},
      {"1f on an int", [&] { gl("glProgramUniform1f", program, i, 1.0f); }, GL_INVALID_OPERATION,
       mismatch("i")},
      {"1d on a float", [&] { gl("glProgramUniform1d", program, f, 1.0); }, GL_INVALID_OPERATION,
       mismatch("f")},
      {"1f on a double", [&] { gl("glProgramUniform1f", program, d, 1.0f); }, GL_INVALID_OPERATION,
       mismatch("d")},
      {"1ui on a sampler", [&] { gl("glProgramUniform1ui", program, s, GLuint(1)); }, GL_INVALID_OPERATION,
       mismatch("s")},
      {"2f on a vec3", [&] { gl("glProgramUniform2f", program, v3, 1.0f, 2.0f); }, GL_INVALID_OPERATION, ""},
      {"2i on a sampler", [&] { gl("glProgramUniform2i", program, s, GLint(1), GLint(2)); }, GL_INVALID_OPERATION,
       ""},
      {"the current-program form without a current program", [&] { gl("glUniform1f", f, 1.0f); },
       GL_INVALID_OPERATION, ""},
      {"location -1 without a current program", [&] { gl("glUniform1f", GLint(-1), 1.0f); },
       GL_INVALID_OPERATION, ""},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), c.error);
    // Drained once per row, even when no error is expected, so that leftover text cannot be taken
    // for the next row's message.
    const std::string posted = drainLog();
    // A call without an error must post nothing at all. An error row with an empty message must
    // still post the generic text, so an empty string in the table does not mean silence.
    if (c.error == GL_NO_ERROR)
      EXPECT_EQ(posted, "");
    else if (c.message.empty())
      EXPECT_EQ(explanationOf(posted), "Generic error");
    else if (c.message.find("mismatched") == std::string::npos)
      EXPECT_EQ(explanationOf(posted), c.message);
    else
      EXPECT_TRUE(explanationOf(posted) == c.message + shaderLists[0] ||
                  explanationOf(posted) == c.message + shaderLists[1])
          << explanationOf(posted);
  }
}

// Fifteen listed shaders with the longest labels, which carry conversion
// directives of their own: the message is cut to the debug output's length
// and the labels stand in it as text.
TEST_F(DebugUniformSetters, TheMismatchMessageStaysBoundedWithManyLongLabels) {
  std::string label(255, 'x');
  // Six characters replace six, so the label stays 255 long. If the message were ever used as a
  // format string, these directives would be expanded and the search for the literal label would
  // fail.
  label.replace(0, 6, "%s%n%x");
  std::vector<GLuint> extra;
  // With the two shaders from set-up this makes 18 attached. Attaching does not relink, so the
  // program stays usable and its uniforms keep their locations.
  for (int n = 0; n < 16; ++n) {
    GLuint shader = compiled(GL_FRAGMENT_SHADER, kFragment);
    gl("glObjectLabel", GLenum(GL_SHADER), shader, GLsizei(-1), label.c_str());
    gl("glAttachShader", program, shader);
    extra.push_back(shader);
  }
  // Confirms that no attach or label call failed, so the error read after the setter is the
  // setter's own.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  gl("glProgramUniform1f", program, location(program, "i"), 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string explanation = explanationOf(drainLog());
  // Ends with the separator that opens the shader list. The comparison stops there because the
  // order of the shaders is not fixed.
  const std::string prefix = "GL error GL_INVALID_OPERATION: mismatched type setting uniform \"i\" in program " +
                             std::to_string(program) + ", \"prog\" using shaders, ";
  EXPECT_EQ(explanation.substr(0, prefix.size()), prefix);
  // The closing quote is part of the search, so at least one label must appear in full, not just
  // its beginning.
  EXPECT_NE(explanation.find(", \"" + label + "\""), std::string::npos) << "a label stands as text";
  // An entry takes at least 262 characters: two separators of 2, a number of 1 or more digits, and
  // the 255-character label in quotes. Fifteen entries come to 3930 and leave room for the prefix,
  // while sixteen come to 4192 and would exceed the limit by themselves.
  EXPECT_LT(explanation.size(), 4096u);
  // The search text includes the separators on both sides of the number, so shader 2 is not found
  // inside the entry of shader 12.
  size_t listed = 0;
  for (GLuint shader : extra)
    listed += explanation.find(", " + std::to_string(shader) + ", \"") != std::string::npos;
  // The set's order decides which shaders are dropped, so the test only requires that at least one
  // of the 16 added here is absent.
  EXPECT_LT(listed, extra.size()) << "at most 15 of the 18 shaders are listed";
}

// Location -1 is ignored before the count is looked at, so even -3 passes. A bad location is
// refused even with count 0, which is otherwise accepted and stores nothing. A negative count is
// GL_INVALID_VALUE, while more than one element for a non-array is GL_INVALID_OPERATION.
TEST_F(DebugUniformSetters, CountChecksOfTheVectorForms) {
  const GLint f = location(program, "f");
  const GLint v4 = location(program, "v4");
  // Holds two vec4 elements. The first value is not zero, so a refused call that stored it into f
  // would change the value read back.
  const std::vector<GLfloat> values = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<ErrorCase> cases = {
      {"location -1 with a negative count",
       [&] { gl("glProgramUniform1fv", program, GLint(-1), GLsizei(-3), values.data()); },
       GL_NO_ERROR},
      {"count 0 on a valid location", [&] { gl("glProgramUniform1fv", program, f, GLsizei(0), values.data()); },
       GL_NO_ERROR},
      {"count 0 on a bad location",
       [&] { gl("glProgramUniform1fv", program, kFarLocation, GLsizei(0), values.data()); },
       GL_INVALID_OPERATION},
      {"a negative count", [&] { gl("glProgramUniform1fv", program, f, GLsizei(-1), values.data()); },
       GL_INVALID_VALUE},
      {"count 2 on a non-array", [&] { gl("glProgramUniform1fv", program, f, GLsizei(2), values.data()); },
       GL_INVALID_OPERATION},
      {"count 2 on a non-array, current form",
       [&] {
         // Only the current-program form needs this. The program stays in use afterwards, which
         // does not matter to the glProgramUniform calls that follow.
         gl("glUseProgram", program);
         gl("glUniform1fv", f, GLsizei(2), values.data());
       },
       GL_INVALID_OPERATION},
  };
  checkErrors(cases);
  // Linking sets uniforms to zero, and no accepted row writes an element to f.
  EXPECT_EQ(floats(program, f, 1), std::vector<GLfloat>{0.0f}) << "no refused call stored";
  gl("glProgramUniform4fv", program, v4, GLsizei(2), values.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Array elements have consecutive locations, so v4 + 1 is the second element and must hold
  // values 5 to 8 of the source.
  EXPECT_EQ(floats(program, v4 + 1, 4), (std::vector<GLfloat>{5, 6, 7, 8}));
}

// What each setter stores, read back through the getters.
class UniformSetterValues : public UniformSetterContext {
protected:
  // Same program as the debug fixture, but without labels or a log, since these tests look only at
  // errors and values.
  void SetUp() override {
    UniformSetterContext::SetUp();
    if (HasFatalFailure())
      return;
    program = linked(kVertex, kFragment);
  }

  GLuint program = 0;
};

// The expected results alternate 1, 0, 1, 0 from a starting value of 0, so a call that stored
// nothing would fail its row. Keep that alternation when adding cases.
TEST_F(UniformSetterValues, BooleansConvertFromEveryType) {
  const GLint b = location(program, "b");
  // NaN compares unequal to zero and so becomes true. Likewise 0.5 must give 1, which rules out
  // truncating to an integer first, and -0.0 equals zero and gives 0 although its sign bit is set.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void()> call;
    GLint expected;
  };
  const std::vector<Case> cases = {
      {"1f 0.5", [&] { gl("glProgramUniform1f", program, b, 0.5f); }, 1},
      {"1f -0.0", [&] { gl("glProgramUniform1f", program, b, -0.0f); }, 0},
      {"1f NaN", [&] { gl("glProgramUniform1f", program, b, nan); }, 1},
      {"1i 0", [&] { gl("glProgramUniform1i", program, b, GLint(0)); }, 0},
      {"1i 5", [&] { gl("glProgramUniform1i", program, b, GLint(5)); }, 1},
      {"1fv 0.0", [&] { gl("glProgramUniform1fv", program, b, GLsizei(1), std::vector<GLfloat>{0.0f}.data()); }, 0},
      {"1fv 2.5", [&] { gl("glProgramUniform1fv", program, b, GLsizei(1), std::vector<GLfloat>{2.5f}.data()); }, 1},
      {"1ui 0", [&] { gl("glProgramUniform1ui", program, b, GLuint(0)); }, 0},
      {"1ui 0x80000000", [&] { gl("glProgramUniform1ui", program, b, GLuint(0x80000000u)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The getter must return exactly 1 for true, not the number that was passed: 5 and 0x80000000
    // both read back as 1.
    EXPECT_EQ(ints(program, b, 1), std::vector<GLint>{c.expected});
  }
}

TEST_F(UniformSetterValues, ElementsFromTheLocationOnAreWrittenAndTheArrayEndClips) {
  const GLint v4 = location(program, "v4");
  const GLint a = location(program, "a");
  // The scalar form writes one element, the one its location names. The reads below show that the
  // two elements before it keep their zeros.
  gl("glProgramUniform4f", program, v4 + 2, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(floats(program, v4, 4), (std::vector<GLfloat>{0, 0, 0, 0}));
  EXPECT_EQ(floats(program, v4 + 1, 4), (std::vector<GLfloat>{0, 0, 0, 0}));
  EXPECT_EQ(floats(program, v4 + 2, 4), (std::vector<GLfloat>{1, 2, 3, 4}));

  const std::vector<GLint> values = {10, 20, 30, 40};
  // Starting at element 1 of an array of 4, only three elements remain, so 10, 20 and 30 are
  // stored and 40 is dropped without an error. Element 0 keeps its 0.
  gl("glProgramUniform1iv", program, a + 1, GLsizei(4), values.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<GLint> stored;
  for (GLint e = 0; e < 4; ++e)
    stored.push_back(ints(program, a + e, 1)[0]);
  EXPECT_EQ(stored, (std::vector<GLint>{0, 10, 20, 30}));
}

// A dvec3 takes 24 bytes, more than the 16 of one four-component float slot, yet the next array
// element is still just one location further on. Both elements are read back after both writes, so
// an overlap between them would show.
TEST_F(UniformSetterValues, DoublesSplitOverTwoSlotsPerElement) {
  const GLint dv3 = location(program, "dv3");
  const GLint d = location(program, "d");
  gl("glProgramUniform3d", program, dv3, 1.5, 2.5, 3.5);
  const std::vector<GLdouble> second = {4.25, 5.25, 6.25};
  gl("glProgramUniform3dv", program, dv3 + 1, GLsizei(1), second.data());
  gl("glProgramUniform1d", program, d, -0.125);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles(program, dv3, 3), (std::vector<GLdouble>{1.5, 2.5, 3.5}));
  EXPECT_EQ(doubles(program, dv3 + 1, 3), second);
  EXPECT_EQ(doubles(program, d, 1), std::vector<GLdouble>{-0.125});
}

// Rows run on one program and depend on each other: a refused call must leave the units of the
// last accepted one. Here 191 is the highest sampler unit accepted and 7 the highest image unit.
// An array is all or nothing: {0, 5, 192} leaves {1, 2, 3} in place, although its first two values
// are in range.
TEST_F(UniformSetterValues, SamplerAndImageUnitsAreCheckedBeforeAnythingIsStored) {
  const GLint s = location(program, "s");
  const GLint sa = location(program, "sa");
  const GLint img = location(program, "img");
  const GLint imgs = location(program, "imgs");
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    // First location to read after the call. The number of entries in units decides how many
    // consecutive elements are read, and for refused calls they hold the earlier values.
    GLint at;
    std::vector<GLint> units;
  };
  const std::vector<Case> cases = {
      {"sampler 191", [&] { gl("glProgramUniform1i", program, s, GLint(191)); }, GL_NO_ERROR, s, {191}},
      {"sampler 192 keeps 191", [&] { gl("glProgramUniform1i", program, s, GLint(192)); }, GL_INVALID_VALUE, s,
       {191}},
      {"sampler -5 keeps 191", [&] { gl("glProgramUniform1i", program, s, GLint(-5)); }, GL_INVALID_VALUE, s, {191}},
      {"sampler 0", [&] { gl("glProgramUniform1i", program, s, GLint(0)); }, GL_NO_ERROR, s, {0}},
      {"sampler array {1, 2, 3}",
       [&] { gl("glProgramUniform1iv", program, sa, GLsizei(3), std::vector<GLint>{1, 2, 3}.data()); }, GL_NO_ERROR,
       sa, {1, 2, 3}},
      {"sampler array {0, 5, 192}",
       [&] { gl("glProgramUniform1iv", program, sa, GLsizei(3), std::vector<GLint>{0, 5, 192}.data()); },
       GL_INVALID_VALUE, sa, {1, 2, 3}},
      {"sampler array {0, 5, -1}",
       [&] { gl("glProgramUniform1iv", program, sa, GLsizei(3), std::vector<GLint>{0, 5, -1}.data()); },
       GL_INVALID_VALUE, sa, {1, 2, 3}},
      {"1uiv on a sampler",
       [&] { gl("glProgramUniform1uiv", program, sa, GLsizei(1), std::vector<GLuint>{4}.data()); },
       GL_INVALID_OPERATION, sa, {1, 2, 3}},
      {"2iv on a sampler",
       [&] { gl("glProgramUniform2iv", program, sa, GLsizei(1), std::vector<GLint>{4, 4}.data()); },
       GL_INVALID_OPERATION, sa, {1, 2, 3}},
      {"image 7", [&] { gl("glProgramUniform1i", program, img, GLint(7)); }, GL_NO_ERROR, img, {7}},
      {"image 8 keeps 7", [&] { gl("glProgramUniform1i", program, img, GLint(8)); }, GL_INVALID_VALUE, img, {7}},
      {"image array {1, 9}",
       [&] { gl("glProgramUniform1iv", program, imgs, GLsizei(2), std::vector<GLint>{1, 9}.data()); },
       GL_INVALID_VALUE, imgs, {0, 0}},
      {"image array {1, 6}",
       [&] { gl("glProgramUniform1iv", program, imgs, GLsizei(2), std::vector<GLint>{1, 6}.data()); }, GL_NO_ERROR,
       imgs, {1, 6}},
      {"the current form on a sampler",
       [&] {
         // The earlier row "sampler 0" left unit 0 in s, so the refused 192 must read back as 0
         // here too.
         gl("glUseProgram", program);
         gl("glUniform1i", s, GLint(192));
       },
       GL_INVALID_VALUE, s, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), c.error);
    std::vector<GLint> stored;
    // A getter call returns a single array element, so the stored units are gathered location by
    // location.
    for (size_t e = 0; e < c.units.size(); ++e)
      stored.push_back(ints(program, c.at + GLint(e), 1)[0]);
    EXPECT_EQ(stored, c.units);
  }
}

// Mixes plain, ARB and EXT names, so that the aliases are shown to store values and not merely to
// be present.
TEST_F(UniformSetterValues, TheCurrentProgramFormsSetTheProgramInUse) {
  const GLint f = location(program, "f");
  const GLint v3 = location(program, "v3");
  const GLint u = location(program, "u");
  const GLint a = location(program, "a");
  gl("glUseProgram", program);
  gl("glUniform1f", f, 0.25f);
  gl("glUniform3fARB", v3, 1.0f, 2.0f, 3.0f);
  gl("glUniform1uiEXT", u, GLuint(0xFFFFFFFFu));
  // Two elements remain from a + 2 in an array of 4, so count 10 is cut to 2: 7 and 8 are stored
  // and 9 is not. The source holds just three values, so the call depends on the count being cut
  // before the data is read.
  gl("glUniform1ivARB", a + 2, GLsizei(10), std::vector<GLint>{7, 8, 9}.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(floats(program, f, 1), std::vector<GLfloat>{0.25f});
  EXPECT_EQ(floats(program, v3, 3), (std::vector<GLfloat>{1, 2, 3}));
  GLuint unsignedValue = 0;
  // Read through the unsigned getter, since 0xFFFFFFFF does not fit the signed type that ints()
  // returns.
  gl("glGetUniformuiv", program, u, &unsignedValue);
  EXPECT_EQ(unsignedValue, 0xFFFFFFFFu);
  EXPECT_EQ(ints(program, a + 2, 1), std::vector<GLint>{7});
  EXPECT_EQ(ints(program, a + 3, 1), std::vector<GLint>{8});
  EXPECT_EQ(ints(program, a + 1, 1), std::vector<GLint>{0});
  // The type check applies to the current-program form as well; the preceding error check has
  // already cleared the error state.
  gl("glUniform1f", u, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "1f on a uint";
}

// The setter names, as the desktop table binds them: each records an error
// when called with an unused program name, or without a current program,
// where a no-op would record none.
#define QA_NAMED_SCALAR_SETTERS(X)                                                                                  \
  X(1i, GLint) X(2i, GLint) X(3i, GLint) X(4i, GLint) X(1ui, GLuint) X(2ui, GLuint) X(3ui, GLuint) X(4ui, GLuint)     \
  X(1f, GLfloat) X(2f, GLfloat) X(3f, GLfloat) X(4f, GLfloat) X(1d, GLdouble) X(2d, GLdouble) X(3d, GLdouble)       \
  X(4d, GLdouble)

/// A call by name through the current platform table, for the helpers
/// outside the fixtures.
template <typename... Args>
void call(const std::string& name, Args... args) {
  // A missing entry point ends this helper before the call is made, but not the calling loop,
  // which goes on to the next name. ASSERT_NE requires a function returning void.
  ASSERT_NE(platform::glapiEntry(name.c_str()), nullptr) << name << " is not in the current table";
  // The argument types are deduced from what the caller writes, so callers spell out GLint(0) or
  // GLsizei(1) to pass the type the entry point takes.
  platform::glapiCall<void>(name.c_str(), args...);
}

template <typename T>
void callScalar(const std::string& name, GLuint program, GLint at, int components) {
  const T v = T(1);
  // Components runs from 1 to 4, and the default branch serves 4. The argument count must match
  // the setter's signature, which is why a name ending in 3f needs three values.
  switch (components) {
  case 1:
    call(name, program, at, v);
    break;
  case 2:
    call(name, program, at, v, v);
    break;
  case 3:
    call(name, program, at, v, v, v);
    break;
  default:
    call(name, program, at, v, v, v, v);
    break;
  }
}

template <typename T>
void callCurrentScalar(const std::string& name, GLint at, int components) {
  const T v = T(1);
  // Same choice as in callScalar, without the program argument.
  switch (components) {
  case 1:
    call(name, at, v);
    break;
  case 2:
    call(name, at, v, v);
    break;
  case 3:
    call(name, at, v, v, v);
    break;
  default:
    call(name, at, v, v, v, v);
    break;
  }
}

// The name is stored once and handed to the lambda when it runs, so the call and the trace message
// cannot disagree.
struct NameCase {
  std::string name;
  std::function<void(const std::string&)> call;
  GLenum error;
};

// Sixteen suffixes, each with a plain and an EXT name in scalar and vector form, give 64 cases;
// leaving out the double aliases removes 8 of them. Scalar and vector forms expect different
// errors for the same unused program name, as in the message test above.
std::vector<NameCase> namedSetterCases(bool withDoubleAliases) {
  std::vector<NameCase> cases;
// The suffix is turned into text both to build the name and to get the component count: for 3ui
// the first character minus '0' gives 3. Vector cases pass four values with count 1, enough for
// the widest element.
#define QA_NAMED_CASES(Suffix, T)                                                                                    \
  for (const char* alias : {"", "EXT"}) {                                                                            \
    const bool isDouble = std::string(#T) == "GLdouble";                                                             \
    if (*alias && isDouble && !withDoubleAliases)                                                                    \
      continue;                                                                                                      \
    const int components = #Suffix[0] - '0';                                                                         \
    cases.push_back({std::string("glProgramUniform") + #Suffix + alias,                                              \
                     [components](const std::string& name) {                                                         \
                       callScalar<T>(name, kUnusedName, 0, components);                                              \
                     },                                                                                              \
                     GL_INVALID_VALUE});                                                                             \
    cases.push_back({std::string("glProgramUniform") + #Suffix + "v" + alias,                                        \
                     [](const std::string& name) {                                                                   \
                       const std::vector<T> values(4, T(1));                                                         \
                       call(name, kUnusedName, GLint(0), GLsizei(1), values.data());     \
                     },                                                                                              \
                     GL_INVALID_OPERATION});                                                                         \
  }
  QA_NAMED_SCALAR_SETTERS(QA_NAMED_CASES)
#undef QA_NAMED_CASES
  return cases;
}

#define QA_CURRENT_SETTERS(X)                                                                                       \
  X(1i, GLint, "ARB") X(2i, GLint, "ARB") X(3i, GLint, "ARB") X(4i, GLint, "ARB") X(1ui, GLuint, "EXT")              \
  X(2ui, GLuint, "EXT") X(3ui, GLuint, "EXT") X(4ui, GLuint, "EXT") X(1f, GLfloat, "ARB") X(2f, GLfloat, "ARB")      \
  X(3f, GLfloat, "ARB") X(4f, GLfloat, "ARB")

// Twelve suffixes give 48 cases with aliases and 24 without. The expected error comes from having
// no current program, so glUseProgram must not have been called in the context before these run.
std::vector<NameCase> currentSetterCases(bool withAliases) {
  std::vector<NameCase> cases;
// The alias is part of the list entry because it differs by type: ARB for the int and float forms,
// EXT for the unsigned ones.
#define QA_CURRENT_CASES(Suffix, T, Alias)                                                                           \
  for (const char* alias : {"", Alias}) {                                                                            \
    if (*alias && !withAliases)                                                                                      \
      continue;                                                                                                      \
    const int components = #Suffix[0] - '0';                                                                         \
    cases.push_back({std::string("glUniform") + #Suffix + alias,                                                     \
                     [components](const std::string& name) { callCurrentScalar<T>(name, 0, components); },           \
                     GL_INVALID_OPERATION});                                                                         \
    cases.push_back({std::string("glUniform") + #Suffix + "v" + alias,                                               \
                     [](const std::string& name) {                                                                   \
                       const std::vector<T> values(4, T(1));                                                         \
                       call(name, GLint(0), GLsizei(1), values.data());                  \
                     },                                                                                              \
                     GL_INVALID_OPERATION});                                                                         \
  }
  QA_CURRENT_SETTERS(QA_CURRENT_CASES)
#undef QA_CURRENT_CASES
  return cases;
}

void checkNames(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(c.name);
    // Reading the error also clears it, so each name is judged by itself. A bound name that did
    // nothing would leave GL_NO_ERROR and fail here.
    EXPECT_EQ(platform::glapiCall<GLenum>("glGetError"), c.error);
  }
}

class DesktopSetterNames : public UniformSetterContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

// No program is created or put in use, which both case lists depend on for their expected errors.
TEST_F(DesktopSetterNames, EveryNameReachesItsSetter) {
  checkNames(namedSetterCases(true));
  checkNames(currentSetterCases(true));
}

class EsUniformSetters : public UniformSetterContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(EsUniformSetters, EveryNameOfTheEsTableReachesItsSetter) {
  // The GLES table binds the EXT names of all but the double forms, and no
  // ARB or EXT names of the current-program setters.
  checkNames(namedSetterCases(false));
  checkNames(currentSetterCases(false));
}

constexpr const char* kEsVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// The image is used only through imageSize, enough to keep it active without binding a texture.
// The plain integer beside it gives the test a uniform that the same setters must accept.
constexpr const char* kEsFragment = "#version 310 es\nprecision mediump float;\n"
                                    "layout(rgba8) uniform readonly highp image2D img;\nuniform highp int n;\n"
                                    "out vec4 c;\nvoid main() { c = vec4(imageSize(img), n, 0); }\n";

// In OpenGL ES an image's unit comes from the shader's binding layout and cannot be set through
// the API, so even 0, a valid unit number, is refused. The desktop test above accepts image units
// through the same calls.
TEST_F(EsUniformSetters, AnImageRefusesEveryIntegerSetter) {
  const GLuint program = linked(kEsVertex, kEsFragment);
  const GLint img = location(program, "img");
  const GLint n = location(program, "n");
  // Needed by the two glUniform1i rows; without a current program the image row would get the same
  // GL_INVALID_OPERATION for another reason.
  gl("glUseProgram", program);
  const std::vector<ErrorCase> cases = {
      {"1i 0", [&] { gl("glProgramUniform1i", program, img, GLint(0)); }, GL_INVALID_OPERATION},
      {"1iv 0", [&] { gl("glProgramUniform1iv", program, img, GLsizei(1), std::vector<GLint>{0}.data()); },
       GL_INVALID_OPERATION},
      {"glUniform1i 0", [&] { gl("glUniform1i", img, GLint(0)); }, GL_INVALID_OPERATION},
      {"an int beside it", [&] { gl("glUniform1i", n, GLint(3)); }, GL_NO_ERROR},
  };
  checkErrors(cases);
  // The accepted row shows that the refusals depend on the uniform's type and not on the program
  // or the entry point.
  EXPECT_EQ(ints(program, n, 1), std::vector<GLint>{3});
}

} // namespace
} // namespace qa::test
