//===- hw/PipelineShape.h - Changing the pipeline shape -------------------===//
//
// The pipeline shape says which stages the bound programs run and picks the
// draw validator. When it changes, the key bits that belong to the last
// stage before rasterisation move to the stage that now is last, the
// stages that leave the pipeline get the disabled forms of their commands
// (and the next draw runs the all-stages validator, which sends them), and
// each stage of the new shape checks that its URB allocation still fits.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/UrbAllocation.h"

#include <cstdint>

namespace qa {

struct GpuContextState;

/// The last-stage flags of HardwareContext::lastStageFlags.
enum LastStage : uint32_t { kLastStageVertex = 0, kLastStageGeometry = 1, kLastStageDomain = 2 };

/// True, with the stage's allocation raised to \p needs' pair for \p shape,
/// when the variant needs larger entries, more entries than the stage's
/// maximum allows to grow by (5 %), or when the shape's region no longer
/// holds the allocation. False without \p needs (no variant); an allocation
/// never shrinks by itself.
bool checkUrbRequirement(UrbConfig& urb, UrbStage stage, const UrbRequirement* needs, uint32_t shape);

/// The URB checks of the stages of the current shape with their current
/// variants; each stage whose allocation changed sets its bit (16 to 19).
void recheckUrbRequirements(GpuContextState& gpu);

/// The shape change of program use (called only with a different shape):
/// key bits, disabled stages, the shape, the URB checks.
void setPipelineShapeOnProgramUse(GpuContextState& gpu, int32_t shape);

/// Program use switching to \p shape: the push-constant space is divided
/// for it (bit 37), then setPipelineShapeOnProgramUse. Nothing for the
/// current shape.
void changeProgramPipelineShape(GpuContextState& gpu, int32_t shape);

/// The shape change around the internal provoking-vertex geometry program:
/// leaving the geometry stage disables it; entering it copies the vertex
/// key's last-stage bits without making geometry the last stage. The
/// push-constant space stays as program use divided it.
void setPipelineShape(GpuContextState& gpu, int32_t shape);

/// Takes the internal provoking-vertex geometry program out: the shape
/// returns to \p shape (setPipelineShape), then the geometry slot is
/// unbound.
void removeProvokingVertexGs(GpuContextState& gpu, int32_t shape);

} // namespace qa
