//===- tests/core/glsl_fe/link/TessellationVaryings.h - A tessellation pipeline -===//
//
// The stages of one tessellation program, linked both through the loaded
// driver and in process, where each consumer input is checked against its
// producer's output.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_CORE_GLSL_FE_LINK_TESSELLATIONVARYINGS_H
#define QA_TESTS_CORE_GLSL_FE_LINK_TESSELLATIONVARYINGS_H

namespace qa::test {

// A tessellation pipeline handing varyings of every width and
// interpolation on: explicit locations and components, named and
// anonymous blocks, gl_PerVertex members, per-vertex and patch outputs
// the control stage assigns element by element, member by member and
// through increments.
constexpr const char kTessVertex[] =
    "#version 440\nout float a; out vec3 c; flat out ivec2 d; noperspective out vec2 n; centroid out vec4 ce;\n"
    "layout(location = 7, component = 1) out vec2 p;\nout B { vec4 x; } bo;\nout A { vec2 z; };\n"
    "void main() { a = 1.0; c = vec3(1.0); d = ivec2(1); n = vec2(1.0); ce = vec4(1.0); p = vec2(1.0);\n"
    "  bo.x = vec4(1.0); z = vec2(1.0); gl_Position = vec4(0.0); }\n";
constexpr const char kTessControl[] =
    "#version 440\nlayout(vertices = 3) out;\n"
    "in float a[]; in vec3 c[]; flat in ivec2 d[]; noperspective in vec2 n[]; centroid in vec4 ce[];\n"
    "layout(location = 7, component = 1) in vec2 p[];\nin B { vec4 x; } bi[];\nin A { vec2 z; } ai[];\n"
    "out float ta[]; out vec3 tc[]; flat out ivec2 td[]; layout(location = 9, component = 2) out vec2 tp[];\n"
    "out TB { vec4 x; mat2 m; } tbo[];\npatch out vec4 pv; patch out float pf;\n"
    "void main() {\n"
    "  int i = gl_InvocationID;\n"
    "  ta[gl_InvocationID] = a[i]; tc[gl_InvocationID] = c[i]; td[gl_InvocationID] = d[i];\n"
    "  td[gl_InvocationID].y++; tp[gl_InvocationID] = p[i] + n[i];\n"
    "  tbo[gl_InvocationID].x = bi[i].x + ce[i]; tbo[gl_InvocationID].m = mat2(ai[i].z, ai[i].z);\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[i].gl_Position;\n"
    "  if (i == 0) { pv = vec4(1.0); pv.w += 1.0; pf = 2.0;\n"
    "    gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 2.0; gl_TessLevelOuter[2] = 3.0;\n"
    "    gl_TessLevelInner[0] = 4.0; }\n"
    "}\n";
constexpr const char kTessEvaluation[] =
    "#version 440\nlayout(triangles) in;\n"
    "in float ta[]; in vec3 tc[]; flat in ivec2 td[]; layout(location = 9, component = 2) in vec2 tp[];\n"
    "in TB { vec4 x; mat2 m; } tbi[];\npatch in vec4 pv; patch in float pf;\n"
    "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
    "out vec4 u; flat out int k; out float w;\n"
    "void main() {\n"
    "  u = tbi[0].x + vec4(tc[1], ta[2]) + vec4(tp[0], tbi[1].m[1]) + pv;\n"
    "  k = td[2].x + td[0].y; w = pf * gl_TessLevelOuter[1];\n"
    "  gl_Position = gl_in[0].gl_Position * gl_TessCoord.x + gl_in[1].gl_Position * gl_TessCoord.y; }\n";
constexpr const char kTessFragment[] =
    "#version 440\nin vec4 u; flat in int k; in float w;\nout vec4 o;\n"
    "void main() { o = u + vec4(float(k), w, 0.0, 1.0); }\n";

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_FE_LINK_TESSELLATIONVARYINGS_H
