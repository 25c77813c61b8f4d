//===- hw/ShaderStageCommands.h - Stage commands of the geometry stages ---===//
//
// Between the vertex variant and the stream output, every draw validator
// appends the state of its geometry-processing stages: the vertex
// variant's component-packing command, the vertex-stage command and the
// hull-, domain- (with the tessellator) and geometry-stage commands. Each
// is a pre-packed image of the stage's variant, copied into the batch with
// its clip-distance byte masked by the enabled user clip planes and its
// kernel and scratch addresses pointed at the variant's buffers, which
// are registered for the batch. A stage without a variant gets its
// disabled command.
//
// The hull and geometry emitters also send the flushes some platforms
// need when the hull stage's instancing or the geometry stage's enable
// changes, or a geometry variant dispatches in the mode that needs it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShaderStageState.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

/// Dwords of the stage commands.
constexpr uint32_t kVertexStageDwords = 9;
constexpr uint32_t kComponentPackingDwords = 5;
constexpr uint32_t kHullStageDwords = 9;
constexpr uint32_t kTessellatorDwords = 4;
constexpr uint32_t kDomainStageDwords = 11;
constexpr uint32_t kGeometryStageDwords = 10;

/// The gather images at their load-time templates; run when the hardware
/// context is built.
void initShaderStageCommands(HardwareContext& hw);

/// Copies the vertex variant's component-packing image into the shadow
/// block and the batch; nothing without a vertex variant.
void emitComponentPacking(GpuContextState& gpu);

/// The vertex variant's stage command with its buffers registered; sets
/// bit 76 and answers the vertex-stage workaround flag (the platform's,
/// false without a vertex variant).
bool emitVertexStageState(GpuContextState& gpu);

/// The hull-stage command of \p variant (null or without a back-end
/// output: the disabled command), led by the instancing flush where the
/// platform needs it.
void emitHullStageState(GpuContextState& gpu, const StageVariantView* variant);

/// The tessellator and domain-stage commands of \p variant, or their
/// disabled forms.
void emitDomainStageState(GpuContextState& gpu, const StageVariantView* variant);

/// The geometry-stage command of \p variant (or its disabled form), led by
/// the switch sequence when the enable changes and followed by the
/// dispatch-mode flush where due; sets bit 76.
void emitGeometryStageState(GpuContextState& gpu, const StageVariantView* variant);

/// Fills the stage's gather images from \p variant (null: the load-time
/// template) and marks the stage's gather and constant images dirty.
void setGatherCommand(HardwareContext& hw, GatherStage stage, const StageVariantView* variant);

} // namespace qa
