// The compiler object of an assembly program: it translates the program's
// token stream, compiles the first variant through the back end and keeps
// the compiled stage program with its constant table. A program owns one
// compiler of its kind; a compile that replaces the stage program starts
// from a fresh compiler.
#pragma once

#include <cstdint>

namespace qa {

class ShaderVariantCache;
struct ArbProgram;
struct GlContext;
struct VxcInterface;

/// Constant slot j of a compiled program takes the value of the parameter
/// slot entry j names while present is 1.
struct ConstantTableEntry {
  uint32_t sourceKind;
  uint32_t parameterSlot;
  uint8_t present;
};

class ArbProgramCompiler {
public:
  virtual ~ArbProgramCompiler() = default;
  /// The constant table of the compiled program (compilerWords[0] of the
  /// program entries); none before a compile.
  virtual const ConstantTableEntry* constantTable() const = 0;
  /// 0, or the failure code of the compile results.
  virtual uint32_t translateAndCompile(GlContext* ctx, ArbProgram* program) = 0;
  /// The stage program to bind, or none. The program releases it (and
  /// then deletes the compiler) before it compiles again or goes.
  virtual ShaderVariantCache* compiledStageProgram() const = 0;
};

/// A compiler of kind (0 vertex, 1 fragment) for the back end described by
/// platform; none when it cannot be allocated.
ArbProgramCompiler* createArbProgramCompiler(uint32_t kind, VxcInterface* platform);

} // namespace qa
