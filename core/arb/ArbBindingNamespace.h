// The binding namespace of assembly programs: the trees of "state",
// "vertex", "fragment", "result" and "program" names that every program
// of a context resolves its dotted names in, with what each leaf binds
// (input and output indices, input slots, the path to the GL state a
// parameter reads and the state group it belongs to), and the services
// the grammars use on it. ArbParseState::buildBindingNamespace builds the
// trees once per context; ArbParseState::findRoot finds their roots.
#pragma once

#include "core/arb/ArbSymbols.h"
#include "core/arb/ProgramStateGroup.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct MatrixStack;

/// What '.name' after operand names: from the operand on, references lead
/// to their targets, arrays to their default elements and groups to the
/// child called name, else to their default children; none when the walk
/// stops without such a child (the grammars then try name as a swizzle or
/// write mask).
ArbSymbol* resolveArbMember(ArbSymbol* operand, const char* name);
/// The binding a name stands for where one binding is needed: references,
/// array defaults and group defaults followed to a leaf; none when a
/// default is missing.
ArbSymbol* resolveArbDefault(ArbSymbol* symbol);

/// Formats a name such as "light[%d]" with value into buffer, keeping at
/// most 63 characters; the length kept.
uint32_t formatBindingName(char (&buffer)[kArbNameCapacity], const char* format, int32_t value);

/// Appends "out of memory" to the context's program errors; false, for the
/// grammars to return.
bool reportProgramOutOfMemory(GlContext* ctx);

/// The pieces of buildBindingNamespace; each is false at the first
/// allocation failure, keeping what it built.
/// The "env" and "local" arrays of kind under programRoot.
bool addProgramBindings(GlContext* ctx, ArbGroup* programRoot, uint32_t kind);
/// The eight "light[%d]" groups, and the eight "lightprod[%d]" groups.
bool addLightBindings(GlContext* ctx, ArbArray* lights);
bool addLightProductBindings(GlContext* ctx, ArbArray* lightProducts);
/// "<normal>", "inverse", "transpose" and "invtrans" with their rows,
/// reading the top entry of stack.
bool addMatrixVariants(GlContext* ctx, MatrixStack& stack, ArbGroup* matrixGroup, uint32_t groupBit);
/// The "row" array of variant: the four rows of form (0 the matrix, 1 its
/// inverse, 2 its transpose, 3 the inverse transpose) of the stack's top.
bool addMatrixRows(GlContext* ctx, uint32_t form, ArbGroup* variant, MatrixStack& stack, uint32_t groupBit);

} // namespace qa
