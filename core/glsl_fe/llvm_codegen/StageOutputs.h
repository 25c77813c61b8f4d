//===- core/glsl_fe/llvm_codegen/StageOutputs.h - Stage output writes -----===//
//
// How shader outputs reach the GPU. While a stage is lowered its outputs
// live in variable storage; the writers here read them back and emit the
// stage's output intrinsics or the "OGL." helpers that wrap draw-state
// dependent behaviour:
//
//   collectOutputComponents  one register's scalars, filed by output slot
//   emitOutputWrite          one slot of a vertex-like, fragment or compute
//                            stage, at the end of the stage
//   writeGeometryOutput      one slot of a geometry vertex
//   emitStreamVertex         EmitVertex / EmitStreamVertex (CodeGenerator)
//   storeTessControlOutputs  tessellation-control outputs right after a
//                            store, through writeTessControlOutputs or, for
//                            a run-time component, writeTessControlOutputDynamic
//
// and the addressing they share (computeOutputLocation), the compute
// system values, the two-operand helper calls and the resource size
// queries. Every writer builds IR at the generator's builder position.
//
// Statuses: 0, the lookup's code when a register has no slot record, 10
// when the IR cannot be built (a missing helper or intrinsic is never
// called; the writer reports 10 instead).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEOUTPUTS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEOUTPUTS_H

#include <cstdint>
#include <map>

namespace llvm {
class Type;
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;
class TreeNode;
struct RegisterSlotRecord;

/// One output slot: x, y, z, w (null when not written), the GL type of each
/// (GL_UNSIGNED_INT marks unsigned integers), the slot passed to the
/// intrinsic and the output kind (1 to 27, 0 for none).
struct OutputRecord {
  llvm::Value *components[4] = {};
  uint16_t glTypes[4] = {};
  int32_t slot = 0;
  uint8_t kind = 0;
};

/// Output records by slot, iterated in ascending slot order.
using OutputRecordMap = std::map<int32_t, OutputRecord>;

/// 0 plain output, 1 colour output (clamped colours in the vertex-like
/// stages, render-target colours in the fragment stage), 2 clip vertex.
enum class OutputWriteMode : uint8_t { Plain = 0, Colour = 1, ClipVertex = 2 };

/// Positions in CodeGenerator::mUsageFlags of the stage usage flags the
/// output and input code sets or reads: usage flag n at n - 1.
enum UsageFlagIndex : uint32_t {
  kUsageFlagSystemValue = 0,
  kUsageFlagColourOutput = 1,
  kUsageFlagClipVertexOutput = 2,
  kUsageFlagFragmentColourOutput = 3,
  kUsageFlagSampleMaskInput = 4,
  kUsageFlagPerSample = 5,
  kUsageFlagRenderTargetHelper = 6,
  kUsageFlagSampleMaskOutput = 7,
  kUsageFlagUvWrite = 8,
  kUsageFlagOneDimensionalArray = 9,
};

/// The usage code an output of \p kind passes to "orvx.OrvISA.OUTPUT" and
/// "orvx.OrvISA.OUTPUTGS"; 0 for kind 0 and kinds above 27.
uint32_t outputUsageCode(uint32_t kind);

//===-- Addressing ----------------------------------------------------------===//

/// Where one stored output component goes: slot and component as i32
/// values (constants unless the access was dynamic), the loaded value and,
/// for a double, its high word in \p second (null otherwise).
struct OutputLocation {
  llvm::Value *slot = nullptr;
  llvm::Value *component = nullptr;
  llvm::Value *value = nullptr;
  llvm::Value *second = nullptr;
};

/// The slot and component of the output component that \p pointer (the
/// storage itself for a scalar register, else a getelementptr into it)
/// addresses in register \p registerId. 0, or 10 for an id that is neither
/// a varying (145 to 272) nor a patch output (337 to 400), or a non-scalar
/// register whose pointer is not a getelementptr.
uint32_t computeOutputLocation(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record,
                               llvm::Value *pointer, OutputLocation &out);

//===-- Collection and writes -----------------------------------------------===//

/// Files every scalar of register \p registerId, read from \p storage (its
/// alloca, or null: zeros of its scalar type), under the slot and component
/// where the GPU expects it. 0, or the register lookup's code.
uint32_t collectOutputComponents(CodeGenerator &generator, uint32_t registerId, llvm::Value *storage,
                                 OutputRecordMap &map);

/// Writes one output slot of a vertex, tessellation-evaluation, fragment or
/// compute stage (nothing in the tessellation-control and geometry stages).
/// Sets the sample-mask-output usage flag for a fragment sample mask. 0, or
/// 10 when a helper or intrinsic it needs is missing.
uint32_t emitOutputWrite(CodeGenerator &generator, const OutputRecord &record, OutputWriteMode mode);

/// Writes one slot of the geometry vertex being emitted ("EmitCount" is
/// loaded at the call). 0, or 10 when a helper or intrinsic is missing.
uint32_t writeGeometryOutput(CodeGenerator &generator, const OutputRecord &record, OutputWriteMode mode);

/// Writes the collected tessellation-control outputs of \p record, slot by
/// slot: a missing component repeats the previous one, the mask names the
/// present ones. 0, or 10 when an intrinsic is missing.
uint32_t writeTessControlOutputs(CodeGenerator &generator, const RegisterSlotRecord &record,
                                 const OutputRecordMap &map);

/// A tessellation-control output whose component \p component is chosen at
/// run time: the value (or the pair \p first, \p second of a double)
/// replicated over the four components, the mask shifted by the component.
uint32_t writeTessControlOutputDynamic(CodeGenerator &generator, const RegisterSlotRecord &record,
                                       llvm::Value *slot, llvm::Value *component, llvm::Value *first,
                                       llvm::Value *second);

/// Writes the tessellation-control output components just stored through
/// \p pointers[first .. first + count) (count 0: to the end; null entries
/// are skipped) of register \p registerId. A failing location ends the
/// operation before anything collected is written; its code is returned.
uint32_t storeTessControlOutputs(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record,
                                 llvm::Value *const *pointers, uint32_t size, uint32_t count, uint32_t first);

//===-- Compute system values and helpers -----------------------------------===//

/// gl_LocalInvocationID (system-value code 43), gl_LocalInvocationIndex
/// (47) and gl_NumWorkGroups (44) from component \p firstComponent (taken
/// modulo 4) on, \p count components into \p out; other codes produce
/// nothing. 0, or 10 when a helper is missing.
uint32_t emitComputeSystemValue(CodeGenerator &generator, const RegisterSlotRecord &record,
                                uint32_t firstComponent, uint32_t count, llvm::Value **out);

/// The helper of operation \p kind and \p type called with the first
/// operand's four components and then the second's (missing ones and
/// those past \p operandCount are zeros); null when there is no helper.
llvm::Value *emitMergedComponentCall(CodeGenerator &generator, uint32_t kind, uint32_t operandCount,
                                     llvm::Type *type, llvm::Value *const first[4], llvm::Value *const second[4]);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEOUTPUTS_H
