// The buffer SurfaceStates a draw binds, on a context over the simulated
// kernel: a uniform block's range reaches its buffer slot as elements of
// four floats, a storage block's as raw bytes, each decoded as the
// binding-table emitter will copy it.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/SurfaceStateDecoder.h"

#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/StageResourceBinding.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/dispatch/Implementations.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

/// The link places a stage's storage blocks from its storage entry 0 on.
constexpr uint32_t kOnlyStorageBlockEntry = 0;

constexpr const char* kVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Tint spans 100 bytes under std140: six vec4 elements take 96 and the float the last 4, which is
// the range the test binds. The shader reads from both blocks, so the link has to keep each of
// them active. The binding numbers 1 and 2 must match the indices given to glBindBufferRange.
constexpr const char* kFragment = "#version 430\n"
                                  "layout(std140, binding = 1) uniform Tint { vec4 tint[6]; float last; };\n"
                                  "layout(std430, binding = 2) buffer Data { vec4 d[]; };\n"
                                  "out vec4 c;\nvoid main() { c = tint[5] + last + d[1]; }\n";

class BufferSurfaceStatesOnKernel : public test::ProgramContextOnKernel {
protected:
  // Skips the GL calls when there is no context to make them on, and makes them before the base
  // class tears that context down.
  void TearDown() override {
    if (ctx) {
      // GL puts off deleting a program while it is current, so it is released first.
      glUseProgram(0);
      if (program)
        glDeleteProgram(program);
      glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    }
    test::ProgramContextOnKernel::TearDown();
  }

  // Leaves the new buffer bound to the target's generic binding point and records its name for
  // TearDown. The fill value only gives the store defined contents; no check reads it back.
  GLuint buffer(GLenum target, GLsizeiptr bytes) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    std::vector<uint8_t> data(size_t(bytes), 0x3C);
    glBufferData(target, bytes, data.data(), GL_STATIC_DRAW);
    buffers.push_back(name);
    return name;
  }
  // The cast is unchecked: it holds only while the name belongs to a program.
  ProgramObject* programObject() {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, program));
  }
  ShadowStateBlock& shadow() { return *gpu().hardware.shadow; }

  GLuint program = 0;
  std::vector<GLuint> buffers;
};

TEST_F(BufferSurfaceStatesOnKernel, ADrawBindsUniformAndStorageRangesAsTheirBufferSurfaces) {
  program = test::linkedProgram(kVertex, kFragment);
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  const GLuint uniforms = buffer(GL_UNIFORM_BUFFER, 1024);
  const GLuint storage = buffer(GL_SHADER_STORAGE_BUFFER, 4096);
  // Both ranges end well inside their buffers, at 356 of 1024 and 1064 of 4096 bytes, so a surface
  // sized from the whole buffer would fail the checks below.
  glBindBufferRange(GL_UNIFORM_BUFFER, 1, uniforms, 256, 100);
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, storage, 64, 1000);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));

  // No draw call is issued; validation alone has to carry the bindings into the shadow entries
  // read below.
  draw::validateDerivedState(ctx);
  ASSERT_EQ(ctx->programManager->stageReady[kFragmentStage], 1);
  const HardwareProgram* fragment = ctx->programManager->boundStages[kFragmentStage];
  ASSERT_NE(fragment, nullptr);
  const RuntimeUniformBlock* block = programObject()->uniformStorage->uniformBlocks[0].get();
  ASSERT_NE(block, nullptr);
  // The slot indexes the surface cache next, so a negative one has to stop the test here.
  ASSERT_GE(block->stageSlots[kFragmentStage], 0);

  // 100 bytes: 7 elements of 16 bytes, Width 6 (7 decoded), pitch 15.
  const SurfaceCacheEntry& uniform = shadow().surfaceCache[fragment->hardwareStage][block->stageSlots[kFragmentStage]];
  ASSERT_NE(uniform.resource, nullptr);
  const test::DecodedSurfaceState u = test::decodeSurfaceState(uniform.surfaceState);
  EXPECT_EQ(u.type, 4u);
  EXPECT_EQ(u.format, 0u);
  // 100 / 16 leaves a remainder of 4 bytes, so the count rounds up from 6 to 7 elements.
  EXPECT_EQ(u.width, 7u);
  EXPECT_EQ(u.height, 1u);
  EXPECT_EQ(u.depth, 1u);
  EXPECT_EQ(u.pitch, 16u);
  // The entry keeps the exact byte size, although seven whole elements would cover 112.
  EXPECT_EQ(uniform.sizeOrAuxMode, 100u);

  // 1000 raw bytes: n - 1 = 999 = 7 x 128 + 103.
  const SurfaceCacheEntry& raw = shadow().storageSurfaces[fragment->hardwareStage][kOnlyStorageBlockEntry];
  ASSERT_NE(raw.resource, nullptr);
  const test::DecodedSurfaceState s = test::decodeSurfaceState(raw.surfaceState);
  EXPECT_EQ(s.type, 4u);
  EXPECT_EQ(s.format, 0x1FFu);
  // The decoder adds one to each stored field: 103 becomes 104 here, and 7 becomes a height of 8.
  EXPECT_EQ(s.width, 104u);
  EXPECT_EQ(s.height, 8u);
  EXPECT_EQ(s.depth, 1u);
  EXPECT_EQ(s.pitch, 1u);
}

} // namespace
} // namespace qa
