//===- core/glsl_fe/llvm_codegen/StageInputs.h - Stage inputs ------------===//
//
// The interpolation codes handed to the input intrinsics and the snapped
// offset codes of interpolateAtOffset (pure functions of the register's
// qualifiers), and the readers through which register reads reach the
// stage's input intrinsics.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include <cstdint>

namespace llvm {
class Type;
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;
struct RegisterSlotRecord;

/// The code that selects no interpolation.
constexpr uint32_t kInvalidInterpolationCode = 8;

/// The interpolation code (0 to 8) of an input read of register
/// \p registerId with interpolation qualifier \p qualifier (0 none, 1 smooth,
/// 2 flat, 3 noperspective, 4 other), sampling \p sampling (0 centre, 1
/// centroid, 2 sample) and built-in usage code \p usageCode: 8 for a
/// register that is not a varying input or an unknown qualifier, 0 for an
/// unknown sampling.
uint32_t getInterpolationCode(uint32_t registerId, uint8_t qualifier, uint8_t sampling, uint32_t usageCode);

/// The 4-bit signed sixteenths of a pixel of an interpolateAtOffset offset
/// component, after clamping it to [-0.5, 0.4375].
uint32_t interpolationOffsetCode(float offset);

//===-- Input readers ---------------------------------------------------===//
//
// Each reads one 32-bit component per intrinsic call; a linear component
// index (slot x 4 + component) advances by the stride from one requested
// component to the next. A double component is two 32-bit components read
// pairwise and combined. The readers return 0, or 10 when an intrinsic or
// helper they need is missing (nothing is called then).

/// The linear index of the first component of \p record.
uint32_t getInputSlotOffset(CodeGenerator &generator, const RegisterSlotRecord &record);
/// The components one slot of \p record spans in the linear index: 4, 8 for
/// wide doubles, or the register's own packing stride.
uint32_t getComponentsPerSlot(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record);

/// Vertex, tessellation and geometry inputs from linear index \p index on.
/// \p vertexIndexMode 1 reads the input patch size instead of an input.
uint32_t readStageInput(CodeGenerator &generator, const RegisterSlotRecord &record, uint32_t vertexIndexMode,
                        llvm::Value *vertexIndex, llvm::Value *index, llvm::Value *stride, uint32_t count,
                        llvm::Value **out);
/// Fragment inputs through "orvx.OrvISA.DCL.inputVec" with the register's
/// interpolation, or through interpolateInput for the interpolateAt modes.
uint32_t readInputAttribute(CodeGenerator &generator, const RegisterSlotRecord &record, InterpolationMode mode,
                            llvm::Value *const arguments[2], llvm::Value *index, llvm::Value *stride,
                            uint32_t count, llvm::Value **out);
/// Inputs of the sample phase written by the pixel phase: components i
/// with \p mask[i] set.
uint32_t readPhaseInput(CodeGenerator &generator, const RegisterSlotRecord &record, llvm::Value *index,
                        llvm::Value *stride, const uint8_t mask[4], llvm::Value **out);
/// One runtime value at \p base + \p component x \p stride; null when the
/// intrinsic is missing.
llvm::Value *readRuntimeValue(CodeGenerator &generator, uint32_t typeCode, llvm::Value *base, uint32_t component,
                              llvm::Value *stride);
/// The system value of built-in usage code \p usageCode from component
/// \p start on, components i with \p mask[i] set.
uint32_t readSystemValue(CodeGenerator &generator, uint32_t usageCode, llvm::Value *vertexIndex, uint32_t start,
                         const uint8_t mask[4], llvm::Value **out);
/// The buffer pointer of a uniform or buffer-block register, \p dynamicIndex
/// (may be null) added to the binding of arrays of blocks.
llvm::Value *loadUniformComponent(CodeGenerator &generator, const RegisterSlotRecord &record,
                                  llvm::Value *dynamicIndex);
/// \p base plus the linear index of the array, column and row indices (each
/// may be null) of \p record with \p componentsPerSlot; \p stride receives
/// the distance between two read components.
llvm::Value *computeDynamicInputIndex(CodeGenerator &generator, llvm::Value *base, llvm::Value *arrayIndex,
                                      llvm::Value *columnIndex, llvm::Value *rowIndex,
                                      const RegisterSlotRecord &record, uint32_t componentsPerSlot,
                                      uint32_t &stride);
/// Gives two integers one width: the narrower is extended to i32 (a trunc of
/// an i32 is replaced by its operand).
void unifyIntegerWidths(llvm::IRBuilder<> &builder, llvm::Value *&a, llvm::Value *&b, bool isSigned);
/// \p value (float bits or a helper's result) as a value of \p type.
llvm::Value *convertToVariableType(llvm::IRBuilder<> &builder, llvm::Value *value, llvm::Type *type);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H
