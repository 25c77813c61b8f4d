//===- core/glsl/DefaultProgramIr.h - The default programs' stages --------===//
//
// The two stages the driver draws with when no program supplies usable
// ones: a fragment stage that writes opaque black (0, 0, 0, 1) to colour
// output 0, and a vertex stage that copies its input 0 unchanged to the
// position output.
//
// Each is written as LLVM IR text in an LLVM context of its own and leaves
// as bitcode inside the returned IntermediateShader (one reference, the
// caller's). Null when the module cannot be made or the text does not
// parse.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_DEFAULTPROGRAMIR_H
#define QA_CORE_GLSL_DEFAULTPROGRAMIR_H

namespace qa {

class IntermediateShader;
struct VxcInterface;

/// \p compilerInterface is the context's back-end interface (the shader
/// platform's); null makes a module without one.
IntermediateShader *buildDefaultPixelShaderIr(VxcInterface *compilerInterface);
IntermediateShader *buildPassThroughVertexShaderIr(VxcInterface *compilerInterface);

} // namespace qa

#endif // QA_CORE_GLSL_DEFAULTPROGRAMIR_H
