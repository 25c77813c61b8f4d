// Program objects through the loaded driver: shaders compiled, attached and
// linked the way an application does it, with the link status and the info
// log each link must give, the lookup errors of the program entry points,
// and one shader shared by two programs.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

// The -1 defaults are values no successful query returns, since a link status is 0 or 1 and a log
// length is 0 or more. A query that writes nothing therefore fails the comparison instead of
// looking like a failed link with an empty log.
struct LinkOutcome {
  GLint status = -1;
  GLint logLength = -1;
  std::string log;
};

/// One program of a few shaders and what its link must answer.
struct LinkCase {
  // Goes into the trace of checkLinks, so a failed expectation names its row.
  const char* what;
  // Attached in this order. Two entries may have the same stage type, and an empty list links a
  // program with nothing attached.
  std::vector<StageSource> shaders;
  GLint status;
  // Compared with the whole log, so the closing newline is part of the expected text. An empty
  // string means the link must leave no log.
  const char* log;
};

// Base fixture of the program tests. Its helpers leave GL errors pending, so a test reads
// glError() at the point where it wants to pin an error to a call.
class ProgramContext : public ShaderCompileContext {
protected:
  // Returns the shader whatever the compile gave, with no check of the compile status. That lets a
  // table use a source that does not compile and look at what the link makes of it.
  GLuint compiled(GLenum type, const char* source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    return shader;
  }

  // Attaches in list order and neither links nor deletes anything, so the caller keeps its shader
  // names and can attach them to a second program. An empty list gives a bare program.
  static GLuint programOf(const std::vector<GLuint>& shaders) {
    GLuint program = gl<GLuint>("glCreateProgram");
    EXPECT_NE(program, 0u);
    for (GLuint shader : shaders)
      gl("glAttachShader", program, shader);
    return program;
  }

  // Reads the state of the last link without starting one. Tests that must see what a refused or
  // absent link left behind call this instead of link().
  static LinkOutcome linkOutcome(GLuint program) {
    LinkOutcome outcome;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &outcome.status);
    gl("glGetProgramiv", program, GLenum(GL_INFO_LOG_LENGTH), &outcome.logLength);
    // GL_INFO_LOG_LENGTH counts the terminator, so the reported length is just enough for the
    // buffer. With no log the buffer still has one byte, which keeps the pointer and size given to
    // the next call valid.
    std::vector<char> text(size_t(outcome.logLength > 0 ? outcome.logLength : 1), '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    // The written count leaves the terminator out, so the string holds just the log text and
    // compares equal to a literal.
    outcome.log.assign(text.data(), size_t(written > 0 ? written : 0));
    return outcome;
  }

  // An error recorded by glLinkProgram stays pending. The returned outcome says how the link went,
  // and glError() says whether the call itself was accepted.
  static LinkOutcome link(GLuint program) {
    gl("glLinkProgram", program);
    return linkOutcome(program);
  }

  /// A program of the compiled \p sources, attached and not linked yet;
  /// the shaders are deleted at once, so they go with the program.
  GLuint programOfSources(const std::vector<StageSource>& sources) {
    std::vector<GLuint> shaders;
    for (const StageSource& stage : sources)
      shaders.push_back(compiled(stage.type, stage.source.c_str()));
    // Attaching has to come before the deletes below. A shader that is attached when deleted is
    // just marked and lives on until it is detached or its program goes, while an unattached one
    // would be gone at once.
    GLuint program = programOf(shaders);
    for (GLuint shader : shaders)
      gl("glDeleteShader", shader);
    return program;
  }

  // Builds, links and deletes one program per row, so no row sees the state of another. Mismatches
  // are non-fatal, so the remaining rows still run.
  void checkLinks(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
      SCOPED_TRACE(c.what);
      GLuint program = programOfSources(c.shaders);
      LinkOutcome outcome = link(program);
      // Holds for the rows with status 0 too: a link that fails reports through the status and the
      // log, not through a GL error.
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.log, c.log);
      // An empty log has length 0, not 1. Otherwise the length is the text plus its terminator:
      // "Vertex shader object not attached.\n" has 35 characters, so 36 is expected.
      EXPECT_EQ(outcome.logLength, outcome.log.empty() ? 0 : GLint(outcome.log.size() + 1));
      gl("glDeleteProgram", program);
    }
  }
};

// The demo's shader pairs.
constexpr const char* kDemoEsVertex = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
// ES fragment shaders have no default precision for float, so the precision statement is needed
// for this source to compile.
constexpr const char* kDemoEsFragment =
    "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kDemoDesktopVertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
// The name undefined is declared nowhere, so this source does not compile. It serves the row whose
// link must report an uncompiled fragment shader.
constexpr const char* kDemoDesktopFragment = "#version 330\nout vec4 c;\nvoid main() { c = undefined; }\n";
// Differs from the source above just in the value written to c, which makes it the compiling
// partner for links that must succeed.
constexpr const char* kDesktopFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Runs its tests in an OpenGL ES 3.1 context, where a vertex shader alone or a fragment shader
// alone is not a complete program.
class EsPrograms : public ProgramContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(EsPrograms, LinksGiveTheirStatusAndLog) {
  // The two one-stage rows fail here because the other graphics stage is missing. CompatPrograms
  // links a lone fragment shader with status 1, so the rows of the two tables are not
  // interchangeable.
  checkLinks({
      {"the demo's pair", {{GL_VERTEX_SHADER, kDemoEsVertex}, {GL_FRAGMENT_SHADER, kDemoEsFragment}}, 1, ""},
      {"fragment only", {{GL_FRAGMENT_SHADER, kDemoEsFragment}}, 0, "Vertex shader object not attached.\n"},
      {"vertex only", {{GL_VERTEX_SHADER, kDemoEsVertex}}, 0, "Fragment shader object not attached.\n"},
      {"nothing attached", {}, 0, "Link called without any attached shader objects.\n"},
  });
}

// Both shaders are valid and have different names, so the refusal can come just from the type they
// share. Desktop contexts accept the same pair, as the two-vertex-shader row of CompatPrograms
// shows.
TEST_F(EsPrograms, AProgramTakesOneShaderOfEachType) {
  GLuint first = compiled(GL_VERTEX_SHADER, kDemoEsVertex);
  GLuint second = compiled(GL_VERTEX_SHADER, kDemoEsVertex);
  GLuint program = programOf({first});
  // Attached by hand after programOf, so that the error read next belongs to this second
  // attachment.
  gl("glAttachShader", program, second);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  GLint attached = -1;
  // The count must still be 1: the refused call may neither add the second shader nor replace the
  // first.
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &attached);
  EXPECT_EQ(attached, 1);
}

// The same ES version as EsPrograms, but as a debug context, whose messages the test reads back
// through drainLog().
class EsDebugPrograms : public ProgramContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1).debug(); }
};

TEST_F(EsDebugPrograms, AFailedLinkPostsItsLog) {
  GLuint program = programOf({compiled(GL_FRAGMENT_SHADER, kDemoEsFragment)});
  // Discards what creating, compiling and attaching may have posted, so the next drain holds just
  // the messages of the link.
  drainLog();
  // The returned outcome is dropped, since the subject here is the posted message. That message
  // must carry the program's name and the same log text that the info log query gives for a lone
  // fragment shader.
  link(program);
  // The debug output names the message's id (1, a link error) first.
  EXPECT_EQ(drainLog(), "SHADER_ID_LINK error has been generated. GLSL link failed for program " +
                            std::to_string(program) + ", \"\": Vertex shader object not attached.\n");
  GLuint linked = programOf(
      {compiled(GL_VERTEX_SHADER, kDemoEsVertex), compiled(GL_FRAGMENT_SHADER, kDemoEsFragment)});
  // Needed again because two more shaders were compiled since the last drain; the empty string
  // expected below must speak for the link alone.
  drainLog();
  EXPECT_EQ(link(linked).status, 1);
  EXPECT_EQ(drainLog(), "") << "a link that succeeds posts nothing";
}

// Overrides nothing, so its tests run with the context and settings the base fixture asks for by
// default.
class CompatPrograms : public ProgramContext {};

TEST_F(CompatPrograms, LinksGiveTheirStatusAndLog) {
  // The rows cover what a desktop link allows and ES does not, such as a fragment shader alone or
  // two shaders of one stage. In the two-vertex-shader row one source declares and calls f() and
  // the other defines it, so the link succeeds only if it joins them.
  checkLinks({
      {"a vertex and fragment pair",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_FRAGMENT_SHADER, kDesktopFragment}},
       1,
       ""},
      {"the demo's pair, whose fragment shader is refused",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_FRAGMENT_SHADER, kDemoDesktopFragment}},
       0,
       "Attached fragment shader is not compiled.\n"},
      {"fragment only", {{GL_FRAGMENT_SHADER, kDesktopFragment}}, 1, ""},
      {"two vertex shaders",
       {{GL_VERTEX_SHADER, "#version 330\nfloat f();\nvoid main() { gl_Position = vec4(f()); }\n"},
        {GL_VERTEX_SHADER, "#version 330\nfloat f() { return 1.0; }\n"}},
       1,
       ""},
      {"a clash between two vertex shaders",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_VERTEX_SHADER, "#version 330\nuniform float main;\n"}},
       0,
       "ERROR: Global variable and User function defined with same name: \"main\"\n"},
      {"a call of a function no shader defines",
       {{GL_VERTEX_SHADER, "#version 330\nvec4 f();\nvoid main() { gl_Position = f(); }\n"}},
       0,
       "ERROR: Undefined function call: \"f()\".  Function not found.\n"},
      {"geometry without vertex",
       {{GL_GEOMETRY_SHADER,
         "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n"}},
       0,
       "Geometry shader object: no attached vertex shader object.\n"},
  });
}

// Between glBegin and glEnd glLinkProgram records GL_INVALID_OPERATION and
// links nothing; after glEnd the same program links.
TEST_F(CompatPrograms, ALinkBetweenBeginAndEndIsRefusedAndLinksNothing) {
  GLuint program = programOfSources({{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_FRAGMENT_SHADER, kDesktopFragment}});
  // The lambda copies the program name, so the call refers to the program made above whenever the
  // helper runs it.
  checkErrorsInsideBeginEnd({{"glLinkProgram", [=] { gl("glLinkProgram", program); }, GL_INVALID_OPERATION}},
                            GL_TRIANGLES);
  // Must be linkOutcome() and not link(): a link here would hide whether the refused call had done
  // anything.
  const LinkOutcome refused = linkOutcome(program);
  // Status 0 is also what a program holds before its first link. The empty log checked next tells
  // this state apart from a link that ran and failed.
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.logLength, 0) << "the refused call ran no link";
  // Linking the same program, with nothing attached again, shows that the refusal left its
  // attachments usable.
  const LinkOutcome linked = link(program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(linked.status, 1);
  gl("glDeleteProgram", program);
}

// Programs of every stage kind whose stages the code generator builds, and
// one that fails after its stages were generated.
const std::vector<LinkCase> kGeneratedStagePrograms = {
    {"vertex and fragment with varyings",
     {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 2.0; gl_Position = p; }\n"},
      {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v + gl_FragCoord; }\n"}},
     1,
     ""},
    {"vertex, geometry and fragment",
     {{GL_VERTEX_SHADER, kDemoDesktopVertex},
      {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nout vec3 g;\n"
                           "void main() { g = vec3(1.0); gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
      {GL_FRAGMENT_SHADER, "#version 440\nin vec3 g;\nout vec4 c;\nvoid main() { c = vec4(g, 1.0); }\n"}},
     1,
     ""},
    {"the tessellation stages",
     {{GL_VERTEX_SHADER, kDemoDesktopVertex},
      {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n"},
      {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\n"
                                  "void main() { gl_Position = gl_in[0].gl_Position * gl_TessCoord.x; }\n"},
      {GL_FRAGMENT_SHADER, kDesktopFragment}},
     1,
     ""},
    {"tessellation stages passing a patch constant",
     {{GL_VERTEX_SHADER, kDemoDesktopVertex},
      {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\npatch out float level;\n"
                               "void main() { level = 2.0; gl_TessLevelOuter[0] = level; }\n"},
      {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\npatch in float level;\n"
                                  "void main() { gl_Position = gl_in[0].gl_Position * level; }\n"},
      {GL_FRAGMENT_SHADER, kDesktopFragment}},
     1,
     ""},
    {"compute",
     {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\n"
                          "void main() { float x = 1.0; for (int i = 0; i < 3; ++i) x = x * 2.0; }\n"}},
     1,
     ""},
    {"a call of a function no shader defines",
     {{GL_VERTEX_SHADER, "#version 330\nvec4 f();\nvoid main() { gl_Position = f(); }\n"}},
     0,
     "ERROR: Undefined function call: \"f()\".  Function not found.\n"},
};

// The baseline for SerialisingCompatPrograms, which runs the same table. A row that fails in both
// tests points away from the serialisation, and a row that fails just there points to it.
TEST_F(CompatPrograms, ProgramsOfEveryStageKindLink) { checkLinks(kGeneratedStagePrograms); }

// With "OGL_testGlslSerialization" each linked stage is replaced by a copy
// read back from its record: the copies of the generated stages must read
// back, or the link would fail where it succeeds without the setting.
class SerialisingCompatPrograms : public ProgramContext {
  // Pairs of a setting's name and its value, both given as text.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_testGlslSerialization", "1"}};
  }
};

// Shares the table so that the expected status and log are the same by construction, including the
// row whose link must still fail with its usual message.
TEST_F(SerialisingCompatPrograms, ProgramsLinkAsTheyDoWithoutTheSetting) { checkLinks(kGeneratedStagePrograms); }

// Each program holds its link's metadata by reference: deleting programs,
// linked or not, and relinking them must free every one (the leak check
// shows a reference left behind).
TEST_F(CompatPrograms, DeletedAndRelinkedProgramsReleaseTheirMetadata) {
  // Even rounds delete a program that was never linked, odd rounds one that was linked twice, so
  // eight programs of either kind are created and deleted in turn.
  for (int round = 0; round < 16; ++round) {
    GLuint program = programOf({});
    if (round % 2) {
      GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
      GLuint fragment = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
      gl("glAttachShader", program, vertex);
      gl("glAttachShader", program, fragment);
      EXPECT_EQ(link(program).status, GL_TRUE);
      // The second link replaces the result of the first, which is the step where a reference to
      // the earlier metadata could be left behind.
      EXPECT_EQ(link(program).status, GL_TRUE);
      // The shaders are still attached here, so they are just marked and are released when the
      // program is deleted below.
      gl("glDeleteShader", vertex);
      gl("glDeleteShader", fragment);
    }
    gl("glDeleteProgram", program);
  }
  // One check after the loop is enough to notice an error from the rounds, since GL keeps a
  // recorded error until it is read.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatPrograms, AShaderNeverCompiledStopsTheLink) {
  // createWithSource() is used in place of compiled(), so the shader has a valid source but no
  // compile. The log expected below has the same wording as for a shader whose compile failed.
  GLuint program = programOf({createWithSource(GL_VERTEX_SHADER, kDemoDesktopVertex)});
  LinkOutcome outcome = link(program);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.log, "Attached vertex shader is not compiled.\n");
}

// A link that wrote into the shared shader's compile would leave its
// unsized array sized by the first partner, and the other partner's size
// would then clash with it. Each program's interfaces are its own: the
// uniform array has the size of that program's partner (4 or 6 elements,
// so a[5] has a location in the second program only), and both keep the
// varying v between their stages and the one fragment output.
TEST_F(CompatPrograms, OneShaderInTwoProgramsLinksWhateverTheOrder) {
  // The highest index used is a[1], which lies within the size either partner declares. This
  // shader holds the only main() of the vertex stage; its partners add nothing but the array's
  // declaration.
  GLuint shared = compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[];\nout vec4 v;\n"
                                              "void main() { v = vec4(a[1]); gl_Position = v; }\n");
  GLuint fragment = compiled(GL_FRAGMENT_SHADER, "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n");
  // The fragment shader is shared as well, so the two programs differ just in the vertex shader
  // that gives the array its size.
  GLuint first = programOf({shared, compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[4];\n"), fragment});
  GLuint second = programOf({shared, compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[6];\n"), fragment});
  struct Interfaces {
    GLint arraySize;
    // Whether a[5] must have a location: false for the array of 4, whose last index is 3, and true
    // for the array of 6, whose last index is 5.
    bool fifthElement;
  };
  // Returns nothing because ASSERT_NE needs a void function. A failed assertion in it leaves just
  // the lambda, and the test goes on with its next statement.
  const auto expectInterfaces = [](GLuint program, const Interfaces& expected) {
    GLint uniforms = -1, outputs = -1, inputs = -1;
    gl("glGetProgramInterfaceiv", program, GLenum(GL_UNIFORM), GLenum(GL_ACTIVE_RESOURCES), &uniforms);
    gl("glGetProgramInterfaceiv", program, GLenum(GL_PROGRAM_OUTPUT), GLenum(GL_ACTIVE_RESOURCES), &outputs);
    gl("glGetProgramInterfaceiv", program, GLenum(GL_PROGRAM_INPUT), GLenum(GL_ACTIVE_RESOURCES), &inputs);
    // The array counts as one active resource whatever its size, so both programs answer 1 here
    // and differ in GL_ARRAY_SIZE alone.
    EXPECT_EQ(uniforms, 1);
    EXPECT_EQ(outputs, 1) << "c";
    EXPECT_EQ(inputs, 0) << "the vertex stage reads no attribute";
    const GLuint index = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_UNIFORM), "a");
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    const GLenum props[] = {GL_TYPE, GL_ARRAY_SIZE};
    // GL fills the values in the order of props, so type comes first and size second. Neither can
    // be -7, so a query that writes nothing is noticed.
    GLint values[2] = {-7, -7};
    gl("glGetProgramResourceiv", program, GLenum(GL_UNIFORM), index, GLsizei(2), props, GLsizei(2),
       static_cast<GLsizei*>(nullptr), values);
    EXPECT_EQ(values[0], GLint(GL_FLOAT));
    EXPECT_EQ(values[1], expected.arraySize);
    // Index 3 exists in both programs: it is the last element of a[4] and an inner one of a[6].
    EXPECT_GE(gl<GLint>("glGetUniformLocation", program, "a[3]"), 0);
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "a[5]") >= 0, expected.fifthElement);
    EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "c"), 0);
  };
  // Rounds 0 and 2 link first and then second, rounds 1 and 3 the other way round. From round 1 on
  // the links are relinks, so leftovers of an earlier round would show too.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (GLuint program : round % 2 ? std::vector<GLuint>{second, first} : std::vector<GLuint>{first, second}) {
      LinkOutcome outcome = link(program);
      EXPECT_EQ(outcome.status, 1) << outcome.log;
      EXPECT_EQ(outcome.log, "");
    }
    // Both programs are examined after both links, so a link that disturbed the program linked
    // before it is noticed in either order.
    expectInterfaces(first, {4, false});
    expectInterfaces(second, {6, true});
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A program links the shaders as they were compiled: a source replaced
// without a compile reaches no link.
TEST_F(CompatPrograms, ARelinkUsesTheCompiledSource) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kDesktopFragment)});
  // Fatal on failure, because the relink below proves nothing unless the same program linked once
  // before the source was replaced.
  ASSERT_EQ(link(program).status, 1);
  // Would fail to compile because undefined is not declared, so a link that picked up the new
  // source could not give status 1.
  const GLchar* broken[] = {"#version 330\nvoid main() { gl_Position = undefined; }\n"};
  // Replaces the stored source and leaves the result of the last compile in place. The null length
  // array tells GL that the string is null-terminated.
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  LinkOutcome relinked = link(program);
  EXPECT_EQ(relinked.status, 1) << relinked.log;
  EXPECT_EQ(relinked.log, "");
  // The shader's own compile status must also still describe the earlier compile, as neither the
  // new source nor the relink may change it.
  EXPECT_EQ(outcomeOf(vertex).status, 1);
}

// Sets the disabling switch to 0, so the shader cache takes part in the tests of this fixture.
class CachedCompatPrograms : public ProgramContext {
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableShaderCache", "0"}};
  }
};

// A compile the compile cache answers keeps no compile result: the link
// compiles the shader again.
TEST_F(CachedCompatPrograms, AShaderAnsweredFromTheCompileCacheLinks) {
  // Compiles the source once to fill the cache. The shader is attached to nothing, so it is gone
  // right after the delete, and the next line compiles identical text in a new shader object that
  // the cache can answer.
  gl("glDeleteShader", compiled(GL_VERTEX_SHADER, kDemoDesktopVertex));
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kDesktopFragment)});
  // The second round relinks the unchanged program, which must succeed in the same way as its
  // first link.
  for (int round = 0; round < 2; ++round) {
    LinkOutcome outcome = link(program);
    EXPECT_EQ(outcome.status, 1) << outcome.log;
    EXPECT_EQ(outcome.log, "");
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatPrograms, AttachedShadersAreListedAndCounted) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint fragment = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
  GLuint program = programOf({vertex, fragment});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint count = -1;
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &count);
  EXPECT_EQ(count, 2);
  // Has room for four names although two are attached, so the count written by GL, and not the
  // size of the buffer, decides how many are listed.
  GLuint names[4] = {};
  GLsizei written = -1;
  gl("glGetAttachedShaders", program, GLsizei(4), &written, names);
  // Fatal, since the entries read below mean something only if two names were written.
  ASSERT_EQ(written, 2);
  // GL gives no order for the listed names, so they are compared by sum and then checked to
  // differ. If the shaders were 1 and 2, both orders would give 3.
  EXPECT_EQ(names[0] + names[1], vertex + fragment);
  EXPECT_NE(names[0], names[1]);

  // Detaching does not delete: the vertex shader was not marked for deletion and stays a valid
  // object, while the program's list shrinks to the fragment shader.
  gl("glDetachShader", program, vertex);
  gl("glGetAttachedShaders", program, GLsizei(4), &written, names);
  ASSERT_EQ(written, 1);
  EXPECT_EQ(names[0], fragment);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLint status = -1;
  gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
  EXPECT_EQ(status, 0) << "a program that never linked";
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
  gl("glDeleteProgram", program);
  // The program is not in use in the context, so the delete takes effect at once and its name
  // stops being a program.
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Shaders and programs draw their names from one namespace, which is why the errors differ: a name
// of the wrong kind gives GL_INVALID_OPERATION, and a name that belongs to no object gives
// GL_INVALID_VALUE.
TEST_F(CompatPrograms, CallsOnTheWrongNameRecordTheirError) {
  GLuint shader = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  // Stays unattached throughout, which is what the row detaching it from the program depends on.
  GLuint other = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
  GLuint program = programOf({shader});
  GLuint secondProgram = programOf({});
  // A name that none of the create calls in this test is expected to return, so it stands for an
  // object that does not exist.
  constexpr GLuint kUnused = 4000;
  // Starts the table with no error pending; otherwise the first row would be blamed for an error
  // of the setup.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint value = 0;
  GLsizei length = 0;
  GLuint names[2] = {};
  char text[8] = {};
  const struct {
    const char* what;
    // The lambdas capture locals by reference and run in the loop below while those locals are
    // still alive.
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"glGetProgramiv on a shader", [&] { gl("glGetProgramiv", shader, GLenum(GL_LINK_STATUS), &value); },
       GL_INVALID_OPERATION},
      {"glGetProgramiv on an unused name", [&] { gl("glGetProgramiv", kUnused, GLenum(GL_LINK_STATUS), &value); },
       GL_INVALID_VALUE},
      {"glIsProgram on a shader", [&] { EXPECT_EQ(gl<GLboolean>("glIsProgram", shader), GLboolean(GL_FALSE)); },
       GL_NO_ERROR},
      {"glAttachShader of an attached shader", [&] { gl("glAttachShader", program, shader); }, GL_INVALID_OPERATION},
      {"glAttachShader to an unused name", [&] { gl("glAttachShader", kUnused, shader); }, GL_INVALID_VALUE},
      {"glAttachShader of a program", [&] { gl("glAttachShader", program, secondProgram); }, GL_INVALID_OPERATION},
      {"glAttachShader of an unused name", [&] { gl("glAttachShader", program, kUnused); }, GL_INVALID_VALUE},
      {"glDetachShader of a shader not attached", [&] { gl("glDetachShader", program, other); },
       GL_INVALID_OPERATION},
      {"glDetachShader from a shader", [&] { gl("glDetachShader", shader, other); }, GL_INVALID_OPERATION},
      {"glLinkProgram of a shader", [&] { gl("glLinkProgram", shader); }, GL_INVALID_OPERATION},
      {"glLinkProgram of an unused name", [&] { gl("glLinkProgram", kUnused); }, GL_INVALID_VALUE},
      {"glGetProgramInfoLog with a negative size",
       [&] { gl("glGetProgramInfoLog", program, GLsizei(-1), &length, text); }, GL_INVALID_VALUE},
      {"glGetProgramInfoLog of a shader", [&] { gl("glGetProgramInfoLog", shader, GLsizei(8), &length, text); },
       GL_INVALID_OPERATION},
      {"glGetAttachedShaders with a negative count",
       [&] { gl("glGetAttachedShaders", program, GLsizei(-1), &length, names); }, GL_INVALID_VALUE},
      {"glGetAttachedShaders of an unused name", [&] { gl("glGetAttachedShaders", kUnused, GLsizei(2), &length, names); },
       GL_INVALID_VALUE},
      {"glDeleteProgram of a shader", [&] { gl("glDeleteProgram", shader); }, GL_INVALID_OPERATION},
      {"glDeleteProgram of an unused name", [&] { gl("glDeleteProgram", kUnused); }, GL_INVALID_VALUE},
      {"glDeleteProgram of name 0", [&] { gl("glDeleteProgram", GLuint(0)); }, GL_NO_ERROR},
  };
  // The rows share one set of objects. The refused attach, detach and delete calls must leave them
  // unchanged, since later rows rely on the shader still being attached. The error is read after
  // each call to tie it to its row.
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GLboolean(GL_TRUE)) << "no call deleted the shader";
}

// The uniforms a link finds, as the uniform queries answer them.
class UniformQueries : public ProgramContext {
protected:
  // Reports a failed link without stopping, since a function that returns a value cannot use the
  // fatal ASSERT macros. The caller gets the program in either case, and the trace of the log says
  // why its queries then fail.
  GLuint linked(const char* vertex, const char* fragment) {
    GLuint program = programOf({compiled(GL_VERTEX_SHADER, vertex), compiled(GL_FRAGMENT_SHADER, fragment)});
    LinkOutcome outcome = link(program);
    EXPECT_EQ(outcome.status, 1) << outcome.log;
    return program;
  }
  // Starts from -1, so a query that writes nothing cannot pass for a count or length of 0.
  static GLint programValue(GLuint program, GLenum pname) {
    GLint value = -1;
    gl("glGetProgramiv", program, pname, &value);
    return value;
  }
};

// Reads only scale[0], yet the tests expect the array to keep its three elements and three
// locations.
constexpr const char* kUniformVertex =
    "#version 330\nuniform vec4 offset;\nuniform float scale[3];\n"
    "void main() { gl_Position = offset * scale[0]; }\n";
// Declares offset again with the same type, so it merges with the one of the vertex stage and is
// listed once. The uniform named unused is not read and must not become active.
constexpr const char* kUniformFragment =
    "#version 330\nuniform vec4 tint;\nuniform vec4 offset;\nuniform float unused;\nout vec4 c;\n"
    "void main() { c = tint + offset; }\n";

TEST_F(UniformQueries, LocationsFollowTheStagesRegistrationOrder) {
  GLuint program = linked(kUniformVertex, kUniformFragment);
  // The vertex stage registers first: offset 0, scale 1-3; then tint 4.
  const struct {
    const char* name;
    // An array element's location is the array's first location plus its index: scale starts at 1,
    // so scale[2] is 3. scale[3] is past the end and gives -1, as do names that match no uniform
    // exactly, such as "offset " with its trailing space.
    GLint location;
  } cases[] = {{"offset", 0}, {"scale", 1},  {"scale[0]", 1}, {"scale[2]", 3}, {"scale[3]", -1},
               {"tint", 4},   {"offset ", -1}, {"missing", -1}, {"gl_Position", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, c.name), c.location) << c.name;
  // Looking up a name the linked program does not have gives -1 without recording an error.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformQueries, ActiveUniformsAreListedInLocationOrder) {
  GLuint program = linked(kUniformVertex, kUniformFragment);
  // These are offset, scale and tint. The array counts once, the offset of both stages counts
  // once, and unused does not count.
  EXPECT_EQ(programValue(program, GL_ACTIVE_UNIFORMS), 3);
  // The longest active name is "scale[0]", with 8 characters plus the terminator. Arrays are
  // listed with their [0] suffix, and the length includes it.
  EXPECT_EQ(programValue(program, GL_ACTIVE_UNIFORM_MAX_LENGTH), 9);
  EXPECT_EQ(programValue(program, GL_ACTIVE_UNIFORM_BLOCKS), 0);
  EXPECT_EQ(programValue(program, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH), 0);
  EXPECT_EQ(programValue(program, GL_ACTIVE_ATOMIC_COUNTER_BUFFERS), 0);
  const struct {
    const char* name;
    GLint size;
    GLenum type;
  } expected[] = {{"offset", 1, GL_FLOAT_VEC4}, {"scale[0]", 3, GL_FLOAT}, {"tint", 1, GL_FLOAT_VEC4}};
  for (GLuint i = 0; i < 3; ++i) {
    char name[16] = {};
    GLsizei length = -1;
    GLint size = -1;
    GLenum type = 0;
    gl("glGetActiveUniform", program, i, GLsizei(sizeof name), &length, &size, &type, name);
    EXPECT_STREQ(name, expected[i].name);
    // The length returned with a name leaves the terminator out, so "offset" gives 6 here, while
    // GL_UNIFORM_NAME_LENGTH below gives 7 for it.
    EXPECT_EQ(length, GLsizei(std::string(expected[i].name).size()));
    EXPECT_EQ(size, expected[i].size);
    EXPECT_EQ(type, expected[i].type);
  }
  // Asked out of index order and with an inactive name last, so the answers must follow the order
  // of the names passed in: 2, 1 and GL_INVALID_INDEX.
  const char* names[] = {"tint", "scale[0]", "unused"};
  GLuint indices[3] = {};
  gl("glGetUniformIndices", program, GLsizei(3), names, indices);
  EXPECT_EQ(indices[0], 2u);
  EXPECT_EQ(indices[1], 1u);
  EXPECT_EQ(indices[2], GLuint(GL_INVALID_INDEX));
  GLint lengths[3] = {};
  // The temporary vector lives until the end of this call, long enough for GL to read the indices
  // from it.
  gl("glGetActiveUniformsiv", program, GLsizei(3), std::vector<GLuint>{0, 1, 2}.data(),
     GLenum(GL_UNIFORM_NAME_LENGTH), lengths);
  // Lengths with their terminator: "offset" is 6 + 1, "scale[0]" is 8 + 1 and "tint" is 4 + 1.
  EXPECT_EQ(lengths[0], 7);
  EXPECT_EQ(lengths[1], 9);
  EXPECT_EQ(lengths[2], 5);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // offset is a uniform of the default block, not the name of a block, so the block lookup must
  // not find it.
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "offset"), GLuint(GL_INVALID_INDEX));
}

TEST_F(UniformQueries, BadArgumentsRecordTheirError) {
  GLuint program = linked(kUniformVertex, kUniformFragment);
  // Has no shaders and is not linked, for the rows where the program itself is what makes the
  // query invalid.
  GLuint unlinked = programOf({});
  GLint value = 0;
  // Shared by several rows as input and as output. The rows that pass it as an input index set it
  // first, so they do not depend on what ran before them.
  GLuint index = 7;
  char name[8] = {};
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"an active uniform past the end",
       [&] { gl("glGetActiveUniform", program, GLuint(3), GLsizei(8), nullptr, &value, nullptr, name); },
       GL_INVALID_VALUE},
      {"a negative buffer size",
       [&] { gl("glGetActiveUniform", program, GLuint(0), GLsizei(-1), nullptr, &value, nullptr, name); },
       GL_INVALID_VALUE},
      {"a pname no uniform answers",
       [&] {
         // Index 0 is active, which leaves the pname as the one thing wrong with this call.
         index = 0;
         gl("glGetActiveUniformsiv", program, GLsizei(1), &index, GLenum(GL_UNIFORM_BLOCK_BINDING), &value);
       },
       GL_INVALID_ENUM},
      {"one bad index",
       [&] {
         // The other way round: the pname is valid, and 7 is past the three active uniforms.
         index = 7;
         gl("glGetActiveUniformsiv", program, GLsizei(1), &index, GLenum(GL_UNIFORM_TYPE), &value);
       },
       GL_INVALID_VALUE},
      {"a block that does not exist",
       [&] { gl("glGetActiveUniformBlockiv", program, GLuint(0), GLenum(GL_UNIFORM_BLOCK_BINDING), &value); },
       GL_INVALID_VALUE},
      {"a block name that does not exist",
       [&] { gl("glGetActiveUniformBlockName", program, GLuint(0), GLsizei(8), nullptr, name); }, GL_INVALID_VALUE},
      {"an atomic-counter buffer that does not exist",
       [&] {
         // The shaders declare no atomic counter, so index 0 is already past the end.
         gl("glGetActiveAtomicCounterBufferiv", program, GLuint(0), GLenum(GL_ATOMIC_COUNTER_BUFFER_BINDING), &value);
       },
       GL_INVALID_VALUE},
      {"an active uniform name past the end",
       [&] { gl("glGetActiveUniformName", program, GLuint(3), GLsizei(8), nullptr, name); }, GL_INVALID_VALUE},
      {"a negative uniform count",
       [&] { gl("glGetUniformIndices", program, GLsizei(-1), static_cast<const GLchar* const*>(nullptr), &index); },
       GL_INVALID_VALUE},
      {"a location of an unlinked program",
       [&] { EXPECT_EQ(gl<GLint>("glGetUniformLocation", unlinked, "offset"), -1); }, GL_INVALID_OPERATION},
      {"a location on an unused name", [&] { EXPECT_EQ(gl<GLint>("glGetUniformLocation", GLuint(4000), "x"), -1); },
       GL_INVALID_VALUE},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  // Counting the uniforms of an unlinked program is allowed and gives 0, while asking it for a
  // location is an error, as the table shows.
  EXPECT_EQ(programValue(unlinked, GL_ACTIVE_UNIFORMS), 0);
}

TEST_F(UniformQueries, StagesThatDisagreeOnAUniformFailTheLink) {
  // Each shader compiles by itself, vec4 in one and vec3 in the other, so the conflict can appear
  // only when the link compares the stages.
  GLuint program = programOf(
      {compiled(GL_VERTEX_SHADER, "#version 330\nuniform vec4 u;\nvoid main() { gl_Position = u; }\n"),
       compiled(GL_FRAGMENT_SHADER,
                "#version 330\nuniform vec3 u;\nout vec4 c;\nvoid main() { c = vec4(u, 1.0); }\n")});
  LinkOutcome outcome = link(program);
  EXPECT_EQ(outcome.status, 0);
  // The cross-shader declaration check sees the mismatch before the
  // uniform store does.
  EXPECT_NE(outcome.log.find("Uniform \"u\" has different type across different shaders."), std::string::npos)
      << outcome.log;
}

TEST_F(UniformQueries, ExplicitLocationsPlaceTheirUniforms) {
  GLuint program = linked("#version 430\nlayout(location = 1) uniform vec4 a;\nuniform vec4 b[2];\nuniform vec4 c;\n"
                          "void main() { gl_Position = a + b[0] + c; }\n",
                          kDesktopFragment);
  // a keeps 1; b (two locations) fits no gap before it and goes after it
  // in the first free run that holds it, c takes the gap at 0.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "a"), 1);
  // Declared last but placed first: a holds 1 and b holds 2 and 3, so the single location c needs
  // is free at 0.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "c"), 0);
  // One past the start of b, which places b at 2 and 3, directly after a.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "b[1]"), 3);
  // v needs locations 0 and 1 for its two elements, so the explicit location 1 of f falls on v[1].
  // The values are fixed by the sources, so the link has to refuse them and cannot move one of the
  // two.
  GLuint overlapping = programOf(
      {compiled(GL_VERTEX_SHADER, "#version 430\nlayout(location = 0) uniform vec4 v[2];\n"
                                  "layout(location = 1) uniform float f;\n"
                                  "void main() { gl_Position = v[0] * f; }\n"),
       compiled(GL_FRAGMENT_SHADER, kDesktopFragment)});
  LinkOutcome outcome = link(overlapping);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.log, "Type of uniform: f location overlaps another uniform.\n");
}

// Takes linked() and programValue() from UniformQueries and changes just the context, to OpenGL ES
// 3.1.
class EsUniformQueries : public UniformQueries {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(EsUniformQueries, PrecisionsOfADefaultBlockUniformMustAgree) {
  // Both stages declare u as a float, so the precision, highp against mediump, is the one
  // difference the link can object to.
  GLuint program = programOf(
      {compiled(GL_VERTEX_SHADER, "#version 300 es\nuniform highp float u;\nvoid main() { gl_Position = vec4(u); }\n"),
       compiled(GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nuniform mediump float u;\n"
                                    "out vec4 c;\nvoid main() { c = vec4(u); }\n")});
  LinkOutcome outcome = link(program);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.log.find("Uniform \"u\" has different precision qualifier across different shaders."),
            std::string::npos)
      << outcome.log;
}

TEST_F(UniformQueries, EachInnerArrayOfAnArrayOfArraysIsAnActiveUniform) {
  // Reads one element of each inner array, which makes both active; their size is still reported
  // as the declared 3.
  GLuint program = linked("#version 430\nuniform float aa[2][3];\n"
                          "void main() { gl_Position = vec4(aa[0][0] + aa[1][0]); }\n",
                          kDesktopFragment);
  EXPECT_EQ(programValue(program, GL_ACTIVE_UNIFORMS), 2);
  const char* expected[] = {"aa[0][0]", "aa[1][0]"};
  for (GLuint i = 0; i < 2; ++i) {
    char name[16] = {};
    GLint size = 0;
    GLenum type = 0;
    gl("glGetActiveUniform", program, i, GLsizei(sizeof name), nullptr, &size, &type, name);
    EXPECT_STREQ(name, expected[i]);
    EXPECT_EQ(size, 3);
  }
  // The inner arrays lie one after the other, three locations each: aa[1][2] is 1 * 3 + 2 = 5.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "aa[1][2]"), 5);
  // A name that stops at the inner array gives the location of its first element, 1 * 3 = 3, the
  // same as aa[1][0].
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "aa[1]"), 3);
}

// Shaders that read built-in state uniforms besides their own: every
// index below GL_ACTIVE_UNIFORMS is an active uniform that each index
// query answers alike, and GL_ACTIVE_UNIFORMS itself is past the end.
TEST_F(UniformQueries, EveryActiveIndexOfAProgramWithBuiltInsAnswers) {
  const struct {
    const char* what;
    std::vector<StageSource> shaders;
    // Names of the declared uniforms in the order of their expected indices, with the vertex
    // stage's first. Built-in uniforms are not named here.
    std::vector<std::string> userNames;
  } cases[] = {
      {"vertex and fragment",
       {{GL_VERTEX_SHADER, "#version 150 compatibility\nuniform vec4 offset;\n"
                           "void main() { gl_Position = gl_ModelViewMatrix * gl_Vertex + offset; }\n"},
        {GL_FRAGMENT_SHADER, "#version 150 compatibility\nuniform vec4 tint;\n"
                             "void main() { gl_FragColor = tint * gl_DepthRange.near; }\n"}},
       {"offset", "tint"}},
      {"vertex, geometry and fragment",
       {{GL_VERTEX_SHADER, "#version 150 compatibility\nuniform vec4 offset;\n"
                           "void main() { gl_Position = gl_ModelViewMatrix * gl_Vertex + offset; }\n"},
        {GL_GEOMETRY_SHADER, "#version 150 compatibility\nlayout(points) in;\n"
                             "layout(points, max_vertices = 1) out;\nuniform float lift;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position + vec4(gl_DepthRange.far * lift);"
                             " EmitVertex(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 150 compatibility\nvoid main() { gl_FragColor = vec4(1.0); }\n"}},
       {"offset", "lift"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint program = programOfSources(c.shaders);
    LinkOutcome outcome = link(program);
    ASSERT_EQ(outcome.status, 1) << outcome.log;
    GLint count = programValue(program, GL_ACTIVE_UNIFORMS);
    GLint maxLength = programValue(program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
    // A lower bound and not an exact count, because the built-in state uniforms are active too and
    // their number is left open.
    ASSERT_GE(count, GLint(c.userNames.size()));
    for (GLuint i = 0; i < GLuint(count); ++i) {
      SCOPED_TRACE(i);
      char name[64] = {};
      GLsizei length = -1;
      GLint size = 0;
      GLenum type = 0;
      gl("glGetActiveUniform", program, i, GLsizei(sizeof name), &length, &size, &type, name);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      // Past the declared uniforms the names are not fixed. Those indices are checked just for
      // answers that agree between the queries.
      if (i < c.userNames.size()) {
        EXPECT_EQ(name, c.userNames[i]) << "user uniforms come first";
      }
      EXPECT_GT(length, 0);
      EXPECT_NE(type, 0u);
      char named[64] = {};
      GLsizei namedLength = -1;
      // The same index through a second entry point must give the same text and the same length as
      // glGetActiveUniform.
      gl("glGetActiveUniformName", program, i, GLsizei(sizeof named), &namedLength, named);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_STREQ(named, name);
      EXPECT_EQ(namedLength, length);
      GLint nameLength = -1;
      gl("glGetActiveUniformsiv", program, GLsizei(1), &i, GLenum(GL_UNIFORM_NAME_LENGTH), &nameLength);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      // This query counts the terminator and the two name queries do not, hence the + 1.
      EXPECT_EQ(nameLength, length + 1);
      EXPECT_LE(nameLength, maxLength) << "GL_ACTIVE_UNIFORM_MAX_LENGTH holds every active name";
    }
    // Indices run from 0 to count - 1, so count itself is the first one that must be refused.
    GLuint past = GLuint(count);
    char name[8] = {};
    // The marker has to survive the refused calls below: a query that records an error must not
    // write its output, which the check for -7 at the end confirms.
    GLint value = -7;
    gl("glGetActiveUniform", program, past, GLsizei(sizeof name), nullptr, &value, nullptr, name);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    gl("glGetActiveUniformName", program, past, GLsizei(sizeof name), nullptr, name);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    gl("glGetActiveUniformsiv", program, GLsizei(1), &past, GLenum(GL_UNIFORM_TYPE), &value);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(value, -7);
    gl("glDeleteProgram", program);
  }
}

// A program without subroutines: every stage count is 0 and every index
// is out of range.
TEST_F(UniformQueries, StageSubroutineQueriesOfAProgramWithoutSubroutines) {
  GLuint program = linked(kUniformVertex, kUniformFragment);
  GLuint unlinked = programOf({});
  const GLenum counts[] = {GL_ACTIVE_SUBROUTINES, GL_ACTIVE_SUBROUTINE_UNIFORMS,
                           GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, GL_ACTIVE_SUBROUTINE_MAX_LENGTH,
                           GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH};
  // The fragment stage is present in the linked program, so the zeros mean that it has no
  // subroutines and not that the stage is missing.
  for (GLenum pname : counts) {
    GLint value = -1;
    gl("glGetProgramStageiv", program, GLenum(GL_FRAGMENT_SHADER), pname, &value);
    EXPECT_EQ(value, 0) << pname;
  }
  // Asking for these counts is valid even when the answer is 0. It also leaves no error pending
  // for the table that follows.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint value = 0;
  GLsizei length = 0;
  char name[8] = {};
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"a stage pname that is no count",
       [&] { gl("glGetProgramStageiv", program, GLenum(GL_VERTEX_SHADER), GLenum(GL_UNIFORM_SIZE), &value); },
       GL_INVALID_ENUM},
      {"a subroutine uniform past the end",
       [&] {
         // With no subroutine uniform in the stage, index 0 is already out of range. The pname is
         // one this query accepts, unlike in the row above, where the same pname goes to
         // glGetProgramStageiv.
         gl("glGetActiveSubroutineUniformiv", program, GLenum(GL_VERTEX_SHADER), GLuint(0), GLenum(GL_UNIFORM_SIZE),
            &value);
       },
       GL_INVALID_VALUE},
      {"a subroutine name past the end",
       [&] {
         gl("glGetActiveSubroutineName", program, GLenum(GL_VERTEX_SHADER), GLuint(0), GLsizei(8), &length, name);
       },
       GL_INVALID_VALUE},
      {"a subroutine uniform name past the end",
       [&] {
         gl("glGetActiveSubroutineUniformName", program, GLenum(GL_VERTEX_SHADER), GLuint(0), GLsizei(8), &length,
            name);
       },
       GL_INVALID_VALUE},
      {"a subroutine index that does not exist",
       [&] {
         // An unknown name in a linked program is an answer and not an error: the result is
         // GL_INVALID_INDEX and nothing is recorded. The row after it, on an unlinked program,
         // returns -1 and does record an error.
         GLuint index = gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_VERTEX_SHADER), "f");
         EXPECT_EQ(index, GLuint(GL_INVALID_INDEX));
       },
       GL_NO_ERROR},
      {"a subroutine uniform of an unlinked program",
       [&] { EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", unlinked, GLenum(GL_VERTEX_SHADER), "u"), -1); },
       GL_INVALID_OPERATION},
  };
  // Run in table order, with the error read after each call so that it cannot be taken for the
  // next row's.
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

} // namespace
} // namespace qa::test
