//===- tests/core/glsl_fe/builtins/BuiltinDeclarationTest.cpp - On-demand built-ins ===//

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/types/SymbolTable.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Compiles one desktop vertex shader that reads a sampler, a built-in constant and the position
// output, so a missing or ill-formed built-in declaration shows up either in the compile result or
// in the built-in log.
TEST(BuiltinDeclaration, VertexShaderUsesPositionTextureAndConstants) {
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  bool compiled = compiler.compile(0, "#version 440\n"
                                      "uniform sampler2D s;\n"
                                      "void main() {\n"
                                      "  vec4 c = texture(s, vec2(0.5));\n"
                                      "  gl_Position = c * float(gl_MaxVertexAttribs);\n"
                                      "}\n");
  // Both logs are streamed so that a failure prints the shader's own messages next to those about
  // the built-ins.
  EXPECT_TRUE(compiled) << compiler.log << compiler.builtinLog();
  // Checked apart from the result, because a successful compile does not by itself prove that the
  // built-in log stayed empty.
  EXPECT_EQ(compiler.builtinLog(), "");
}

} // namespace
} // namespace qa
