//===- hw/EndOfValidation.h - The closing steps of a draw validation ------===//
//
// The last steps every draw validator shares: the attribute-setup command,
// the fixed-function images no earlier step owns, the flushes and register
// writes some platforms need after pixel-state changes, and the end that
// clears the dirty words. Only the pipeline-shape register write depends on
// the validator's shape.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;
struct ShadowStateBlock;

/// Values of the pipeline-shape register 0xB034 by register mode: mode 0
/// for the vertex-fragment shape, mode 1 for every other.
constexpr uint32_t kShapeRegister = 0xB034;
constexpr uint32_t kShapeRegisterValue[2] = {0x08000000, 0};

/// Register 0x7000 with bit 5 (the depth-stencil optimisation) on or off,
/// its write-mask bit set.
constexpr uint32_t kDepthStencilOptimisationOn = 0x00200020;
constexpr uint32_t kDepthStencilOptimisationOff = 0x00200000;

/// A flush that writes the next serial into the status buffer, with the
/// serial's reload from memory on platforms that need it: the lead of the
/// flush sequences around URB and cache-mode changes.
void emitSerialStateFlush(GpuContextState& gpu);

/// The attribute-setup command; an attribute count of 0 goes out as 1 on
/// platforms that need it, the image keeping its own values.
void emitAttributeSetup(GpuContextState& gpu);

/// The fixed-function images whose dirty bits (63 to 70) are set, in their
/// order.
void emitFixedFunctionImages(GpuContextState& gpu);

/// A flush with a depth stall.
void emitDepthStallFlush(GpuContextState& gpu);

/// Register 0x7000 bit 5 should be on for the state in the images:
/// hierarchical depth with an early depth test that the fragment kernel
/// (\p pixelShaderExtra, its extra command; null without one) leaves in
/// place, and stencil that the optimisation can serve.
bool needsDepthStencilOptimisation(const ShadowStateBlock& shadow, const uint32_t* pixelShaderExtra);

/// Switch register 0x7000 bit 5 with its flush sequence; nothing when it
/// already has the wanted state.
void enableDepthStencilOptimisation(GpuContextState& gpu);
void disableDepthStencilOptimisation(GpuContextState& gpu);

/// Keeps the render-target mode of register 0x7008 (bits 9:8) in step with
/// the first colour render target's layout \p target: 2 or 1 for the two
/// layouts that need it, else 0. A change is written behind a stalling
/// flush; nothing for an unchanged mode or a target without a layout.
void updateRenderTargetModeRegister(GpuContextState& gpu, const KernelBuffer* target);

/// Step 21 of every validator: the platform's flushes and register writes
/// for the dirty state, then the dirty words and changed-slot masks are
/// cleared and \p vertexStageWorkaround is kept for the indirect draws.
/// \p registerMode is the pipeline-shape register's mode of the validator.
void finishValidation(GpuContextState& gpu, uint32_t registerMode, bool vertexStageWorkaround);

} // namespace qa
