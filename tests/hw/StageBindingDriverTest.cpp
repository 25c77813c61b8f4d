// Program use through the loaded driver binds each stage's cache: the clip
// command's array-index bit follows whether the vertex or geometry stage
// writes the layer, and the set-up command's point-width source (dword 3
// bit 11, 1 = from state) whether the last stage writes the point size
// and, in a desktop context, whether GL_PROGRAM_POINT_SIZE lets it; each
// sent by the next draw.
#include "tests/hw/StageProgramDriver.h"

#include <string>

namespace qa::test {
namespace {

constexpr const char* kStageBindingPlainVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kLayerGeometry =
    "#version 310 es\n#extension GL_EXT_geometry_shader : require\nlayout(triangles) in;\n"
    "layout(triangle_strip, max_vertices = 3) out;\n"
    "void main() { gl_Position = gl_in[0].gl_Position; gl_Layer = 1; EmitVertex(); }\n";
constexpr const char* kStageBindingFragment =
    "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// Clip command DW3 bit 5: no stage writes the render-target array index.
constexpr uint32_t kNoArrayIndex = 1u << 5;
/// Set-up command DW3 bit 11: the point width comes from state.
constexpr uint32_t kWidthFromState = 1u << 11;
constexpr const char* kPointSizeVertex =
    "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; gl_PointSize = 4.0; }\n";

class StageBindingDriver : public StageProgramDriver {
protected:
  /// Dword 3 of the last command named \p name that a draw with \p p sends.
  uint32_t drawAndReadDword3(GLuint p, const std::string& name) {
    gl("glUseProgram", p);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    uint32_t dword = 0xFFFFFFFFu;
    for (const SubmittedCommand& f : commandsSince(start))
      if (name == f.command.name())
        dword = f.command.dword(3);
    EXPECT_NE(dword, 0xFFFFFFFFu) << name << " was not sent";
    return dword;
  }

  /// Dword 3 of the set-up command the GPU holds after a draw with \p p:
  /// the newest one sent so far, since a draw sends it only when it
  /// changed.
  uint32_t setupDword3After(GLuint p) {
    gl("glUseProgram", p);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    for (const SubmittedCommand& f : commandsSince(start))
      if (std::string("SETUP") == f.command.name())
        setupDword3 = f.command.dword(3);
    return setupDword3;
  }

  uint32_t setupDword3 = 0xFFFFFFFFu;
};

TEST_F(StageBindingDriver, TheClipCommandFollowsAGeometryStageThatWritesTheLayer) {
  bindVertexData();
  const GLuint layered = program({compiled(GL_VERTEX_SHADER, kStageBindingPlainVertex),
                                  compiled(GL_GEOMETRY_SHADER, kLayerGeometry),
                                  compiled(GL_FRAGMENT_SHADER, kStageBindingFragment)});
  const GLuint plain = program({compiled(GL_VERTEX_SHADER, kStageBindingPlainVertex), compiled(GL_FRAGMENT_SHADER, kStageBindingFragment)});
  EXPECT_EQ(drawAndReadDword3(layered, "CLIP") & kNoArrayIndex, 0u);
  EXPECT_EQ(drawAndReadDword3(plain, "CLIP") & kNoArrayIndex, kNoArrayIndex);
  EXPECT_EQ(drawAndReadDword3(layered, "CLIP") & kNoArrayIndex, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// An ES program's own point size holds until another program is used,
// whatever the framebuffer.
TEST_F(StageBindingDriver, AProgramsPointSizeHoldsAcrossFramebufferChanges) {
  bindVertexData();
  const GLuint sized = program({compiled(GL_VERTEX_SHADER, kPointSizeVertex), compiled(GL_FRAGMENT_SHADER, kStageBindingFragment)});
  const GLuint plain = program({compiled(GL_VERTEX_SHADER, kStageBindingPlainVertex), compiled(GL_FRAGMENT_SHADER, kStageBindingFragment)});
  EXPECT_EQ(setupDword3After(sized) & kWidthFromState, 0u);
  GLuint framebuffer = 0, colour = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  EXPECT_EQ(setupDword3After(sized) & kWidthFromState, 0u) << "on a framebuffer object";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  EXPECT_EQ(setupDword3After(sized) & kWidthFromState, 0u) << "back on the window";
  EXPECT_EQ(setupDword3After(plain) & kWidthFromState, kWidthFromState);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// A core context: a program's point size only under GL_PROGRAM_POINT_SIZE.
class DesktopStageBindingDriver : public StageBindingDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(DesktopStageBindingDriver, GlProgramPointSizeLetsTheProgramsSizeThrough) {
  bindVertexData();
  const char* sizedVertex =
      "#version 330 core\nin vec4 p;\nvoid main() { gl_Position = p; gl_PointSize = 4.0; }\n";
  const char* plainVertex = "#version 330 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint sized = program({compiled(GL_VERTEX_SHADER, sizedVertex), compiled(GL_FRAGMENT_SHADER, fragment)});
  const GLuint plain = program({compiled(GL_VERTEX_SHADER, plainVertex), compiled(GL_FRAGMENT_SHADER, fragment)});
  const struct Step {
    const char* what;
    GLuint program;
    const char* enable;
    uint32_t fromState;
  } steps[] = {
      {"GL_PROGRAM_POINT_SIZE off", sized, nullptr, kWidthFromState},
      {"glEnable(GL_PROGRAM_POINT_SIZE)", sized, "glEnable", 0},
      {"a program without a point size", plain, nullptr, kWidthFromState},
      {"the sized program again", sized, nullptr, 0},
      {"glDisable(GL_PROGRAM_POINT_SIZE)", sized, "glDisable", kWidthFromState},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.enable)
      gl(step.enable, GLenum(GL_PROGRAM_POINT_SIZE));
    EXPECT_EQ(setupDword3After(step.program) & kWidthFromState, step.fromState);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Each bind forgets what the stage's selection published, the URB needs
// included, which point into the selected variant: a program deleted
// after its use leaves nothing the next program of another pipeline shape
// reads when its shape change checks the stages' URB needs (that check
// read the deleted program's variants before, under AddressSanitizer a
// use after free).
TEST_F(DesktopStageBindingDriver, AProgramDeletedAfterItsUseLeavesNoVariantForTheNextShapeChange) {
  const char* vertex = "#version 400 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const char* control = "#version 400 core\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n";
  const char* evaluation = "#version 400 core\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n";
  const char* fragment = "#version 400 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  bindVertexData();
  for (int round = 0; round < 3; ++round) {
    const GLuint tessellating =
        program({compiled(GL_VERTEX_SHADER, vertex), compiled(GL_TESS_CONTROL_SHADER, control),
                 compiled(GL_TESS_EVALUATION_SHADER, evaluation), compiled(GL_FRAGMENT_SHADER, fragment)});
    gl("glUseProgram", tessellating);
    gl("glDrawArrays", GLenum(GL_PATCHES), GLint(0), GLsizei(3));
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", tessellating);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << round;
  }
}

// A geometry program that writes the viewport index switches the clip
// command to the highest viewport index (dword 3 bits 0 to 3 = 15); the
// next program without it switches back to 0.
TEST_F(DesktopStageBindingDriver, AViewportIndexWriterClipsAgainstSixteenViewports) {
  bindVertexData();
  const char* vertex = "#version 410 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const char* geometry = "#version 410 core\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                         "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position;\n"
                         "gl_ViewportIndex = 1; EmitVertex(); } }\n";
  const char* fragment = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  constexpr uint32_t kHighestViewportIndex = 0xF;
  const GLuint indexed = program({compiled(GL_VERTEX_SHADER, vertex), compiled(GL_GEOMETRY_SHADER, geometry),
                                  compiled(GL_FRAGMENT_SHADER, fragment)});
  const GLuint plain = program({compiled(GL_VERTEX_SHADER, vertex), compiled(GL_FRAGMENT_SHADER, fragment)});
  EXPECT_EQ(drawAndReadDword3(indexed, "CLIP") & kHighestViewportIndex, 15u);
  EXPECT_EQ(drawAndReadDword3(plain, "CLIP") & kHighestViewportIndex, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
