// Per-draw costs of the DRI layer: the revalidation every draw to the
// default framebuffer runs first (a context current on a window whose
// buffers have not changed since the last validation, so that the update
// finds nothing to do), and the lookup of a built blit shader.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "dri/BlitShaderLibrary.h"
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

/// A screen on the simulated GPU and a context current on a 64 x 64 window
/// of it, torn down in reverse; ctx is null when any step failed.
struct WindowContext {
  WindowContext() {
    qa::sim::simulatedKernel().setGpu(qa::sim::SimulatedGpu());
    fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    const DriConfigHandle** configs = nullptr;
    screen = fd >= 0 ? qa::dri::createNewScreen2(0, fd, kExtensions, nullptr, &configs, nullptr) : nullptr;
    qa::dri::FramebufferConfig config = {};
    config.renderType = qa::dri::RenderTypeRgba;
    config.doubleBuffer = 1;
    config.redSize = config.greenSize = config.blueSize = config.alphaSize = 8;
    config.bufferSize = 32;
    config.depthSize = 24;
    config.stencilSize = 8;
    drawable = screen ? qa::dri::createNewDrawable(screen, reinterpret_cast<const DriConfigHandle*>(&config), nullptr)
                      : nullptr;
    unsigned error = 0;
    context =
        drawable ? qa::dri::createContextAttribs(screen, 0, nullptr, nullptr, 0, nullptr, &error, nullptr) : nullptr;
    if (context && qa::dri::bindContext(context, drawable, drawable) == 1)
      ctx = qa::getCurrentGlContext();
  }
  ~WindowContext() {
    if (ctx) qa::dri::unbindContext(context);
    if (context) qa::dri::destroyContext(context);
    if (drawable) qa::dri::destroyDrawable(drawable);
    if (screen) qa::dri::destroyScreen(screen);
    if (fd >= 0) drmClose(fd);
  }
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  int fd = -1;
  DriScreenHandle* screen = nullptr;
  DriDrawableHandle* drawable = nullptr;
  DriContextHandle* context = nullptr;
  qa::GlContext* ctx = nullptr;
};

void BM_ValidateUnchangedWindow(benchmark::State& state) {
  WindowContext window;
  if (!window.ctx) {
    state.SkipWithError("no context current on a window");
    return;
  }
  for (auto _ : state) {
    window.ctx->flags |= qa::kContextFlagRevalidateDrawable;
    qa::validateDrawableBuffers(window.ctx);
    benchmark::DoNotOptimize(window.ctx->flags);
  }
}
BENCHMARK(BM_ValidateUnchangedWindow);

// What every internal blit asks first: the program of a blit shader id
// already built on the screen (the constant-colour fill), read without a
// lock.
void BM_GetBuiltBlitShader(benchmark::State& state) {
  constexpr uint32_t kConstantColorFill = 87;
  WindowContext window;
  if (!window.ctx || !qa::BlitShaderLibrary::get(window.ctx, kConstantColorFill, nullptr, nullptr, nullptr)) {
    state.SkipWithError("the blit shader was not built");
    return;
  }
  for (auto _ : state) {
    void* cache = nullptr;
    void* program = nullptr;
    void* fields = nullptr;
    benchmark::DoNotOptimize(qa::BlitShaderLibrary::get(window.ctx, kConstantColorFill, &cache, &program, &fields));
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_GetBuiltBlitShader);

}  // namespace
