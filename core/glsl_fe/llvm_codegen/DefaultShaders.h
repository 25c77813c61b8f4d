//===- core/glsl_fe/llvm_codegen/DefaultShaders.h - Built-in stages -------===//
//
// Stages a program needs although the application gave no shader for them:
// a tessellation-control stage in front of a tessellation-evaluation stage
// (each control point copies its inputs to its outputs and then writes the
// default tessellation levels), and the geometry stage the draw path puts
// in front of strips with a trailing provoking vertex (each triangle's
// three vertices are re-emitted in order).
//
// The stages are written as LLVM IR text, without the GLSL front end, in a
// module and LLVM context of their own; only the bitcode survives, inside
// the returned IntermediateShader. A failure releases everything made and
// clears both out pointers.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_DEFAULTSHADERS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_DEFAULTSHADERS_H

#include <cstdint>

namespace qa {

class IntermediateShader;
class ShaderIrModule;
class ShaderMetadata;
struct ShaderCompilerContext;
struct ShaderDeclInfo;

/// Builds the default stage \p stage (1 tessellation control, 3 geometry)
/// from the neighbouring stage's metadata \p neighbour: 1 with both out
/// pointers set (each holding one reference), 0 otherwise. \p evaluation,
/// used for stage 1 only, is the evaluation stage whose module's location
/// table gives the inputs to copy; null takes \p neighbour's input record.
uint32_t buildDefaultShader(const ShaderCompilerContext *compiler, uint32_t stage, ShaderMetadata *neighbour,
                            IntermediateShader **outShader, ShaderMetadata **outMetadata,
                            IntermediateShader *evaluation);

/// Fills \p module with the control stage copying the positions of
/// \p inputs; \p readsUsage23 and \p readsUsage24 say which patch-constant
/// usages the evaluation stage reads. 0 when the text does not parse.
uint32_t buildDefaultTessControlShaderIr(const ShaderDeclInfo &inputs, bool readsUsage23, bool readsUsage24,
                                         ShaderIrModule &module, IntermediateShader *evaluation);

/// Fills \p module with the geometry stage re-emitting the outputs of the
/// previous stage described by \p outputs. 0 when the body does not fit
/// its 16,000 bytes (about ten used positions do) or does not parse.
uint32_t buildDefaultGeometryShaderIr(const ShaderDeclInfo &outputs, ShaderIrModule &module);

} // namespace qa

#endif
