// A hand-made context for the format converter's own tests: the pixel
// transfer state at its defaults and a maximum texture size of 16,384, or
// 8,192 as an OpenGL ES context has it. The converter's chain goes with
// the context.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelConvChain.h"

#include <gtest/gtest.h>

namespace qa::test {

class ConverterContext : public testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    initPixelTransferDefaults(ctx);
    ctx->info.limits.maxTextureSize = 16384;
    setCurrentGlContext(ctx);
  }
  void TearDown() override {
    setCurrentGlContext(nullptr);
    if (ctx->releaseConverterChain)
      ctx->releaseConverterChain(ctx);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }

  pixel::PixelConvChain& chain() {
    pixel::PixelConvChain* c = pixel::contextChain(ctx);
    EXPECT_NE(c, nullptr);
    return *c;
  }

  GlContext* ctx = nullptr;
};

} // namespace qa::test
