// Built-in state uniforms fed by the GL matrix and fog calls, on a compatibility
// context over the simulated kernel with the entry points called directly:
// a matrix loaded with glLoadMatrixf reaches, at the next draw, the
// built-in storage of the matrices the current program reads, and only
// those; a change made while another program was current still reaches
// the next program that reads it; the fog calls reach gl_Fog. Expected
// values follow the storage rule
// of the matrix writers: value slot c holds source elements c, 4 + c,
// 8 + c and 12 + c (c, 3 + c, 6 + c for gl_NormalMatrix).
#include "tests/core/glsl/BuiltInStorageOnKernel.h"

#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/VertexStageOps.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qa {
namespace {

constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701;
constexpr uint32_t kModelviewId = 0, kProjectionId = 1, kProductId = 2, kNormalId = 11;

/// Scales x, y, z by 2, 3 and 4; translates by (5, 6, 7).
constexpr float kScale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
constexpr float kTranslate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
/// kTranslate x kScale, worked by hand.
constexpr float kTranslatedScale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class BuiltInStateOnKernel : public test::BuiltInStorageOnKernel {
protected:
  void load(GLenum mode, const float* m) {
    glMatrixMode(mode);
    glLoadMatrixf(m);
  }
};

TEST_F(BuiltInStateOnKernel, LoadedMatricesReachTheMatricesTheProgramReads) {
  use("gl_ModelViewMatrix * gl_ProjectionMatrix * gl_ModelViewProjectionMatrix * p");
  draw();
  load(kGlModelview, kScale);
  load(kGlProjection, kTranslate);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  expectMatrix(kModelviewId, kScale);
  expectMatrix(kProjectionId, kTranslate);
  expectMatrix(kProductId, kTranslatedScale);
  glLoadIdentity();
  draw();
  expectMatrix(kProjectionId, kIdentity);
  expectMatrix(kProductId, kScale);
}

TEST_F(BuiltInStateOnKernel, AModelviewChangeWritesOnlyTheFormsTheProgramLists) {
  // A first program registers gl_ModelViewMatrix in the built-in storage.
  use("gl_ModelViewMatrix * p");
  draw();
  use("vec4(gl_NormalMatrix * p.xyz, 1.0)");
  draw();
  constexpr float kDiagonal[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1};
  load(kGlModelview, kDiagonal);
  draw();
  // The inverse transpose's upper 3 x 3 of the diagonal: 1/2, 1/4, 1/8.
  const float normal[9] = {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f};
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 3; ++r)
      EXPECT_EQ(valueOf(kNormalId, c, r), normal[3 * r + c]) << "slot " << c << " word " << r;
  expectMatrix(kModelviewId, kIdentity);
  EXPECT_EQ(ctx->builtInSources.dirtyWord & FixedFunctionDirty::Modelview, 0u);
  EXPECT_NE(ctx->drawDirty.flags & DrawDirtyFlag::DepthRange, 0u);
}

TEST_F(BuiltInStateOnKernel, AChangeMadeWhileAnotherProgramIsCurrentReachesTheNextReader) {
  const GLuint reader = use("gl_ModelViewMatrix * p");
  draw();
  use("p");
  load(kGlModelview, kScale);
  draw();
  glUseProgram(reader);
  draw();
  expectMatrix(kModelviewId, kScale);
}

TEST_F(BuiltInStateOnKernel, FogCallsReachGlFog) {
  constexpr GLenum kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66;
  constexpr uint32_t kColorId = 150, kDensityId = 151, kScaleId = 154;
  // A program reading any member of gl_Fog lists them all.
  use("p * gl_Fog.color * gl_Fog.scale");
  draw();
  EXPECT_EQ(valueOf(kColorId, 0, 0), 0.0f) << "the initial colour";
  EXPECT_EQ(valueOf(kScaleId, 0, 0), 1.0f) << "1 / (end - start) of the initial range";
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  glFogfv(kFogColor, colour);
  glFogf(kFogStart, 2.0f);
  glFogf(kFogEnd, 6.0f);
  glFogf(kFogDensity, 3.0f);
  draw();
  EXPECT_EQ(valueOf(kDensityId, 0, 0), 3.0f);
  for (uint32_t w = 0; w < 4; ++w)
    EXPECT_EQ(valueOf(kColorId, 0, w), colour[w]) << "colour word " << w;
  EXPECT_EQ(valueOf(kScaleId, 0, 0), 0.25f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BuiltInStateOnKernel, MatrixModeTakesOnlyTheMatrixModes) {
  glMatrixMode(0x1703);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glMatrixMode(kGlProjection);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->matrixStacks.current, &ctx->matrixStacks.projection);
}

} // namespace
} // namespace qa
