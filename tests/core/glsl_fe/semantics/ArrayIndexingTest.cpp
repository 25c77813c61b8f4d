//===- tests/core/glsl_fe/semantics/ArrayIndexingTest.cpp - Arrays, indexing, length() -===//
//
// Array declarations by version (unsized arrays, arrays of arrays), the
// checks of index expressions on every path (constant and variable bases
// and indices, negative constant indices included), constant arrays read
// with a variable index, and the values of length().
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"
#include "tests/core/glsl_fe/ShaderCaseTable.h"

namespace qa {
namespace {

// Rows read as name, stage number, ES flag, shader source, whether the shader must compile, and a
// piece of the error text expected from a failing one, null where it passes. Most version rules
// come in pairs that keep the same body, so float a[2][3] fails under 4.20 and passes once the
// extension or 4.30 is given, which leaves the version gate as the only possible cause. The row
// with an unsized inner dimension uses 4.30 for the same reason: arrays of arrays are already
// allowed there, so the error can only come from the empty inner size.
const ShaderCase kArrayDeclarationCases[] = {
    {"arrays of arrays in 4.20", 0, false, "#version 420\nvoid main() { float a[2][3]; }\n", false,
     "arrays of arrays supported with GLSL 4.3 or GLSL ES31 or GL_ARB_arrays_of_arrays enabled"},
    {"arrays of arrays with the extension", 0, false,
     "#version 420\n#extension GL_ARB_arrays_of_arrays : enable\nvoid main() { float a[2][3]; }\n", true, nullptr},
    {"arrays of arrays in 4.30", 0, false, "#version 430\nvoid main() { float a[2][3]; a[1][2] = 0.0; }\n", true,
     nullptr},
    {"ES 3.10 arrays of arrays", 0, true, "#version 310 es\nvoid main() { highp float a[2][3]; }\n", true, nullptr},
    {"ES 3.10 input arrays of arrays", 4, true, "#version 310 es\nin highp float a[2][3];\nvoid main() {}\n", false,
     "inputs and outputs cannot be arrays of arrays"},
    {"ES 3.10 uniform block arrays of arrays", 4, true,
     "#version 310 es\nuniform U { highp float f; } u[2][2];\nvoid main() {}\n", false,
     "buffers and uniform blocks cannot be arrays of arrays"},
    {"ES 1.00 unsized array", 4, true, "#version 100\nuniform float a[];\nvoid main() {}\n", false,
     "unsized arrays are not allowed"},
    {"inner dimension unsized", 0, false, "#version 430\nuniform float a[2][];\nvoid main() {}\n", false,
     "only the outermost array dimension can be unsized"},
};

// The ES rows show that allowing arrays of arrays is not one switch: under 3.10 a local float
// a[2][3] passes, while an input or a uniform block with two dimensions is still refused, each
// with its own message.
TEST(ArrayIndexing, ArrayDeclarationsByVersion) { expectCases(kArrayDeclarationCases); }

// Constant and variable bases are listed separately because they can take different checks. A mat3
// variable indexed with 3 reports "field selection out of range", while a const mat2 indexed with
// 2 reports "matrix field selection out of range". A negative constant index must give the same
// "direct index out of range" text for both kinds of base. The two constant arrays read with
// uniform int i must compile: their values are known, but the element is not, so the read cannot
// be folded away.
const ShaderCase kIndexCases[] = {
    {"vector index past the end", 0, false,
     "#version 440\nvoid main() { vec4 v = vec4(0.0); float f = v[4]; }\n", false,
     "'[' :  field selection out of range '4' 4"},
    {"vector index at the end", 0, false, "#version 440\nvoid main() { vec4 v = vec4(0.0); float f = v[3]; }\n", true,
     nullptr},
    {"negative vector index", 0, false, "#version 440\nvoid main() { vec4 v = vec4(0.0); float f = v[-1]; }\n", false,
     "'[' :  direct index out of range '-1'"},
    {"matrix index past the end", 0, false,
     "#version 440\nvoid main() { mat3 m = mat3(1.0); vec3 c = m[3]; }\n", false,
     "'[' :  field selection out of range '3' 3"},
    {"array index past the end", 0, false, "#version 440\nvoid main() { float a[3]; a[3] = 1.0; }\n", false,
     "'[' :  array index out of range '3' 3"},
    {"negative array index", 0, false, "#version 440\nvoid main() { float a[3]; a[-1] = 1.0; }\n", false,
     "'[' :  direct index out of range '-1'"},
    {"negative index of a constant array", 0, false,
     "#version 440\nconst float c[2] = float[2](1.0, 2.0);\nvoid main() { float f = c[-1]; }\n", false,
     "'[' :  direct index out of range '-1'"},
    {"negative index of a constant matrix", 0, false,
     "#version 440\nconst mat2 m = mat2(1.0);\nvoid main() { vec2 v = m[-1]; }\n", false,
     "'[' :  direct index out of range '-1'"},
    {"negative index of a constant vector", 0, false,
     "#version 440\nconst vec2 v = vec2(1.0);\nvoid main() { float f = v[-1]; }\n", false,
     "'[' :  direct index out of range '-1'"},
    {"constant matrix index past the end", 0, false,
     "#version 440\nconst mat2 m = mat2(1.0);\nvoid main() { vec2 v = m[2]; }\n", false,
     "'[' :  matrix field selection out of range '2'"},
    {"constant array folded", 0, false,
     "#version 440\nconst float c[2] = float[2](1.0, 2.0);\nconst float d = c[1];\nvoid main() {}\n", true, nullptr},
    {"constant array with a variable index", 4, false,
     "#version 440\nconst float c[2] = float[2](1.0, 2.0);\nuniform int i;\nout vec4 o;\n"
     "void main() { o = vec4(c[i]); }\n",
     true, nullptr},
    {"constant array expression with a variable index", 4, false,
     "#version 440\nuniform int i;\nout vec4 o;\nvoid main() { o = vec4(float[2](1.0, 2.0)[i]); }\n", true, nullptr},
    {"indexing a scalar", 0, false, "#version 440\nvoid main() { float f = 1.0; float g = f[0]; }\n", false,
     "'f' : left of '[' is not of type array, matrix, or vector"},
    {"ES 3.10 sampler array with a variable index", 4, true,
     "#version 310 es\nprecision mediump float;\nuniform mediump sampler2D s[2];\nuniform int i;\nout vec4 c;\n"
     "void main() { c = texture(s[i], vec2(0.0)); }\n",
     false, "'s' : dynamic indexing of sampler arrays not allowed"},
    {"ES 3.10 sampler array with a constant index", 4, true,
     "#version 310 es\nprecision mediump float;\nuniform mediump sampler2D s[2];\nout vec4 c;\n"
     "void main() { c = texture(s[1], vec2(0.0)); }\n",
     true, nullptr},
    {"ES 3.10 sampler array with gpu_shader5", 4, true,
     "#version 310 es\n#extension GL_EXT_gpu_shader5 : enable\nprecision mediump float;\n"
     "uniform mediump sampler2D s[2];\nuniform int i;\nout vec4 c;\nvoid main() { c = texture(s[i], vec2(0.0)); }\n",
     true, nullptr},
    {"ES 1.00 second render target", 4, true,
     "#version 100\nprecision mediump float;\nvoid main() { gl_FragData[1] = vec4(0.0); }\n", false,
     "'gl_FragData' : multiple render targets are not available when using GLSL ES 1.0"},
    {"ES 1.00 first render target", 4, true,
     "#version 100\nprecision mediump float;\nvoid main() { gl_FragData[0] = vec4(0.0); }\n", true, nullptr},
};

// Passing rows pin the limits from the other side. On a vec4 the index 3 is legal and 4 is not, so
// a check that is off by one in either direction breaks a row. The row with const float d = c[1]
// checks the value path: a global const needs a constant initializer, so it compiles only if the
// element is folded. The ES sampler rows change just the index or the extension, and gl_FragData
// accepts 0 but not 1 under ES 1.00.
TEST(ArrayIndexing, IndexChecks) { expectCases(kIndexCases); }

// length() folds to the outer size, the column count or the component
// count; indexing with it one past the end shows the folded value.
const ShaderCase kLengthCases[] = {
    {"array length", 0, false, "#version 440\nvoid main() { float a[3]; a[a.length()] = 0.0; }\n", false,
     "'[' :  array index out of range '3' 3"},
    {"matrix length", 0, false,
     "#version 440\nvoid main() { mat3x2 m = mat3x2(1.0); float a[3]; a[m.length()] = 0.0; }\n", false,
     "'[' :  array index out of range '3' 3"},
    {"vector length", 0, false,
     "#version 440\nvoid main() { vec2 v = vec2(1.0); float a[2]; a[v.length()] = 0.0; }\n", false,
     "'[' :  array index out of range '2' 2"},
    {"implicitly sized global array", 0, false,
     "#version 440\nfloat a[];\nvoid main() { int n = a.length(); a[2] = 0.0; }\n", true, nullptr},
    {"runtime-sized buffer member", 0, false,
     "#version 440\nbuffer B { float v[]; } b;\nvoid main() { int n = b.v.length(); }\n", true, nullptr},
    {"control-stage output length", 1, false,
     "#version 440\nlayout(vertices = 3) out;\nout vec4 o[];\nvoid main() { float a[3]; a[o.length()] = 0.0; }\n",
     false, "'[' :  array index out of range '3' 3"},
    {"control-stage input index", 1, false,
     "#version 440\nlayout(vertices = 3) out;\nvoid main() { vec4 p = gl_in[5].gl_Position; }\n", true, nullptr},
};

// Where the length is known, the probe array is declared with the expected size, so a smaller
// result would stay in bounds and raise no error, and a larger one would print another number.
// mat3x2 has 3 columns of 2 rows: 3 is reported only if columns are counted, as 2 would be a legal
// index into a[3]. The rows that pass with an unsized global or buffer array only require that
// length() is accepted there, not that it has a particular value.
TEST(ArrayIndexing, LengthValues) { expectCases(kLengthCases); }

// The per-vertex dimension of geometry and tessellation interfaces: its
// length follows the input layout (or the patch size), and an unsized one
// may not be indexed with a variable before the input layout is declared.
const ShaderCase kPerVertexCases[] = {
    {"gl_in length after triangles", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
     "void main() { float a[3]; a[gl_in.length()] = 0.0; }\n",
     false, "'[' :  array index out of range '3' 3"},
    {"gl_in length after triangles_adjacency", 3, false,
     "#version 440\nlayout(triangles_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
     "void main() { float a[6]; a[gl_in.length()] = 0.0; }\n",
     false, "'[' :  array index out of range '6' 6"},
    {"gl_in length without an input layout", 3, false,
     "#version 440\nlayout(points, max_vertices = 1) out;\nvoid main() { int n = gl_in.length(); }\n", false,
     "missing \"layout in\" qualifier before input unsized array usage"},
    {"vector input length counts vertices", 3, false,
     "#version 440\nlayout(lines) in;\nlayout(points, max_vertices = 1) out;\nin vec4 c[];\n"
     "void main() { float a[2]; a[c.length()] = 0.0; }\n",
     false, "'[' :  array index out of range '2' 2"},
    {"gl_in with a variable index before the layout", 3, false,
     "#version 440\nlayout(points, max_vertices = 1) out;\nuniform int i;\n"
     "void main() { vec4 p = gl_in[i].gl_Position; }\n",
     false, "layout must be declared before indexing gl_in built-in array"},
    {"gl_in with a variable index after the layout", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nuniform int i;\n"
     "void main() { gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n",
     true, nullptr},
    {"unsized input with a variable index before the layout", 3, false,
     "#version 440\nlayout(points, max_vertices = 1) out;\nin vec4 c[];\nuniform int i;\n"
     "void main() { vec4 v = c[i]; }\n",
     false, "layout must be declared before indexing unsized varying input array with a variable"},
    {"sized input against the layout", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nin vec4 c[2];\nvoid main() {}\n",
     false, "input array sizes have to be same as derived from layout (size=2 != 3 from layout)"},
    {"sized input index past its vertices", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nin vec4 c[3];\n"
     "void main() { vec4 v = c[3]; }\n",
     false, "'[' :  array index out of range '3' 3"},
    {"input array of arrays keeps its inner size", 3, false,
     "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nin float c[3][2];\n"
     "void main() { float f = c[2][2]; }\n",
     false, "'[' :  array index out of range '2' 2"},
    {"control-stage gl_in length", 1, false,
     "#version 440\nlayout(vertices = 3) out;\nvoid main() { float a[32]; a[gl_in.length()] = 0.0; }\n", false,
     "'[' :  array index out of range '32' 32"},
    {"control-stage unsized input length", 1, false,
     "#version 440\nlayout(vertices = 3) out;\nin vec4 v[];\nvoid main() { float a[32]; a[v.length()] = 0.0; }\n",
     false, "'[' :  array index out of range '32' 32"},
};

// The vertex count comes from the input layout: lines gives 2, triangles 3 and triangles_adjacency
// 6. For vec4 c[] under lines the answer must be 2, the vertices, and not 4, the components. In
// c[3][2] the access c[2][2] must fail on the inner size 2; if the layout's 3 had replaced it, the
// index would be legal. Control-stage inputs report 32 even with layout(vertices = 3), since that
// layout sizes the outputs; a length of 3 would be in bounds of a[32] and give no error.
TEST(ArrayIndexing, PerVertexArrays) { expectCases(kPerVertexCases); }

// Sizes written after a name go in front of the type's own sizes.
const ShaderCase kDeclaratorSizeCases[] = {
    {"variable", 0, false, "#version 440\nvoid main() { float[2] a[3]; a[2][1] = 0.0; a[0][2] = 0.0; }\n", false,
     "'[' :  array index out of range '2' 2"},
    {"parameter", 0, false,
     "#version 440\nfloat f(float[2] a[3]) { return a[2][1] + a[0][2]; }\nvoid main() {}\n", false,
     "'[' :  array index out of range '2' 2"},
    {"parameter in bounds", 0, false,
     "#version 440\nfloat f(float[2] a[3]) { return a[2][1]; }\nvoid main() {}\n", true, nullptr},
};

// float[2] a[3] means three arrays of two floats, so a[2][1] is legal and a[0][2] runs past the
// inner size. The in-bounds row is what tells the two orders apart: with the sizes swapped, a[2]
// would already be past an outer size of 2 and the shader would fail.
TEST(ArrayIndexing, DeclaratorSizesComeFirst) { expectCases(kDeclaratorSizeCases); }

// A constant index into a control-stage input raises the highest input
// index the stage reads; a larger constant index later raises it again.
TEST(ArrayIndexing, ControlStageInputIndexIsKept) {
  // Stage 1 is the tessellation control stage, the one whose rows above use layout(vertices = 3)
  // out. The same object parses both shaders, so the second half also shows what happens to the
  // value between parses.
  StageCompiler compiler(1);
  // The larger index comes first on purpose: with v[5] before v[2], code that simply kept the
  // latest index would end with a smaller value than the one expected below.
  ASSERT_TRUE(compiler.parse("#version 440\nlayout(vertices = 3) out;\nin vec4 v[];\n"
                             "void main() { vec4 p = v[5]; vec4 q = v[2]; }\n"))
      << compiler.text;
  // The field holds one more than the highest constant index, in effect the number of input
  // vertices needed: v[5] gives 5 + 1 = 6, and v[2], which would give 3, must not lower it.
  EXPECT_EQ(compiler.context->maxTcsInputIndex, 6);
  // This shader reads the input only through a uniform, so there is no constant index to record.
  ASSERT_TRUE(compiler.parse("#version 440\nlayout(vertices = 3) out;\nin vec4 v[];\nuniform int i;\n"
                             "void main() { vec4 p = v[i]; }\n"))
      << compiler.text;
  // -1 stands for no constant index seen. It also shows that the 6 from the first shader is not
  // carried into the next parse.
  EXPECT_EQ(compiler.context->maxTcsInputIndex, -1);
}

} // namespace
} // namespace qa
