// What the back-end interface tests share: a process's shader platform
// block and interface, stage modules with real bitcode, and the calls the
// process made to syslog and dlclose (both defined by the test program).
#ifndef QA_TESTS_PLATFORM_BACKENDTESTSUPPORT_H
#define QA_TESTS_PLATFORM_BACKENDTESTSUPPORT_H

#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/LLVMContext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa::test {

/// Messages written to syslog and dlclose calls, since the last clear.
std::vector<std::string> &syslogLines();
int &dlcloseCalls();

/// Whether the stage compile of \p family answered 1.
inline bool compilesOnBackEnd(int32_t family, ShaderIrModule &module, const uint8_t (&state)[kVxcStateRecordSize],
                              void **output) {
  return compileStageWithBackEnd(family, module, state, output) == 1;
}

/// A platform block for a family-12 GPU, and modules made for it.
class BackendFixture : public ::testing::Test {
protected:
  void SetUp() override {
    syslogLines().clear();
    dlcloseCalls() = 0;
    PLATFORM platform = {};
    platform.eRenderCoreFamily = CORE_ORV9;
    platform.usDeviceID = 0x1912;
    SkuFeatureTable sku = {};
    sku.Bytes[2] = 0x20;
    GtSystemInfo gt = {};
    gt.EUCount = 24;
    block = buildPlatformInfo(&sku, &gt, platform);
    ASSERT_NE(block, nullptr);
  }

  void TearDown() override {
    for (ShaderIrHandle *handle : handles) {
      ShaderIrHandle::release(handle);
      delete handle;
    }
    destroyShaderPlatformBlock(&block);
    destroyVxcInterface();
  }

  /// A module of \p stage holding an empty, valid LLVM module.
  ShaderIrModule &makeModule(uint8_t stage) {
    ShaderIrHandle *handle = nullptr;
    EXPECT_EQ(createShaderIrModule(1, getShaderPlatformDesc(block), stage, &context, &handle), 1);
    handles.push_back(handle);
    return *handle->module;
  }

  VxcInterface &vxc() { return *getShaderPlatformDesc(block); }

  llvm::LLVMContext context;
  ShaderPlatformBlock *block = nullptr;
  std::vector<ShaderIrHandle *> handles;
};

} // namespace qa::test

#endif // QA_TESTS_PLATFORM_BACKENDTESTSUPPORT_H
