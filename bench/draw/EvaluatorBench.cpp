//===- bench/draw/EvaluatorBench.cpp - Evaluated meshes ----------------------===//
//
// glEvalMesh2(GL_FILL) over a 64 x 64 grid of an order-4 GL_MAP2_VERTEX_3
// with GL_AUTO_NORMAL, through the platform dispatch table of the driver
// loaded on the simulated device in a compatibility context. The device
// runs none of the draws, so the figure is the driver's: the evaluation,
// the normals and the immediate-mode vertices the mesh issues. Items are
// the 65 x 65 grid points of a mesh; where the host counts instructions,
// the figure beside them is the instructions per grid point.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/InstructionCounter.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

constexpr int kEvaluatorLoaderApiCompat = 0;
constexpr GLint kEvaluatorGrid = 64;
constexpr GLenum kEvaluatorMap2Vertex3 = 0x0DB7, kEvaluatorAutoNormal = 0x0D80;

void EvaluatedMeshWithAutoNormals(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, kEvaluatorLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Map2 = bench::entry<void(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint,
                                 const GLfloat *)>("glMap2f");
  auto *MapGrid2 = bench::entry<void(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat)>("glMapGrid2f");
  auto *Enable = bench::entry<void(GLenum)>("glEnable");
  auto *EvalMesh2 = bench::entry<void(GLenum, GLint, GLint, GLint, GLint)>("glEvalMesh2");
  auto *GetError = bench::entry<GLenum()>("glGetError");
  // A bicubic patch over the unit square with a bump in the middle.
  GLfloat Points[4][4][3];
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) {
      Points[I][J][0] = GLfloat(J) / 3.0f;
      Points[I][J][1] = GLfloat(I) / 3.0f;
      Points[I][J][2] = (I == 1 || I == 2) && (J == 1 || J == 2) ? 1.0f : 0.0f;
    }
  Map2(kEvaluatorMap2Vertex3, 0.0f, 1.0f, 3, 4, 0.0f, 1.0f, 12, 4, &Points[0][0][0]);
  MapGrid2(kEvaluatorGrid, 0.0f, 1.0f, kEvaluatorGrid, 0.0f, 1.0f);
  Enable(kEvaluatorMap2Vertex3);
  Enable(kEvaluatorAutoNormal);
  if (GetError() != GL_NO_ERROR) {
    State.SkipWithError("the map was refused");
    return;
  }
  const auto Mesh = [&] { EvalMesh2(GL_FILL, 0, kEvaluatorGrid, 0, kEvaluatorGrid); };
  for (auto _ : State)
    Mesh();
  constexpr int kEvaluatorPoints = (kEvaluatorGrid + 1) * (kEvaluatorGrid + 1);
  State.SetItemsProcessed(State.iterations() * kEvaluatorPoints);
  bench::InstructionCounter Instructions;
  if (Instructions.available())
    State.counters["instructions per point"] = Instructions.perStep(Mesh, 100) / kEvaluatorPoints;
}
BENCHMARK(EvaluatedMeshWithAutoNormals);

} // namespace
