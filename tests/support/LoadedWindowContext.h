//===- tests/support/LoadedWindowContext.h - Contexts on loader windows ---===//
//
// The fixture of tests that watch what a context does with the windows it is
// current on: the driver loaded through the platform loader on a simulated
// device, a DRI2 screen, windows of the loader that the test sizes, moves and
// swaps, and contexts made current on them through the loader's records. The
// loader's buffer queries and the simulated kernel's objects, batches and
// waits are there to be read.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_LOADEDWINDOWCONTEXT_H
#define QA_TESTS_SUPPORT_LOADEDWINDOWCONTEXT_H

#include "platform/glapi/Glapi.h"
#include "tests/support/LoadedDriverScreen.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {

/// The configuration a window is made with.
struct WindowFormat {
  bool DoubleBuffered = true;
  unsigned ColorBits = 8;
  unsigned Depth = 24;
  unsigned Stencil = 8;
  unsigned Samples = 0;
  unsigned AccumBits = 0;
};

/// A loader window with the driver's drawable on it.
struct LoaderDrawable {
  platform::LoaderWindow *Window = nullptr;
  DriDrawableHandle *Drawable = nullptr;
  const DriConfigHandle *Config = nullptr;
};

class LoadedWindowContext : public LoadedDriverScreen {
protected:
  void SetUp() override {
    LoadedDriverScreen::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_GT(screen_->configCount(), 0u);
    Flush = record<DriFlushExtension>("DRI2_Flush");
    Throttle = record<DriThrottleExtension>("DRI2_Throttle");
    ASSERT_TRUE(Flush && Throttle);
  }

  void TearDown() override {
    if (core_)
      for (DriContextHandle *Context : Contexts) {
        core_->unbindContext(Context);
        core_->destroyContext(Context);
      }
    Contexts.clear();
    if (core_)
      for (DriDrawableHandle *Drawable : Drawables)
        core_->destroyDrawable(Drawable);
    Drawables.clear();
    LoadedDriverScreen::TearDown();
  }

  template <typename Record> const Record *record(const char *Name) const {
    return reinterpret_cast<const Record *>(
        platform::findExtension(core_->getExtensions(screen_->handle()), Name));
  }

  unsigned attribute(const DriConfigHandle *Config, unsigned Attribute) const {
    unsigned Value = 0;
    EXPECT_EQ(core_->getConfigAttrib(Config, Attribute, &Value), 1) << "attribute " << Attribute;
    return Value;
  }

  /// The first RGBA configuration of the format, or null.
  const DriConfigHandle *findConfig(const WindowFormat &F) const {
    enum : unsigned { Red = 3, Alpha = 7, Depth = 9, Stencil = 10, AccumRed = 11, Samples = 16,
                      RenderType = 17, DoubleBuffer = 20 };
    constexpr unsigned RgbaRenderType = 0x1;
    for (size_t I = 0; I < screen_->configCount(); ++I) {
      const DriConfigHandle *C = screen_->configs()[I];
      if (attribute(C, RenderType) == RgbaRenderType && (attribute(C, DoubleBuffer) != 0) == F.DoubleBuffered &&
          attribute(C, Red) == F.ColorBits && attribute(C, Alpha) == F.ColorBits &&
          attribute(C, Depth) == F.Depth && attribute(C, Stencil) == F.Stencil &&
          attribute(C, Samples) == F.Samples && attribute(C, AccumRed) == F.AccumBits)
        return C;
    }
    return nullptr;
  }

  /// A window of the size with a drawable of the format; Drawable is null
  /// when the screen has no such configuration or refused the drawable.
  LoaderDrawable makeWindow(const WindowFormat &F, int Width, int Height) {
    LoaderDrawable W;
    W.Config = findConfig(F);
    if (!W.Config)
      return W;
    W.Window = &screen_->createWindow(Width, Height);
    W.Drawable = dri2_->createNewDrawable(screen_->handle(), W.Config, W.Window);
    if (W.Drawable)
      Drawables.push_back(W.Drawable);
    return W;
  }

  /// A compatibility context of the configuration; null when refused.
  DriContextHandle *makeContext(const DriConfigHandle *Config, int Api = 0) {
    DriContextHandle *Context = dri2_->createNewContextForAPI(screen_->handle(), Api, Config, nullptr, nullptr);
    if (Context)
      Contexts.push_back(Context);
    return Context;
  }

  bool bind(DriContextHandle *Context, const LoaderDrawable &Draw, const LoaderDrawable &Read) {
    return core_->bindContext(Context, Draw.Drawable, Read.Drawable) == 1;
  }
  bool bind(DriContextHandle *Context, const LoaderDrawable &W) { return bind(Context, W, W); }

  const DriFlushExtension *Flush = nullptr;
  const DriThrottleExtension *Throttle = nullptr;
  std::vector<DriContextHandle *> Contexts;
  std::vector<DriDrawableHandle *> Drawables;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LOADEDWINDOWCONTEXT_H
