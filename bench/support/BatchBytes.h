//===- bench/support/BatchBytes.h - Batch bytes a draw adds ---------------===//
//
// How many bytes of batch a draw of the loaded driver adds, read from the
// batch the simulated kernel received: a benchmark reports it beside its
// time, since a draw's cost follows what it writes.
//
//===----------------------------------------------------------------------===//
#ifndef QA_BENCH_SUPPORT_BATCHBYTES_H
#define QA_BENCH_SUPPORT_BATCHBYTES_H

#include "bench/support/LoadedBenchPrograms.h"
#include "platform/kernel/SimulatedKernel.h"

namespace qa::bench {

/// Bytes of the batch that \p Draws calls of \p Draw make after a flush.
template <typename DrawFunction> double batchBytes(DrawFunction Draw, int Draws) {
  auto *Flush = entry<void()>("glFlush");
  Flush();
  for (int I = 0; I < Draws; ++I)
    Draw();
  Flush();
  sim::SubmittedBatch Batch;
  if (!sim::simulatedKernel().lastSubmittedBatch(Batch))
    return 0;
  return double(Batch.Dwords.size() * 4);
}

/// What one more draw adds to a batch: the batch of 200 draws less the one
/// of 100, so that the state every batch starts with is not counted.
template <typename DrawFunction> double batchBytesPerDraw(DrawFunction Draw) {
  return (batchBytes(Draw, 200) - batchBytes(Draw, 100)) / 100.0;
}

} // namespace qa::bench

#endif // QA_BENCH_SUPPORT_BATCHBYTES_H
