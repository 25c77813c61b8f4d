//===- core/glsl_fe/llvm_codegen/LinkedStageGenerator.h - Linker's generator ===//
//
// The code generator the link hands each stage: the linker's
// StageCodeGenerator over one CodeGenerator. The stage's layout values and
// set-up go to the CodeGenerator; the finishing operation moves its IR
// handle into the stage's generation slot, whose module the shader-set
// object then flattens to bitcode before the generator and its LLVM context
// go.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDSTAGEGENERATOR_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDSTAGEGENERATOR_H

#include "core/glsl_fe/link/inc/StageCodeGenerator.h"

namespace qa {

/// A stage's code generator for the link; null when it cannot be made.
StageCodeGenerator *createLinkedStageGenerator(const CodeGeneratorSetup &setup);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDSTAGEGENERATOR_H
