//===- bench/pixel/CopyTexImageBench.cpp - Framebuffer copies into textures -===//
//
// glCopyTexSubImage2D of a 1024 x 1024 RGBA8 renderbuffer into an RGBA8
// texture of the same size, through the platform dispatch table of the
// driver loaded on the simulated device, with the copy blit switched off
// ("OGL_enableCopyTexImageOpt" 0) so every call takes the CPU copy. The
// bound it is measured against is Memcpy4MiB of the same program (the same
// 4 MiB moved once). On a shared machine the two figures, taken seconds
// apart, move with the neighbours' load; so the copy also reports
// "memcpy_ratio": memcpy's time over the copy's, taken in turn in short
// rounds (the median round), so a change of load touches both sides of a
// round alike. Each side there finds its buffers where the other side's
// round left them (both sides' 8 MiB fit the last-level cache together),
// which is not quite the state of its own loop: the figure tells two
// builds of the copy apart, and does not replace the pair. Where the host
// counts instructions, the figure a copy retires is reported beside the
// time.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiCompat = 0;
constexpr GLsizei kCopySide = 1024;
constexpr int64_t kCopyBytes = int64_t(kCopySide) * kCopySide * 4;

constexpr int kRatioRounds = 31;
constexpr int kCallsPerRound = 4;

template <typename Function> Function *copyEntry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

/// A read framebuffer of one RGBA8 renderbuffer of the copy's size,
/// cleared so its surface holds rendered texels.
void bindCopySource() {
  GLuint Renderbuffer = 0, Framebuffer = 0;
  platform::glapiCall<void>("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
  platform::glapiCall<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
  platform::glapiCall<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), kCopySide,
                            kCopySide);
  platform::glapiCall<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  platform::glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  platform::glapiCall<void>("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
                            GLenum(GL_RENDERBUFFER), Renderbuffer);
  platform::glapiCall<void>("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
  platform::glapiCall<void>("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  platform::glapiCall<void>("glFinish");
}

/// The seconds \p Calls calls of \p Step take.
template <typename StepFunction> double secondsOf(StepFunction Step, int Calls) {
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < Calls; ++I)
    Step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

/// Memcpy of kCopyBytes between two buffers of its own over \p Copy, in
/// turn: the median of kRatioRounds rounds.
template <typename CopyFunction> double memcpyRatio(CopyFunction Copy) {
  const std::vector<uint8_t> Source(size_t(kCopyBytes), 0x5A);
  std::vector<uint8_t> Destination(Source.size());
  const auto Memcpy = [&] {
    std::memcpy(Destination.data(), Source.data(), size_t(kCopyBytes));
    benchmark::DoNotOptimize(Destination.data());
    benchmark::ClobberMemory();
  };
  Memcpy();
  std::vector<double> Ratios;
  for (int Round = 0; Round < kRatioRounds; ++Round) {
    const double Bound = secondsOf(Memcpy, kCallsPerRound);
    Ratios.push_back(Bound / secondsOf(Copy, kCallsPerRound));
  }
  std::nth_element(Ratios.begin(), Ratios.begin() + kRatioRounds / 2, Ratios.end());
  return Ratios[kRatioRounds / 2];
}

void CopyTexSubImage2D1024x1024Rgba8Cpu(benchmark::State &State) {
  setenv("OGL_userName", QA_SETTINGS_ACCESS_VALUE, 1);
  setenv("OGL_enableCopyTexImageOpt", "0", 1);
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  unsetenv("OGL_enableCopyTexImageOpt");
  unsetenv("OGL_userName");
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  bindCopySource();
  GLuint Texture = 0;
  platform::glapiCall<void>("glGenTextures", GLsizei(1), &Texture);
  platform::glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  platform::glapiCall<void>("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), kCopySide, kCopySide,
                            GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(nullptr));
  auto *Copy = copyEntry<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
  Copy(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kCopySide, kCopySide);
  if (platform::glapiCall<GLenum>("glGetError") != GL_NO_ERROR) {
    State.SkipWithError("the copy was refused");
    return;
  }
  for (auto _ : State)
    Copy(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kCopySide, kCopySide);
  State.SetBytesProcessed(int64_t(State.iterations()) * kCopyBytes);
  const auto CopyOnce = [&] { Copy(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kCopySide, kCopySide); };
  State.counters["memcpy_ratio"] = memcpyRatio(CopyOnce);
  bench::reportInstructions(State, "instructions", CopyOnce, 4);
}
BENCHMARK(CopyTexSubImage2D1024x1024Rgba8Cpu);

} // namespace
