//===- tests/core/glsl_fe/driver/WholeShaderTest.cpp - Whole shaders ------===//
//
// Whole shaders of the kinds real programs hold, through the compile entry:
// the context's extensions as #extension and predefined macros see them,
// transform-feedback buffers of block members, function headers, folded
// constants that stay constant, and the smaller rules that only show in a
// complete shader. Each refused row checks the message the log holds.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ShaderCaseTable.h"

namespace qa {
namespace {

// Stage numbers are passed to the compile entry as plain integers. Fragment is 4 because the two
// tessellation stages and the geometry stage take 1 to 3.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kFragment = 4;

// In each row the first flag is true exactly when the source is GLSL ES, and the second says
// whether the compile must succeed. The message is null for accepted rows. Macro rows turn a
// preprocessor fact into a compile result: an #error sits under the #ifndef or #ifdef, so
// acceptance alone proves that GL_ARB_uniform_buffer_object is defined or that
// GL_QA_not_an_extension is not.
TEST(WholeShader, ContextExtensions) {
  static const ShaderCase cases[] = {
      {"an offered extension with a GLSL index is required", kVertex, false,
       "#version 440\n#extension GL_ARB_uniform_buffer_object : require\nvoid main() {}\n", true, nullptr},
      {"every offered extension is a predefined macro", kVertex, false,
       "#version 440\n#ifndef GL_ARB_uniform_buffer_object\n#error missing macro\n#endif\n"
       "#ifndef GL_ARB_texture_storage\n#error missing macro\n#endif\nvoid main() {}\n",
       true, nullptr},
      {"an offered extension without a GLSL index is accepted silently", kVertex, false,
       "#version 440\n#extension GL_ARB_texture_storage : require\nvoid main() {}\n", true, nullptr},
      {"an extension nobody offers is refused", kVertex, false,
       "#version 440\n#extension GL_QA_not_an_extension : require\nvoid main() {}\n", false,
       "'GL_QA_not_an_extension' is not supported"},
      {"an extension nobody offers is no macro", kVertex, false,
       "#version 440\n#ifdef GL_QA_not_an_extension\n#error defined\n#endif\nvoid main() {}\n", true, nullptr},
  };
  expectCases(cases);
}

// A block takes its buffer from its own xfb_buffer, else from the global default, else 0, and a
// member may only repeat that number. With "layout(xfb_buffer = 1) out;" before it, block B is in
// buffer 1, so a member naming 1 passes. Without any default the block is in buffer 0, so a member
// naming 3 is refused. The message gives the block's buffer, not the member's, so the refused rows
// also show which default was applied.
TEST(WholeShader, TransformFeedbackBuffersOfBlockMembers) {
  static const ShaderCase cases[] = {
      {"a member names the default buffer of its block", kVertex, false,
       "#version 440\nout B { vec4 a; layout(xfb_buffer = 0) vec4 b; };\nvoid main() {}\n", true, nullptr},
      {"a member names the buffer of its block", kVertex, false,
       "#version 440\nlayout(xfb_buffer = 2) out B { vec4 a; layout(xfb_buffer = 2, xfb_offset = 0) vec4 b; };\n"
       "void main() {}\n",
       true, nullptr},
      {"a member names the block's default buffer after a global default", kVertex, false,
       "#version 440\nlayout(xfb_buffer = 1) out;\nout B { layout(xfb_buffer = 1, xfb_offset = 0) vec4 b; };\n"
       "void main() {}\n",
       true, nullptr},
      {"a member names another buffer", kVertex, false,
       "#version 440\nlayout(xfb_buffer = 2) out B { vec4 a; layout(xfb_buffer = 1) vec4 b; };\nvoid main() {}\n",
       false, "block is in buffer 2"},
      {"a member against the default buffer", kVertex, false,
       "#version 440\nout B { vec4 a; layout(xfb_buffer = 3) vec4 b; };\nvoid main() {}\n", false,
       "block is in buffer 0"},
  };
  expectCases(cases);
}

// The sampler rule looks through structures and applies to a bare prototype as well as a
// definition, as the two refused return types show. The built-in rows separate the ES versions:
// 3.00 refuses any function with a built-in's name, whether its signature is new or the same,
// while 3.10 accepts the overload int sqrt(int). The row with a new name shows that 3.00 refuses
// the name and not user functions as such. The last row shows that functions and structures share
// one name space.
TEST(WholeShader, FunctionHeaders) {
  static const ShaderCase cases[] = {
      {"a sampler return type", kFragment, false,
       "#version 440\nuniform sampler2D s;\nsampler2D f() { return s; }\nvoid main() {}\n", false,
       "samplers must be uniform"},
      {"a structure holding a sampler as return type", kFragment, false,
       "#version 440\nstruct S { sampler2D s; };\nS f();\nvoid main() {}\n", false, "samplers must be uniform"},
      {"an integer overload of a built-in in GLSL ES 3.00", kFragment, true,
       "#version 300 es\nint sqrt(int x);\nvoid main() {}\n", false, "built-in redefinition is not allowed"},
      {"a definition with a new signature of a built-in in GLSL ES 3.00", kFragment, true,
       "#version 300 es\nprecision mediump float;\nfloat sin(float a, float b) { return a + b; }\nvoid main() {}\n",
       false, "built-in redefinition is not allowed"},
      {"a built-in's own signature redefined in GLSL ES 3.00", kFragment, true,
       "#version 300 es\nprecision mediump float;\nfloat sin(float a) { return a; }\nvoid main() {}\n", false,
       "built-in redefinition is not allowed"},
      {"an overload of a built-in in GLSL ES 3.10", kFragment, true,
       "#version 310 es\nint sqrt(int x) { return x; }\nvoid main() {}\n", true, nullptr},
      {"a user function of a new name in GLSL ES 3.00", kFragment, true,
       "#version 300 es\nint twice(int x) { return 2 * x; }\nvoid main() {}\n", true, nullptr},
      {"a structure named like an earlier function", kFragment, false,
       "#version 440\nvoid f(int x);\nstruct f { int a; };\nvoid main() {}\n", false,
       "'f' : redefinition struct"},
  };
  expectCases(cases);
}

// Most rows pack the expected value into an array size, so a wrong fold fails the compile without
// any value being read back. The 1.10 row has no such array and shows only that the comparison
// counts as a constant initializer.
TEST(WholeShader, FoldedConstantsStayConstant) {
  // An array whose size is 1 when the folded value is right and 0 (refused)
  // otherwise shows both that the value is a constant and what it is.
  static const ShaderCase cases[] = {
      {"a folded comparison at 1.10", kVertex, false,
       "#version 110\nconst bool e = 2 == 2;\nvoid main() {}\n", true, nullptr},
      {"a folded comparison at 4.40", kVertex, false,
       "#version 440\nconst bool e = 2 < 3;\nfloat a[e ? 1 : 0];\nvoid main() {}\n", true, nullptr},
      {"a folded relational built-in", kVertex, false,
       "#version 440\nconst bvec2 e = lessThan(vec2(1.0, 3.0), vec2(2.0));\nfloat a[e.x && !e.y ? 1 : 0];\n"
       "void main() {}\n",
       true, nullptr},
      {"a folded equal built-in", kVertex, false,
       "#version 440\nconst bvec2 e = equal(ivec2(1, 2), ivec2(1, 3));\nfloat a[e.x && !e.y ? 1 : 0];\n"
       "void main() {}\n",
       true, nullptr},
      {"a folded matrix times vector sizes an array", kVertex, false,
       "#version 440\nconst vec2 v = mat2(2.0) * vec2(1.0, 2.0);\nfloat a[int(v.y)];\n"
       "float check[a.length() == 4 ? 1 : 0];\nvoid main() {}\n",
       true, nullptr},
      {"a folded vector times matrix", kVertex, false,
       "#version 440\nconst vec2 v = vec2(1.0, 2.0) * mat2(3.0);\nfloat a[v.x == 3.0 && v.y == 6.0 ? 1 : 0];\n"
       "void main() {}\n",
       true, nullptr},
      {"clamp converts its integer argument to float", kVertex, false,
       "#version 440\nconst float c = clamp(5, 0.0, 1.0);\nfloat a[c == 1.0 ? 1 : 0];\nvoid main() {}\n", true,
       nullptr},
      {"clamp converts its integer argument to uint", kVertex, false,
       "#version 440\nconst uint c = clamp(-1, 0u, 5u);\nfloat a[c == 5u ? 1 : 0];\nvoid main() {}\n", true,
       nullptr},
  };
  // The folded values are worked out by hand. lessThan((1, 3), (2, 2)) and equal((1, 2), (1, 3))
  // both give (true, false). mat2(2.0) * (1, 2) is (2, 4), so a has 4 elements; (1, 2) * mat2(3.0)
  // is (3, 6). clamp(5, 0.0, 1.0) gives 1.0. In clamp(-1, 0u, 5u) the -1 becomes 4294967295 as a
  // uint before clamping, so the result is 5; clamping it as a signed number would give 0.
  expectCases(cases);
}

// Several rows work as groups. The interpolateAtCentroid rows show that GLSL ES refuses a swizzled
// input, of one or two components, but takes the whole input, while the desktop takes a component.
// The vertex blend_support shader appears twice because one row checks one message and the log
// must hold both. The % rows pair refused floating-point operands with accepted integer ones.
TEST(WholeShader, SmallerRules) {
  static const ShaderCase cases[] = {
      {"interpolateAtCentroid of one component in GLSL ES", kFragment, true,
       "#version 320 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
       "void main() { c = vec4(interpolateAtCentroid(v.x)); }\n",
       false, "Component selection operators may not be used on interpolation function argument"},
      {"interpolateAtCentroid of two components in GLSL ES", kFragment, true,
       "#version 320 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
       "void main() { c = vec4(interpolateAtCentroid(v.xy), 0.0, 0.0); }\n",
       false, "Component selection operators may not be used on interpolation function argument"},
      {"interpolateAtCentroid of a whole input in GLSL ES", kFragment, true,
       "#version 320 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
       "void main() { c = interpolateAtCentroid(v); }\n",
       true, nullptr},
      {"interpolateAtCentroid of one component on the desktop", kFragment, false,
       "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = vec4(interpolateAtCentroid(v.x)); }\n", true,
       nullptr},
      {"blend_support in a vertex shader names the stage", kVertex, true,
       "#version 310 es\nlayout(blend_support_multiply) out;\nvoid main() {}\n", false,
       "supported in fragment shaders only"},
      {"blend_support in a vertex shader names the missing extension", kVertex, true,
       "#version 310 es\nlayout(blend_support_multiply) out;\nvoid main() {}\n", false,
       "advanced blend equation support not enabled"},
      {"blend_support in a fragment shader under its extension", kFragment, true,
       "#version 320 es\n#extension GL_KHR_blend_equation_advanced : require\n"
       "layout(blend_support_multiply) out;\nvoid main() {}\n",
       true, nullptr},
      {"a sampler printed as a 2-component vector of sampler", kFragment, false,
       "#version 440\nuniform sampler2D s;\nvoid main() { int n = s; }\n", false,
       "cannot convert from 'uniform 2-component vector of highp sampler2D' to 'highp int'"},
      {"an image printed as a 2-component vector of image", kFragment, false,
       "#version 440\nlayout(r32i) uniform iimage2D i;\nvoid main() { vec4 n = i; }\n", false,
       "cannot convert from 'uniform 2-component vector of highp iimage2D' to '4-component vector of highp float'"},
      {"% of floating-point vectors", kFragment, false,
       "#version 440\nout vec4 c;\nvoid main() { vec2 a = vec2(3.0) % vec2(2.0); c = vec4(a, 0.0, 0.0); }\n", false,
       "wrong operand types"},
      {"% of floating-point scalars", kFragment, false,
       "#version 440\nout vec4 c;\nvoid main() { float a = 3.0 % 2.0; c = vec4(a); }\n", false,
       "wrong operand types"},
      {"% of integer vectors", kFragment, false,
       "#version 440\nout vec4 c;\nvoid main() { ivec2 a = ivec2(3) % ivec2(2); c = vec4(a, 0.0, 0.0); }\n", true,
       nullptr},
  };
  // The two conversion messages are matched word for word, so the way a type is printed, including
  // its qualifier, precision and component count, is part of what these rows pin down.
  expectCases(cases);
}

// The message depends on the language version: at 4.40 it mentions implicit conversion, at 1.10,
// where there is none, it does not. The accepted rows guard the other side. An int element or
// scalar still converts to float, and b gets its size of 1 only if a[1] is 2.0 or f is 3.0.
TEST(WholeShader, ConstInitializersOfAnotherShape) {
  // The declared type holds more components than the initializer's
  // constant: the types are compared before any value is read.
  static const ShaderCase cases[] = {
      {"a vec4 from a vec2", kVertex, false, "#version 440\nconst vec4 v = vec2(1.0);\nvoid main() {}\n", false,
       "non-matching types (using implicit conversion) for const initializer"},
      {"a mat4 from a float", kVertex, false, "#version 440\nconst mat4 m = 1.0;\nvoid main() {}\n", false,
       "non-matching types (using implicit conversion) for const initializer"},
      {"an array from a shorter array", kVertex, false,
       "#version 440\nconst float a[4] = int[2](1, 2);\nvoid main() {}\n", false,
       "non-matching types (using implicit conversion) for const initializer"},
      {"a float array constructed from ints", kVertex, false,
       "#version 440\nconst float a[2] = float[2](1, 2);\nfloat b[a[1] == 2.0 ? 1 : 0];\nvoid main() {}\n", true,
       nullptr},
      {"an int converted to float", kVertex, false,
       "#version 440\nconst float f = 3;\nfloat b[f == 3.0 ? 1 : 0];\nvoid main() {}\n", true, nullptr},
      {"a vec4 from a vec2 without implicit conversions", kVertex, false,
       "#version 110\nconst vec4 v = vec2(1.0);\nvoid main() {}\n", false,
       "non-matching types for const initializer"},
  };
  expectCases(cases);
}

// Counts matches that do not overlap. The text must not be empty, because an empty match would not
// move the search forward and the loop would not end.
size_t occurrences(const std::string &log, const std::string &text) {
  size_t count = 0;
  // Each search resumes just past the last match, so "aa" is found twice in "aaaa", not three
  // times.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
    ++count;
  return count;
}

// A qualifier fault of a declaration belongs to the declaration, not to
// each of its declarators.
TEST(WholeShader, QualifierErrorsOfADeclarationListAreReportedOnce) {
  // The message is a part of the log text that has to appear exactly once, although each source
  // declares two or three names in the faulty declaration.
  struct Case {
    const char *name;
    uint8_t stage;
    const char *source;
    const char *message;
  } cases[] = {
      {"an output in a function", kFragment,
       "#version 440\nout vec4 c;\nvoid main() { out float a, b, d; c = vec4(1.0); }\n",
       "qualifier cannot be used in the function's scope"},
      {"an output array after a scalar in a function", kFragment,
       "#version 440\nout vec4 c;\nvoid main() { out float a, b[2]; c = vec4(1.0); }\n",
       "qualifier cannot be used in the function's scope"},
      {"an attribute in a fragment shader", kFragment,
       "#version 120\nattribute float a, b, d;\nvoid main() { gl_FragColor = vec4(a); }\n",
       "supported in vertex shaders only"},
      {"a centroid vertex input", kVertex, "#version 440\ncentroid in float a, b, d;\nvoid main() {}\n",
       "centroid is allowed for varyings only"},
  };
  // The settings are put back to their defaults before the first compiler is built, so that no
  // earlier test influences these compiles.
  useDefaultSettings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new compiler for each row starts with its own log, so the count below covers this row's
    // compile alone.
    CompilerContextFixture compiler(kDesktopContext, ApiKind::CompatibilityDesktop);
    EXPECT_FALSE(compiler.compile(c.stage, c.source)) << compiler.log;
    // Reporting per declarator would give 3 for "a, b, d" and 2 for "a, b[2]". A count of 0 would
    // mean that the compile failed for some other reason, which is why the whole log is printed.
    EXPECT_EQ(occurrences(compiler.log, c.message), 1u) << compiler.log;
  }
}

} // namespace
} // namespace qa
