// The revalidation every draw to the default framebuffer runs first: a
// context current on a window whose buffers have not changed since the last
// validation, so that the update finds nothing to do.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/FramebufferConfig.h"
#include "dri/WinsysDrawable.h"
#include "platform/kernel/SimulatedKernel.h"

#include <benchmark/benchmark.h>
#include <xf86drm.h>

namespace {

// A loader whose window is 64 x 64 and names no buffers: the window's
// buffers are its own.
DriBufferRecord* getBuffers(DriDrawableHandle*, int* width, int* height, unsigned*, int, int* count,
                            void*) {
  *width = 64;
  *height = 64;
  *count = 0;
  return nullptr;
}
void flushFrontBuffer(DriDrawableHandle*, void*) {}

const DriDri2LoaderExtension kLoader = {{"DRI_DRI2Loader", 3}, getBuffers, flushFrontBuffer, nullptr};
const DriExtension* kExtensions[] = {&kLoader.base, nullptr};

void BM_ValidateUnchangedWindow(benchmark::State& state) {
  qa::sim::simulatedKernel().setGpu(qa::sim::SimulatedGpu());
  const int fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
  const DriConfigHandle** configs = nullptr;
  DriScreenHandle* screen = fd >= 0 ? qa::dri::createNewScreen2(0, fd, kExtensions, nullptr, &configs, nullptr) : nullptr;
  qa::dri::FramebufferConfig config = {};
  config.renderType = qa::dri::RenderTypeRgba;
  config.doubleBuffer = 1;
  config.redSize = config.greenSize = config.blueSize = config.alphaSize = 8;
  config.bufferSize = 32;
  config.depthSize = 24;
  config.stencilSize = 8;
  DriDrawableHandle* drawable =
      screen ? qa::dri::createNewDrawable(screen, reinterpret_cast<const DriConfigHandle*>(&config), nullptr)
             : nullptr;
  unsigned error = 0;
  DriContextHandle* context =
      drawable ? qa::dri::createContextAttribs(screen, 0, nullptr, nullptr, 0, nullptr, &error, nullptr) : nullptr;
  if (!context || qa::dri::bindContext(context, drawable, drawable) != 1) {
    state.SkipWithError("no context current on a window");
  } else {
    qa::GlContext* ctx = qa::getCurrentGlContext();
    for (auto _ : state) {
      ctx->flags |= qa::kContextFlagRevalidateDrawable;
      qa::validateDrawableBuffers(ctx);
      benchmark::DoNotOptimize(ctx->flags);
    }
    qa::dri::unbindContext(context);
  }
  if (context) qa::dri::destroyContext(context);
  if (drawable) qa::dri::destroyDrawable(drawable);
  if (screen) qa::dri::destroyScreen(screen);
  if (fd >= 0) drmClose(fd);
}
BENCHMARK(BM_ValidateUnchangedWindow);

}  // namespace
