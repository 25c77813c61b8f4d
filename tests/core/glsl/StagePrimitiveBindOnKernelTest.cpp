// The primitive a domain or geometry bind records for the draw-mode
// checks, on a context over the simulated kernel: with a variant of the
// program that the context chose (the link's first one counts), the domain stage's record is the
// tessellator's output (GL_POINTS in point mode, GL_LINES for isolines,
// GL_TRIANGLES otherwise) and the geometry stage's the program's input
// primitive; in a context that chose no variant of the program, and once
// the stage is unbound, the record is not valid.
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawState.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

constexpr const char* kStagePrimitiveBindVertex = "#version 400\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kStagePrimitiveBindFragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kStagePrimitiveBindControl = "#version 400\nlayout(vertices = 3) out;\n"
                                 "void main() { gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
                                 "gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n";

GLuint linkedFrom(std::initializer_list<std::pair<GLenum, std::string>> shaders) {
  const GLuint program = glCreateProgram();
  for (const auto& shader : shaders)
    glAttachShader(program, test::compiledShader(shader.first, shader.second.c_str()));
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  return program;
}

class StagePrimitiveBindOnKernel : public test::ProgramContextOnKernel {
protected:
  void SetUp() override {
    test::ProgramContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    plain = test::linkedProgram(kStagePrimitiveBindVertex, kStagePrimitiveBindFragment);
  }
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::ProgramContextOnKernel::TearDown();
  }

  /// The record \p which of the bind state: after \p program is used
  /// (the link made the context's first variant), after a program without
  /// the stage, and after \p program is used again once the context drew
  /// with it.
  void expectRecord(GLuint program, GLenum mode, StagePrimitive StageBindState::*which, GLenum expected) {
    const StagePrimitive& recorded = gpu().hardware.stageBinds.*which;
    glUseProgram(program);
    EXPECT_TRUE(recorded.valid);
    EXPECT_EQ(recorded.type, uint32_t(expected));
    glDrawArrays(mode, 0, 6);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    glUseProgram(plain);
    EXPECT_FALSE(recorded.valid) << "the stage is unbound";
    glUseProgram(program);
    EXPECT_TRUE(recorded.valid);
    EXPECT_EQ(recorded.type, uint32_t(expected));
  }

  /// A context of the share group that never chose a variant of
  /// \p program records nothing valid.
  void expectNoRecordInASharingContext(GLuint program, StagePrimitive StageBindState::*which) {
    glUseProgram(0);
    ASSERT_NO_FATAL_FAILURE(inSharingContext(4, 4, ProfileCompatibility, [&] {
      glUseProgram(program);
      EXPECT_FALSE((gpu().hardware.stageBinds.*which).valid) << "no variant in the second context";
      glUseProgram(0);
    }));
  }

  GLuint plain = 0;
};

TEST_F(StagePrimitiveBindOnKernel, TheGeometryBindRecordsTheInputPrimitive) {
  const struct Case {
    const char* layout;
    GLenum mode;
    GLenum expected;
  } cases[] = {
      {"points", GL_POINTS, GL_POINTS},
      {"lines", GL_LINES, GL_LINES},
      {"triangles", GL_TRIANGLES, GL_TRIANGLES},
      {"lines_adjacency", GL_LINES_ADJACENCY, GL_LINES_ADJACENCY},
      {"triangles_adjacency", GL_TRIANGLES_ADJACENCY, GL_TRIANGLES_ADJACENCY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string geometry = std::string("#version 400\nlayout(") + c.layout +
                                 ") in;\nlayout(points, max_vertices = 1) out;\n"
                                 "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
    const GLuint program =
        linkedFrom({{GL_VERTEX_SHADER, kStagePrimitiveBindVertex}, {GL_GEOMETRY_SHADER, geometry}, {GL_FRAGMENT_SHADER, kStagePrimitiveBindFragment}});
    expectRecord(program, c.mode, &StageBindState::geometryPrimitive, c.expected);
    if (c.mode == GL_TRIANGLES)
      expectNoRecordInASharingContext(program, &StageBindState::geometryPrimitive);
  }
}

TEST_F(StagePrimitiveBindOnKernel, TheDomainBindRecordsTheTessellatorsOutput) {
  const struct Case {
    const char* layout;
    GLenum expected;
  } cases[] = {
      {"triangles", GL_TRIANGLES},
      {"quads", GL_TRIANGLES},
      {"isolines", GL_LINES},
      {"triangles, point_mode", GL_POINTS},
      {"isolines, point_mode", GL_POINTS},
  };
  glPatchParameteri(GL_PATCH_VERTICES, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string evaluation = std::string("#version 400\nlayout(") + c.layout +
                                   ") in;\nvoid main() { gl_Position = gl_in[0].gl_Position; }\n";
    const GLuint program = linkedFrom({{GL_VERTEX_SHADER, kStagePrimitiveBindVertex},
                                       {GL_TESS_CONTROL_SHADER, kStagePrimitiveBindControl},
                                       {GL_TESS_EVALUATION_SHADER, evaluation},
                                       {GL_FRAGMENT_SHADER, kStagePrimitiveBindFragment}});
    expectRecord(program, GL_PATCHES, &StageBindState::domainPrimitive, c.expected);
    if (c.expected == GL_LINES)
      expectNoRecordInASharingContext(program, &StageBindState::domainPrimitive);
  }
}

// The rasteriser's primitive class follows the primitive that reaches it:
// a geometry program's output whatever the draw's mode, and for patches
// the tessellator's output. The class is 0 for points, 1 for filled
// primitives and for lines one pixel wide, 0 for wider lines. Each row
// draws triangles without these stages first (class 1).
TEST_F(StagePrimitiveBindOnKernel, ThePrimitiveClassFollowsThePrimitiveThatReachesTheRasteriser) {
  auto geometry = [](const char* output) {
    const std::string source = std::string("#version 400\nlayout(triangles) in;\nlayout(") + output +
                               ", max_vertices = 3) out;\nvoid main() { for (int i = 0; i < 3; ++i) {\n"
                               "gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n";
    return linkedFrom({{GL_VERTEX_SHADER, kStagePrimitiveBindVertex}, {GL_GEOMETRY_SHADER, source}, {GL_FRAGMENT_SHADER, kStagePrimitiveBindFragment}});
  };
  auto tessellating = [](const char* layout) {
    const std::string source = std::string("#version 400\nlayout(") + layout +
                               ") in;\nvoid main() { gl_Position = gl_in[0].gl_Position; }\n";
    return linkedFrom({{GL_VERTEX_SHADER, kStagePrimitiveBindVertex},
                       {GL_TESS_CONTROL_SHADER, kStagePrimitiveBindControl},
                       {GL_TESS_EVALUATION_SHADER, source},
                       {GL_FRAGMENT_SHADER, kStagePrimitiveBindFragment}});
  };
  const struct Row {
    const char* what;
    GLuint program;
    GLenum mode;
    float lineWidth;
    uint8_t primitiveClass;
  } rows[] = {
      {"geometry points out of triangles", geometry("points"), GL_TRIANGLES, 1.0f, 0},
      {"geometry points out of triangles, wide lines", geometry("points"), GL_TRIANGLES, 3.0f, 0},
      {"geometry line strips one pixel wide", geometry("line_strip"), GL_TRIANGLES, 1.0f, 1},
      {"geometry line strips three pixels wide", geometry("line_strip"), GL_TRIANGLES, 3.0f, 0},
      {"geometry triangle strips, wide lines", geometry("triangle_strip"), GL_TRIANGLES, 3.0f, 1},
      {"tessellated triangles in point mode", tessellating("triangles, point_mode"), GL_PATCHES, 1.0f, 0},
      {"tessellated isolines one pixel wide", tessellating("isolines"), GL_PATCHES, 1.0f, 1},
      {"tessellated isolines three pixels wide", tessellating("isolines"), GL_PATCHES, 3.0f, 0},
      {"tessellated quads, wide lines", tessellating("quads"), GL_PATCHES, 3.0f, 1},
  };
  glPatchParameteri(GL_PATCH_VERTICES, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    glLineWidth(row.lineWidth);
    glUseProgram(plain);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_EQ(draw::drawState(ctx).emit.filledOrThinPrimitive, 1);
    glUseProgram(row.program);
    glDrawArrays(row.mode, 0, 3);
    EXPECT_EQ(draw::drawState(ctx).emit.filledOrThinPrimitive, row.primitiveClass);
    glDrawArrays(row.mode, 0, 3);
    EXPECT_EQ(draw::drawState(ctx).emit.filledOrThinPrimitive, row.primitiveClass) << "a second draw";
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa
