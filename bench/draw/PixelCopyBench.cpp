//===- bench/draw/PixelCopyBench.cpp - glCopyPixels on the CPU --------------===//
//
// glCopyPixels of 512 x 512 colour pixels between the halves of a
// 1024 x 512 RGBA8 framebuffer object with a 24-bit depth attachment,
// through the platform dispatch table of the driver loaded in a
// compatibility context, with GL_MAP_COLOR on, the depth test and
// blending: the CPU route reads the source, converts it through the maps
// and writes every pixel through the span stages. Items are pixels.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

constexpr int kPixelCopyLoaderApiCompat = 0;
constexpr GLsizei kPixelCopySide = 512;

void CopyPixelsOnCpuWithMapsDepthAndBlending(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, kPixelCopyLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  GLuint Fbo = 0, Renderbuffers[2] = {};
  bench::entry<void(GLsizei, GLuint *)>("glGenFramebuffers")(1, &Fbo);
  bench::entry<void(GLsizei, GLuint *)>("glGenRenderbuffers")(2, Renderbuffers);
  auto *BindRenderbuffer = bench::entry<void(GLenum, GLuint)>("glBindRenderbuffer");
  auto *Storage = bench::entry<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
  auto *Attach = bench::entry<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
  bench::entry<void(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, Fbo);
  const GLenum Formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
  const GLenum Points[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
  for (int I = 0; I < 2; ++I) {
    BindRenderbuffer(GL_RENDERBUFFER, Renderbuffers[I]);
    Storage(GL_RENDERBUFFER, Formats[I], 2 * kPixelCopySide, kPixelCopySide);
    Attach(GL_FRAMEBUFFER, Points[I], GL_RENDERBUFFER, Renderbuffers[I]);
  }
  auto *Enable = bench::entry<void(GLenum)>("glEnable");
  auto *WindowPos = bench::entry<void(GLint, GLint)>("glWindowPos2i");
  auto *CopyPixels = bench::entry<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels");
  std::vector<GLubyte> Image(size_t(kPixelCopySide) * kPixelCopySide * 4);
  for (size_t I = 0; I < Image.size(); ++I)
    Image[I] = GLubyte(I * 7);
  WindowPos(0, 0);
  bench::entry<void(GLsizei, GLsizei, GLenum, GLenum, const void *)>("glDrawPixels")(
      kPixelCopySide, kPixelCopySide, GL_RGBA, GL_UNSIGNED_BYTE, Image.data());
  std::vector<GLfloat> Map(256);
  for (size_t I = 0; I < Map.size(); ++I)
    Map[I] = 1.0f - float(I) / 255.0f;
  auto *PixelMap = bench::entry<void(GLenum, GLsizei, const GLfloat *)>("glPixelMapfv");
  for (GLenum Which : {GLenum(0x0C76), GLenum(0x0C77), GLenum(0x0C78), GLenum(0x0C79)})
    PixelMap(Which, GLsizei(Map.size()), Map.data());
  bench::entry<void(GLenum, GLint)>("glPixelTransferi")(0x0D10, 1);
  Enable(GL_DEPTH_TEST);
  bench::entry<void(GLenum)>("glDepthFunc")(GL_LEQUAL);
  Enable(GL_BLEND);
  bench::entry<void(GLenum, GLenum)>("glBlendFunc")(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  WindowPos(kPixelCopySide, 0);
  for (auto _ : State)
    CopyPixels(0, 0, kPixelCopySide, kPixelCopySide, 0x1800);
  if (bench::entry<GLenum()>("glGetError")() != GL_NO_ERROR)
    State.SkipWithError("the copy recorded an error");
  State.SetItemsProcessed(State.iterations() * int64_t(kPixelCopySide) * kPixelCopySide);
}
BENCHMARK(CopyPixelsOnCpuWithMapsDepthAndBlending)->Unit(benchmark::kMillisecond);

} // namespace
