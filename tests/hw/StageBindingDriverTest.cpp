// Program use through the loaded driver binds each stage's cache: the clip
// command's array-index bit follows whether the vertex or geometry stage
// writes the layer, sent by the next draw.
#include "tests/hw/StageProgramDriver.h"

#include <string>

namespace qa::test {
namespace {

constexpr const char* kPlainVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kLayerGeometry =
    "#version 310 es\n#extension GL_EXT_geometry_shader : require\nlayout(triangles) in;\n"
    "layout(triangle_strip, max_vertices = 3) out;\n"
    "void main() { gl_Position = gl_in[0].gl_Position; gl_Layer = 1; EmitVertex(); }\n";
constexpr const char* kFragment =
    "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// Clip command DW3 bit 5: no stage writes the render-target array index.
constexpr uint32_t kNoArrayIndex = 1u << 5;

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
};

TEST_F(StageBindingDriver, TheClipCommandFollowsAGeometryStageThatWritesTheLayer) {
  bindVertexData();
  const GLuint layered = program({compiled(GL_VERTEX_SHADER, kPlainVertex),
                                  compiled(GL_GEOMETRY_SHADER, kLayerGeometry),
                                  compiled(GL_FRAGMENT_SHADER, kFragment)});
  const GLuint plain = program({compiled(GL_VERTEX_SHADER, kPlainVertex), compiled(GL_FRAGMENT_SHADER, kFragment)});
  EXPECT_EQ(drawAndReadDword3(layered, "CLIP") & kNoArrayIndex, 0u);
  EXPECT_EQ(drawAndReadDword3(plain, "CLIP") & kNoArrayIndex, kNoArrayIndex);
  EXPECT_EQ(drawAndReadDword3(layered, "CLIP") & kNoArrayIndex, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
