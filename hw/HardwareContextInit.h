//===- hw/HardwareContextInit.h - Set-up of a context's hardware state ----===//
//
// initHardwareContext builds the hardware context of a new GL context: the
// shadow block with every command image, the CPU blocks and pools, the
// dirty words in their all-dirty state, the preemption modes, and the first
// batch's start program, base addresses and context-wide commands. It runs
// after the indirect-state manager has begun the first batch.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/GpuContextState.h"

#include <cstdint>

namespace qa {

/// The platform capabilities of a screen: the ones the screen gives, else
/// what its records tell (the SKU's thread-level, mid-batch and mid-object
/// preemption, the L3 layout type, the execution units spread evenly over
/// the subslices).
PlatformCapabilities platformCapabilities(const HardwareInfoView& hardware);

/// The first GT-mode register write: value 0x0200 with mask bits 24 and 25,
/// plus, with \p hashing, each slice's hashing selection from the subslices
/// with exactly seven enabled execution units.
uint32_t gtModeValue(const uint8_t subsliceEus[3][4], bool hashing);

/// The cache-control fields of the command templates, written once per
/// process however many contexts are created on however many threads.
void prepareSharedTemplates();

/// Builds the hardware context; false (everything it allocated released)
/// when memory is short or the URB set-up refuses.
bool initHardwareContext(GpuContextState& gpu);

/// Makes the allocations of initHardwareContext fail from the \p nth one on
/// (counting from 1; 0 lets every allocation succeed), so that every
/// failure path can be run.
void failHardwareContextAllocationsFrom(uint32_t nth);

/// A zeroed block of \p bytes on a 16-byte boundary, the raw allocation
/// kept in the word before it; null when memory is short.
uint8_t* allocateAligned16(size_t bytes);
void freeAligned16(void* aligned);

} // namespace qa
