// The shaders of the subroutine tests: a vertex stage that writes only the
// position, and the fragment declarations of two subroutine types and
// three subroutines with fixed indices, which each test ends with its own
// uniforms and main.
#ifndef QA_TESTS_CORE_GLSL_SUBROUTINESHADERSOURCES_H
#define QA_TESTS_CORE_GLSL_SUBROUTINESHADERSOURCES_H

namespace qa::test {

constexpr const char* kSubroutineVertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";

/// Subroutines halve 0, grey 1, twice 2: halve and twice of type Op, grey
/// of type Paint.
constexpr const char* kSubroutineDeclarations =
    "#version 440\n"
    "out vec4 c;\n"
    "uniform float x;\n"
    "subroutine float Op(float v);\n"
    "subroutine vec4 Paint(float v);\n"
    "layout(index = 2) subroutine(Op) float twice(float v) { return v * 2.0; }\n"
    "layout(index = 0) subroutine(Op) float halve(float v) { return v * 0.5; }\n"
    "layout(index = 1) subroutine(Paint) vec4 grey(float v) { return vec4(v); }\n";

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_SUBROUTINESHADERSOURCES_H
