// Bindless handles in sampler and image uniforms through the loaded driver,
// on a device that offers bindless textures: programs declaring handle
// uniforms link, glProgramUniformHandleui64ARB and its vector form store
// handles the getters read back, refuse the uniforms and calls that take
// none, clip at the array's end, and run at once inside a display list; a
// later unit setter replaces the handle.
#include "tests/support/ShaderCompileContext.h"

#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Every uniform is used, so that each stays active.
constexpr const char* kFragment =
    "#version 440\n#extension GL_ARB_bindless_texture : require\n"
    "layout(bindless_sampler) uniform sampler2D hs;\n"
    "layout(bindless_sampler) uniform sampler2D hsa[3];\n"
    "layout(bindless_image, rgba8) uniform readonly image2D himg[2];\n"
    "uniform sampler2D s;\nuniform vec2 v2;\nuniform bvec2 b2;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  c = texture(hs, v2) + texture(hsa[0], v2) + texture(hsa[1], v2) + texture(hsa[2], v2) + texture(s, v2);\n"
    "  c += imageLoad(himg[0], ivec2(0)) + imageLoad(himg[1], ivec2(0));\n"
    "  if (b2.y) c += vec4(1.0);\n"
    "}\n";

constexpr GLuint64 kHighOneLowTwo = 0x100000002ull;
constexpr GLint kFarLocation = 100000;
constexpr GLint kUntouched = -7;
// glNewList's mode that records without running (a compatibility enum).
constexpr GLenum kCompileList = 0x1300;

class HandleUniforms : public ShaderCompileContext {
protected:
  sim::SimulatedGpu simulatedGpu() const override { return bindlessTextureGpu(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    program = gl<GLuint>("glCreateProgram");
    fragmentShader = compiled(GL_FRAGMENT_SHADER, kFragment, "fs");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex));
    gl("glAttachShader", program, fragmentShader);
    linkExpectingSuccess(program);
  }

  GLint loc(const char* name) const {
    GLint location = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(location, 0) << name;
    return location;
  }

  /// What glGetUniformiv writes at \p location, with one value past it to
  /// show where the write ends.
  std::vector<GLint> ints(GLint location) const {
    std::vector<GLint> values(3, kUntouched);
    gl("glGetUniformiv", program, location, values.data());
    return values;
  }

  std::vector<GLuint> uints(GLint location) const {
    std::vector<GLuint> values(3, GLuint(kUntouched));
    gl("glGetUniformuiv", program, location, values.data());
    return values;
  }

  GLuint program = 0;
  GLuint fragmentShader = 0;
};

class DebugHandleUniforms : public HandleUniforms {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// The getters return the low word alone for a sampler or image: a handle
// of high word 1 and low word 2 reads back as the single value 2, whether
// the program is in use (its values live on the device) or not.
TEST_F(HandleUniforms, AHandleReadsBackAsItsLowWord) {
  struct Case {
    const char* what;
    GLuint inUse;
  };
  for (const Case& c : {Case{"not in use", 0}, Case{"in use", program}}) {
    SCOPED_TRACE(c.what);
    gl("glUseProgram", c.inUse);
    gl("glProgramUniformHandleui64ARB", program, loc("hs"), kHighOneLowTwo);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ints(loc("hs")), (std::vector<GLint>{2, kUntouched, kUntouched}));
    EXPECT_EQ(uints(loc("hs")), (std::vector<GLuint>{2, GLuint(kUntouched), GLuint(kUntouched)}));

    // Any 64-bit value is a handle: no range check.
    const GLuint64 top = ~GLuint64(0);
    gl("glProgramUniformHandleui64vARB", program, loc("hs"), GLsizei(1), &top);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ints(loc("hs"))[0], -1);
  }
  gl("glUseProgram", GLuint(0));
}

// Every refusal records its error and leaves the stored handle as it was;
// only the type mismatch of a handle-sized non-opaque uniform posts the
// mismatch text.
TEST_F(DebugHandleUniforms, RefusedCallsLeaveTheHandleAlone) {
  gl("glProgramUniformHandleui64ARB", program, loc("hs"), kHighOneLowTwo);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  const GLuint64 handles[3] = {5, 6, 7};
  const GLuint p = program;
  const std::vector<LoggedCallCase> cases = {
      {"a sampler declared without handle", [&] { gl("glProgramUniformHandleui64ARB", p, loc("s"), handles[0]); },
       GL_INVALID_OPERATION, nullptr},
      {"a vec2 float", [&] { gl("glProgramUniformHandleui64ARB", p, loc("v2"), handles[0]); }, GL_INVALID_OPERATION,
       "mismatched type setting uniform \"v2\""},
      {"a bvec2", [&] { gl("glProgramUniformHandleui64ARB", p, loc("b2"), handles[0]); }, GL_INVALID_OPERATION,
       nullptr},
      {"count 2 on the non-array handle",
       [&] { gl("glProgramUniformHandleui64vARB", p, loc("hs"), GLsizei(2), handles); }, GL_INVALID_OPERATION,
       nullptr},
      {"a negative count", [&] { gl("glProgramUniformHandleui64vARB", p, loc("hs"), GLsizei(-1), handles); },
       GL_INVALID_VALUE, nullptr},
      {"a location past the table", [&] { gl("glProgramUniformHandleui64ARB", p, kFarLocation, handles[0]); },
       GL_INVALID_OPERATION, nullptr},
      {"the vector form past the table",
       [&] { gl("glProgramUniformHandleui64vARB", p, kFarLocation, GLsizei(1), handles); }, GL_INVALID_OPERATION,
       nullptr},
      {"location -2", [&] { gl("glProgramUniformHandleui64ARB", p, GLint(-2), handles[0]); }, GL_INVALID_OPERATION,
       nullptr},
      {"a shader's name", [&] { gl("glProgramUniformHandleui64ARB", fragmentShader, loc("hs"), handles[0]); },
       GL_INVALID_OPERATION, "\"fs\" is not linked"},
      {"location -1", [&] { gl("glProgramUniformHandleui64ARB", p, GLint(-1), handles[0]); }, GL_NO_ERROR, nullptr},
      {"count 0", [&] { gl("glProgramUniformHandleui64vARB", p, loc("hs"), GLsizei(0), handles); }, GL_NO_ERROR,
       nullptr},
  };
  checkLoggedCalls(cases, [&] { EXPECT_EQ(ints(loc("hs"))[0], 2); });
  EXPECT_EQ(ints(loc("s"))[0], 0);
}

// Count 3 at element 1 of three elements: elements 1 and 2 take the first
// two handles, the third is ignored and element 0 keeps its handle.
TEST_F(HandleUniforms, TheVectorFormClipsAtTheArrayEnd) {
  const GLuint64 first = 0x900000001ull;
  gl("glProgramUniformHandleui64ARB", program, loc("hsa[0]"), first);
  const GLuint64 handles[3] = {0x500000011ull, 0x600000012ull, 0x700000013ull};
  gl("glProgramUniformHandleui64vARB", program, loc("hsa[1]"), GLsizei(3), handles);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(loc("hsa[0]"))[0], 1);
  EXPECT_EQ(ints(loc("hsa[1]"))[0], 0x11);
  EXPECT_EQ(ints(loc("hsa[2]"))[0], 0x12);
}

// An image handle array set to the handles it holds stays as it is;
// changing one of them stores the whole run.
TEST_F(HandleUniforms, ImageHandlesAreComparedBeforeTheyAreStored) {
  const GLuint64 held[2] = {0x100000021ull, 0x100000022ull};
  gl("glProgramUniformHandleui64vARB", program, loc("himg"), GLsizei(2), held);
  gl("glProgramUniformHandleui64vARB", program, loc("himg"), GLsizei(2), held);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(loc("himg[0]"))[0], 0x21);
  EXPECT_EQ(ints(loc("himg[1]"))[0], 0x22);

  const GLuint64 changed[2] = {0x100000021ull, 0x100000023ull};
  gl("glProgramUniformHandleui64vARB", program, loc("himg"), GLsizei(2), changed);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(loc("himg[0]"))[0], 0x21);
  EXPECT_EQ(ints(loc("himg[1]"))[0], 0x23);
}

// A unit setter on a handle sampler takes it over: what it stores is what
// reads back.
TEST_F(HandleUniforms, ALaterUnitSetterReplacesTheHandle) {
  gl("glProgramUniformHandleui64ARB", program, loc("hs"), kHighOneLowTwo);
  const GLint unit = 5;
  gl("glProgramUniform1iv", program, loc("hs"), GLsizei(1), &unit);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(loc("hs"))[0], 5);
}

// The handle setters are not recorded into a display list: they run at
// once, also while a list is being compiled.
TEST_F(HandleUniforms, InsideADisplayListTheSetterRunsAtOnce) {
  const GLuint list = gl<GLuint>("glGenLists", GLsizei(1));
  gl("glNewList", list, kCompileList);
  gl("glProgramUniformHandleui64ARB", program, loc("hs"), kHighOneLowTwo);
  gl("glEndList");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(loc("hs"))[0], 2);
  gl("glDeleteLists", list, GLsizei(1));
}

} // namespace
} // namespace qa::test
