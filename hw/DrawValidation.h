//===- hw/DrawValidation.h - The per-draw validators ----------------------===//
//
// Before every primitive command the draw emitters run the draw validator
// of the context's pipeline shape, which turns the dirty shadow images into
// commands in the batch. The four validators are one template: the same
// steps in the same order, the steps of the stages a shape lacks compiled
// out. The first draw after anything that may have lost GPU state (context
// creation, a new batch, an internal blit, a stage leaving the pipeline)
// runs the all-stages validator, which also sends the disabled forms of
// absent stages.
//
// A validator first checks that the batch and every state heap have the
// room one validation can use; when one is short it flushes and validates
// again in the fresh batch. A validation that finds a buffer short right
// after such a flush gives up (result 0) instead of flushing for ever.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

/// What a validation may use of the batch and the state heaps: the frame
/// flushes when less is left.
constexpr uint32_t kValidationBatchBytes = 4096;
constexpr uint32_t kValidationDynamicStateBytes = 10240;
constexpr uint32_t kValidationBindingTableBytes = 4096;
constexpr uint32_t kValidationGatherBytes = 1024;
constexpr uint32_t kValidationSurfaceStateBytes = 4096;
constexpr uint32_t kValidationResidencyEntries = 48;

/// The hardware topology of triangle lists.
constexpr int32_t kTopologyTriangleList = 4;

/// The pipeline shapes.
enum PipelineShape : int32_t {
  kShapeVsFs = 0,
  kShapeVsGsFs = 1,
  kShapeVsHsDsFs = 2,
  kShapeAllStages = 3,
};

/// The validator of each shape. 1 when the state is complete or nothing
/// was dirty; the result of the validation re-run after a flush; 0 when a
/// stage has no usable variant or the buffers are short even after a
/// flush (the dirty bits then stay set).
uint32_t validateDrawVsFs(GpuContextState& gpu, int32_t topology);
uint32_t validateDrawVsGsFs(GpuContextState& gpu, int32_t topology);
uint32_t validateDrawVsHsDsFs(GpuContextState& gpu, int32_t topology);
uint32_t validateDrawAllStages(GpuContextState& gpu, int32_t topology);

/// Runs the all-stages validator while bit 80 is set, else the validator of
/// the pipeline shape; 0 for a shape outside 0 to 3. A validator table
/// installed in the hardware context takes the place of the four.
uint32_t validateDraw(GpuContextState& gpu, int32_t topology);

/// Marks the whole hardware state dirty, then validateDraw.
uint32_t validateDrawFull(GpuContextState& gpu, int32_t topology);

/// The full marking: every state bit but the variant keys and the force
/// bit, and the binding state (markBindingStateChanged).
void markHardwareStateDirty(HardwareContext& hw);

/// Every binding-table slot of every stage must be written again: all
/// changed-slot masks set, the block-clear fields at 0x7F and no render
/// target in the fragment table.
void markBindingStateChanged(HardwareContext& hw);

/// What an internal draw leaves for the next draw beyond the bits it marks
/// itself: it wrote the command of every stage, the disabled hull,
/// tessellator, domain and geometry stages among them, which a validator of
/// the application's pipeline shape never sends; the force bit makes the
/// next validation send every stage again.
void forceStateRevalidation(HardwareContext& hw);

/// The marking of a new batch: the full marking when the kernel keeps no
/// GPU state between batches (\p kernelKeepsState false), else only the
/// state that names the batch or the heaps; in both cases the binding
/// state, the constant commands and the force bit.
void markNewBatchDirty(HardwareContext& hw, bool kernelKeepsState);

} // namespace qa
