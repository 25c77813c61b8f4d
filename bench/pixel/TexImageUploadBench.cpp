//===- bench/pixel/TexImageUploadBench.cpp - Texture uploads through the table -===//
//
// Texture image uploads through the platform dispatch table of the driver
// loaded on the simulated device, on the CPU copy path of a level held in
// its system-memory copy: a 16 x 16 RGBA8 region replaced with
// glTexSubImage2D, and a 1024 x 1024 RGBA8 image defined with glTexImage2D
// beside a memcpy of its 4 MiB; on the CPU conversion loops, 4 x 4 and
// 64 x 64 GL_RGBA / GL_UNSIGNED_BYTE regions replaced in a level of
// GL_RGBA16F that lives in its GPU surface; and, with the GPU preferred, a
// 256 x 256 RGBA8 region replaced in a level in its GPU surface, which goes
// through a temporary the CPU fills and one blit, beside a memcpy of its
// 256 KiB (the simulated GPU runs no draws: the time is the driver's).
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiCompat = 0;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

using TexImage2D = void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
using TexSubImage2D = void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *);

GLuint boundTexture() {
  GLuint Name = 0;
  platform::glapiCall<void>("glGenTextures", GLsizei(1), &Name);
  platform::glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Name);
  return Name;
}

void TexSubImage2D16x16Rgba8(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  boundTexture();
  const std::vector<uint8_t> Level(64 * 64 * 4, 0x40), Region(16 * 16 * 4, 0x90);
  entry<TexImage2D>("glTexImage2D")(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, Level.data());
  auto *Update = entry<TexSubImage2D>("glTexSubImage2D");
  for (auto _ : State)
    Update(GL_TEXTURE_2D, 0, 16, 16, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, Region.data());
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(TexSubImage2D16x16Rgba8);

/// A 64 x 64 GL_RGBA16F level in its GPU surface (cleared through a
/// framebuffer and waited for), with \p Side x \p Side byte regions
/// replaced: the uploads of at most 40,000 destination bytes take the CPU
/// conversion loops.
void TexSubImage2DIntoHalfFloatsOnTheLoops(benchmark::State &State) {
  const GLsizei Side = GLsizei(State.range(0));
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  const GLuint Texture = boundTexture();
  platform::glapiCall<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA16F), GLsizei(64),
                            GLsizei(64));
  GLuint Framebuffer = 0;
  platform::glapiCall<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  platform::glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  platform::glapiCall<void>("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
                            GLenum(GL_TEXTURE_2D), Texture, GLint(0));
  platform::glapiCall<void>("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  platform::glapiCall<void>("glFinish");
  platform::glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  const std::vector<uint8_t> Region(size_t(Side) * size_t(Side) * 4, 0x90);
  auto *Update = entry<TexSubImage2D>("glTexSubImage2D");
  for (auto _ : State)
    Update(GL_TEXTURE_2D, 0, 0, 0, Side, Side, GL_RGBA, GL_UNSIGNED_BYTE, Region.data());
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(TexSubImage2DIntoHalfFloatsOnTheLoops)->Arg(4)->Arg(64);

constexpr GLsizei kLargeSide = 1024;
constexpr size_t kLargeBytes = size_t(kLargeSide) * kLargeSide * 4;

void TexImage2D1024x1024Rgba8(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  boundTexture();
  const std::vector<uint8_t> Image(kLargeBytes, 0x5A);
  auto *Define = entry<TexImage2D>("glTexImage2D");
  for (auto _ : State)
    Define(GL_TEXTURE_2D, 0, GL_RGBA8, kLargeSide, kLargeSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, Image.data());
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kLargeBytes));
}
BENCHMARK(TexImage2D1024x1024Rgba8);

/// The bound the upload is measured against.
void Memcpy4MiB(benchmark::State &State) {
  const std::vector<uint8_t> Source(kLargeBytes, 0x5A);
  std::vector<uint8_t> Destination(kLargeBytes);
  for (auto _ : State) {
    std::memcpy(Destination.data(), Source.data(), kLargeBytes);
    benchmark::DoNotOptimize(Destination.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kLargeBytes));
}
BENCHMARK(Memcpy4MiB);

constexpr GLsizei kStagedSide = 256;
constexpr size_t kStagedBytes = size_t(kStagedSide) * kStagedSide * 4;

/// Replaces a 256 x 256 region of a level that lives in its GPU surface
/// (defined by storage and cleared through a framebuffer): with the GPU
/// preferred the upload stages the client rows into a temporary and
/// blits them into the level.
void TexSubImage2D256x256Rgba8ThroughTemporary(benchmark::State &State) {
  setenv("OGL_userName", QA_SETTINGS_ACCESS_VALUE, 1);
  setenv("OGL_gpuPixelOpsPreferedMode", "2", 1);
  BenchContext Bench(false, kLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  unsetenv("OGL_gpuPixelOpsPreferedMode");
  unsetenv("OGL_userName");
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  const GLuint Texture = boundTexture();
  platform::glapiCall<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kStagedSide,
                            kStagedSide);
  GLuint Framebuffer = 0;
  platform::glapiCall<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  platform::glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  platform::glapiCall<void>("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture,
                            GLint(0));
  const GLfloat Zero[4] = {0, 0, 0, 0};
  platform::glapiCall<void>("glClearBufferfv", GLenum(GL_COLOR), GLint(0), Zero);
  platform::glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  platform::glapiCall<void>("glFinish");
  const std::vector<uint8_t> Region(kStagedBytes, 0x90);
  auto *Update = entry<TexSubImage2D>("glTexSubImage2D");
  const auto UploadOnce = [&] {
    Update(GL_TEXTURE_2D, 0, 0, 0, kStagedSide, kStagedSide, GL_RGBA, GL_UNSIGNED_BYTE, Region.data());
  };
  UploadOnce();
  if (platform::glapiCall<GLenum>("glGetError") != GL_NO_ERROR) {
    State.SkipWithError("the upload was refused");
    return;
  }
  for (auto _ : State)
    UploadOnce();
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kStagedBytes));
  bench::reportInstructions(State, "instructions", UploadOnce, 4);
}
BENCHMARK(TexSubImage2D256x256Rgba8ThroughTemporary);

/// The bound the staged upload is measured against.
void Memcpy256KiB(benchmark::State &State) {
  const std::vector<uint8_t> Source(kStagedBytes, 0x5A);
  std::vector<uint8_t> Destination(kStagedBytes);
  for (auto _ : State) {
    std::memcpy(Destination.data(), Source.data(), kStagedBytes);
    benchmark::DoNotOptimize(Destination.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kStagedBytes));
}
BENCHMARK(Memcpy256KiB);

} // namespace
