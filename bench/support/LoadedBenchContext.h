//===- bench/support/LoadedBenchContext.h - A loaded driver for benchmarks -===//
//
// The driver loaded through the platform loader on the simulated device, a
// screen, a 64 x 32 window and a compatibility 4.4 context (or one of the
// loader API and version given) current on the benchmark's thread; with
// share, a second context shares its names. The simulated device is the
// default one, or the one given.
// Benchmarks then call the driver through the platform dispatch table.
// `Context` stays null when any step fails, and the benchmark skips.
//
//===----------------------------------------------------------------------===//
#ifndef QA_BENCH_SUPPORT_LOADEDBENCHCONTEXT_H
#define QA_BENCH_SUPPORT_LOADEDBENCHCONTEXT_H

#include "platform/kernel/SimulatedKernel.h"
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"

#include <xf86drm.h>

#include <cstdint>
#include <memory>

namespace qa::bench {

/// A simulated device that runs none of the draws it is sent: a work limit
/// of 0 records each draw as not run. The simulated GPU would otherwise run
/// each draw's vertices and pixels on the benchmark's own thread as the
/// batch is submitted, which a GPU does beside the CPU, so draw figures
/// taken on this device are the driver's alone.
inline sim::SimulatedGpu deviceRunningNoDraws() {
  sim::SimulatedGpu Gpu;
  Gpu.WorkLimit = 0;
  return Gpu;
}

struct LoadedBenchContext {
  platform::DriLoader Driver;
  std::unique_ptr<platform::LoaderScreen> Screen;
  const DriCoreExtension *Core = nullptr;
  DriContextHandle *Context = nullptr;
  DriContextHandle *Sharer = nullptr;
  DriDrawableHandle *Drawable = nullptr;
  platform::LoaderWindow *Window = nullptr;
  int Fd = -1;

  explicit LoadedBenchContext(bool Share = false, int Api = 0, uint32_t Major = 4, uint32_t Minor = 4,
                              const sim::SimulatedGpu &Gpu = sim::SimulatedGpu()) {
    sim::simulatedKernel().setGpu(Gpu);
    sim::simulatedKernel().setBatchLogLimit(4);
    Fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    if (Fd < 0 || !Driver.load(platform::DriLoader::defaultDriverPath()))
      return;
    Core = Driver.driverRecord<DriCoreExtension>("DRI_Core");
    auto *Dri2 = Driver.driverRecord<DriDri2Extension>("DRI_DRI2");
    if (!Core || !Dri2)
      return;
    platform::LoaderOffer Offer;
    Offer.dri2Loader = true;
    Offer.imageLoader = false;
    Screen = std::make_unique<platform::LoaderScreen>(Driver, Fd, Offer);
    if (!Screen->handle() || Screen->configCount() == 0)
      return;
    const uint32_t Pairs[] = {0, Major, 1, Minor, 2, 0};
    unsigned Error = 0;
    Context = Dri2->createContextAttribs(Screen->handle(), Api, Screen->configs()[0], nullptr, 3, Pairs, &Error,
                                         nullptr);
    if (Context && Share)
      Sharer = Dri2->createContextAttribs(Screen->handle(), Api, Screen->configs()[0], Context, 3, Pairs, &Error,
                                          nullptr);
    Window = &Screen->createWindow(64, 32);
    Drawable = Dri2->createNewDrawable(Screen->handle(), Screen->configs()[0], Window);
    if (!Context || !Drawable || (Share && !Sharer) || Core->bindContext(Context, Drawable, Drawable) != 1)
      Context = nullptr;
  }

  ~LoadedBenchContext() {
    if (Core && Context) {
      Core->unbindContext(Context);
      Core->destroyContext(Context);
    }
    if (Core && Sharer)
      Core->destroyContext(Sharer);
    if (Core && Drawable)
      Core->destroyDrawable(Drawable);
    Screen.reset();
    Driver.unload();
    if (Fd >= 0)
      drmClose(Fd);
  }

  LoadedBenchContext(const LoadedBenchContext &) = delete;
  LoadedBenchContext &operator=(const LoadedBenchContext &) = delete;
};

} // namespace qa::bench

#endif // QA_BENCH_SUPPORT_LOADEDBENCHCONTEXT_H
