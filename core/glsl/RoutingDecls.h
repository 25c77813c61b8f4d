//===- core/glsl/RoutingDecls.h - A stage's declarations for the routing --===//
//
// The attribute routing of a draw pairs each fragment input with the output
// of the last stage before rasterisation that writes it. Both sides name an
// attribute by its declaration slot (the LocationEntry index the linker
// gives a varying in every stage) and place it at a position (the register
// the stage reads or writes). The records below are the hardware half's
// views of a stage's ShaderDeclInfo: attribute id = slot, output slot =
// position, and each position's property word as its 4-byte descriptor.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_ROUTINGDECLS_H
#define QA_CORE_GLSL_ROUTINGDECLS_H

#include "hw/AttributeRouting.h"

namespace qa {

struct ShaderDeclInfo;

/// Fills \p record from the fragment stage's input declarations: input i
/// is position i up to the highest position in use; inputs whose
/// descriptor marks them as not routed are counted. The record names no
/// special input.
void buildFragmentInputRecord(const ShaderDeclInfo& inputs, FragmentInputRecord& record);

/// Fills \p record from a stage's output declarations: the used-output
/// count, the slot limit one past the highest position in use, the
/// position of each slot (-1 where the stage writes none), the flag bytes,
/// the extra attribute and, as the second alternative, the first slot
/// whose property marks it like flag byte 2 bit 0. The first alternative
/// names no slot.
void buildLastStageOutputRecord(const ShaderDeclInfo& outputs, LastStageOutputRecord& record);

} // namespace qa

#endif // QA_CORE_GLSL_ROUTINGDECLS_H
