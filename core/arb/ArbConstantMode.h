// Where an assembly program's parameters live on the GPU, decided once per
// translation: in push constants while every slot fits in the push limit,
// else in a constant buffer. Choosing also fixes the slots a vertex program
// appends after its state-bound ones (the position-invariant rows, then one
// per enabled user clip plane).
#pragma once

#include <cstdint>

namespace qa {

struct ArbProgram;
struct GlContext;

/// Slots that still fit in push constants.
constexpr uint32_t kArbPushConstantLimit = 64;
/// The constant-table length in constant-buffer mode.
constexpr uint32_t kArbFragmentBufferConstants = 1024;
constexpr uint32_t kArbVertexBufferConstants = 4096;

/// Sets the program's push limit and constant mode and returns the mode
/// (kArbPushConstants or kArbConstantBuffer) with the constant-table length
/// in \p maxConstants. Choosing the buffer writes a performance line to
/// syslog when OGL_outputPerfDataLevel is above 1.
uint32_t chooseFragmentConstantMode(ArbProgram *program, const GlContext *ctx, uint32_t &maxConstants);
/// As for fragments; first sets the second slot count: four rows of the
/// modelview-projection matrix for a position-invariant program, then one
/// slot for each enabled user clip plane, whose slot goes to its slot word.
uint32_t chooseVertexConstantMode(ArbProgram *program, const GlContext *ctx, uint32_t &maxConstants);

} // namespace qa
