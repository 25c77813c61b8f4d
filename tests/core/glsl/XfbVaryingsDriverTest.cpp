// Transform-feedback captures through the loaded driver: the program keeps
// the glTransformFeedbackVaryings request and refuses bad ones, the link
// resolves the captures against the vertex outputs, and
// glGetTransformFeedbackVarying describes what was captured.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <GL/glext.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

/// What glGetTransformFeedbackVarying answers for one index.
struct Described {
  std::string name;
  GLsizei size = -1;
  // The defaults are values no successful answer gives, so an output the driver left alone shows
  // up. Zero would not do for the type, because it is the right answer for a skip entry.
  GLenum type = 0xFFFF;
};

class XfbVaryingsContext : public ShaderCompileContext {
protected:
  // The program comes back compiled and attached but not linked, because a capture request only
  // takes effect at the next link and has to be made in between. The caller deletes the program.
  GLuint compiledProgram(const std::string& vertexSource) {
    const GLuint program = gl<GLuint>("glCreateProgram");
    for (const StageSource& stage : {StageSource{GL_VERTEX_SHADER, vertexSource},
                                     StageSource{GL_FRAGMENT_SHADER, kFragment}}) {
      const GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      // A fatal assertion cannot be used in a function that returns a value, so a failed compile
      // is recorded here and the test goes on to the link.
      EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
      gl("glAttachShader", program, shader);
      // Deleting an attached shader only marks it; it lives on until the program lets go of it, so
      // the tests need to delete nothing but the program.
      gl("glDeleteShader", shader);
    }
    return program;
  }

  static void request(GLuint program, const std::vector<std::string>& names, GLenum mode) {
    // The pointers borrow the characters of the caller's strings, which stay alive for the whole
    // call.
    std::vector<const GLchar*> pointers;
    for (const std::string& name : names)
      pointers.push_back(name.c_str());
    gl("glTransformFeedbackVaryings", program, GLsizei(pointers.size()), pointers.data(), mode);
  }

  static GLint linkStatus(GLuint program) {
    gl("glLinkProgram", program);
    // Starting at -1 keeps a query that wrote nothing apart from a failed link, which answers 0.
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    return status;
  }

  static Described describe(GLuint program, GLuint index) {
    Described described;
    char name[64] = {};
    GLsizei length = -1;
    gl("glGetTransformFeedbackVarying", program, index, GLsizei(sizeof name), &length, &described.size,
       &described.type, name);
    // After a refused index the length is still -1, which must not become a huge size_t; the name
    // is then empty and the error is left for the caller to read.
    described.name.assign(name, size_t(length > 0 ? length : 0));
    return described;
  }

  /// The declarations of the stream-output declaration command the kernel
  /// received from the \p start'th batch on: each entry's low half-word
  /// (stream 0), {output slot, register, mask}.
  static std::vector<uint32_t> streamZeroDeclarations(size_t start) {
    constexpr uint32_t kDeclarationsKey = 0x79170000u;
    std::vector<uint32_t> entries;
    // Entries start at dword 3 and take two dwords each, of which the first is read. Its upper
    // half-word is masked off, and an entry whose lower half is zero is dropped. In what remains
    // the component mask fills the low four bits and the register starts at bit 4, so register 2
    // with all components reads 0x2F.
    for (const SubmittedCommand& c : commandsSince(start))
      if (c.command.Header.commandKey() == kDeclarationsKey)
        for (uint32_t d = 3; d < c.command.Dwords.size(); d += 2)
          if (const uint32_t entry = c.command.dword(d) & 0xFFFFu)
            entries.push_back(entry);
    return entries;
  }

  // It reads no varying, so in the tests that use it the capture is the only consumer of the
  // vertex outputs.
  static constexpr const char* kFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
};

// Counting starts at 0: a count of 40 with prefix f gives f0 to f39.
std::vector<std::string> numbered(const char* prefix, uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i)
    names.push_back(prefix + std::to_string(i));
  return names;
}

TEST_F(XfbVaryingsContext, RequestsAreCheckedWhenGiven) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // The program has no shaders and is never linked, so each error comes from the request itself.
  // The first two rows sit on either side of the limit on names. Four gl_NextBuffer entries fail
  // because the first name goes to buffer 0 and the fourth step would need buffer 4, a fifth one.
  // A shader name and a name that belongs to no object are refused with different errors.
  struct Case {
    const char* what;
    GLuint object;
    std::vector<std::string> names;
    GLenum mode;
    GLenum error;
  } cases[] = {
      {"128 names", program, numbered("v", 128), GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},
      {"127 names", program, numbered("v", 127), GL_INTERLEAVED_ATTRIBS, GL_NO_ERROR},
      {"5 separate names", program, numbered("v", 5), GL_SEPARATE_ATTRIBS, GL_INVALID_VALUE},
      {"a separate skip", program, {"a", "gl_SkipComponents2"}, GL_SEPARATE_ATTRIBS, GL_INVALID_OPERATION},
      {"four next buffers",
       program,
       {"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c", "gl_NextBuffer", "d", "gl_NextBuffer"},
       GL_INTERLEAVED_ATTRIBS,
       GL_INVALID_OPERATION},
      {"an unknown mode", program, {"a"}, GL_TRIANGLES, GL_INVALID_ENUM},
      {"a shader", shader, {"a"}, GL_INTERLEAVED_ATTRIBS, GL_INVALID_OPERATION},
      {"an unused name", 4711, {"a"}, GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    request(c.object, c.names, c.mode);
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  gl("glDeleteShader", shader);
  gl("glDeleteProgram", program);
}

TEST_F(XfbVaryingsContext, LinkedCapturesAreDescribed) {
  const GLuint program = compiledProgram(
      "#version 410\nout vec3 a;\nout float b;\n"
      "void main() { a = vec3(1.0); b = 2.0; gl_Position = vec4(0.0); }\n");
  // The skip entry keeps an index of its own between the two varyings: it reports the two skipped
  // components as its size and 0 as its type, and b moves to index 2.
  request(program, {"a", "gl_SkipComponents2", "b"}, GL_INTERLEAVED_ATTRIBS);
  ASSERT_EQ(linkStatus(program), 1);
  struct Case {
    GLuint index;
    const char* name;
    GLsizei size;
    GLenum type;
  } cases[] = {{0, "a", 1, GL_FLOAT_VEC3}, {1, "gl_SkipComponents2", 2, 0}, {2, "b", 1, GL_FLOAT}};
  for (const Case& c : cases) {
    const Described described = describe(program, c.index);
    EXPECT_EQ(described.name, c.name) << c.index;
    EXPECT_EQ(described.size, c.size) << c.index;
    EXPECT_EQ(described.type, c.type) << c.index;
  }
  // The error is read before the refused query as well, so the one expected afterwards can only
  // come from index 3, the first past the three captures.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  describe(program, 3);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDeleteProgram", program);
}

TEST_F(XfbVaryingsContext, FortyCapturedFloatsLink) {
  std::string source = "#version 410\n";
  // The assignments are gathered apart from the declarations, because all outputs have to be
  // declared before main opens.
  std::string body;
  for (const std::string& name : numbered("f", 40)) {
    source += "out float " + name + ";\n";
    body += name + " = 1.0; ";
  }
  source += "void main() { " + body + "gl_Position = vec4(0.0); }\n";
  const GLuint program = compiledProgram(source);
  request(program, numbered("f", 40), GL_INTERLEAVED_ATTRIBS);
  ASSERT_EQ(linkStatus(program), 1);
  const Described last = describe(program, 39);
  EXPECT_EQ(last.name, "f39");
  EXPECT_EQ(last.size, 1);
  EXPECT_EQ(last.type, GLenum(GL_FLOAT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", program);
}

TEST_F(XfbVaryingsContext, LayoutCapturesAreDescribedInOffsetOrder) {
  // No request is made here: the captures come from the layout qualifiers alone. The shader
  // declares b first, at byte 16, and a second, at byte 0, so an answer in declaration order would
  // swap the two names.
  const GLuint program = compiledProgram(
      "#version 440\nlayout(xfb_buffer = 0, xfb_stride = 32) out;\n"
      "layout(xfb_offset = 16) out float b;\nlayout(xfb_offset = 0) out vec2 a;\n"
      "void main() { a = vec2(1.0); b = 2.0; gl_Position = vec4(0.0); }\n");
  ASSERT_EQ(linkStatus(program), 1);
  struct Case {
    GLuint index;
    const char* name;
    GLenum type;
  } cases[] = {{0, "a", GL_FLOAT_VEC2}, {1, "b", GL_FLOAT}};
  for (const Case& c : cases) {
    const Described described = describe(program, c.index);
    EXPECT_EQ(described.name, c.name) << c.index;
    EXPECT_EQ(described.size, 1) << c.index;
    EXPECT_EQ(described.type, c.type) << c.index;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The unused bytes of the 32-byte stride, 8 to 15 and 20 to 31, get no entries of their own, so
  // index 2 is already out of range.
  describe(program, 2);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDeleteProgram", program);
}

TEST_F(XfbVaryingsContext, ACaptureWithoutItsOutputFailsTheLink) {
  const GLuint program = compiledProgram("#version 410\nout float b;\nvoid main() { b = 1.0; gl_Position = vec4(0.0); }\n");
  // One name that resolves does not save the link: b is a real output, yet the missing one fails
  // the whole program, and afterwards not even index 0 can be described.
  request(program, {"b", "missing"}, GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(linkStatus(program), 0);
  describe(program, 0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDeleteProgram", program);
}

// A capture names the output register its varying is written to; a stage
// writing clip distances has them in the first two registers of its
// vertex, so its captures count from register 2.
TEST_F(XfbVaryingsContext, CapturesCountPastTheClipDistances) {
  struct Case {
    const char* what;
    const char* clip;
    uint32_t reg;
  };
  const Case cases[] = {{"no clip distances", "", 0}, {"a clip distance written", "gl_ClipDistance[0] = 1.0; ", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = compiledProgram(std::string("#version 410\nout vec4 v;\nvoid main() { v = vec4(3.0); ") +
                                           c.clip + "gl_Position = vec4(0.0); }\n");
    request(program, {"v"}, GL_INTERLEAVED_ATTRIBS);
    ASSERT_EQ(linkStatus(program), 1) << programInfoLog(program);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
    gl("glUseProgram", program);
    // The count is taken after the setup and just before the capture begins, so batches submitted
    // by the previous case are not searched.
    const size_t start = kernel().submittedBatches().size();
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glEndTransformFeedback");
    // The flush hands the recorded commands to the kernel; only submitted batches can be searched
    // for declarations.
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Buffer 0's one declaration: all four components of register reg.
    EXPECT_EQ(streamZeroDeclarations(start), std::vector<uint32_t>{c.reg << 4 | 0xFu});
    gl("glUseProgram", GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&buffer));
    gl("glDeleteProgram", program);
  }
}

// A program of a vertex stage alone may capture its outputs: it links,
// with an empty log, and describes its capture.
TEST_F(XfbVaryingsContext, AVertexOnlyProgramWithCapturesLinks) {
  // The first source declares its output with out; the second uses varying and also writes the
  // built-in colour, so a user varying is captured next to a fixed output.
  const char* sources[] = {
      "#version 410\nout vec4 v;\nvoid main() { v = vec4(3.0); gl_Position = vec4(0.0); }\n",
      "#version 120\nvarying vec4 v;\nvoid main() { v = vec4(3.0); gl_FrontColor = v; gl_Position = ftransform(); }\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const GLuint program = gl<GLuint>("glCreateProgram");
    attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, source}});
    request(program, {"v"}, GL_INTERLEAVED_ATTRIBS);
    EXPECT_EQ(linkStatus(program), 1) << programInfoLog(program);
    // The link must not even warn about the absent fragment stage, which the status alone would
    // not show.
    EXPECT_EQ(programInfoLog(program), "");
    const Described described = describe(program, 0);
    EXPECT_EQ(described.name, "v");
    EXPECT_EQ(described.type, GLenum(GL_FLOAT_VEC4));
    gl("glDeleteProgram", program);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// A program of a vertex stage alone lays its texture coordinates out in
// consecutive fixed slots, one per element: each element is captured on
// its own from its own register, in element order, and the whole array is
// captured as both elements.
TEST_F(XfbVaryingsContext, AVertexOnlyProgramCapturesEachTextureCoordinate) {
  struct Capture {
    const char* name;
    GLsizei size;
  };
  struct Case {
    const char* what;
    std::vector<Capture> captures;
  };
  // The same shader is used for each case and only the request differs. The whole array is one
  // capture of size 2 under a single index, while the elements named one by one are two captures
  // of size 1.
  const Case cases[] = {
      {"each element", {{"gl_TexCoord[0]", 1}, {"gl_TexCoord[1]", 1}}},
      {"the second element alone", {{"gl_TexCoord[1]", 1}}},
      {"the whole array", {{"gl_TexCoord", 2}}},
  };
  // It is kept across the cases and filled by the first one, which has to start with element 0.
  // Were the second element alone to run first, its register would be taken for element 0's and
  // the expected values would be one too high.
  std::optional<uint32_t> firstRegister;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = gl<GLuint>("glCreateProgram");
    attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, "#version 120\nvarying vec4 gl_TexCoord[2];\n"
                                                          "void main() { gl_TexCoord[0] = vec4(1.0);\n"
                                                          "  gl_TexCoord[1] = vec4(2.0); gl_Position = vec4(0.0); }\n"}});
    std::vector<std::string> names;
    for (const Capture& capture : c.captures)
      names.push_back(capture.name);
    request(program, names, GL_INTERLEAVED_ATTRIBS);
    ASSERT_EQ(linkStatus(program), 1) << programInfoLog(program);
    EXPECT_EQ(programInfoLog(program), "");
    for (GLuint i = 0; i < c.captures.size(); ++i) {
      const Described described = describe(program, i);
      EXPECT_EQ(described.name, c.captures[i].name);
      EXPECT_EQ(described.size, c.captures[i].size);
      EXPECT_EQ(described.type, GLenum(GL_FLOAT_VEC4));
    }
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
    gl("glUseProgram", program);
    const size_t start = kernel().submittedBatches().size();
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glEndTransformFeedback");
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // One declaration of all four components per captured element, the
    // registers of the two slots one after the other: the first case
    // finds where element 0 is, the others read the same layout.
    const std::vector<uint32_t> declarations = streamZeroDeclarations(start);
    // The first declaration is indexed next, so an empty list has to end the test here.
    ASSERT_FALSE(declarations.empty());
    if (!firstRegister)
      firstRegister = declarations[0] >> 4;
    // With element 0 in register r, the cases expect r and r + 1, then r + 1 alone, then r and r +
    // 1 again. The loop index supplies the step within the whole array; an element named alone has
    // only index 0, so the second one is recognised by its name.
    std::vector<uint32_t> expected;
    for (const Capture& capture : c.captures)
      for (GLsizei e = 0; e < capture.size; ++e)
        expected.push_back((*firstRegister + (std::string(capture.name) == "gl_TexCoord[1]" ? 1u : uint32_t(e))) << 4 |
                           0xFu);
    EXPECT_EQ(declarations, expected);
    gl("glUseProgram", GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&buffer));
    gl("glDeleteProgram", program);
  }
}

// Program binaries and the link cache carry the captures: a reloaded
// program must describe them and hold the declarations
// glBeginTransformFeedback needs, without linking again.
class XfbReloadContext : public XfbVaryingsContext {
protected:
  // The override turns the shader cache on for this fixture; without it the last part of the test
  // could not be answered from the link cache.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableShaderCache", "0"}};
  }

  static constexpr const char* kCapturingVertex =
      "#version 410\nout vec3 a;\nout float b;\n"
      "void main() { a = vec3(1.0); b = 2.0; gl_Position = vec4(0.0); }\n";

  // Both programs built here have the same sources and the same request, which lets the second
  // link find what the first one stored.
  GLuint capturingProgram() {
    const GLuint program = compiledProgram(kCapturingVertex);
    request(program, {"a", "gl_SkipComponents2", "b"}, GL_INTERLEAVED_ATTRIBS);
    return program;
  }

  static void expectCapturing(GLuint program, const char* what) {
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << what << ": " << programInfoLog(program);
    EXPECT_EQ(programParameter(program, GL_TRANSFORM_FEEDBACK_VARYINGS), 3) << what;
    struct Case {
      GLuint index;
      const char* name;
      GLsizei size;
      GLenum type;
    } cases[] = {{0, "a", 1, GL_FLOAT_VEC3}, {1, "gl_SkipComponents2", 2, 0}, {2, "b", 1, GL_FLOAT}};
    for (const Case& c : cases) {
      const Described described = describe(program, c.index);
      EXPECT_EQ(described.name, c.name) << what << " " << c.index;
      EXPECT_EQ(described.size, c.size) << what << " " << c.index;
      EXPECT_EQ(described.type, c.type) << what << " " << c.index;
    }
    GLuint buffer = 0;
    // The buffer gets no storage because nothing is drawn, but one must be bound:
    // glBeginTransformFeedback is refused when a buffer the captures use is missing.
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
    gl("glUseProgram", program);
    // Errors of the setup are taken out here, so the next check speaks for
    // glBeginTransformFeedback alone.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << what;
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << what << ": the capture declarations are there";
    // Capturing has to end before the program is unbound, since glUseProgram is refused while
    // transform feedback is active.
    gl("glEndTransformFeedback");
    gl("glUseProgram", GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&buffer));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << what;
  }
};

TEST_F(XfbReloadContext, CapturesComeBackFromABinaryAndFromTheLinkCache) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const GLuint linked = capturingProgram();
  ASSERT_EQ(linkStatus(linked), 1) << programInfoLog(linked);
  expectCapturing(linked, "linked");

  const GLint length = programParameter(linked, GL_PROGRAM_BINARY_LENGTH);
  ASSERT_GT(length, 0);
  std::vector<uint8_t> bytes(size_t(length), 0);
  GLsizei written = -1;
  GLenum format = 0;
  gl("glGetProgramBinary", linked, GLsizei(length), &written, &format, static_cast<void*>(bytes.data()));
  ASSERT_EQ(written, length);
  backEnd.reset();
  // This program gets neither shaders nor a capture request, so everything it describes afterwards
  // must have come out of the binary.
  const GLuint loaded = gl<GLuint>("glCreateProgram");
  gl("glProgramBinary", loaded, format, static_cast<const void*>(bytes.data()), GLsizei(bytes.size()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectCapturing(loaded, "loaded from a binary");

  const GLuint cached = capturingProgram();
  // The shaders of this program were compiled when it was built, before the reset, so the count
  // covers the link alone. Zero requests then tells a cached answer from a second full link, which
  // would describe the same captures.
  backEnd.reset();
  ASSERT_EQ(linkStatus(cached), 1) << programInfoLog(cached);
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "answered from the link cache";
  expectCapturing(cached, "answered from the link cache");
  for (GLuint program : {linked, loaded, cached})
    gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
