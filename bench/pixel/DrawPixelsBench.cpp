// glDrawPixels of a 512 x 512 RGBA image into a 512 x 512 RGBA8
// framebuffer object, one core: the plain draw (no per-fragment
// operation), which converts straight into the colour buffer, beside the
// converter chain for the same pair run alone over the same image. The
// image is GL_UNSIGNED_INT_8_8_8_8_REV, the bytes of GL_RGBA /
// GL_UNSIGNED_BYTE, which the temporary-texture route takes only when
// the plain draw cannot. Zoomed and blended images go to that route, so
// the CPU's zoom and fragment path are measured with float images while
// a mapped vertex buffer of an enabled array closes the 3D pipeline to
// pixel draws: the plain float draw, the same draw sent through the
// fragment path by a blend, and a quarter of the image at zoom 2.0, which
// covers the same destination texels. Items are destination pixels.
#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelConvChain.h"
#include "core/resources/FormatInfo.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

constexpr int kDrawPixelsBenchApiCompat = 0;
constexpr GLsizei kDrawPixelsBenchSide = 512;
/// The converter's layout of an RGBA8 colour renderbuffer.
constexpr FormatId kDrawPixelsBenchSurface = 322;

std::vector<GLubyte> drawPixelsBenchImage() {
  std::vector<GLubyte> image(size_t(kDrawPixelsBenchSide) * kDrawPixelsBenchSide * 4);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = GLubyte(i * 7);
  return image;
}

/// The byte image's components as floats in [0, 1].
std::vector<GLfloat> drawPixelsBenchFloats() {
  const std::vector<GLubyte> bytes = drawPixelsBenchImage();
  std::vector<GLfloat> image(bytes.size());
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = GLfloat(bytes[i]) / 255.0f;
  return image;
}

/// Draws the image at the origin of an RGBA8 framebuffer object every
/// iteration: as floats on the CPU route (a vertex buffer mapped) when
/// \p floats, blending (GL_ONE, GL_ZERO) when \p blend; at zoom \p zoom
/// only the image's lower left 1 / zoom of each side is drawn.
void runDrawPixels(benchmark::State& state, bool floats, bool blend, float zoom = 1.0f) {
  bench::LoadedBenchContext loaded(false, kDrawPixelsBenchApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!loaded.Context) {
    state.SkipWithError("no context");
    return;
  }
  GLuint fbo = 0, colour = 0;
  bench::entry<void(GLsizei, GLuint*)>("glGenFramebuffers")(1, &fbo);
  bench::entry<void(GLsizei, GLuint*)>("glGenRenderbuffers")(1, &colour);
  bench::entry<void(GLenum, GLuint)>("glBindRenderbuffer")(GL_RENDERBUFFER, colour);
  bench::entry<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage")(GL_RENDERBUFFER, GL_RGBA8,
                                                                               kDrawPixelsBenchSide,
                                                                               kDrawPixelsBenchSide);
  bench::entry<void(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo);
  bench::entry<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer")(
      GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  if (blend) {
    bench::entry<void(GLenum)>("glEnable")(GL_BLEND);
    bench::entry<void(GLenum, GLenum)>("glBlendFunc")(GL_ONE, GL_ZERO);
  }
  bench::entry<void(GLint, GLint)>("glWindowPos2i")(0, 0);
  bench::entry<void(GLfloat, GLfloat)>("glPixelZoom")(zoom, zoom);
  const GLsizei drawn = GLsizei(float(kDrawPixelsBenchSide) / zoom);
  bench::entry<void(GLenum, GLint)>("glPixelStorei")(GL_UNPACK_ROW_LENGTH, kDrawPixelsBenchSide);
  GLuint vertices = 0;
  if (floats) {
    bench::entry<void(GLsizei, GLuint*)>("glGenBuffers")(1, &vertices);
    bench::entry<void(GLenum, GLuint)>("glBindBuffer")(GL_ARRAY_BUFFER, vertices);
    bench::entry<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData")(GL_ARRAY_BUFFER, 64, nullptr,
                                                                                GL_STATIC_DRAW);
    bench::entry<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>("glVertexAttribPointer")(
        0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    bench::entry<void(GLuint)>("glEnableVertexAttribArray")(0);
    if (!bench::entry<void*(GLenum, GLenum)>("glMapBuffer")(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
      state.SkipWithError("the vertex buffer could not be mapped");
      return;
    }
  }
  const std::vector<GLubyte> bytes = drawPixelsBenchImage();
  const std::vector<GLfloat> components = floats ? drawPixelsBenchFloats() : std::vector<GLfloat>();
  const GLenum type = floats ? GLenum(GL_FLOAT) : GLenum(GL_UNSIGNED_INT_8_8_8_8_REV);
  const void* image = floats ? static_cast<const void*>(components.data()) : static_cast<const void*>(bytes.data());
  auto* drawPixels = bench::entry<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>("glDrawPixels");
  for (auto _ : state)
    drawPixels(drawn, drawn, GL_RGBA, type, image);
  if (bench::entry<GLenum()>("glGetError")() != GL_NO_ERROR)
    state.SkipWithError("the draw recorded an error");
  state.SetItemsProcessed(state.iterations() * int64_t(kDrawPixelsBenchSide) * kDrawPixelsBenchSide);
}

void DrawPixelsPlainIntoRgba8(benchmark::State& state) { runDrawPixels(state, false, false); }
void DrawPixelsPlainFloatsIntoRgba8(benchmark::State& state) { runDrawPixels(state, true, false); }
void DrawPixelsThroughTheFragmentPath(benchmark::State& state) { runDrawPixels(state, true, true); }
void DrawPixelsZoomedTwiceIntoRgba8(benchmark::State& state) { runDrawPixels(state, true, false, 2.0f); }

/// The unpack chain of the same pair built once and run alone over the
/// image, into memory of the surface's size.
void DrawPixelsChainAlone(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  initPixelTransferDefaults(ctx);
  installConverterEntries(ctx);
  std::vector<GLubyte> image = drawPixelsBenchImage(), surface(image.size());
  const int32_t side = kDrawPixelsBenchSide, pitch = side * 4;
  pixel::PixelConvImage from{int16_t(clientLayoutId(FormatClassRgba, TypeUnsignedInt8888Rev)), side, side, pitch, 4,
                             0, image.data()};
  pixel::PixelConvImage to{int16_t(kDrawPixelsBenchSurface), side, side, pitch, 4, 0, surface.data()};
  ctx->converterEntries->buildUnpack(ctx, from, to);
  pixel::PixelConvChain* chain = ctx->converterChain;
  if (!chain) {
    state.SkipWithError("no chain");
  } else {
    for (auto _ : state) {
      pixel::runChain(ctx, *chain, from, to, 1);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  }
  if (ctx->releaseConverterChain)
    ctx->releaseConverterChain(ctx);
  releasePixelTransferDefaults(ctx);
  freeGlContext(ctx);
}

BENCHMARK(DrawPixelsPlainIntoRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPixelsChainAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPixelsPlainFloatsIntoRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPixelsThroughTheFragmentPath)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPixelsZoomedTwiceIntoRgba8)->Unit(benchmark::kMillisecond);

} // namespace
