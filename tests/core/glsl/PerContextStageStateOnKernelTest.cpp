// Two contexts of one share group over the simulated kernel drawing one
// program: each keeps its own place of the stage's default block in its
// own upload pool and its own pending bindings, so a draw in one context
// neither hides a uniform change nor a binding from the other. Also the
// per-draw refresh from two threads, one context each.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/StageResourceBinding.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/resources/BufferObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResourcePool.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace qa {
namespace {

/// The link places a stage's storage blocks from its storage entry 0 on.
constexpr uint32_t kOnlyStorageBlockEntry = 0;

constexpr const char* kVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// The array is too large for the registers: it lives in the default block.
constexpr const char* kFragment = "#version 430\nuniform vec4 fbig[64];\nuniform int k;\n"
                                  "layout(std430, binding = 2) buffer Data { vec4 d[]; };\n"
                                  "out vec4 c;\nvoid main() { c = fbig[k] + d[1]; }\n";

class PerContextStageStateOnKernel : public test::ProgramContextOnKernel {
protected:
  void SetUp() override {
    test::ProgramContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    first = ctx;
    ASSERT_NO_FATAL_FAILURE(createSharingContext(4, 4, ProfileCompatibility, second));
    first->resolvedSettings.cb2cr = 1;
    second->resolvedSettings.cb2cr = 1;
    program = test::linkedProgram(kVertex, kFragment);
    ASSERT_NE(program, 0u);
    element = glGetUniformLocation(program, "fbig[3]");
    ASSERT_GE(element, 0);
  }
  void TearDown() override {
    if (second) {
      enter(second);
      glUseProgram(0);
      glDeleteBuffers(1, &secondData);
      enter(first);
      glUseProgram(0);
      glDeleteBuffers(1, &firstData);
      glDeleteProgram(program);
      kernel().completeAllBatches();
      destroyGlContext(second);
    }
    test::ProgramContextOnKernel::TearDown();
  }

  void enter(GlContext* context) {
    setCurrentGlContext(context);
    ctx = context;
  }
  /// In the current context: a 1 KiB storage buffer at point 2 and the
  /// program in use.
  GLuint bindStorageAndUse() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, name);
    std::vector<uint8_t> bytes(1024, 0x11);
    glBufferData(GL_SHADER_STORAGE_BUFFER, 1024, bytes.data(), GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, name);
    glUseProgram(program);
    return name;
  }
  GpuResource* blockOf(GLuint name) {
    const auto* object = static_cast<const BufferObject*>(findObject(ctx->bufferTable, name));
    return object && object->store.uploader ? object->store.uploader->resource : nullptr;
  }
  HardwareProgram& fragment() { return *ctx->programManager->boundStages[kFragmentStage]; }
  StageDrawState& state() { return ctx->programManager->stageDrawState[kFragmentStage]; }
  GpuResourcePool& pool() { return *gpu().hardware.pools[kFragmentStage]; }
  const SurfaceCacheEntry& storageEntry() {
    return gpu().hardware.shadow->storageSurfaces[fragment().hardwareStage][kOnlyStorageBlockEntry];
  }
  /// The element's four floats at this context's last copy of the block.
  std::vector<float> uploadedElement() {
    const UniformSlot* slot = nullptr;
    for (const UniformSlot& s : fragment().userSlots)
      if (s.present && s.residence == kSlotInMemory && !slot)
        slot = &s;
    std::vector<float> values(4, -1.0f);
    const auto* mapped = static_cast<const uint8_t*>(pool().current ? pool().current->mappedAddress : nullptr);
    const uint32_t elementOffset = 3 * 16;
    if (mapped && slot)
      std::memcpy(values.data(), mapped + state().ringOffset + slot->offset * 4 + elementOffset, 16);
    return values;
  }

  GlContext* first = nullptr;
  GlContext* second = nullptr;
  GLuint program = 0;
  GLint element = -1;
  GLuint firstData = 0;
  GLuint secondData = 0;
};

// The first context draws first and so takes the program's dirty marks;
// the second still binds its own storage buffer and uploads the block into
// its own pool; a value set in one context reaches the other's next copy.
TEST_F(PerContextStageStateOnKernel, EachContextBindsItsOwnBuffersAndUploadsItsOwnCopy) {
  firstData = bindStorageAndUse();
  glUniform4f(element, 1.0f, 2.0f, 3.0f, 4.0f);
  draw::validateDerivedState(ctx);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(storageEntry().resource, blockOf(firstData));
  EXPECT_EQ(state().ring, &pool());
  EXPECT_EQ(uploadedElement(), (std::vector<float>{1, 2, 3, 4}));

  enter(second);
  secondData = bindStorageAndUse();
  draw::validateDerivedState(ctx);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(storageEntry().resource, blockOf(secondData)) << "its own buffer, not none";
  EXPECT_EQ(state().ring, &pool()) << "its own pool";
  EXPECT_EQ(uploadedElement(), (std::vector<float>{1, 2, 3, 4}));

  // A new value set in the second context, drawn there first: the first
  // context's next upload copies it too, though the second one's draw
  // consumed the program's dirty mark.
  glUniform4f(element, 5.0f, 6.0f, 7.0f, 8.0f);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(uploadedElement(), (std::vector<float>{5, 6, 7, 8}));
  enter(first);
  ctx->flags |= kFlagWordStageConstants;
  draw::validateDerivedState(ctx);
  EXPECT_EQ(uploadedElement(), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(storageEntry().resource, blockOf(firstData));
}

// One thread per context, each running the per-draw refresh of the bound
// stages in a loop: each finds its own buffer bound and its own pool
// holding its copy.
TEST_F(PerContextStageStateOnKernel, TwoThreadsDrawingOneProgramEachFindTheirOwnBindings) {
  firstData = bindStorageAndUse();
  enter(second);
  secondData = bindStorageAndUse();
  setCurrentGlContext(nullptr);
  bool firstOk = true;
  bool secondOk = true;
  auto run = [this](GlContext* context, GLuint data, bool& ok) {
    setCurrentGlContext(context);
    GpuContextState& own = *std::launder(reinterpret_cast<GpuContextState*>(context->hardwareContextRegion));
    for (int i = 0; i < 50; ++i) {
      context->flags |= kFlagWordStageConstants | kFlagWordBlockBindings;
      ProgramManager::updateStageResources(context);
      HardwareProgram& stage = *context->programManager->boundStages[kFragmentStage];
      const SurfaceCacheEntry& entry =
          own.hardware.shadow->storageSurfaces[stage.hardwareStage][kOnlyStorageBlockEntry];
      const auto* object = static_cast<const BufferObject*>(findObject(context->bufferTable, data));
      ok = ok && entry.resource == object->store.uploader->resource &&
           context->programManager->stageDrawState[kFragmentStage].ring == own.hardware.pools[kFragmentStage];
    }
    setCurrentGlContext(nullptr);
  };
  std::thread a(run, first, firstData, std::ref(firstOk));
  std::thread b(run, second, secondData, std::ref(secondOk));
  a.join();
  b.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  enter(first);
}

} // namespace
} // namespace qa
