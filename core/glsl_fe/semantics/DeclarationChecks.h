//===- core/glsl_fe/semantics/DeclarationChecks.h - Shared pieces of the declaration checks -===//
//
// Type queries and small helpers that the qualifier, block, array and
// opaque-type checks of the ParseContext share: which storage codes are
// pipe inputs and outputs, whether a type holds samplers, atomic counters
// or integers at any depth, the storage code of a storage keyword, and the
// extension lists the checks test.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONCHECKS_H
#define QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONCHECKS_H

#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

/// The byte an extension list holds for \p extension.
constexpr uint8_t extensionIndex(GlslExtension extension) { return static_cast<uint8_t>(extension); }

/// VaryingIn, CentroidVaryingIn, SampleIn, PositionIn, PointSizeIn,
/// ClipVertexIn and ClipDistanceIn.
bool isPipeInput(uint8_t storage);
/// VaryingOut, CentroidVaryingOut, SampleOut, PatchOut, the two tessellation
/// levels, PositionOut, PointSizeOut, ClipVertexOut, ClipDistanceOut and
/// TexCoordOut.
bool isPipeOutput(uint8_t storage);
/// True when the type's storage code is a pipe input or a pipe output.
bool isInterfaceVariable(const GlslType &type);

/// The storage code of a storage keyword and an auxiliary word (centroid,
/// sample, patch, fragment) in \p stage; without a keyword, Global at
/// global scope and Temporary elsewhere.
uint8_t getStorageQualifierFor(uint8_t keyword, uint8_t auxiliary, int32_t stage, bool globalScope);

/// A sampler whose bindless layout is not bindless_sampler, or a structure
/// or block holding one at any depth; the sampler type found, else null.
const GlslType *containsNonBindlessSampler(const GlslType &type);
/// An atomic_uint member at any depth of a structure or block.
bool containsAtomicCounter(const GlslType &type);
/// int or uint, directly or in a member at any depth.
bool containsIntegerType(const GlslType &type);
/// Some direct member is a structure or has array sizes.
bool hasStructOrArrayMember(const GlslType &type);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONCHECKS_H
