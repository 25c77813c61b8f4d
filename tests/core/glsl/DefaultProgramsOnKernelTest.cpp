// The context's default programs on an OpenGL ES 3.1 context over the
// simulated kernel, compiled by the back-end stand-in: made once under
// their fixed keys, bound fragment stage and vertex stage, drawn with
// whatever the draw's keys without another compile, their pixel-shader
// command sent once per batch, released at destruction without touching a
// program bound since, and nothing made or bound when a compile fails;
// the compile of a driver-generated fragment program behind them.
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StandInBackEnd.h"

#include "core/context/CompilerServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/DefaultProgramIr.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VertexStageOps.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::countOf;

constexpr uint64_t kFragmentKeyDirty = 1ull << 14;
constexpr uint64_t kVertexKeyDirty = 1ull << 10;

class DefaultProgramsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    setFaults = reinterpret_cast<void (*)(uint32_t)>(dlsym(backEnd.handle, "zividoSetFaults"));
    ASSERT_NE(setFaults, nullptr);
    // What the driver's load installs for contexts that compile and draw.
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(3, 1, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    backEnd.reset();
  }
  void TearDown() override {
    if (setFaults)
      setFaults(0);
    test::CurrentContextOnKernel::TearDown();
  }

  HardwareContext& hw() { return gpu().hardware; }
  FragmentShaderVariantCache* fragment() {
    return static_cast<FragmentShaderVariantCache*>(hw().defaultFragmentProgram);
  }
  VertexShaderVariantCache* vertex() { return static_cast<VertexShaderVariantCache*>(hw().defaultVertexProgram); }

  /// The names of the commands one draw appends to the batch.
  std::vector<std::string> drawnCommands() {
    std::vector<std::string> names;
    for (const test::DecodedCommand& c : commandsAppendedBy([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }))
      names.push_back(c.name());
    return names;
  }

  test::StandInBackEnd backEnd;
  void (*setFaults)(uint32_t) = nullptr;
};

TEST_F(DefaultProgramsOnKernel, TheyAreMadeOnceUnderTheirFixedKeys) {
  EXPECT_EQ(hw().defaultFragmentProgram, nullptr) << "a new context has none";
  EXPECT_EQ(hw().defaultVertexProgram, nullptr);
  ASSERT_TRUE(buildDefaultPrograms(ctx));
  EXPECT_EQ(backEnd.compileRequests(), 2u);
  ASSERT_NE(fragment(), nullptr);
  ASSERT_NE(vertex(), nullptr);
  EXPECT_EQ(fragment()->ignoreKey, 1);
  EXPECT_EQ(vertex()->ignoreKey, 1);

  ASSERT_EQ(fragment()->variantMap.size(), 1u);
  uint8_t expected[kFragmentKeyBytes] = {};
  expected[0] = 19;
  expected[9] = 254;
  const FragmentVariantKey& key = fragment()->variantMap.begin()->first;
  EXPECT_EQ(std::memcmp(&key, expected, sizeof expected), 0) << "byte 0 = 19, byte 9 = 254, all else 0";
  EXPECT_NE(ProgramHw::perContextDescriptor(*fragment(), ctx), nullptr) << "its one variant is usable";

  const void* made[2] = {fragment(), vertex()};
  ASSERT_TRUE(buildDefaultPrograms(ctx));
  EXPECT_EQ(backEnd.compileRequests(), 2u) << "existing programs are not made again";
  EXPECT_EQ(made[0], hw().defaultFragmentProgram);
  EXPECT_EQ(made[1], hw().defaultVertexProgram);
}

// The vertex program's key is the current vertex key with byte 0 bit 2
// cleared and bit 1 the last-stage value the shape keeps: the vertex key's
// own bit 1 (shape 0), the geometry key's bit 0 (shapes 1 and 3), the
// domain key's bit 0 (shape 2).
TEST_F(DefaultProgramsOnKernel, TheVertexProgramTakesTheCurrentVertexKeyWithTheLastStagesBit) {
  struct Case {
    int32_t shape;
    uint8_t vertex, geometry, domain;
    uint8_t made;
  };
  const Case cases[] = {
      {0, 0x07, 0x00, 0x00, 0x03}, {0, 0x04, 0x01, 0x01, 0x00}, {1, 0x06, 0x01, 0x00, 0x02},
      {1, 0x02, 0x00, 0x01, 0x00}, {2, 0x01, 0x00, 0x01, 0x03}, {3, 0x00, 0x01, 0x00, 0x02},
  };
  StageKeyImages& keys = hw().stageKeys;
  const uint8_t saved[3] = {keys.vertex[0], keys.geometry[0], keys.domain[0]};
  const int32_t savedShape = hw().pipelineShape;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " vertex " << int(c.vertex));
    releaseDefaultPrograms(ctx);
    hw().pipelineShape = c.shape;
    keys.vertex[0] = c.vertex;
    keys.geometry[0] = c.geometry;
    keys.domain[0] = c.domain;
    ASSERT_TRUE(buildDefaultPrograms(ctx));
    ASSERT_EQ(vertex()->variantMap.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&vertex()->variantMap.begin()->first)[0], c.made);
  }
  hw().pipelineShape = savedShape;
  keys.vertex[0] = saved[0];
  keys.geometry[0] = saved[1];
  keys.domain[0] = saved[2];
}

TEST_F(DefaultProgramsOnKernel, BoundTheyServeEveryKeyWithoutCompiling) {
  bindDefaultPrograms(ctx);
  ASSERT_EQ(hw().fragmentProgram, hw().defaultFragmentProgram);
  ASSERT_EQ(hw().vertexProgram, hw().defaultVertexProgram);
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const void* published = hw().fragmentStage.kernelInfo;
  ASSERT_NE(published, nullptr) << "the draw used the default fragment variant";
  backEnd.reset();
  // Fragment keys that differ in interpolation mode, sample shading, the
  // blend-state mask and the state word; and a changed vertex key.
  struct Case {
    const char* what;
    uint64_t flags;
    uint8_t blendMask;
    uint64_t dirty;
  };
  const Case cases[] = {
      {"interpolation mode 5", 5, 0, kFragmentKeyDirty},
      {"sample shading", 3ull << 16, 0, kFragmentKeyDirty},
      {"blend-state mask", 1ull << 10, 0x0F, kFragmentKeyDirty},
      {"state word", 1ull << 19, 0, kFragmentKeyDirty},
      {"vertex key", 0, 0, kVertexKeyDirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.dirty == kFragmentKeyDirty) {
      std::memcpy(hw().stageKeys.fragment, &c.flags, sizeof c.flags);
      hw().stageKeys.fragment[9] = c.blendMask;
    } else {
      hw().stageKeys.vertex[0] ^= 0x10;
    }
    hw().dirty.pipelineDirty |= c.dirty;
    glDrawArraysGles(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(backEnd.compileRequests(), 0u) << "no draw compiles";
    EXPECT_EQ(fragment()->variantMap.size(), 1u);
    EXPECT_EQ(vertex()->variantMap.size(), 1u);
    EXPECT_EQ(hw().fragmentStage.kernelInfo, published);
  }
}

TEST_F(DefaultProgramsOnKernel, ThePixelShaderCommandIsSentOnceAndAgainInANewBatch) {
  bindDefaultPrograms(ctx);
  EXPECT_EQ(countOf(drawnCommands(), "PIXEL_SHADER"), 1u) << "the first draw sends it";
  for (uint64_t flags : {0ull, 5ull, 3ull << 16}) {
    std::memcpy(hw().stageKeys.fragment, &flags, sizeof flags);
    hw().dirty.pipelineDirty |= kFragmentKeyDirty;
    EXPECT_EQ(countOf(drawnCommands(), "PIXEL_SHADER"), 0u) << "key flags " << flags;
  }
  ASSERT_TRUE(restartBatch(gpu()));
  EXPECT_EQ(countOf(drawnCommands(), "PIXEL_SHADER"), 1u) << "a new batch sends it again";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// Releasing unbinds a default program only from the slot it still holds.
TEST_F(DefaultProgramsOnKernel, ReleasingLeavesAStageBoundSinceInItsSlot) {
  struct Case {
    const char* what;
    bool fragmentReplaced;
    bool vertexReplaced;
  };
  for (const Case c : {Case{"both still bound", false, false}, Case{"fragment replaced", true, false},
                       Case{"vertex replaced", false, true}}) {
    SCOPED_TRACE(c.what);
    bindDefaultPrograms(ctx);
    ASSERT_NE(hw().fragmentProgram, nullptr);
    // Another stage cache stands in for a program bound since.
    int other = 0;
    if (c.fragmentReplaced)
      hw().fragmentProgram = &other;
    if (c.vertexReplaced)
      hw().vertexProgram = &other;
    releaseDefaultPrograms(ctx);
    EXPECT_EQ(hw().defaultFragmentProgram, nullptr);
    EXPECT_EQ(hw().defaultVertexProgram, nullptr);
    EXPECT_EQ(hw().fragmentProgram, c.fragmentReplaced ? &other : nullptr);
    EXPECT_EQ(hw().vertexProgram, c.vertexReplaced ? &other : nullptr);
    hw().fragmentProgram = nullptr;
    hw().vertexProgram = nullptr;
  }
}

TEST_F(DefaultProgramsOnKernel, AFailedCompileMakesAndBindsNothing) {
  setFaults(ZIVIDO_FAIL_COMPILE);
  EXPECT_FALSE(buildDefaultPrograms(ctx));
  EXPECT_EQ(hw().defaultFragmentProgram, nullptr);
  EXPECT_EQ(hw().defaultVertexProgram, nullptr);
  bindDefaultPrograms(ctx);
  EXPECT_EQ(hw().fragmentProgram, nullptr);
  EXPECT_EQ(hw().vertexProgram, nullptr);
  takeGlError(ctx);
  setFaults(0);
  EXPECT_TRUE(buildDefaultPrograms(ctx)) << "the next need tries again";
}

TEST_F(DefaultProgramsOnKernel, ForgettingClearsWithoutReleasing) {
  ASSERT_TRUE(buildDefaultPrograms(ctx));
  void* kept[2] = {hw().defaultFragmentProgram, hw().defaultVertexProgram};
  forgetDefaultPrograms(ctx);
  EXPECT_EQ(hw().defaultFragmentProgram, nullptr);
  EXPECT_EQ(hw().defaultVertexProgram, nullptr);
  // Still alive: they go with the context once handed back.
  EXPECT_EQ(static_cast<FragmentShaderVariantCache*>(kept[0])->variantMap.size(), 1u);
  hw().defaultFragmentProgram = kept[0];
  hw().defaultVertexProgram = kept[1];
}

// A failed draw-time binding puts the default programs into the slots of
// the current program's stages; using the program again gives them back.
TEST_F(DefaultProgramsOnKernel, UsingTheProgramAgainTakesItsStagesBackFromTheDefaults) {
  const GLuint program =
      test::linkedProgram("#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
                          "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  const void* vertexStage = hw().vertexProgram;
  const void* fragmentStage = hw().fragmentProgram;
  ASSERT_NE(vertexStage, nullptr);
  ASSERT_NE(fragmentStage, nullptr);
  bindDefaultPrograms(ctx);
  ASSERT_EQ(hw().vertexProgram, hw().defaultVertexProgram);
  ASSERT_EQ(hw().fragmentProgram, hw().defaultFragmentProgram);
  glUseProgram(program);
  EXPECT_EQ(hw().vertexProgram, vertexStage);
  EXPECT_EQ(hw().fragmentProgram, fragmentStage);
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glUseProgram(0);
  glDeleteProgram(program);
}

// The compile of a driver-generated fragment program over this layer's
// shader objects: a compile leaves the IR with its caller's references
// plus the cache's own, a failed one with the caller's alone, and a
// filled key is the context's current fragment key image with the
// program's bits.
class InternalFragmentCompileOnKernel : public DefaultProgramsOnKernel {
protected:
  void SetUp() override {
    DefaultProgramsOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ir = buildDefaultPixelShaderIr(getShaderPlatformDesc(gpu().indirectState.shaderPlatform));
    ASSERT_NE(ir, nullptr);
    backEnd.reset();
  }
  void TearDown() override {
    if (setFaults)
      setFaults(0);
    if (ir)
      ir->release();
    DefaultProgramsOnKernel::TearDown();
  }

  void destroy(FragmentShaderVariantCache* cache) {
    ShaderVariantCache* slot = cache;
    destroyShaderVariantCache(&gpu(), slot);
  }

  IntermediateShader* ir = nullptr;
};

TEST_F(InternalFragmentCompileOnKernel, EachCompileDropsTheReferencesItTook) {
  const struct Case {
    const char* what;
    uint32_t faults;
    bool made;
  } cases[] = {
      {"a compile", 0, true},
      {"a failed compile", ZIVIDO_FAIL_COMPILE, false},
      {"a compile after the failure", 0, true},
  };
  for (const Case& c : cases) {
    setFaults(c.faults);
    const int32_t held = ir->referenceCount();
    FragmentVariantKey key{};
    key.blendStateMask = 0x42;
    FragmentShaderVariantCache* cache = compileInternalFragmentShader(ctx, ir, false, key);
    EXPECT_EQ(cache != nullptr, c.made) << c.what;
    EXPECT_EQ(ir->referenceCount(), held + (c.made ? 1 : 0)) << c.what << ": the cache's reference alone is added";
    EXPECT_EQ(key.blendStateMask, 0x42) << c.what << ": a key given is compiled as it is";
    if (!cache)
      continue;
    ASSERT_EQ(cache->variantMap.size(), 1u) << c.what;
    EXPECT_EQ(cache->variantMap.begin()->first.blendStateMask, 0x42) << c.what;
    destroy(cache);
    EXPECT_EQ(ir->referenceCount(), held) << c.what << ": the cache's reference goes with it";
  }
}

TEST_F(InternalFragmentCompileOnKernel, AFilledKeyIsTheCurrentFragmentKeyImage) {
  uint8_t* image = gpu().hardware.stageKeys.fragment;
  image[0] |= 1u << 6;
  image[20] = 0x5A;
  image[kFragmentKeyBytes - 1] = 0xA5;
  uint8_t expected[kFragmentKeyBytes];
  std::memcpy(expected, image, sizeof expected);
  FragmentVariantKey key{};
  FragmentShaderVariantCache* cache = compileInternalFragmentShader(ctx, ir, true, key);
  ASSERT_NE(cache, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
  EXPECT_EQ(bytes[0] >> 6 & 1u, 0u) << "byte 0 bit 6 is cleared";
  EXPECT_EQ(std::memcmp(bytes + 3, expected + 3, sizeof expected - 3), 0) << "past the flag bytes, the image";
  destroy(cache);
}

} // namespace
} // namespace qa
