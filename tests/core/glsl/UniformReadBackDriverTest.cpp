// Uniform values read back through the loaded driver: the glGetUniform*
// and glGetnUniform* getters after the setters of each family (scalar,
// vector, matrix), with the getters' conversions, their all-or-nothing
// size rule and their errors; the matrix setters' errors and messages,
// their element runs, transposition (also in a GLES context) and their
// refusals; the handle setters' refusals on uniforms that hold no handle.
#include "tests/support/ShaderCompileContext.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The tests assume that no object has this name. Expected debug messages below spell it out as
// 999, so both must change together.
constexpr GLuint kUnusedName = 999;
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

constexpr const char* kUniformReadBackVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Every uniform is used, so that each stays active.
constexpr const char* kUniformReadBackFragment =
    "#version 440\n"
    "uniform float f;\nuniform int i;\nuniform uint u;\nuniform bool b;\nuniform vec4 v4;\nuniform vec2 v2[3];\n"
    "uniform double d;\nuniform bvec2 bv2;\n"
    "uniform mat2x3 m23;\nuniform mat3 m3;\nuniform mat4 m4;\nuniform mat4x3 m43;\nuniform mat2x4 m24;\n"
    "uniform mat4 ma[3];\nuniform mat4 one[1];\nuniform dmat4 dm4;\nuniform dmat3 dm3;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  c = vec4(f) + v4 + vec4(v2[0], v2[1]) + vec4(v2[2], float(i), float(u));\n"
    "  c += vec4(m23[1], 1.0) + vec4(m3[2], 1.0) + m4[3] + vec4(m43[3], 1.0) + m24[1];\n"
    "  c += ma[0][0] + ma[1][1] + ma[2][2] + one[0][3] + vec4(float(dm4[3][3] + dm3[2][2] + d));\n"
    "  if (b || bv2.y) c += vec4(1.0);\n"
    "}\n";

// Gives each test a freshly linked program whose uniforms still hold their initial zeros, which
// several tests rely on to show that a refused call stored nothing.
class UniformReadBack : public ShaderCompileContext {
protected:
  // Each call overwrites fragmentShader. A test that links a second program therefore finds the
  // newer shader there, while program itself stays as it was.
  GLuint linked(const char* vertex = kUniformReadBackVertex, const char* fragment = kUniformReadBackFragment) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // The label "fs" comes back in a debug message that a test below compares, so it cannot be
    // changed alone.
    fragmentShader = compiled(GL_FRAGMENT_SHADER, fragment, "fs");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, vertex));
    gl("glAttachShader", program, fragmentShader);
    linkExpectingSuccess(program);
    return program;
  }

  // Setters ignore location -1 without an error, so a misspelt or inactive uniform would make a
  // test pass for nothing. The check here reports it by name, and the test carries on.
  static GLint loc(GLuint program, const char* name) {
    GLint location = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(location, 0) << name;
    return location;
  }

  // The result has n + 1 values. The last one stays -7 unless the getter writes more than n
  // floats, which is why expected lists end in -7.
  static std::vector<GLfloat> floats(GLuint program, GLint location, size_t n) {
    std::vector<GLfloat> values(n + 1, -7.0f);
    gl("glGetUniformfv", program, location, values.data());
    return values;
  }

  // Consecutive values make each position recognisable: sequence(1, 6) is 1, 2, 3, 4, 5, 6.
  static std::vector<GLfloat> sequence(float first, size_t n) {
    std::vector<GLfloat> values(n);
    for (size_t k = 0; k < n; ++k)
      values[k] = first + float(k);
    return values;
  }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    // A fatal failure in the base set-up does not stop this function, and linking needs the
    // context it was to make.
    if (HasFatalFailure())
      return;
    program = linked();
  }

  GLuint program = 0;
  GLuint fragmentShader = 0;
};

// Adds a debug context, so that tests can compare the text of a message as well as the error code.
class DebugUniformReadBack : public UniformReadBack {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
  void SetUp() override {
    UniformReadBack::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    // Discards what was logged during set-up, so the first drain in a test returns only that
    // test's messages.
    drainLog();
  }
};

class EsUniformReadBack : public UniformReadBack {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
  void SetUp() override {
    // Goes straight to the context's set-up and skips the one of UniformReadBack, which would link
    // the desktop #version 440 sources in a GLES context.
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    // This program has m24 as its only uniform, so tests on this fixture cannot look up the
    // others.
    program = linked("#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
                     "#version 310 es\nprecision highp float;\nuniform mat2x4 m24;\nout vec4 c;\n"
                     "void main() { c = m24[0] + m24[1]; }\n");
  }
};

//===----------------------------------------------------------------------===//
// Getters
//===----------------------------------------------------------------------===//

TEST_F(UniformReadBack, EachGetterConvertsWhatTheSettersStored) {
  // One row sets a uniform and gives what each of the four getters must return for it.
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* uniform;
    GLfloat asFloat;
    GLint asInt;
    GLuint asUint;
    GLdouble asDouble;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const GLuint p = program;
  // Floats are cut towards zero for the integer getters (2.7 gives 2), while doubles are rounded
  // (2.5 gives 3, -2.5 gives -3). Negative results read as unsigned keep their bits, so -2 is
  // 0xFFFFFFFE. 3e9 is too large for an int and gives the smallest int, yet fits a uint. A bool
  // reads back as 1 whatever non-zero value was set. A uint of all ones reads as -1.0 through the
  // floating-point getters.
  const std::vector<Case> cases = {
      {"float 2.7", [&] { gl("glProgramUniform1f", p, loc(p, "f"), 2.7f); }, "f", 2.7f, 2, 2u, double(2.7f)},
      {"float -2.7", [&] { gl("glProgramUniform1f", p, loc(p, "f"), -2.7f); }, "f", -2.7f, -2, 0xFFFFFFFEu,
       double(-2.7f)},
      {"float 3e9", [&] { gl("glProgramUniform1f", p, loc(p, "f"), 3e9f); }, "f", 3e9f, kIntMin, 3000000000u, 3e9},
      {"double 2.5", [&] { gl("glProgramUniform1d", p, loc(p, "d"), 2.5); }, "d", 2.5f, 3, 3u, 2.5},
      {"double -2.5", [&] { gl("glProgramUniform1d", p, loc(p, "d"), -2.5); }, "d", -2.5f, -3, 0xFFFFFFFDu, -2.5},
      {"bool set to 7", [&] { gl("glProgramUniform1i", p, loc(p, "b"), 7); }, "b", 1.0f, 1, 1u, 1.0},
      {"int -1", [&] { gl("glProgramUniform1i", p, loc(p, "i"), -1); }, "i", -1.0f, -1, 0xFFFFFFFFu, -1.0},
      {"uint 0xFFFFFFFF", [&] { gl("glProgramUniform1ui", p, loc(p, "u"), 0xFFFFFFFFu); }, "u", -1.0f, -1,
       0xFFFFFFFFu, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    // Stops the test if a setter failed, since the getters would then be checked against a value
    // left by an earlier row.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLint location = loc(p, c.uniform);
    GLfloat f[2] = {-7, -7};
    GLint i[2] = {-7, -7};
    GLuint u[2] = {7, 7};
    GLdouble d[2] = {-7, -7};
    gl("glGetUniformfv", p, location, f);
    gl("glGetUniformiv", p, location, i);
    gl("glGetUniformuiv", p, location, u);
    gl("glGetUniformdv", p, location, d);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(f[0], c.asFloat);
    EXPECT_EQ(i[0], c.asInt);
    EXPECT_EQ(u[0], c.asUint);
    EXPECT_EQ(d[0], c.asDouble);
    // The spare element shows that reading a scalar does not spill into a second value.
    EXPECT_EQ(f[1], -7.0f) << "one value";
  }

  // Kept out of the table because NaN never equals itself, so the row's comparison with asFloat
  // could not succeed.
  gl("glProgramUniform1f", p, loc(p, "f"), nan);
  // The starting values differ from the expected ones, so a getter that wrote nothing would be
  // noticed.
  GLint i = 0;
  GLuint u = 7;
  gl("glGetUniformiv", p, loc(p, "f"), &i);
  gl("glGetUniformuiv", p, loc(p, "f"), &u);
  EXPECT_EQ(i, kIntMin);
  EXPECT_EQ(u, 0u);
}

TEST_F(UniformReadBack, ABoundedGetterWritesTheWholeElementOrNothing) {
  const GLint v4 = loc(program, "v4");
  gl("glProgramUniform4f", program, v4, 1.0f, 2.0f, 3.0f, 4.0f);
  gl("glProgramUniform1f", program, loc(program, "f"), 1.5f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  struct Case {
    const char* what;
    const char* entryPoint;
    const char* uniform;
    GLsizei bufSize;
    GLenum error;
    // Its length decides how many leading floats are compared. A trailing -7 stands for a value
    // that must not have been written.
    std::vector<GLfloat> expected;
  };
  // A vec4 takes 16 bytes as floats. 12 or even 15 bytes are refused outright, without writing the
  // components that would fit. A negative size gives the same error.
  const std::vector<Case> cases = {
      {"vec4 in 12 bytes", "glGetnUniformfv", "v4", 12, GL_INVALID_OPERATION, {-7, -7, -7, -7, -7}},
      {"vec4 in 16 bytes", "glGetnUniformfv", "v4", 16, GL_NO_ERROR, {1, 2, 3, 4, -7}},
      {"vec4 through the ARB name", "glGetnUniformfvARB", "v4", 16, GL_NO_ERROR, {1, 2, 3, 4, -7}},
      {"vec4 through the EXT name", "glGetnUniformfvEXT", "v4", 15, GL_INVALID_OPERATION, {-7}},
      {"a negative bufSize", "glGetnUniformfv", "v4", -1, GL_INVALID_OPERATION, {-7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLfloat> out(8, -7.0f);
    gl(c.entryPoint, program, loc(program, c.uniform), c.bufSize, out.data());
    EXPECT_EQ(glError(), c.error);
    // The buffer always has eight floats, so it is cut to the length of the expected list before
    // the two are compared.
    out.resize(c.expected.size());
    EXPECT_EQ(out, c.expected);
  }

  GLdouble d[2] = {-7, -7};
  // The needed size follows the type the getter writes, not the type stored. One float read as a
  // double needs 8 bytes, so 4 are refused although they would hold the float itself.
  gl("glGetnUniformdvARB", program, loc(program, "f"), GLsizei(4), d);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(d[0], -7.0);
  gl("glGetnUniformdvARB", program, loc(program, "f"), GLsizei(8), d);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(d[0], 1.5);
  GLint i[2] = {-7, -7};
  gl("glGetnUniformiv", program, v4, GLsizei(15), i);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  GLuint u[5] = {7, 7, 7, 7, 7};
  // Four uints fill the 16 bytes exactly, and the fifth element must keep its 7.
  gl("glGetnUniformuiv", program, v4, GLsizei(16), u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<GLuint>(u, u + 5), (std::vector<GLuint>{1, 2, 3, 4, 7}));
}

TEST_F(UniformReadBack, MatricesAndArrayElementsReadTheirOwnValues) {
  // Two columns of three rows. The getter returns the six values packed, with no gap after the
  // third row of a column.
  const std::vector<GLfloat> m23 = sequence(1, 6);
  gl("glProgramUniformMatrix2x3fv", program, loc(program, "m23"), GLsizei(1), GLboolean(GL_FALSE), m23.data());
  const GLfloat v2[6] = {0, 1, 10, 11, 20, 21};
  gl("glProgramUniform2fv", program, loc(program, "v2"), GLsizei(3), v2);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  EXPECT_EQ(floats(program, loc(program, "m23"), 6), (std::vector<GLfloat>{1, 2, 3, 4, 5, 6, -7}));
  // The location of element 2 reads that element alone, 20 and 21, and not the start of the array.
  EXPECT_EQ(floats(program, loc(program, "v2[2]"), 2), (std::vector<GLfloat>{20, 21, -7}));
}

TEST_F(UniformReadBack, AProgramThatIsNotCurrentReadsBackItsNewValues) {
  // Built from the same sources, so both programs have a v4 and only the program name tells them
  // apart.
  GLuint other = linked();
  gl("glUseProgram", other);
  gl("glProgramUniform4f", program, loc(program, "v4"), 5.0f, 6.0f, 7.0f, 8.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(floats(program, loc(program, "v4"), 4), (std::vector<GLfloat>{5, 6, 7, 8, -7}));
  // The current program's v4 is still at its initial zeros, so the named setter wrote to the named
  // program only.
  EXPECT_EQ(floats(other, loc(other, "v4"), 4), (std::vector<GLfloat>{0, 0, 0, 0, -7}));
}

TEST_F(UniformReadBack, GetterErrorsLeaveTheBufferAlone) {
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  // A location that is valid in program, so the rows with a wrong name can fail for the name
  // alone.
  const GLint v4 = loc(program, "v4");
  struct Case {
    const char* what;
    GLuint program;
    GLint location;
    GLenum error;
  };
  // A name that belongs to nothing gives GL_INVALID_VALUE, while an existing object of the wrong
  // kind or an unlinked program gives GL_INVALID_OPERATION.
  const Case cases[] = {
      {"location -1", program, -1, GL_INVALID_OPERATION},
      {"a location past the table", program, 100000, GL_INVALID_OPERATION},
      {"a name without object", kUnusedName, v4, GL_INVALID_VALUE},
      {"a shader's name", fragmentShader, v4, GL_INVALID_OPERATION},
      {"a program that is not linked", unlinked, 0, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* entryPoint : {"glGetUniformfv", "glGetUniformiv", "glGetUniformuiv", "glGetUniformdv"}) {
      // One buffer serves all four getters: whatever type one of them writes, its first value
      // would land in out[0].
      GLdouble out[2] = {-7, -7};
      gl(entryPoint, c.program, c.location, out);
      EXPECT_EQ(glError(), c.error) << entryPoint;
      EXPECT_EQ(out[0], -7.0) << entryPoint;
    }
  }
}

//===----------------------------------------------------------------------===//
// Matrix setters
//===----------------------------------------------------------------------===//

TEST_F(DebugUniformReadBack, NamedMatrixSettersReportEveryBadNameAsNotLinked) {
  const GLfloat m[16] = {};
  struct Case {
    const char* what;
    GLuint name;
    std::string message;
  };
  // Matrix setters answer an unknown name with GL_INVALID_OPERATION, where the getters give
  // GL_INVALID_VALUE. The message quotes the object's label, which is empty when there is no
  // object and "fs" for the shader.
  const std::vector<Case> cases = {
      {"a name without object", kUnusedName, "program 999, \"\" is not linked"},
      {"a shader's name", fragmentShader, "program " + std::to_string(fragmentShader) + ", \"fs\" is not linked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glProgramUniformMatrix4fv", c.name, GLint(0), GLsizei(1), GLboolean(GL_FALSE), m);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    const std::string log = drainLog();
    // The message gives the entry point without its size and type suffix, so the prefix is the
    // same for every named matrix setter.
    EXPECT_NE(log.find("glProgramUniformMatrix - " + c.message), std::string::npos) << log;
  }

  // The active-program forms name nothing.
  gl("glUniformMatrix2x4fv", GLint(0), GLsizei(1), GLboolean(GL_FALSE), m);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(drainLog().find("program"), std::string::npos);
}

TEST_F(UniformReadBack, MatrixSettersRefuseWhatDoesNotFitAndChangeNothing) {
  gl("glUseProgram", program);
  // 32 values are enough for the largest count used here on a 4x4 matrix, which is 2. They are all
  // ones, so anything stored by mistake stands out against the initial zeros.
  const std::vector<GLfloat> f(32, 1.0f);
  const std::vector<GLdouble> d(32, 1.0);
  const GLboolean no = GL_FALSE;
  const GLuint p = program;
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // Location -1 is checked before the count, so even -5 passes silently with it. Size and base
  // type must both match the uniform. An array declared with one element refuses count 2 just as a
  // plain mat4 does, whereas longer arrays clip the run.
  const std::vector<Case> cases = {
      {"location -1 with count -5", [&] { gl("glUniformMatrix4fv", GLint(-1), GLsizei(-5), no, f.data()); },
       GL_NO_ERROR},
      {"a negative count", [&] { gl("glUniformMatrix4fv", loc(p, "m4"), GLsizei(-1), no, f.data()); },
       GL_INVALID_VALUE},
      {"4fv on a mat3", [&] { gl("glUniformMatrix4fv", loc(p, "m3"), GLsizei(1), no, f.data()); },
       GL_INVALID_OPERATION},
      {"4fv on a mat4x3", [&] { gl("glUniformMatrix4fv", loc(p, "m43"), GLsizei(1), no, f.data()); },
       GL_INVALID_OPERATION},
      {"3x2fv on a mat2x3", [&] { gl("glProgramUniformMatrix3x2fv", p, loc(p, "m23"), GLsizei(1), no, f.data()); },
       GL_INVALID_OPERATION},
      {"4dv on a mat4", [&] { gl("glUniformMatrix4dv", loc(p, "m4"), GLsizei(1), no, d.data()); },
       GL_INVALID_OPERATION},
      {"4fv on a dmat4", [&] { gl("glProgramUniformMatrix4fv", p, loc(p, "dm4"), GLsizei(1), no, f.data()); },
       GL_INVALID_OPERATION},
      {"count 2 on a mat4", [&] { gl("glUniformMatrix4fv", loc(p, "m4"), GLsizei(2), no, f.data()); },
       GL_INVALID_OPERATION},
      {"count 2 on an array of one", [&] { gl("glUniformMatrix4fv", loc(p, "one"), GLsizei(2), no, f.data()); },
       GL_INVALID_OPERATION},
      {"count 0", [&] { gl("glUniformMatrix4fv", loc(p, "m4"), GLsizei(0), no, f.data()); }, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  for (const char* uniform : {"m3", "m43", "m23", "m4", "one"}) {
    std::vector<GLfloat> values = floats(p, loc(p, uniform), 16);
    // The matrices have between 6 and 16 components. The loop ends at the first -7, which is where
    // the getter stopped writing.
    for (size_t k = 0; k < 16 && values[k] != -7.0f; ++k)
      EXPECT_EQ(values[k], 0.0f) << uniform << " " << k;
  }
  GLdouble dm4[16] = {};
  gl("glGetUniformdv", p, loc(p, "dm4"), dm4);
  EXPECT_EQ(std::count(dm4, dm4 + 16, 0.0), 16);
}

TEST_F(UniformReadBack, AMatrixArrayRunStopsAtTheArrayEnd) {
  gl("glUseProgram", program);
  struct Case {
    const char* what;
    const char* at;
    GLsizei count;
    // Marks, for each of the array's three elements, whether the call should reach it.
    std::vector<bool> written;
  };
  // Five matrices at ma[2] store only the first of them. The other four lie past the array and are
  // dropped without an error.
  const std::vector<Case> cases = {
      {"count 5 at m[0]", "ma[0]", 5, {true, true, true}},
      {"count 5 at m[2]", "ma[2]", 5, {false, false, true}},
      {"count 1 at m[1]", "ma[1]", 1, {false, true, false}},
  };
  const std::vector<GLfloat> zeros(16 * 5, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets all three elements, since otherwise a value from the previous row could pass for one
    // written by this row.
    gl("glUniformMatrix4fv", loc(program, "ma[0]"), GLsizei(3), GLboolean(GL_FALSE), zeros.data());
    // Element e of the caller's run holds 100 e + k.
    std::vector<GLfloat> values(16 * 5);
    // Matrix 2 of the run holds 200 to 215, so a value read back names both the matrix it came
    // from and its place in it.
    for (size_t k = 0; k < values.size(); ++k)
      values[k] = float(100 * (k / 16) + k % 16);
    gl("glUniformMatrix4fv", loc(program, c.at), c.count, GLboolean(GL_FALSE), values.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Array elements take consecutive locations, one each, so the difference is the index of the
    // element the run starts at.
    const GLint first = loc(program, c.at) - loc(program, "ma[0]");
    for (GLint e = 0; e < 3; ++e) {
      std::vector<GLfloat> got = floats(program, loc(program, "ma[0]") + e, 16);
      // Component 5 stands for the whole matrix. Element e takes matrix e - first of the run: with
      // count 5 at ma[0], element 2 must hold 205, and at ma[2] it must hold 5.
      const float expected = c.written[size_t(e)] ? float(100 * (e - first) + 5) : 0.0f;
      EXPECT_EQ(got[5], expected) << "element " << e;
    }
  }
}

TEST_F(UniformReadBack, TransposedInputIsReadRowAfterRow) {
  gl("glUseProgram", program);
  const std::vector<GLfloat> values = sequence(1, 8);
  gl("glUniformMatrix2x4fv", loc(program, "m24"), GLsizei(1), GLboolean(GL_FALSE), values.data());
  EXPECT_EQ(floats(program, loc(program, "m24"), 8), (std::vector<GLfloat>{1, 2, 3, 4, 5, 6, 7, 8, -7}));
  // As four rows of two, the input is (1, 2), (3, 4), (5, 6), (7, 8). The getter returns columns,
  // so the first one reads 1, 3, 5, 7 and the second 2, 4, 6, 8.
  gl("glUniformMatrix2x4fv", loc(program, "m24"), GLsizei(1), GLboolean(GL_TRUE), values.data());
  EXPECT_EQ(floats(program, loc(program, "m24"), 8), (std::vector<GLfloat>{1, 3, 5, 7, 2, 4, 6, 8, -7}));

  const GLdouble dm3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  gl("glProgramUniformMatrix3dv", program, loc(program, "dm3"), GLsizei(1), GLboolean(GL_TRUE), dm3);
  GLdouble got[10] = {};
  // The tenth double is a guard that the getter must leave alone, as nine fill a dmat3.
  got[9] = -7;
  gl("glGetUniformdv", program, loc(program, "dm3"), got);
  EXPECT_EQ(std::vector<GLdouble>(got, got + 10), (std::vector<GLdouble>{1, 4, 7, 2, 5, 8, 3, 6, 9, -7}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(EsUniformReadBack, TransposeIsHonouredInAnEsContext) {
  gl("glUseProgram", program);
  const std::vector<GLfloat> values = sequence(1, 8);
  // The same input and result as in the desktop context: GL_TRUE is neither refused nor ignored
  // here.
  gl("glUniformMatrix2x4fv", loc(program, "m24"), GLsizei(1), GLboolean(GL_TRUE), values.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(floats(program, loc(program, "m24"), 8), (std::vector<GLfloat>{1, 3, 5, 7, 2, 4, 6, 8, -7}));
  std::vector<GLfloat> bounded(9, -7.0f);
  // A mat2x4 needs 32 bytes as floats, so 28 is one float short and nothing may be written, not
  // even the first column.
  gl("glGetnUniformfvKHR", program, loc(program, "m24"), GLsizei(28), bounded.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(bounded[0], -7.0f);
}

//===----------------------------------------------------------------------===//
// Handle setters
//===----------------------------------------------------------------------===//

TEST_F(DebugUniformReadBack, HandleSettersRefuseUniformsWithoutAHandle) {
  const GLuint64 handles[2] = {0x100000002ull, 3};
  const GLuint p = program;
  // The two forms differ for an unknown name: the single form gives GL_INVALID_VALUE and says the
  // program does not exist, while the vector form gives GL_INVALID_OPERATION and says it is not
  // linked. Location -1 is ignored without an error, as with the other setters.
  const std::vector<LoggedCallCase> cases = {
      {"a vec2 array element", [&] { gl("glProgramUniformHandleui64ARB", p, loc(p, "v2"), handles[0]); },
       GL_INVALID_OPERATION, "mismatched type setting uniform \"v2\" in program"},
      {"a bvec2", [&] { gl("glProgramUniformHandleui64ARB", p, loc(p, "bv2"), handles[0]); }, GL_INVALID_OPERATION,
       nullptr},
      {"a name without object", [&] { gl("glProgramUniformHandleui64ARB", kUnusedName, GLint(0), handles[0]); },
       GL_INVALID_VALUE, "program 999 does not exist"},
      {"the vector form on a name without object",
       [&] { gl("glProgramUniformHandleui64vARB", kUnusedName, GLint(0), GLsizei(1), handles); },
       GL_INVALID_OPERATION, "program 999, \"\" is not linked"},
      {"the vector form with a negative count",
       [&] { gl("glProgramUniformHandleui64vARB", p, loc(p, "bv2"), GLsizei(-1), handles); }, GL_INVALID_VALUE,
       nullptr},
      {"location -1", [&] { gl("glProgramUniformHandleui64ARB", p, GLint(-1), handles[0]); }, GL_NO_ERROR, nullptr},
  };
  checkLoggedCalls(cases);
  // Both components are still zero although the handle passed has two non-zero words, so the
  // refused call stored neither. The third float is a guard.
  GLfloat v2[3] = {-7, -7, -7};
  gl("glGetUniformfv", p, loc(p, "v2"), v2);
  EXPECT_EQ(std::vector<GLfloat>(v2, v2 + 3), (std::vector<GLfloat>{0, 0, -7}));
}

} // namespace
} // namespace qa::test
