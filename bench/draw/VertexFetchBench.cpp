//===- bench/draw/VertexFetchBench.cpp - Vertex fetch and client uploads ---===//
//
// The index scans of client-memory uploads on cache-resident indices (bytes
// per second), draws whose two 12-byte client arrays of 1000 vertices
// continue the upload stream from draw to draw, and draws of a program
// whose four attributes are interleaved in one buffer, re-pointed before
// every draw, next to the same draw unchanged and the re-pointing alone
// (their difference is the vertex-fetch emission of the shared buffer),
// through the platform dispatch table of the driver loaded on the
// simulated device in an OpenGL ES 3.1 context.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"
#include "core/draw/VertexUploadRoutines.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace qa;

constexpr int kLoaderApiGles3 = 4;
/// 32 KiB of indices: resident in the first-level data cache.
constexpr size_t kScanBytes = 32 * 1024;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

template <typename Index> std::vector<Index> scanInput() {
  std::vector<Index> Indices(kScanBytes / sizeof(Index));
  uint32_t Value = 12345;
  for (Index &I : Indices) {
    Value = Value * 1103515245u + 12345u;
    I = Index(Value >> 8);
  }
  return Indices;
}

void ScanIndexRange16(benchmark::State &State) {
  const std::vector<uint16_t> Indices = scanInput<uint16_t>();
  uint32_t Low = 0, High = 0;
  for (auto _ : State) {
    draw::scanIndexRange16(Indices.data(), kScanBytes, Low, High);
    benchmark::DoNotOptimize(Low);
    benchmark::DoNotOptimize(High);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kScanBytes));
}
BENCHMARK(ScanIndexRange16);

void ScanIndexRange32(benchmark::State &State) {
  const std::vector<uint32_t> Indices = scanInput<uint32_t>();
  uint32_t Low = 0, High = 0;
  for (auto _ : State) {
    draw::scanIndexRange32(Indices.data(), kScanBytes, Low, High);
    benchmark::DoNotOptimize(Low);
    benchmark::DoNotOptimize(High);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(kScanBytes));
}
BENCHMARK(ScanIndexRange32);

void DrawArraysContinuedClientStream(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, kLoaderApiGles3, 3, 1);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  constexpr GLsizei kVertices = 1000;
  std::vector<float> Positions(kVertices * 3, 1.0f), Normals(kVertices * 3, 0.5f);
  auto *Pointer = entry<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *)>("glVertexAttribPointer");
  auto *Enable = entry<void(GLuint)>("glEnableVertexAttribArray");
  Pointer(0, 3, GL_FLOAT, GL_FALSE, 0, Positions.data());
  Pointer(1, 3, GL_FLOAT, GL_FALSE, 0, Normals.data());
  Enable(0);
  Enable(1);
  auto *Draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  Draw(GL_TRIANGLES, 0, kVertices);
  for (auto _ : State)
    Draw(GL_TRIANGLES, 0, kVertices);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(DrawArraysContinuedClientStream);

constexpr const char *kFourAttributes = "#version 300 es\n"
                                        "layout(location = 0) in vec4 a;\n"
                                        "layout(location = 1) in vec4 b;\n"
                                        "layout(location = 2) in vec4 c;\n"
                                        "layout(location = 3) in vec4 d;\n"
                                        "void main() { gl_Position = a + b + c + d; }\n";
constexpr const char *kPlainFragment = "#version 300 es\nprecision mediump float;\nout vec4 o;\n"
                                       "void main() { o = vec4(1.0); }\n";

/// Four attributes of 16 bytes interleaved in one buffer of stride 64, read
/// by a linked program of an OpenGL ES 3.1 context.
class InterleavedAttributes {
public:
  explicit InterleavedAttributes(benchmark::State &State) : Bench(false, kLoaderApiGles3, 3, 1) {
    if (!Bench.Context) {
      State.SkipWithError("no context");
      return;
    }
    const GLuint Program = bench::linkedProgram(kFourAttributes, kPlainFragment);
    if (!Program) {
      State.SkipWithError("no linked program");
      return;
    }
    entry<void(GLuint)>("glUseProgram")(Program);
    const std::vector<float> Vertices(3 * 16, 0.25f);
    entry<void(GLsizei, GLuint *)>("glGenBuffers")(1, &Buffer);
    entry<void(GLenum, GLuint)>("glBindBuffer")(GL_ARRAY_BUFFER, Buffer);
    entry<void(GLenum, GLsizeiptr, const void *, GLenum)>("glBufferData")(
        GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * sizeof(float)), Vertices.data(), GL_STATIC_DRAW);
    for (GLuint I = 0; I < 4; ++I) {
      Pointer(I, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<const void *>(uintptr_t(16 * I)));
      entry<void(GLuint)>("glEnableVertexAttribArray")(I);
    }
    Draw(GL_TRIANGLES, 0, 3);
    Ready = true;
  }
  ~InterleavedAttributes() {
    if (Buffer)
      entry<void(GLsizei, const GLuint *)>("glDeleteBuffers")(1, &Buffer);
  }

  /// Points the first attribute at the buffer again, 4 bytes further or
  /// back: its binding changed, the buffer and stride did not.
  void repoint() {
    Offset ^= 4;
    Pointer(0, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<const void *>(Offset));
  }

  bench::LoadedBenchContext Bench;
  bool Ready = false;
  void (*Pointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *) =
      entry<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *)>("glVertexAttribPointer");
  void (*Draw)(GLenum, GLint, GLsizei) = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");

private:
  GLuint Buffer = 0;
  uintptr_t Offset = 0;
};

/// The first attribute re-pointed before every draw, so every draw writes
/// the vertex-element and vertex-buffer commands of one shared vertex
/// buffer (path A).
void DrawArraysInterleavedBufferAttributes(benchmark::State &State) {
  InterleavedAttributes Arrays(State);
  if (!Arrays.Ready)
    return;
  for (auto _ : State) {
    Arrays.repoint();
    Arrays.Draw(GL_TRIANGLES, 0, 3);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(DrawArraysInterleavedBufferAttributes);

/// The same draw with the bindings unchanged: no vertex-fetch command is
/// written. Path A alone is the re-pointed draw less this draw and less
/// the re-pointing call.
void DrawArraysInterleavedUnchanged(benchmark::State &State) {
  InterleavedAttributes Arrays(State);
  if (!Arrays.Ready)
    return;
  for (auto _ : State)
    Arrays.Draw(GL_TRIANGLES, 0, 3);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(DrawArraysInterleavedUnchanged);

/// The re-pointing call alone.
void VertexAttribPointerRepoint(benchmark::State &State) {
  InterleavedAttributes Arrays(State);
  if (!Arrays.Ready)
    return;
  for (auto _ : State)
    Arrays.repoint();
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(VertexAttribPointerRepoint);

} // namespace
