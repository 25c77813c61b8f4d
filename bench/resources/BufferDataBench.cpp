//===- bench/resources/BufferDataBench.cpp - Buffer data costs ------------===//
//
// Buffer data entry points through the platform dispatch table of the
// driver loaded on the simulated device, on one compatibility context:
// re-specifying 4 KiB of one buffer (appending in one block), a map and
// unmap pair of an idle buffer, and a 4 KiB sub-data write into an idle
// buffer.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"
#include "platform/kernel/M407Uapi.h"
#include "platform/kernel/SimulatedKernel.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;

/// The kernel calls a CPU mapping can make.
unsigned mappingCalls() {
  const sim::SimulatedKernel &Kernel = sim::simulatedKernel();
  return Kernel.ioctlCount(M407_IOCTL_GEM_MMAP_OFFSET) + Kernel.ioctlCount(M407_IOCTL_GEM_SET_DOMAIN) +
         Kernel.ioctlCount(M407_IOCTL_GEM_WAIT);
}

template <typename Function> Function entry(const char *Name) {
  return reinterpret_cast<Function>(platform::glapiEntry(Name));
}

constexpr GLsizeiptr kBytes = 4096;

/// A buffer bound to GL_ARRAY_BUFFER with kBytes of data; false when the
/// context could not be made or the data not given.
bool boundBuffer(benchmark::State &State, const BenchContext &Bench, const std::vector<uint8_t> &Data) {
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return false;
  }
  GLuint Name = 0;
  entry<void (*)(GLsizei, GLuint *)>("glGenBuffers")(1, &Name);
  entry<void (*)(GLenum, GLuint)>("glBindBuffer")(GL_ARRAY_BUFFER, Name);
  entry<void (*)(GLenum, GLsizeiptr, const void *, GLenum)>("glBufferData")(GL_ARRAY_BUFFER, kBytes, Data.data(),
                                                                           GL_DYNAMIC_DRAW);
  if (entry<GLenum (*)()>("glGetError")() != GL_NO_ERROR) {
    State.SkipWithError("no buffer");
    return false;
  }
  return true;
}

void BufferDataRespecify4K(benchmark::State &State) {
  BenchContext Bench;
  std::vector<uint8_t> Data(kBytes, 0x5A);
  if (!boundBuffer(State, Bench, Data))
    return;
  auto *BufferData = entry<void (*)(GLenum, GLsizeiptr, const void *, GLenum)>("glBufferData");
  for (auto _ : State)
    BufferData(GL_ARRAY_BUFFER, kBytes, Data.data(), GL_DYNAMIC_DRAW);
  State.SetBytesProcessed(State.iterations() * kBytes);
}
BENCHMARK(BufferDataRespecify4K);

void MapUnmapIdle(benchmark::State &State) {
  BenchContext Bench;
  std::vector<uint8_t> Data(kBytes, 0x5A);
  if (!boundBuffer(State, Bench, Data))
    return;
  auto *Map = entry<void *(*)(GLenum, GLenum)>("glMapBuffer");
  auto *Unmap = entry<GLboolean (*)(GLenum)>("glUnmapBuffer");
  const unsigned Calls = mappingCalls();
  for (auto _ : State) {
    benchmark::DoNotOptimize(Map(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    Unmap(GL_ARRAY_BUFFER);
  }
  if (mappingCalls() != Calls)
    State.SkipWithError("a map reached the kernel");
}
BENCHMARK(MapUnmapIdle);

void BufferSubData4KIdle(benchmark::State &State) {
  BenchContext Bench;
  std::vector<uint8_t> Data(kBytes, 0x5A);
  if (!boundBuffer(State, Bench, Data))
    return;
  auto *SubData = entry<void (*)(GLenum, GLintptr, GLsizeiptr, const void *)>("glBufferSubData");
  for (auto _ : State)
    SubData(GL_ARRAY_BUFFER, 0, kBytes, Data.data());
  State.SetBytesProcessed(State.iterations() * kBytes);
}
BENCHMARK(BufferSubData4KIdle);

} // namespace
