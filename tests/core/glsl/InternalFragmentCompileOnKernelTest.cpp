// The compile of a driver-generated fragment program over this layer's
// shader objects, on an OpenGL ES 3.1 context over the simulated kernel
// with the back-end stand-in: a compile leaves the IR with its caller's
// references plus the cache's own, a failed one with the caller's alone,
// and a filled key is the context's current fragment key image with the
// program's bits.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StandInBackEnd.h"

#include "core/context/CompilerServices.h"
#include "core/context/GlError.h"
#include "core/glsl/DefaultProgramIr.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/IntermediateShader.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VertexStageOps.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

class InternalFragmentCompileOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to be
    // checked here before anything relies on the context.
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    setFaults = reinterpret_cast<void (*)(uint32_t)>(dlsym(backEnd.handle, "zividoSetFaults"));
    ASSERT_NE(setFaults, nullptr);
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(3, 1, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ir = buildDefaultPixelShaderIr(getShaderPlatformDesc(gpu().indirectState.shaderPlatform));
    ASSERT_NE(ir, nullptr);
    backEnd.reset();
  }
  void TearDown() override {
    // TearDown also runs after an incomplete SetUp, hence the null checks. The faults are cleared
    // so that no later test inherits a failing compile.
    if (setFaults)
      setFaults(0);
    if (ir)
      ir->release();
    test::CurrentContextOnKernel::TearDown();
  }

  void destroy(FragmentShaderVariantCache* cache) {
    // The destroy call takes a reference to a base-class pointer, which a derived pointer cannot
    // bind to, so the base pointer needs a variable of its own.
    ShaderVariantCache* slot = cache;
    destroyShaderVariantCache(&gpu(), slot);
  }

  test::StandInBackEnd backEnd;
  void (*setFaults)(uint32_t) = nullptr;
  IntermediateShader* ir = nullptr;
};

TEST_F(InternalFragmentCompileOnKernel, EachCompileDropsTheReferencesItTook) {
  // The last case repeats the first after a failure, to show that the failed compile left nothing
  // behind that disturbs the next one.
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
    // Read anew for each case, so every comparison is against the count just before that compile.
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
  // Sets the very bit that the filled key must have cleared; otherwise the check of byte 0 could
  // pass by chance.
  image[0] |= 1u << 6;
  image[20] = 0x5A;
  image[kFragmentKeyBytes - 1] = 0xA5;
  // A copy made before the compile, so the comparison does not depend on what the compile does to
  // the live image.
  uint8_t expected[kFragmentKeyBytes];
  std::memcpy(expected, image, sizeof expected);
  FragmentVariantKey key{};
  FragmentShaderVariantCache* cache = compileInternalFragmentShader(ctx, ir, true, key);
  ASSERT_NE(cache, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
  EXPECT_EQ(bytes[0] >> 6 & 1u, 0u) << "byte 0 bit 6 is cleared";
  // Bytes 0 to 2 are left out because the program's own bits go there. The marks at byte 20 and at
  // the last byte show that the copy reaches the end.
  EXPECT_EQ(std::memcmp(bytes + 3, expected + 3, sizeof expected - 3), 0) << "past the flag bytes, the image";
  destroy(cache);
}

} // namespace
} // namespace qa
