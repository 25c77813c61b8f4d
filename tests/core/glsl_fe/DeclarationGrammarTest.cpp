//===- tests/core/glsl_fe/DeclarationGrammarTest.cpp - Declarations -------===//
//
// Small real shaders of every stage and version compile through a compiler
// context (built-ins declared on demand), and the declaration and qualifier
// errors give their messages.
//
//===----------------------------------------------------------------------===//

#include "BuiltinCompilerFixture.h"

#include "core/glsl_fe/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

// Two tables carry most of the checks: shaders that must compile with nothing in the built-in log,
// and shaders that must fail with a given text in the info log. Each row gets a fixture of its
// own, so built-ins declared for one row are not there for the next. The other tests keep a single
// context and, in two of them, look behind the compile entry at its stage compiler set: the
// availability flags, the level 0 symbols and the storage maps. Those lookups come after a
// compile, because built-ins are declared on demand.
struct ShaderCase {
  const char *label;
  // Version code of the context, not of the shader: code 22 serves sources from 1.10 to 4.40,
  // while the ES rows use 9 for ES 1.00 and 12 for ES 3.00.
  uint32_t apiVersion;
  ApiKind kind;
  // Raw stage number: 0 vertex, 1 tessellation control, 2 tessellation evaluation, 3 geometry, 4
  // fragment, 5 compute.
  uint8_t stage;
  const char *source;
};

// Two rows carry no "#version" line and so compile at the language default, 1.10 on desktop and
// 1.00 on ES. Keep them that way, or the default version is no longer covered.
const ShaderCase kCorpus[] = {
    {"1.10 vertex", 22, ApiKind::CompatibilityDesktop, 0,
     "#version 110\n"
     "attribute vec4 position;\n"
     "varying vec2 uv;\n"
     "void main() {\n"
     "  uv = gl_MultiTexCoord0.xy;\n"
     "  gl_Position = gl_ModelViewProjectionMatrix * position;\n"
     "}\n"},
    {"1.10 fragment", 22, ApiKind::CompatibilityDesktop, 4,
     "varying vec2 uv;\n"
     "uniform sampler2D tex;\n"
     "void main() { gl_FragColor = texture2D(tex, uv) * gl_Color; }\n"},
    {"1.20 fragment", 22, ApiKind::CompatibilityDesktop, 4,
     "#version 120\n"
     "uniform vec4 colors[4];\n"
     "void main() { gl_FragData[0] = colors[2] + vec4(gl_FragCoord.x); }\n"},
    {"1.30 vertex", 22, ApiKind::CompatibilityDesktop, 0,
     "#version 130\n"
     "in vec3 p;\n"
     "flat out int id;\n"
     "out vec3 n;\n"
     "void main() { n = normalize(p); id = gl_VertexID; gl_Position = vec4(p, 1.0); }\n"},
    {"1.50 geometry", 22, ApiKind::CoreDesktop, 3,
     "#version 150\n"
     "layout(triangles) in;\n"
     "layout(triangle_strip, max_vertices = 3) out;\n"
     "void main() { EmitVertex(); EndPrimitive(); }\n"},
    {"3.30 vertex with a structure", 22, ApiKind::CoreDesktop, 0,
     "#version 330 core\n"
     "struct Light { vec3 direction; float strength; };\n"
     "uniform Light light;\n"
     "layout(location = 0) in vec3 p;\n"
     "void main() { gl_Position = vec4(p * light.strength, 1.0); }\n"},
    {"4.00 tessellation control", 22, ApiKind::CoreDesktop, 1,
     "#version 400\n"
     "layout(vertices = 3) out;\n"
     "void main() { gl_TessLevelOuter[0] = 1.0; gl_TessLevelInner[0] = float(gl_InvocationID); }\n"},
    {"4.00 tessellation evaluation", 22, ApiKind::CoreDesktop, 2,
     "#version 400\n"
     "layout(triangles, equal_spacing, ccw) in;\n"
     "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n"},
    {"4.30 compute", 22, ApiKind::CoreDesktop, 5,
     "#version 430\n"
     "layout(local_size_x = 8, local_size_y = 1) in;\n"
     "shared float cache[8];\n"
     "void main() { uint i = gl_LocalInvocationIndex; barrier(); }\n"},
    {"4.40 fragment", 22, ApiKind::CoreDesktop, 4,
     "#version 440\n"
     "layout(location = 0) out vec4 color;\n"
     "layout(binding = 3) uniform sampler2DShadow shadowMap;\n"
     "uniform isampler2D ids;\n"
     "void main() {\n"
     "  float lit = texture(shadowMap, vec3(0.5));\n"
     "  ivec4 id = texelFetch(ids, ivec2(0), 0);\n"
     "  color = vec4(lit) + vec4(textureSize(ids, 0), 0.0, float(id.x));\n"
     "}\n"},
    {"4.40 uniform block", 22, ApiKind::CoreDesktop, 0,
     "#version 440\n"
     "layout(std140, binding = 1) uniform Transform { mat4 m; vec4 c; } transform;\n"
     "void main() { gl_Position = vec4(1.0); }\n"},
    {"ES 1.00 fragment", 9, ApiKind::Es, 4,
     "precision mediump float;\n"
     "varying vec2 uv;\n"
     "uniform sampler2D t;\n"
     "void main() { gl_FragColor = texture2D(t, uv) * float(gl_MaxDrawBuffers); }\n"},
    {"ES 3.00 vertex", 12, ApiKind::Es, 0,
     "#version 300 es\n"
     "in highp vec4 p;\n"
     "void main() { gl_Position = p; gl_PointSize = 1.0; }\n"},
};

TEST(DeclarationGrammar, CorpusCompiles) {
  for (const ShaderCase &c : kCorpus) {
    CompilerContextFixture compiler(c.apiVersion, c.kind);
    EXPECT_TRUE(compiler.compile(c.stage, c.source)) << c.label << "\n" << compiler.log << compiler.builtinLog();
    // Checked apart from the result, so that a message left while built-ins were being declared
    // fails the row even when the shader itself compiled.
    EXPECT_EQ(compiler.builtinLog(), "") << c.label;
  }
}

TEST(DeclarationGrammar, BuiltinsAreParsedOncePerContext) {
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  // The two sources call different overloads of dot, on vec3 here and on vec2 in the fragment
  // shader, so the later compiles need more than a repeat of the first lookup.
  const char *vertex = "#version 440\nvoid main() { gl_Position = vec4(dot(vec3(1.0), vec3(2.0))); }\n";
  const char *fragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(dot(vec2(1.0), vec2(2.0))); }\n";
  ASSERT_TRUE(compiler.compile(0, vertex)) << compiler.log;
  // The pointer is taken once and read again after two more compiles, so the flag array has to
  // stay in place while the context lives.
  const uint8_t *flags = compiler.set().getBuiltinAvailability();
  const BuiltinName &dot = getBuiltinNames()[findBuiltinName("dot")];
  // A flag of 0 means the record has been declared; 1 means it can still be declared.
  EXPECT_EQ(flags[dot.firstRecord], 0u);
  ASSERT_TRUE(compiler.compile(4, fragment)) << compiler.log;
  // Going back to the first stage shows that dot still resolves there, although its first record's
  // flag was already 0 before this compile.
  ASSERT_TRUE(compiler.compile(0, vertex)) << compiler.log;
  // A version window that excludes the shader leaves the record declarable.
  const BuiltinName &ftransform = getBuiltinNames()[findBuiltinName("ftransform")];
  EXPECT_EQ(flags[ftransform.firstRecord], 1u);
}

TEST(DeclarationGrammar, BuiltinVariablesTakeTheirStageStorage) {
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  ASSERT_TRUE(compiler.compile(0, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n")) << compiler.log;
  SymbolTable *vertex = compiler.set().getStageSymbolTable(0);
  auto found = vertex->getLevel(0)->symbols.find("gl_Position");
  // A fatal check, because the iterator is dereferenced on the next line.
  ASSERT_NE(found, vertex->getLevel(0)->symbols.end());
  EXPECT_EQ(asVariableSymbol(found->second)->type.storageQualifier, uint8_t(StorageQualifier::PositionOut));
  // The call rewrites storage in place, so it is seeded with the qualifier to translate. For stage
  // 3, VaryingIn on gl_Position becomes PositionIn.
  uint8_t storage = uint8_t(StorageQualifier::VaryingIn);
  applyBuiltinMemberStorage(compiler.set().getStorageMaps(), 3, "gl_PerVertex", "gl_Position", storage);
  EXPECT_EQ(storage, uint8_t(StorageQualifier::PositionIn));
  // Seeded again because the call above left PositionIn in it; a stale value would not test plain
  // In.
  storage = uint8_t(StorageQualifier::In);
  applyBuiltinMemberStorage(compiler.set().getStorageMaps(), 3, "gl_PerVertex", "gl_Position", storage);
  EXPECT_EQ(storage, uint8_t(StorageQualifier::In)) << "no prefix for plain in: the key is not in the map";
}

struct ErrorCase {
  uint8_t stage;
  const char *source;
  const char *message; ///< the line's token and reason
};

// Every row runs on a core desktop context with version code 22. Bindings 255 and 300 also exceed
// the fixture's default 96 texture image units, yet the text expected is that of the 254 limit.
// Tokens follow the compiler's spelling, not the shader's: fractional_even_spacing is reported as
// 'frac_even_spacing'. In the last row two values meet an ivec3, which needs three.
const ErrorCase kErrors[] = {
    {4, "#version 440\nlayout(binding = 255) uniform sampler2D s;\nvoid main() {}\n",
     "'binding' : layout qualifier-id value cannot be greater than 254"},
    {4, "#version 440\nlayout(binding = 300) uniform sampler2D s;\nvoid main() {}\n",
     "'binding' : layout qualifier-id value cannot be greater than 254"},
    {4, "#version 440\nlayout(location = -1) out vec4 c;\nvoid main() {}\n",
     "'location' : layout qualifier-id value cannot be less than 0"},
    {4, "#version 440\nuniform int n;\nlayout(location = n) out vec4 c;\nvoid main() {}\n",
     "'location' : layout qualifier-id value must be a compile-time constant scalar integer"},
    {4, "#version 440\nlayout(std140, align = 12) uniform B { vec4 v; };\nvoid main() {}\n",
     "'align' : must be power of 2"},
    {4, "#version 440\nlayout(triangles) in;\nvoid main() {}\n",
     "'triangles' : supported in tessellation evaluation shader or geometry shader only"},
    {0, "#version 440\nlayout(fractional_even_spacing) in;\nvoid main() {}\n",
     "'frac_even_spacing' : supported in tessellation evaluation shader only"},
    {3, "#version 440\nlayout(max_vertices = 300) out;\nvoid main() {}\n",
     "'max_vertices' : layout qualifier-id value cannot be greater than 256"},
    {0, "#version 440\nlayout(local_size_x = 4) in;\nvoid main() {}\n",
     "'layout (local_size_x)' :  supported in compute shaders only"},
    {4, "#version 440\nlayout(xfb_buffer = 1) out vec4 c;\nvoid main() {}\n",
     "'xfb_buffer' : supported in vertex, tessellation, and geometry shaders only"},
    {0, "#version 440\ninvariant missing;\nvoid main() {}\n", "'missing' : undeclared identifier"},
    {0, "#version 440\nconst ivec3 v = {1, 2};\nvoid main() {}\n", "initializer list does not match the declared type"},
};

TEST(DeclarationGrammar, ErrorsGiveTheirMessages) {
  for (const ErrorCase &c : kErrors) {
    CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
    EXPECT_FALSE(compiler.compile(c.stage, c.source)) << c.source;
    // The text may stand anywhere in the log, so a row tolerates further errors before or after
    // the expected one.
    EXPECT_NE(compiler.log.find(c.message), std::string::npos) << c.source << "\n" << compiler.log;
  }
}

TEST(DeclarationGrammar, PrecisionStatementCoversUint) {
  // Version code 12 with the ES kind is an ES 3.00 context, matching the "#version 300 es" of the
  // source.
  CompilerContextFixture compiler(12, ApiKind::Es);
  ASSERT_TRUE(compiler.compile(4, "#version 300 es\nprecision lowp int;\nvoid main() {}\n")) << compiler.log;
}

} // namespace
} // namespace qa
