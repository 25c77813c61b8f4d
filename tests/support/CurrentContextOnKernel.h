// A GL context of a chosen version on the simulated device, current on the
// test's thread, for tests that call the entry points directly; TearDown
// lets the kernel finish every batch before the context goes.
#pragma once

#include "tests/core/context/ContextOnKernelFixture.h"
#include "tests/support/BatchDecoder.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace qa::test {

class CurrentContextOnKernel : public ContextOnKernelFixture {
protected:
  void TearDown() override {
    destroyCurrentContext();
    ContextOnKernelFixture::TearDown();
  }

  /// The fixture's own set-up followed by createCurrentContext, for the
  /// SetUp of a fixture whose tests all run on one such context; a fatal
  /// failure when any step fails. Callers wrap it in
  /// ASSERT_NO_FATAL_FAILURE.
  void setUpCurrentContext(int32_t major, int32_t minor, ContextProfile profile) {
    ContextOnKernelFixture::SetUp();
    if (HasFatalFailure())
      return;
    createCurrentContext(major, minor, profile);
  }

  /// Creates ctx with the version major.minor of profile on Device and
  /// makes it current; a fatal failure when either step fails. Callers
  /// wrap it in ASSERT_NO_FATAL_FAILURE.
  void createCurrentContext(int32_t major, int32_t minor, ContextProfile profile) {
    ASSERT_NO_FATAL_FAILURE(createContext(major, minor, profile, ctx));
    setCurrentGlContext(ctx);
  }

  /// Creates into \p shared a context of the version major.minor of
  /// profile on Device that shares ctx's object tables; it is not made
  /// current, and the caller destroys it. Callers wrap it in
  /// ASSERT_NO_FATAL_FAILURE.
  void createSharingContext(int32_t major, int32_t minor, ContextProfile profile, GlContext*& shared) {
    ASSERT_NO_FATAL_FAILURE(createContext(major, minor, profile, shared));
    ASSERT_EQ(shareObjectTables(ctx, shared), int32_t(ShareDone));
  }

  /// Runs \p body with a new context of the version major.minor of profile
  /// current and named by ctx, sharing the first context's object tables;
  /// then completes the batches, makes the first context current again
  /// and destroys the other. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void inSharingContext(int32_t major, int32_t minor, ContextProfile profile, const std::function<void()>& body) {
    GlContext* const first = ctx;
    GlContext* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(createSharingContext(major, minor, profile, second));
    setCurrentGlContext(second);
    ctx = second;
    body();
    kernel().completeAllBatches();
    setCurrentGlContext(first);
    ctx = first;
    destroyGlContext(second);
  }

  /// Creates \p made with the version major.minor of profile on Device.
  void createContext(int32_t major, int32_t minor, ContextProfile profile, GlContext*& made) {
    ContextVersion version{};
    ASSERT_EQ(resolveContextVersion(version, major, minor, profile, false, false), 0);
    GlContextOwner owner{nullptr, nullptr, Device, {}};
    made = createGlContext(owner, &version);
    ASSERT_NE(made, nullptr);
  }

  /// Completes the kernel's batches, then releases ctx; nothing without one.
  void destroyCurrentContext() {
    if (!ctx)
      return;
    kernel().completeAllBatches();
    setCurrentGlContext(nullptr);
    destroyGlContext(ctx);
    ctx = nullptr;
  }

  /// The hardware half the context keeps in its region.
  GpuContextState& gpu() {
    return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  }

  /// The commands \p call appends to the batch segment current before it,
  /// decoded.
  std::vector<DecodedCommand> commandsAppendedBy(const std::function<void()>& call) {
    const BatchSegment& segment = *gpu().indirectState.currentSegment;
    const uint32_t from = segment.len;
    call();
    std::vector<uint32_t> dwords((segment.len - from) / 4);
    if (!dwords.empty())
      std::memcpy(dwords.data(), segment.buf + from, dwords.size() * 4);
    return decodeBatch(dwords).Commands;
  }

  GlContext* ctx = nullptr;
};

/// A compatibility 4.4 context current for every test of the fixture, its
/// creation leaving no error.
class CompatibilityContextOnKernel : public CurrentContextOnKernel {
protected:
  void SetUp() override {
    CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
};

} // namespace qa::test
