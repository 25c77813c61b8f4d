//===- platform/gpu/CommandEngine.h - The GPU's 3D and compute engine ------===//
//
// Executes the 3D and compute commands of a completed batch: the state
// commands set the pipeline state (kept per hardware context, as the GPU
// keeps it across batches), each primitive command draws with it and the
// compute walker runs its groups. Memory- and register-writing commands
// stay with the kernel's command executor; this engine is handed every
// render-engine command and ignores those it has no part in.
//
// A command, format or kernel piece it cannot carry out is recorded by
// name in the log; the batch's results then count as not rendered.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_COMMANDENGINE_H
#define QA_PLATFORM_GPU_COMMANDENGINE_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/PipelineState.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa::gpu {

/// What the engine could not do in one batch.
struct ExecutionLog {
  std::set<std::string> Missing;
  uint32_t Draws = 0;
  uint32_t Dispatches = 0;
  /// Draws and dispatches with the predicate bit, by what the predicate
  /// register made of them.
  uint32_t PredicatedRun = 0;
  uint32_t PredicatedSkipped = 0;
  /// Samples that passed the depth and stencil tests, which the depth
  /// count the GPU reports grows by.
  uint64_t SamplesPassed = 0;
  /// Vertices the draws that ran submitted (count times instances), which
  /// the pipeline-statistics vertex counter grows by.
  uint64_t VerticesSubmitted = 0;
  bool rendered() const { return Missing.empty(); }
  void missing(const std::string &Name) { Missing.insert(Name); }
};

class CommandEngine {
public:
  /// The most invocations one draw or dispatch may run (see the GPU's
  /// work limit); a larger one is recorded as not run.
  void setWorkLimit(uint64_t Invocations) { WorkLimit = Invocations; }
  /// The register file the batch's register commands write (offset to
  /// value; an offset never written reads 0): a primitive or walker with
  /// its indirect bit takes its counts from it, and one with its predicate
  /// bit runs only while the predicate register holds 1.
  /// Stream output advances the write-offset registers of the buffers it
  /// writes.
  void setRegisters(std::map<uint32_t, uint32_t> *Registers) { RegisterFile = Registers; }
  /// Whether draws write what stream output captures (a test that places
  /// the captured values itself turns it off).
  void setStreamOutputWrites(bool On) { StreamOutputWrites = On; }

  /// One render-engine command (header first, Count dwords).
  void execute(const GpuMemory &Memory, const uint32_t *Command, uint32_t Count, ExecutionLog &Log);

  const PipelineState &state() const { return State; }

private:
  void draw(const GpuMemory &Memory, const uint32_t *Command, ExecutionLog &Log);
  void dispatch(const GpuMemory &Memory, const uint32_t *Command, ExecutionLog &Log);
  /// The depth-buffer operation command: its depth and stencil clears and
  /// its depth and HiZ resolves.
  void depthOperation(const GpuMemory &Memory, const uint32_t *Command, ExecutionLog &Log);
  uint32_t reg(uint32_t Offset) const;
  /// Whether a predicated command is dropped; counts it as run or skipped.
  bool predicated(const uint32_t *Command, ExecutionLog &Log) const;

  PipelineState State;
  uint64_t WorkLimit = ~uint64_t(0);
  std::map<uint32_t, uint32_t> *RegisterFile = nullptr;
  bool StreamOutputWrites = true;
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_COMMANDENGINE_H
