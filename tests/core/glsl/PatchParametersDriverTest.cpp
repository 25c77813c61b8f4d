// Through the loaded driver: the patch-parameter entry points and their
// aliases check their name and range on a desktop core context and on an
// OpenGL ES 3.1 context, where glPrimitiveBoundingBox is reached too; and
// the count reaches the hull stage of the next patch draw, whose variant is
// compiled for it.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

constexpr GLfloat kLevels[4] = {2.0f, 3.0f, 4.0f, 5.0f};

class PatchParametersContext : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

class PatchParametersGlesContext : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(PatchParametersContext, NamesAndCountsAreChecked) {
  checkErrors({
      {"33 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(33)); }, GL_INVALID_VALUE},
      {"0 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(0)); }, GL_INVALID_VALUE},
      {"32 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(32)); }, GL_NO_ERROR},
      {"1 vertex", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(1)); }, GL_NO_ERROR},
      {"a level through the integer form",
       [] { gl("glPatchParameteri", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), GLint(1)); }, GL_INVALID_ENUM},
      {"inner levels", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), kLevels); },
       GL_NO_ERROR},
      {"outer levels", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), kLevels); },
       GL_NO_ERROR},
      {"the count through the float form", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_VERTICES), kLevels); },
       GL_INVALID_ENUM},
  });
}

// A null array of levels is not read (GL asks for no error there); the
// name check still comes first.
TEST_F(PatchParametersContext, ANullLevelArrayIsNotRead) {
  const GLfloat* none = nullptr;
  checkErrors({
      {"null inner levels", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), none); },
       GL_NO_ERROR},
      {"null outer levels", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), none); },
       GL_NO_ERROR},
      {"null with a bad name", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_VERTICES), none); },
       GL_INVALID_ENUM},
  });
}

TEST_F(PatchParametersGlesContext, TheAliasesAndTheBoxReachTheSameChecks) {
  checkErrors({
      {"EXT, 33 vertices", [] { gl("glPatchParameteriEXT", GLenum(GL_PATCH_VERTICES), GLint(33)); },
       GL_INVALID_VALUE},
      {"OES, 32 vertices", [] { gl("glPatchParameteriOES", GLenum(GL_PATCH_VERTICES), GLint(32)); }, GL_NO_ERROR},
      {"core name, 0 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(0)); },
       GL_INVALID_VALUE},
      {"EXT float form, bad name", [] { gl("glPatchParameterfvEXT", GLenum(GL_PATCH_VERTICES), kLevels); },
       GL_INVALID_ENUM},
      {"OES float form, outer levels",
       [] { gl("glPatchParameterfvOES", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), kLevels); }, GL_NO_ERROR},
      {"a box with its corners swapped",
       [] {
         gl("glPrimitiveBoundingBox", 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
       },
       GL_NO_ERROR},
      {"the EXT box", [] { gl("glPrimitiveBoundingBoxEXT", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f); },
       GL_NO_ERROR},
  });
}

class PatchDrawContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// The hull variant's compile request carries the input control-point
// count of the hull stage (bits 3 to 8 of the request's first 16-bit word
// from byte 56): each accepted count is the one the next patch draw's hull
// stage is compiled for, the largest and the smallest included, and a
// refused count leaves the last one.
TEST_F(PatchDrawContext, TheNextPatchDrawsHullStageTakesTheCount) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready());
  backEnd.reset();
  constexpr uint32_t kHullCompileSlot = 11;
  constexpr uint32_t kCallerRequest = 56;
  const auto hullCounts = [&](size_t first) {
    std::vector<uint32_t> counts;
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    for (size_t i = first; i < slots.size(); ++i) {
      uint8_t request[ZIVIDO_REQUEST_SIZE];
      if (slots[i] == kHullCompileSlot && backEnd.request(uint32_t(i), request) != -1)
        counts.push_back(uint32_t(request[kCallerRequest] | request[kCallerRequest + 1] << 8) >> 3 & 0x3F);
    }
    return counts;
  };
  const GLuint p = gl<GLuint>("glCreateProgram");
  for (const auto& stage : std::vector<std::pair<GLenum, const char*>>{
           {GL_VERTEX_SHADER, "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
           {GL_TESS_CONTROL_SHADER, "#version 310 es\n#extension GL_EXT_tessellation_shader : require\n"
                                    "layout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n"},
           {GL_TESS_EVALUATION_SHADER, "#version 310 es\n#extension GL_EXT_tessellation_shader : require\n"
                                       "layout(triangles) in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n"},
           {GL_FRAGMENT_SHADER, "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                                "void main() { c = vec4(1.0); }\n"}})
    gl("glAttachShader", p, compiled(stage.first, stage.second));
  linkExpectingSuccess(p);
  gl("glUseProgram", p);
  GLuint vertexArray = 0;
  gl("glGenVertexArrays", GLsizei(1), &vertexArray);
  gl("glBindVertexArray", vertexArray);
  const struct Step {
    GLint vertices;
    GLenum error;
    std::vector<uint32_t> compiled;
  } steps[] = {{32, GL_NO_ERROR, {32}}, {33, GL_INVALID_VALUE, {}}, {1, GL_NO_ERROR, {1}},
               {0, GL_INVALID_VALUE, {}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.vertices);
    const size_t first = backEnd.compileSlots().size();
    gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), step.vertices);
    EXPECT_EQ(glError(), step.error);
    gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(32));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(hullCounts(first), step.compiled);
  }
  gl("glFlush");
  backEnd.reset();
}

} // namespace
} // namespace qa::test
