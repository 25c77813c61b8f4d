// The compression buffer of a multisampled colour texture as the compute
// runtime is handed it, on a context over the simulated kernel. No GL call
// gives a texture's colour tracking a compression buffer, so each case
// gives the tracking of a four-sample GL_RGBA8 texture one (or none) by
// hand: a buffer that keeps samples goes into the control fields with its
// own layout, apart from the texture's buffer; an idle one, or none, is
// not handed out and the texture is shared without it.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ComputeSharing.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/TextureSharing.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxLifecycle.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

class TextureSharingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    createCurrentContext(4, 4, ProfileCore);
  }
};

TEST_F(TextureSharingOnKernel, AMultisampledColourTextureHandsOutACompressionBufferThatKeepsSamples) {
  enum class Aux { None, Idle, KeepsSamples };
  struct Case {
    const char* what;
    Aux aux;
    bool exported;
  };
  const Case cases[] = {
      {"no compression buffer", Aux::None, false},
      {"a compression buffer that holds nothing", Aux::Idle, false},
      {"a compression buffer that keeps samples", Aux::KeepsSamples, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 32, 32, GL_TRUE);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->storage, nullptr);
    SurfRes* tracking = texture->storage->planes[0];
    ASSERT_NE(tracking, nullptr) << "the colour storage is tracked";
    ASSERT_EQ(tracking->path, kSurfResPathMultisampleColor);
    // The storage made a compression buffer that keeps samples; each case
    // puts its own in its place and gives the storage's back afterwards.
    ASSERT_NE(tracking->aux.allocation, nullptr) << "the storage made its compression buffer";
    EXPECT_EQ(tracking->aux.idle, 0) << "it keeps samples";
    const AuxAllocation own = tracking->aux;
    tracking->aux = AuxAllocation{};

    const AuxSurfaceAllocator& allocator = *defaultAuxSurfaceAllocator();
    GpuResource* made = nullptr;
    if (c.aux != Aux::None) {
      made = allocator.allocateColorAux(*tracking);
      ASSERT_NE(made, nullptr);
      ASSERT_NE(made->kernelBuffer, nullptr);
      tracking->aux.allocation = made;
      tracking->aux.kind = kAuxAllocationColor;
      tracking->aux.idle = c.aux == Aux::Idle ? 1 : 0;
    }
    SharedTextureDesc desc{};
    desc.name = name;
    EXPECT_TRUE(describeTextureForSharing(ctx, *texture, desc));
    EXPECT_GT(desc.primeFd, 0);
    EXPECT_EQ(desc.samples, 4u);
    if (c.exported) {
      EXPECT_GT(desc.controlPrimeFd, 0);
      EXPECT_NE(desc.controlPrimeFd, desc.primeFd);
      EXPECT_EQ(desc.controlResourceDesc, made->kernelBuffer->resourceInfo) << "the compression buffer's layout";
      EXPECT_NE(desc.controlResourceDesc, desc.resourceDesc);
    } else {
      EXPECT_EQ(desc.controlPrimeFd, 0);
      EXPECT_EQ(desc.controlResourceDesc, nullptr);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (made) allocator.freeAux(made);
    tracking->aux = own;
    glDeleteTextures(1, &name);
  }
}

} // namespace
} // namespace qa
