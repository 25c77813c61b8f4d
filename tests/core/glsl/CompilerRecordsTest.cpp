// The compiler context a GL context gets from the driver's compiler
// operations: the process's shader platform block, the context's version,
// the GLSL version code and extensions the context offers, so that the
// context's compiles run.
// The front end's headers come first: its extension ids share their names
// with the GL headers' extension macros.
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include "core/context/CompilerServices.h"
#include "core/context/ContextLimits.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "hw/ShaderPlatformHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qa {
namespace {

// A GL context's version, extension table and limits, the process's block
// held as a hardware context holds it, and the driver's compiler operations.
class CompilerRecordsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SettingsBlock &block = settingsBlock();
    if (!block.loaded) {
      SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
      loadSettingsInto(block, none);
    }
    installGlslCompilerOps();
    installShaderPlatformOps();
    PLATFORM platform = {};
    platform.eRenderCoreFamily = CORE_ORV9;
    SkuFeatureTable sku = {};
    GtSystemInfo gt = {};
    ASSERT_NE(attachShaderPlatform(platform, &sku, &gt), nullptr);
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(initContextInfo(ctx));
    pool = contextCompilerOps().createPool();
    // The front end allocates from the pool of the thread's current context.
    currentContextTls().currentContext = ctx;
    setCurrentPoolAllocator(pool);
  }

  void TearDown() override {
    if (compiler)
      contextCompilerOps().destroyCompiler(compiler);
    setCurrentPoolAllocator(nullptr);
    currentContextTls().currentContext = nullptr;
    contextCompilerOps().destroyPool(&pool);
    destroyExtensionTable(ctx->info.extensions);
    freeGlContext(ctx);
    detachShaderPlatform();
    destroyVxcInterface();
  }

  OwnedShaderCompilerContext &create(int32_t major, int32_t minor, int32_t profile) {
    EXPECT_EQ(resolveContextVersion(ctx->version, major, minor, profile, false, false), VersionResolved);
    buildContextExtensionTable(ctx->version, ctx->info.extensions);
    initContextLimits(ctx);
    compiler = contextCompilerOps().createCompiler(ctx);
    EXPECT_NE(compiler, nullptr);
    return *reinterpret_cast<OwnedShaderCompilerContext *>(compiler);
  }

  bool compile(OwnedShaderCompilerContext &owned, uint8_t stage, const std::string &source) {
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = stage;
    record.count = 1;
    record.strings = strings;
    CompileResult *result = nullptr;
    const bool compiled = owned.compiler.compileShader(record, &result);
    log = result ? result->getInfoLogText() : "";
    destroyCompileResult(result);
    return compiled;
  }

  bool advertises(const OwnedShaderCompilerContext &owned, const char *name) {
    const CapabilityRecord &record = *owned.records.capabilities;
    for (uint32_t i = 0; i < record.advertisedCount; ++i)
      if (std::strcmp(getDriverExtensionName(record.advertised[i]), name) == 0)
        return record.supported[record.advertised[i]] != 0;
    return false;
  }

  GlContext *ctx = nullptr;
  PoolAllocator *pool = nullptr;
  ShaderCompilerContext *compiler = nullptr;
  std::string log;
};

TEST_F(CompilerRecordsTest, ADesktopContextCompilesAtItsGlslVersion) {
  OwnedShaderCompilerContext &owned = create(4, 4, ProfileCompatibility);
  EXPECT_EQ(owned.platform, currentShaderPlatform());
  EXPECT_EQ(owned.records.environment.versionRow, ctx->version.versionIndex);
  EXPECT_EQ(owned.records.environment.apiVersion, 22u) << "GLSL 4.40";
  EXPECT_EQ(owned.records.environment.apiKind, ApiKind::CompatibilityDesktop);
  EXPECT_EQ(owned.records.environment.isEs, 0);
  EXPECT_EQ(owned.records.resources.words[5], ctx->info.limits.maxCombinedTextureImageUnits);
  ASSERT_NE(owned.records.capabilities, nullptr);

  // The advertised ids are in name order and exactly the enabled ones.
  const CapabilityRecord &record = *owned.records.capabilities;
  ASSERT_GT(record.advertisedCount, 0u);
  for (uint32_t i = 1; i < record.advertisedCount; ++i)
    EXPECT_LT(std::strcmp(getDriverExtensionName(record.advertised[i - 1]),
                          getDriverExtensionName(record.advertised[i])), 0);
  // An extension of the desktop set is offered to the shaders.
  EXPECT_TRUE(advertises(owned, "GL_ARB_gpu_shader5"));
  EXPECT_TRUE(compile(owned, 0, "#version 150\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n")) << log;
  EXPECT_TRUE(compile(owned, 0, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n")) << log;
  EXPECT_FALSE(compile(owned, 0, "#version 440\nvoid main() { gl_Position = undeclared; }\n"));
}

TEST_F(CompilerRecordsTest, AnEsContextCompilesEsShaders) {
  OwnedShaderCompilerContext &owned = create(3, 1, ProfileGles2);
  EXPECT_EQ(owned.records.environment.apiVersion, 14u) << "GLSL ES 3.10";
  EXPECT_EQ(owned.records.environment.apiKind, ApiKind::Es);
  EXPECT_EQ(owned.records.environment.isEs, 1);
  EXPECT_EQ(owned.records.environment.isEs31OrLater, 1);
  EXPECT_TRUE(compile(owned, 4,
                      "#version 310 es\nprecision mediump float;\nout vec4 color;\n"
                      "void main() { color = vec4(1.0); }\n"))
      << log;
  EXPECT_FALSE(advertises(owned, "GL_ARB_gpu_shader5")) << "not an ES extension";
  EXPECT_FALSE(compile(owned, 0, "#version 310 es\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n"));
}

TEST_F(CompilerRecordsTest, NoPlatformBlockNoCompilerContext) {
  detachShaderPlatform();
  ASSERT_EQ(currentShaderPlatform(), nullptr);
  EXPECT_EQ(resolveContextVersion(ctx->version, 4, 4, ProfileCompatibility, false, false), VersionResolved);
  buildContextExtensionTable(ctx->version, ctx->info.extensions);
  EXPECT_EQ(contextCompilerOps().createCompiler(ctx), nullptr);
  PLATFORM platform = {};
  SkuFeatureTable sku = {};
  GtSystemInfo gt = {};
  ASSERT_NE(attachShaderPlatform(platform, &sku, &gt), nullptr);  // for TearDown
}

} // namespace
} // namespace qa
