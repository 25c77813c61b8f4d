// The snapshot a compile or a link takes of its context: the fresh record,
// what a fill copies, the release of the per-stage scratch objects, and a
// compile or a link whose record cannot be allocated, on a bare context.
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/CompileLinkOptions.h"
#include "core/glsl/ShaderLookup.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>

// Non-throwing allocations fail from the armed count on: the options
// record is allocated this way.
namespace {
int64_t gNothrowAllocationsLeft = -1;
} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gNothrowAllocationsLeft == 0)
    return nullptr;
  if (gNothrowAllocationsLeft > 0)
    --gNothrowAllocationsLeft;
  return ::operator new(size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }

namespace qa::test {
namespace {

int64_t anyLoad(const void*, int64_t, void*, int64_t) { return 0; }
void anyStore(const void*, int64_t, const void*, int64_t) {}

TEST(CompileLinkOptions, AFreshRecordHasOneDrawBufferAndNothingElse) {
  CompileLinkOptions options;
  std::memset(&options, 0xA5, sizeof options);
  initCompileLinkOptions(options);
  initStageScratch(options.stageScratch);
  EXPECT_EQ(options.drawBufferCount, 1u);
  EXPECT_EQ(options.clipPlaneMask, 0u);
  EXPECT_EQ(options.cb2crActive, 0);
  EXPECT_EQ(options.defaultStateRecord, nullptr);
  EXPECT_EQ(options.contextRecord, nullptr);
  EXPECT_EQ(options.versionRecord, nullptr);
  EXPECT_EQ(options.contextSection, nullptr);
  EXPECT_EQ(options.extensionFlags, nullptr);
  EXPECT_EQ(options.cacheUsable, 0);
  EXPECT_EQ(options.contextVersionHash, 0u);
  EXPECT_EQ(options.storeCallback, nullptr);
  EXPECT_EQ(options.loadCallback, nullptr);
  for (StageScratch* scratch : options.stageScratch)
    EXPECT_EQ(scratch, nullptr);
}

class FilledOptions : public ::testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    saved = settings();
  }
  void TearDown() override {
    settings() = saved;
    freeGlContext(ctx);
  }

  CompileLinkOptions filled() const {
    CompileLinkOptions options;
    initCompileLinkOptions(options);
    initStageScratch(options.stageScratch);
    fillCompileLinkOptions(options, ctx);
    return options;
  }

  GlContext* ctx = nullptr;
  SettingsValues saved;
};

TEST_F(FilledOptions, TheSnapshotCopiesTheContextsState) {
  ctx->colorBuffer.drawBufferCount = 3;
  ctx->raster.clipPlaneEnableMask = 0x5; // GL_CLIP_DISTANCE0 and 2
  ctx->version.versionHash = 0x0123456789ABCDEFull;
  ctx->shaderCache = {anyLoad, anyStore};
  const CompileLinkOptions options = filled();
  EXPECT_EQ(options.drawBufferCount, 3u);
  EXPECT_EQ(options.clipPlaneMask, 0x5u);
  EXPECT_EQ(options.contextVersionHash, 0x0123456789ABCDEFull);
  EXPECT_EQ(options.loadCallback, &anyLoad);
  EXPECT_EQ(options.storeCallback, &anyStore);
  EXPECT_EQ(options.versionRecord, &ctx->version);
  EXPECT_EQ(options.defaultStateRecord, ctx->defaultStateRecord);
  EXPECT_EQ(options.contextSection, ctx->shaderCompilerContext);
  EXPECT_EQ(options.extensionFlags, ctx->info.extensions.enabled);
  EXPECT_NE(options.contextRecord, nullptr);
  for (StageScratch* scratch : options.stageScratch)
    EXPECT_EQ(scratch, nullptr);

  const ShaderCompileOptions compile = shaderCompileOptionsOf(options);
  EXPECT_EQ(compile.compileOptionsValue, 0x0123456789ABCDEFull);
  EXPECT_EQ(compile.load, &anyLoad);
  EXPECT_EQ(compile.store, &anyStore);
  EXPECT_EQ(compile.cacheEnabled, options.cacheUsable != 0);
}

// The disk cache may be used only with both settings 0 and both callbacks.
TEST_F(FilledOptions, CacheUsabilityFollowsTheSettingsAndBothCallbacks) {
  const struct {
    int32_t disableShaderCache;
    int32_t testProgramBinary;
    bool load;
    bool store;
    uint8_t usable;
  } cases[] = {
      {0, 0, true, true, 1},   {1, 0, true, true, 0},   {-1, 0, true, true, 0},
      {0, 1, true, true, 0},   {0, 0, false, true, 0},  {0, 0, true, false, 0},
      {0, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    settings().OGL_disableShaderCache = c.disableShaderCache;
    settings().OGL_testProgramBinary = c.testProgramBinary;
    ctx->shaderCache = {c.load ? anyLoad : nullptr, c.store ? anyStore : nullptr};
    const CompileLinkOptions options = filled();
    EXPECT_EQ(options.cacheUsable, c.usable)
        << c.disableShaderCache << " " << c.testProgramBinary << " " << c.load << " " << c.store;
    EXPECT_EQ(shaderCompileOptionsOf(options).cacheEnabled, c.usable != 0);
  }
}

// Constant promotion counts only as resolved at creation, with the
// resource streamer on.
TEST_F(FilledOptions, ConstantPromotionNeedsTheResourceStreamer) {
  const struct {
    int32_t cb2cr;
    int32_t disableResourceStreamer;
    uint8_t active;
  } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    ctx->resolvedSettings.cb2cr = c.cb2cr;
    ctx->resolvedSettings.disableResourceStreamer = c.disableResourceStreamer;
    EXPECT_EQ(filled().cb2crActive, c.active) << c.cb2cr << " " << c.disableResourceStreamer;
  }
}

struct CountedScratch : StageScratch {
  explicit CountedScratch(int& destroyed) : destroyed(destroyed) {}
  ~CountedScratch() override { ++destroyed; }
  int& destroyed;
};

TEST(CompileLinkOptions, ReleaseDestroysEachScratchObjectOnce) {
  StageScratch* scratch[kStageScratchCount];
  initStageScratch(scratch);
  int destroyed = 0;
  scratch[0] = new CountedScratch(destroyed);
  scratch[3] = new CountedScratch(destroyed);
  scratch[5] = new CountedScratch(destroyed);
  releaseStageScratch(scratch);
  EXPECT_EQ(destroyed, 3);
  for (StageScratch* entry : scratch)
    EXPECT_EQ(entry, nullptr);
  releaseStageScratch(scratch);
  EXPECT_EQ(destroyed, 3);
}

class UnallocatedOptions : public BareGlslContext {
protected:
  void TearDown() override {
    gNothrowAllocationsLeft = -1;
    BareGlslContext::TearDown();
  }
};

// A link without its options record fails as a link: GL_OUT_OF_MEMORY, the
// status cleared and the log saying why; with the record it runs again.
TEST_F(UnallocatedOptions, ALinkWithoutItsRecordIsOutOfMemoryAndUnlinked) {
  const GLuint name = glCreateProgram();
  ProgramObject* program = objectOf(name);
  ASSERT_NE(program, nullptr);
  program->linked = 1; // a last good link

  gNothrowAllocationsLeft = 0;
  glLinkProgram(name);
  gNothrowAllocationsLeft = -1;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  GLint status = -1;
  glGetProgramiv(name, GL_LINK_STATUS, &status);
  EXPECT_EQ(status, GL_FALSE);
  EXPECT_NE(std::strstr(program->infoLog.getText(), "Out of memory."), nullptr);

  glLinkProgram(name);
  EXPECT_NE(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  glDeleteProgram(name);
}

// A compile without its options record leaves the shader as it was.
TEST_F(UnallocatedOptions, ACompileWithoutItsRecordLeavesTheShader) {
  const GLuint name = glCreateShader(GL_VERTEX_SHADER);
  auto* shader = static_cast<ShaderObject*>(findGlslObject(ctx, name));
  ASSERT_NE(shader, nullptr);
  const char* source = "void main() {}";
  glShaderSource(name, 1, &source, nullptr);
  shader->compileStatus = 1; // an earlier successful compile
  ASSERT_TRUE(shader->infoLog.appendText("kept"));

  gNothrowAllocationsLeft = 0;
  glCompileShader(name);
  gNothrowAllocationsLeft = -1;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(shader->compileStatus, 1);
  EXPECT_STREQ(shader->infoLog.getText(), "kept");

  // With its record the compile runs; this context has no compiler.
  glCompileShader(name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(shader->compileStatus, 0);
  glDeleteShader(name);
}

} // namespace
} // namespace qa::test
