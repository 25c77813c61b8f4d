//===- tests/core/glsl_fe/parser/DeclarationGrammarTest.cpp - Declarations -===//
//
// Small real shaders of every stage and version compile through a compiler
// context (built-ins declared on demand), and the declaration and qualifier
// errors give their messages.
//
//===----------------------------------------------------------------------===//

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

/// The settings a GL context has by the time it compiles: loaded, so that
/// "#version" directives are applied (OGL_glslVersionLevelCheck 1), and the
/// screen device's work-group invocation limit.
class LoadedSettings : public ::testing::Environment {
public:
  // The limit is written after loadSettings so that loading can't overwrite it. GoogleTest runs
  // this before the first test, which means that every compiler context in this program is created
  // with both in place.
  void SetUp() override {
    loadSettings();
    settingsBlock().maxComputeWorkGroupInvocations = 1024;
  }
};
::testing::Environment *const kLoadedSettings = ::testing::AddGlobalTestEnvironment(new LoadedSettings);

// One shader together with the context it is compiled in. The context comes from apiVersion and
// kind, the language version from the source, so the same context can take sources of several
// versions: the desktop rows use 22 from GLSL 1.10 up to 4.40.
struct ShaderCase {
  const char *label;
  // The number selects the context's API level and is not a GLSL version. The ES rows pair 9 with
  // ES 1.00, 12 with 3.00 and 14 with 3.10.
  uint32_t apiVersion;
  ApiKind kind;
  // Stages count 0 for vertex, 1 for tessellation control, 2 for tessellation evaluation, 3 for
  // geometry, 4 for fragment and 5 for compute.
  uint8_t stage;
  const char *source;
};

// The second row and the ES 1.00 row have no #version line on purpose of their labels: the
// language then falls back to 1.10 on desktop and to 1.00 on ES. A new row should use built-ins of
// its stage and version, since those are declared only when a shader asks for them.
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
    {"1.40 vertex with a uniform block", 22, ApiKind::CompatibilityDesktop, 0,
     "#version 140\n"
     "uniform Matrices { mat4 mvp; };\n"
     "in vec4 p;\n"
     "void main() { gl_Position = mvp * p; }\n"},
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
    {"4.10 vertex with a double input", 22, ApiKind::CoreDesktop, 0,
     "#version 410\n"
     "layout(location = 0) in dvec3 p;\n"
     "void main() { gl_Position = vec4(vec3(p), 1.0); }\n"},
    {"4.20 fragment with an image atomic", 22, ApiKind::CoreDesktop, 4,
     "#version 420\n"
     "layout(binding = 0, r32ui) uniform coherent uimage2D counts;\n"
     "out vec4 c;\n"
     "void main() { uint n = imageAtomicAdd(counts, ivec2(gl_FragCoord.xy), 1u); c = vec4(float(n)); }\n"},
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
    {"ES 3.00 fragment", 12, ApiKind::Es, 4,
     "#version 300 es\n"
     "precision mediump float;\n"
     "in vec2 uv;\n"
     "uniform sampler2D t;\n"
     "layout(location = 0) out vec4 color;\n"
     "void main() { color = texture(t, uv) + vec4(uvec4(1u)); }\n"},
    {"ES 3.10 compute", 14, ApiKind::Es, 5,
     "#version 310 es\n"
     "layout(local_size_x = 4) in;\n"
     "layout(std430, binding = 0) buffer Data { highp float values[]; } data;\n"
     "void main() { data.values[gl_LocalInvocationIndex] = float(gl_WorkGroupID.x); }\n"},
};

TEST(DeclarationGrammar, CorpusCompiles) {
  for (const ShaderCase &c : kCorpus) {
    // A fresh context per row keeps the rows independent. Built-ins declared for one shader can't
    // hide a declaration that fails for the next.
    CompilerContextFixture compiler(c.apiVersion, c.kind);
    EXPECT_TRUE(compiler.compile(c.stage, c.source)) << c.label << "\n" << compiler.log << compiler.builtinLog();
    // The built-in log is checked on its own because built-in declarations are compiled apart from
    // the shader. A message there is a failure even if the shader itself got through.
    EXPECT_EQ(compiler.builtinLog(), "") << c.label;
  }
}

// The availability flags show which built-in records still wait for their declaration: 1 means
// declarable, 0 means already parsed. The test watches a function that gets used and one that does
// not.
TEST(DeclarationGrammar, BuiltinsAreParsedOncePerContext) {
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  const char *vertex = "#version 440\nvoid main() { gl_Position = vec4(dot(vec3(1.0), vec3(2.0))); }\n";
  const char *fragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(dot(vec2(1.0), vec2(2.0))); }\n";
  ASSERT_TRUE(compiler.compile(0, vertex)) << compiler.log;
  // The pointer is read again after two more compiles, so it relies on the set keeping the flag
  // array in place for the life of the context.
  const uint8_t *flags = compiler.set().getBuiltinAvailability();
  // The name lookup gives an index into the table of names, and firstRecord then leads from the
  // name to its flag. Name index and record index are different numbers and must not be swapped.
  const BuiltinName &dot = getBuiltinNames()[findBuiltinName("dot")];
  EXPECT_EQ(flags[dot.firstRecord], 0u);
  // The vertex shader took the vec3 form of dot, this one takes the vec2 form in another stage.
  // Both this compile and the repeated vertex one have to find dot although its flag is already 0,
  // so a used-up record must still leave the function visible to later shaders.
  ASSERT_TRUE(compiler.compile(4, fragment)) << compiler.log;
  ASSERT_TRUE(compiler.compile(0, vertex)) << compiler.log;
  // A version window that excludes the shader leaves the record declarable.
  const BuiltinName &ftransform = getBuiltinNames()[findBuiltinName("ftransform")];
  // After three compiles this flag is unchanged, where that of dot was cleared by the first.
  EXPECT_EQ(flags[ftransform.firstRecord], 1u);
}

// The first half checks the result in a real symbol table, the second calls the mapping function
// directly with stage 3, where the same member name can be an input.
TEST(DeclarationGrammar, BuiltinVariablesTakeTheirStageStorage) {
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  ASSERT_TRUE(compiler.compile(0, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n")) << compiler.log;
  // The stage's table is still there after the compile. Level 0 holds the built-ins, so
  // gl_Position is looked up there and not among the shader's own globals.
  SymbolTable *vertex = compiler.set().getStageSymbolTable(0);
  auto found = vertex->getLevel(0)->symbols.find("gl_Position");
  ASSERT_NE(found, vertex->getLevel(0)->symbols.end());
  EXPECT_EQ(asVariableSymbol(found->second)->type.storageQualifier, uint8_t(StorageQualifier::PositionOut));
  // The storage argument goes in as the general qualifier and comes back as the specific one.
  // VaryingIn for gl_Position in gl_PerVertex becomes PositionIn, the counterpart of the
  // PositionOut found for the vertex stage above.
  uint8_t storage = uint8_t(StorageQualifier::VaryingIn);
  applyBuiltinMemberStorage(compiler.set().getStorageMaps(), 3, "gl_PerVertex", "gl_Position", storage);
  EXPECT_EQ(storage, uint8_t(StorageQualifier::PositionIn));
  // The variable now holds PositionIn from the previous call, so it has to be set again before the
  // second case.
  storage = uint8_t(StorageQualifier::In);
  applyBuiltinMemberStorage(compiler.set().getStorageMaps(), 3, "gl_PerVertex", "gl_Position", storage);
  EXPECT_EQ(storage, uint8_t(StorageQualifier::In)) << "no prefix for plain in: the key is not in the map";
}

// A source that must fail, with text that its log must contain. There is no API field, since
// ErrorsGiveTheirMessages compiles all rows in the same desktop core context, including those
// whose source says 300 es.
struct ErrorCase {
  uint8_t stage;
  const char *source;
  // This is matched as a substring, so the position in front of it and any further messages don't
  // matter. Within the text the match is exact, down to the doubled space that some messages have
  // after the colon.
  const char *message; ///< the line's token and reason
};

// Many rows sit right at a limit: binding 255 is the first value above 254, and array size
// 0x80000000u is the first that no longer fits a positive 32-bit int. The token in a message need
// not be spelled as in the source: fractional_even_spacing is reported as 'frac_even_spacing', and
// a precision statement for vec4 names 'float'. Layout values such as 1 + 2 fail here because the
// source says 4.30.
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
    {0, "#version 440\nconst ivec3 v = {1, 2};\nvoid main() {}\n", "not enough data provided for construction"},
    {0, "#version 440\nvoid main() { float f(); }\n", "'f' : function declarations only allowed at global scope"},
    {0, "#version 400\nsubroutine void T();\nsubroutine(T) void f();\nvoid main() {}\n",
     "'' : function body required"},
    {0, "#version 440\nstruct S { struct T { float f; } t; };\nvoid main() {}\n",
     "'struct definition cannot be embedded in a block or struct; embedding in struct' :  supported only in GLSL 1.10"},
    {0, "#version 440\nstruct S { layout(std140) float f; };\nvoid main() {}\n",
     "'std140' : memory layout on non-block level:"},
    {0, "#version 440\nstruct S { layout(binding = 1) float f; };\nvoid main() {}\n",
     "'binding' : binding is allowed on block level only:"},
    {4, "#version 440\nlayout(pixel_interlock_ordered) in;\nlayout(pixel_interlock_ordered) in;\n"
        "layout(sample_interlock_ordered) in;\nvoid main() {}\n",
     "'layout' : interlock layout options are inconsistent"},
    {4, "#version 120\nattribute vec4 a;\nvoid main() {}\n", "'attribute' :  supported in vertex shaders only"},
    {0, "#version 300 es\nattribute vec4 a;\nvoid main() {}\n", "'attribute' : not available in current GLSL version 300"},
    {0, "#version 440\nvoid main() { uniform float u; }\n", "'uniform' : only allowed at global scope"},
    {4, "#version 440\nshared float s;\nvoid main() {}\n", "'shared' :  supported in compute shaders only"},
    {0, "#version 120\nstruct S { varying float v; };\nvoid main() {}\n", "'varying' : not allowed in struct"},
    {0, "#version 300 es\n#extension GL_EXT_YUV_target : enable\nlayout(yuv) out;\nvoid main() {}\n",
     "'layout (yuv) out;' :  supported in fragment shaders only"},
    {0, "#version 440\nlayout(post_depth_coverage) in;\nvoid main() {}\n",
     "'layout (post_depth_coverage) in' :  supported in fragment shaders only"},
    {0, "#version 440\nlayout(early_fragment_tests) in;\nvoid main() {}\n",
     "'layout (early_fragment_tests) in;' :  supported in fragment shaders only"},
    {4, "#version 440\nlayout(origin_upper_left) in;\nvoid main() {}\n",
     "'layout' : gl_FragCoord redeclaration required"},
    {0, "#version 440\nfloat x;\nprecise y;\nvoid main() {}\n",
     "'y' : undeclared identifier specified for redeclaration precise"},
    {0, "#version 440\nlayout(unknown_word) uniform float u;\nvoid main() {}\n", "'unknown_word' : syntax error"},
    {4, "#version 440\nlayout(bindless_sampler) uniform sampler2D s;\nvoid main() {}\n",
     "'GL_ARB_bindless_texture' :  extension is disabled or not available"},
    {0, "#version 330\ndvec3 d;\nvoid main() {}\n", "'GL_ARB_gpu_shader_fp64' :  extension is disabled or not available"},
    {4, "#version 430\nlayout(location = (3)) out vec4 c;\nvoid main() {}\n",
     "'location' : layout qualifier-id value must be a literal, not an expression"},
    {4, "#version 430\nlayout(location = 1 + 2) out vec4 c;\nvoid main() {}\n",
     "'location' : layout qualifier-id value must be a literal, not an expression"},
    {0, "#version 440\nfloat a[0];\nvoid main() {}\n", "'' : array size must be a positive integer"},
    {0, "#version 440\nfloat a[0x80000000u];\nvoid main() {}\n", "'' : array size must be a positive integer"},
    {0, "#version 440\nuniform int n;\nfloat a[n];\nvoid main() {}\n",
     "'' : array size must be a constant positive integer expression"},
    {0, "#version 300 es\nprecision mediump vec4;\nvoid main() {}\n",
     "'float' : S0028: Precision statement used with type other than int, float or opaque type."},
};

// Both conditions are needed. A compile that fails for another reason would satisfy the first
// alone, and a message that is logged without failing the compile would satisfy the second.
TEST(DeclarationGrammar, ErrorsGiveTheirMessages) {
  for (const ErrorCase &c : kErrors) {
    // Each row gets its own context and with it an empty log, so a message left by an earlier row
    // can't satisfy the search.
    CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
    EXPECT_FALSE(compiler.compile(c.stage, c.source)) << c.source;
    EXPECT_NE(compiler.log.find(c.message), std::string::npos) << c.source << "\n" << compiler.log;
  }
}

/// Declarations every part of the grammar accepts: the source compiles.
const ShaderCase kAccepted[] = {
    {"subroutine types, implementations and uniforms", 22, ApiKind::CoreDesktop, 4,
     "#version 400\n"
     "subroutine vec4 Shade(vec3 c);\n"
     "subroutine vec4 Other(vec3 c);\n"
     "subroutine(Shade, Other) vec4 red(vec3 c) { return vec4(c, 1.0); }\n"
     "layout(index = 2) subroutine(Shade) vec4 blue(vec3 c) { return vec4(c.zyx, 1.0); }\n"
     "subroutine uniform Shade shade;\n"
     "out vec4 color;\n"
     "void main() { color = shade(vec3(0.5)); }\n"},
    {"invariant and precise redeclaration lists", 22, ApiKind::CoreDesktop, 0,
     "#version 440\n"
     "#extension GL_ARB_gpu_shader5 : enable\n"
     "out vec4 a;\n"
     "out vec4 b;\n"
     "invariant a, b;\n"
     "precise a, b;\n"
     "void main() { a = vec4(1.0); b = a; gl_Position = b; }\n"},
    {"repeated interlock layouts and fragment layout words", 22, ApiKind::CoreDesktop, 4,
     "#version 440\n"
     "#extension GL_ARB_fragment_shader_interlock : enable\n"
     "layout(pixel_interlock_ordered) in;\n"
     "layout(pixel_interlock_ordered) in;\n"
     "layout(early_fragment_tests) in;\n"
     "layout(depth_greater) out float gl_FragDepth;\n"
     "void main() { gl_FragDepth = 1.0; }\n"},
    {"structure redefined by its type name, trailing initializer comma", 22, ApiKind::CoreDesktop, 0,
     "#version 440\n"
     "struct S { float f; int; };\n"
     "void main() {\n"
     "  struct S { vec2 v; };\n"
     "  S s = S(vec2(1.0));\n"
     "  float a[2] = { 1.0, 2.0, };\n"
     "  gl_Position = vec4(s.v, a[1], 1.0);\n"
     "}\n"},
    {"function prototypes in a body in GLSL 1.10", 22, ApiKind::CompatibilityDesktop, 0,
     "#version 110\n"
     "float g(float x) { return x; }\n"
     "void main() { float g(float x); gl_Position = vec4(g(1.0)); }\n"},
    {"layout values from constant expressions in 4.40", 22, ApiKind::CoreDesktop, 4,
     "#version 440\n"
     "const int base = 1;\n"
     "layout(location = base + 1) out vec4 c;\n"
     "void main() { c = vec4(1.0); }\n"},
    {"layout words ignore case, tessellation evaluation layouts", 22, ApiKind::CoreDesktop, 2,
     "#version 440\n"
     "layout(QUADS, Fractional_Odd_Spacing, CW, point_mode) in;\n"
     "layout(Location = 1) in vec4 p[];\n"
     "void main() { gl_Position = p[0] + vec4(gl_TessCoord, 1.0); }\n"},
};

// Several rows are the accepted side of an error above, and a change to one should be checked
// against the other. A prototype inside a body passes in 1.10 and fails in 4.40; a layout value of
// base + 1 passes in 4.40, while 1 + 2 fails in 4.30; a repeated interlock word passes as long as
// it stays the same word. The QUADS row covers layout words in mixed case.
TEST(DeclarationGrammar, AcceptedDeclarations) {
  for (const ShaderCase &c : kAccepted) {
    // The context follows the row here, unlike in the error test, because the 1.10 row needs the
    // compatibility profile.
    CompilerContextFixture compiler(c.apiVersion, c.kind);
    EXPECT_TRUE(compiler.compile(c.stage, c.source)) << c.label << "\n" << compiler.log;
  }
}

} // namespace
} // namespace qa
