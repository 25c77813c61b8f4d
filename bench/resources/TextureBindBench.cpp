//===- bench/resources/TextureBindBench.cpp - Texture binding costs -------===//
//
// glBindTexture alternating two existing 2D textures on one unit, called
// through the platform dispatch table of the driver loaded on the
// simulated device, with the context's name table unshared and shared with
// a second context; and nextGenerationStamp uncontended.
//
//===----------------------------------------------------------------------===//

#include "core/resources/TextureObject.h"
#include "platform/glapi/Glapi.h"
#include "platform/kernel/SimulatedKernel.h"
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <xf86drm.h>

#include <memory>

namespace {

using namespace qa;

/// The driver, a screen, a window and a compatibility context current on
/// the benchmark's thread; with share, a second context shares its names.
struct BenchContext {
  platform::DriLoader Driver;
  std::unique_ptr<platform::LoaderScreen> Screen;
  const DriCoreExtension *Core = nullptr;
  DriContextHandle *Context = nullptr;
  DriContextHandle *Sharer = nullptr;
  DriDrawableHandle *Drawable = nullptr;
  int Fd = -1;

  explicit BenchContext(bool Share) {
    sim::simulatedKernel().reset();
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
    const uint32_t Pairs[] = {0, 4, 1, 4, 2, 0};
    unsigned Error = 0;
    Context = Dri2->createContextAttribs(Screen->handle(), 0, Screen->configs()[0], nullptr, 3,
                                         Pairs, &Error, nullptr);
    if (Context && Share)
      Sharer = Dri2->createContextAttribs(Screen->handle(), 0, Screen->configs()[0], Context, 3,
                                          Pairs, &Error, nullptr);
    platform::LoaderWindow &Window = Screen->createWindow(64, 32);
    Drawable = Dri2->createNewDrawable(Screen->handle(), Screen->configs()[0], &Window);
    if (!Context || !Drawable || (Share && !Sharer) ||
        Core->bindContext(Context, Drawable, Drawable) != 1)
      Context = nullptr;
  }

  ~BenchContext() {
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
};

void bindAlternating(benchmark::State &State, bool Share) {
  BenchContext Bench(Share);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Gen = reinterpret_cast<void (*)(GLsizei, GLuint *)>(platform::glapiEntry("glGenTextures"));
  auto *Bind = reinterpret_cast<void (*)(GLenum, GLuint)>(platform::glapiEntry("glBindTexture"));
  GLuint Names[2] = {};
  Gen(2, Names);
  Bind(GL_TEXTURE_2D, Names[0]);
  Bind(GL_TEXTURE_2D, Names[1]);
  for (auto _ : State) {
    Bind(GL_TEXTURE_2D, Names[0]);
    Bind(GL_TEXTURE_2D, Names[1]);
  }
  State.SetItemsProcessed(State.iterations() * 2);
  Bind(GL_TEXTURE_2D, 0);
}

void BindTextureUnshared(benchmark::State &State) { bindAlternating(State, false); }
BENCHMARK(BindTextureUnshared);

void BindTextureShared(benchmark::State &State) { bindAlternating(State, true); }
BENCHMARK(BindTextureShared);

void GenerationStamp(benchmark::State &State) {
  for (auto _ : State)
    benchmark::DoNotOptimize(nextGenerationStamp());
}
BENCHMARK(GenerationStamp);

} // namespace
