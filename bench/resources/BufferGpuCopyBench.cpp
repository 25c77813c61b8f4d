//===- bench/resources/BufferGpuCopyBench.cpp - GPU buffer moves and mips -===//
//
// The CPU side of the moves the GPU carries out, through the platform
// dispatch table of the driver loaded on a simulated device that runs no
// draws (so the figures are the driver's alone): a 16 KiB
// glCopyBufferSubData (one copy pass), a 16 KiB glClearBufferSubData (one
// fill pass), a 64 KiB glBufferSubData into half of a buffer the open
// batch still uses (staged, after a 16-byte copy that keeps it in use;
// rewriting the whole buffer would orphan it instead) beside a memcpy
// of the same 64 KiB, and glGenerateMipmap of a 4096 x 4096 RGBA8
// texture (twelve level blits). Each reports the instructions one call
// retires where the host counts them.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace qa;

template <typename Function> Function copyBenchEntry(const char *Name) {
  return reinterpret_cast<Function>(platform::glapiEntry(Name));
}

constexpr GLsizeiptr kPassBytes = 16384;
constexpr GLsizeiptr kStagedBytes = 65536;

/// A loaded context whose device runs no draws.
struct CopyBenchContext : bench::LoadedBenchContext {
  CopyBenchContext() : bench::LoadedBenchContext(false, 0, 4, 4, bench::deviceRunningNoDraws()) {}
};

/// A buffer of \p Bytes bytes bound to \p Target.
GLuint copyBenchBuffer(GLenum Target, GLsizeiptr Bytes) {
  std::vector<uint8_t> Data(size_t(Bytes), 0x3C);
  GLuint Name = 0;
  copyBenchEntry<void (*)(GLsizei, GLuint *)>("glGenBuffers")(1, &Name);
  copyBenchEntry<void (*)(GLenum, GLuint)>("glBindBuffer")(Target, Name);
  copyBenchEntry<void (*)(GLenum, GLsizeiptr, const void *, GLenum)>("glBufferData")(Target, Bytes, Data.data(),
                                                                           GL_DYNAMIC_DRAW);
  return Name;
}

bool copyBenchFailed(benchmark::State &State) {
  if (copyBenchEntry<GLenum (*)()>("glGetError")() == GL_NO_ERROR)
    return false;
  State.SkipWithError("a GL error");
  return true;
}

void CopyPass16K(benchmark::State &State) {
  CopyBenchContext Bench;
  if (!Bench.Context)
    return State.SkipWithError("no context");
  copyBenchBuffer(GL_COPY_READ_BUFFER, kPassBytes);
  copyBenchBuffer(GL_COPY_WRITE_BUFFER, kPassBytes);
  auto *Copy = copyBenchEntry<void (*)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr)>("glCopyBufferSubData");
  const auto Step = [&] { Copy(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, kPassBytes); };
  for (auto _ : State)
    Step();
  if (copyBenchFailed(State))
    return;
  bench::reportInstructions(State, "instructions", Step);
  State.SetBytesProcessed(State.iterations() * kPassBytes);
}
BENCHMARK(CopyPass16K);

void FillPass16K(benchmark::State &State) {
  CopyBenchContext Bench;
  if (!Bench.Context)
    return State.SkipWithError("no context");
  copyBenchBuffer(GL_COPY_WRITE_BUFFER, kPassBytes);
  auto *Clear = copyBenchEntry<void (*)(GLenum, GLenum, GLintptr, GLsizeiptr, GLenum, GLenum, const void *)>(
      "glClearBufferSubData");
  const uint32_t Value = 0x01020304u;
  const auto Step = [&] { Clear(GL_COPY_WRITE_BUFFER, GL_R32UI, 0, kPassBytes, GL_RED_INTEGER, GL_UNSIGNED_INT, &Value); };
  for (auto _ : State)
    Step();
  if (copyBenchFailed(State))
    return;
  bench::reportInstructions(State, "instructions", Step);
  State.SetBytesProcessed(State.iterations() * kPassBytes);
}
BENCHMARK(FillPass16K);

void StagedWrite64K(benchmark::State &State) {
  CopyBenchContext Bench;
  if (!Bench.Context)
    return State.SkipWithError("no context");
  copyBenchBuffer(GL_COPY_READ_BUFFER, 16);
  // Twice the written bytes: a write of the whole buffer would orphan its
  // storage instead of staging.
  copyBenchBuffer(GL_COPY_WRITE_BUFFER, 2 * kStagedBytes);
  auto *Copy = copyBenchEntry<void (*)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr)>("glCopyBufferSubData");
  auto *SubData = copyBenchEntry<void (*)(GLenum, GLintptr, GLsizeiptr, const void *)>("glBufferSubData");
  const std::vector<uint8_t> Data(size_t(kStagedBytes), 0x5A);
  const auto Step = [&] {
    Copy(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 16);
    SubData(GL_COPY_WRITE_BUFFER, 0, kStagedBytes, Data.data());
  };
  for (auto _ : State)
    Step();
  if (copyBenchFailed(State))
    return;
  bench::reportInstructions(State, "instructions", Step);
  State.SetBytesProcessed(State.iterations() * kStagedBytes);
}
BENCHMARK(StagedWrite64K);

void Memcpy64K(benchmark::State &State) {
  const std::vector<uint8_t> From(size_t(kStagedBytes), 0x5A);
  std::vector<uint8_t> To(static_cast<size_t>(kStagedBytes));
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), To.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * kStagedBytes);
}
BENCHMARK(Memcpy64K);

void GenerateMipmap4096(benchmark::State &State) {
  CopyBenchContext Bench;
  if (!Bench.Context)
    return State.SkipWithError("no context");
  GLuint Name = 0;
  copyBenchEntry<void (*)(GLsizei, GLuint *)>("glGenTextures")(1, &Name);
  copyBenchEntry<void (*)(GLenum, GLuint)>("glBindTexture")(GL_TEXTURE_2D, Name);
  copyBenchEntry<void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D")(GL_TEXTURE_2D, 13, GL_RGBA8, 4096,
                                                                              4096);
  auto *Generate = copyBenchEntry<void (*)(GLenum)>("glGenerateMipmap");
  const auto Step = [&] { Generate(GL_TEXTURE_2D); };
  for (auto _ : State)
    Step();
  if (copyBenchFailed(State))
    return;
  bench::reportInstructions(State, "instructions", Step, 100);
}
BENCHMARK(GenerateMipmap4096)->Unit(benchmark::kMicrosecond);

} // namespace
