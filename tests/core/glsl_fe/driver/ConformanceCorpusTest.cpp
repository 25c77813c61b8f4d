//===- tests/core/glsl_fe/driver/ConformanceCorpusTest.cpp - Real shaders, known results ===//
//
// A corpus of small real shaders of every stage, across desktop GLSL 1.10 to
// 4.40 and GLSL ES 1.00 to 3.20, each compiled through the compile entry of
// a context of the matching API, with the result the language requires:
// accepted, or rejected (with a text the log must hold where the reason is
// the point of the case).
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qa {
namespace {

// The names are unscoped and have fixed uint8_t values, so a row's stage passes without a cast to
// the calls that take a stage number. The values are therefore more than labels: renumbering them
// would send, for instance, the fragment rows to another stage's compiler.
enum Stage : uint8_t { Vertex = 0, TessControl = 1, TessEvaluation = 2, Geometry = 3, Fragment = 4, Compute = 5 };

/// API contexts: a desktop GL 4.4 compatibility context, an ES 2.0 and an
/// ES 3.2 context.
enum class Api { Desktop, Es2, Es32 };

// One row is one complete compile. Rows of the same api share a context but no source text, so
// each source must declare all that it uses. An accepted row has a null error unless it expects a
// warning; a refused row must name a text, and expectCorpus reports a row that does not.
struct CorpusShader {
  // Selects the context and, with it, the language version of a source that has no #version line.
  // The compute rows without that line show this in their messages: version 110 is expected from
  // the desktop context and 100 from the ES 3.2 context.
  Api api;
  // The stage comes from the row, as the source text does not name it. The row with
  // blend_support_all_equations on a vertex shader depends on this: the extension is enabled and
  // the version is high enough, so the stage is what gets it refused.
  Stage stage;
  const char *source;
  // True does not mean silent. The desktop compute shader without a #version is accepted and must
  // still log that version 110 has no compute shaders, while the same layout under an explicit
  // #version 420 without the extension is refused.
  bool accepted;
  /// A text the log must hold (an error, or a warning of an accepted
  /// shader), or null.
  const char *error;
};

// clang-format off
const CorpusShader kCorpus[] = {
    // Vertex shaders.
    {Api::Desktop, Vertex, "attribute vec4 pos;\nvarying vec2 uv;\n"
     "void main() { uv = pos.xy; gl_Position = gl_ModelViewProjectionMatrix * pos; }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 120\nuniform mat4 mvp;\nattribute vec3 p;\n"
     "void main() { gl_Position = mvp * vec4(p, 1.0); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 130\nin vec3 p;\nout vec3 n;\nuniform mat4 m;\n"
     "void main() { n = p; gl_Position = m * vec4(p, 1.0); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 330 core\nlayout(location = 0) in vec3 p;\nlayout(location = 1) in vec2 t;\n"
     "out vec2 vt;\nvoid main() { vt = t; gl_Position = vec4(p, 1.0); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 440\nlayout(std140, binding = 2) uniform U { mat4 m; vec4 c; } u;\nin vec4 p;\n"
     "void main() { gl_Position = u.m * p; }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 0, xfb_offset = 0) out vec4 a;\n"
     "layout(xfb_buffer = 0, xfb_offset = 16) out float b;\nvoid main() { a = vec4(1.0); b = 1.0; gl_Position = a; }\n",
     true, nullptr},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\nvoid main() {}\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 400\nsubroutine vec4 Shade(vec4 p);\n"
     "subroutine(Shade) vec4 plain(vec4 p) { return p; }\n"
     "subroutine(Shade) vec4 scaled(vec4 p) { return p * 2.0; }\nsubroutine uniform Shade shade;\n"
     "in vec4 p;\nvoid main() { gl_Position = shade(p); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 330\nconst int N = 2 * 3;\nuniform float a[N];\n"
     "void main() { gl_Position = vec4(a[5]); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 420\nconst vec2 v = {1.0, 2.0};\nconst float w[2] = {3.0, 4.0};\n"
     "struct S { int i; mat2 m; };\nconst S s = {2, {{1.0, 0.0}, {0.0, 5.0}}};\nuniform float a[int(v.y + w[1])];\n"
     "uniform float b[s.i + int(s.m[1][1])];\nvoid main() { gl_Position = vec4(a[5] + b[6]); }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 420\nconst vec2 v = {1.0, 2.0};\nuniform float a[int(v.y)];\n"
     "void main() { gl_Position = vec4(a[2]); }\n", false, "array index out of range '2'"},
    {Api::Desktop, Vertex, "#version 330\nvoid main() { bool b = 1.0; }\n", false,
     "cannot convert from 'const float' to 'highp bool'"},
    {Api::Desktop, Vertex, "#version 999\nvoid main() {}\n", false, "incorrect GLSL version: 999"},
    {Api::Desktop, Vertex, "#version 330\nuniform U { vec4 a; };\nuniform U { vec4 b; };\nvoid main() {}\n", false,
     "'U' : redefinition"},
    {Api::Desktop, Vertex, "#version 330\nvoid main() { break; }\n", false,
     "break statement only allowed in loops and inside switch statements"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 1) in;\nvoid main() {}\n", false,
     "can only use xfb_buffer, xfb_stride, or xfb_offset with \"out\" qualification"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 1, xfb_offset = 0) out Blk { float f; double d; } b;\n"
     "void main() { b.f = 1.0; b.d = 2.0; }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 330\n#extension GL_ARB_shader_subroutine : require\nsubroutine vec4 C(vec2 t);\n"
     "subroutine uniform C u;\nvoid main() { gl_Position = u(vec2(0.0)); }\n", true, nullptr},
    {Api::Es2, Vertex, "attribute vec4 p;\nvoid main() { gl_Position = p; }\n", true, nullptr},
    {Api::Es32, Vertex, "#version 320 es\n#extension GL_KHR_blend_equation_advanced : enable\n"
     "layout(blend_support_all_equations) out;\nvoid main() {}\n", false,
     "'blend_support_all_equations' : supported in fragment shaders only"},
    {Api::Es32, Vertex, "#version 300 es\nin vec4 p;\nout vec2 t;\nvoid main() { t = p.xy; gl_Position = p; }\n",
     true, nullptr},
    {Api::Es32, Vertex, "#version 310 es\nlayout(location = 0) in vec4 p;\n"
     "layout(std140, binding = 0) uniform M { mat4 mvp; };\nvoid main() { gl_Position = mvp * p; }\n", true, nullptr},

    // Fragment shaders.
    {Api::Desktop, Fragment, "varying vec2 uv;\nuniform sampler2D s;\n"
     "void main() { gl_FragColor = texture2D(s, uv); }\n", true, nullptr},
    {Api::Desktop, Fragment, "void main() { gl_FragColor = vec4(1.0) }\n", false, "'}' : syntax error"},
    {Api::Desktop, Fragment, "void main() { float f = vec2(1.0); }\n", false,
     "cannot convert from 'const 2-component vector of float' to 'highp float'"},
    {Api::Desktop, Fragment, "#version 130\nflat in int i;\nout vec4 c;\nvoid main() { c = vec4(float(i)); }\n",
     true, nullptr},
    {Api::Desktop, Fragment, "#version 130\nin int i;\nout vec4 c;\nvoid main() { c = vec4(float(i)); }\n", false,
     "int/uint varying in is not flat interpolated"},
    {Api::Desktop, Fragment, "#version 150\nin vec3 n;\nout vec4 c;\nvoid main() { c = vec4(normalize(n), 1.0); }\n",
     true, nullptr},
    {Api::Desktop, Fragment, "#version 330\nout vec4 c;\nvoid main() { c = undefinedThing; }\n", false,
     "undeclared identifier"},
    {Api::Desktop, Fragment, "#version 330\nstruct L { vec3 d; float i; };\nuniform L l[2];\nout vec4 c;\n"
     "void main() { c = vec4(l[1].d * l[0].i, 1.0); }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 330\nuniform int m;\nout vec4 c;\n"
     "void main() { switch (m) { case 0: c = vec4(0.0); break; default: c = vec4(1.0); } }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 330\nuniform int m;\nout vec4 c;\n"
     "void main() { switch (m) { case 0: c = vec4(0.0); break; case 0: c = vec4(1.0); } }\n", false,
     "duplicated label statement in switch"},
    {Api::Desktop, Fragment, "#version 400\nin vec4 v;\nout vec4 c;\n"
     "void main() { c = interpolateAtCentroid(v) + interpolateAtOffset(v, vec2(0.1)); }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 400\nout vec4 c;\n"
     "void main() { vec4 t = vec4(1.0); c = interpolateAtCentroid(t); }\n", false,
     "Interpolation function argument must be an input variable"},
    {Api::Desktop, Fragment, "#version 420\nlayout(early_fragment_tests) in;\nlayout(binding = 0) uniform sampler2D s;\n"
     "in vec2 uv;\nout vec4 c;\nvoid main() { c = texture(s, uv); }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 440\n#extension GL_ARB_fragment_shader_interlock : require\n"
     "layout(pixel_interlock_ordered) in;\nvoid main() { beginInvocationInterlockARB(); endInvocationInterlockARB(); }\n",
     true, nullptr},
    {Api::Desktop, Fragment, "#version 440\n#extension GL_ARB_fragment_shader_interlock : require\n"
     "void main() { endInvocationInterlockARB(); }\n", false, "ARB Interlock may be called only once: begin - end"},
    {Api::Desktop, Fragment, "#version 400\nsubroutine vec4 C(vec2 t);\n"
     "layout(index = 1) subroutine(C) vec4 f(vec2 t) { return vec4(t, 0.0, 1.0); }\n"
     "subroutine uniform C u[3];\nuniform int k;\nin vec2 t;\nout vec4 c;\nvoid main() { c = u[k](t); }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 400\nsubroutine vec4 C(vec2 t);\nsubroutine uniform C u;\nout vec4 c;\n"
     "void main() { c = u(vec2(0.0), 1.0); }\n", false,
     "variable function call requires signature to match variable type"},
    {Api::Es2, Fragment, "precision mediump float;\nvarying vec2 uv;\nuniform sampler2D s;\n"
     "void main() { gl_FragColor = texture2D(s, uv); }\n", true, nullptr},
    {Api::Es2, Fragment, "varying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n", false,
     "'float' : The type is missing precision qualifier"},
    {Api::Es2, Fragment, "varying lowp vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n", true,
     nullptr},
    {Api::Es32, Fragment, "#version 300 es\nin vec2 uv;\nout mediump vec4 c;\nvoid main() { c = vec4(uv, 0.0, 1.0); }\n",
     false, "'float' : The type is missing precision qualifier"},
    {Api::Es32, Fragment, "#version 300 es\nprecision mediump float;\nuniform sampler3D t;\nout vec4 c;\n"
     "void main() { c = texture(t, vec3(0.0)); }\n", true, "WARNING: 0:3: 'sampler3D' : The type is missing precision qualifier"},
    {Api::Es32, Fragment, "#version 310 es\n#extension GL_OES_shader_multisample_interpolation : require\n"
     "precision mediump float;\nin vec4 v;\nout vec4 c;\n"
     "void main() { c = interpolateAtCentroid(v) + interpolateAtOffset(v, vec2(0.1)) + interpolateAtSample(v, 0); }\n",
     true, nullptr},
    {Api::Es32, Fragment, "#version 310 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
     "void main() { c = interpolateAtCentroid(v); }\n", false,
     "'GL_OES_shader_multisample_interpolation' :  extension is disabled or not available"},
    {Api::Es32, Fragment, "#version 320 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
     "void main() { c = interpolateAtCentroid(v) + interpolateAtOffset(v, vec2(0.1)) + interpolateAtSample(v, 0); }\n",
     true, nullptr},
    {Api::Es32, Fragment, "#version 300 es\nprecision highp float;\nin vec2 uv;\nuniform sampler2D s;\nout vec4 c;\n"
     "void main() { c = texture(s, uv); }\n", true, nullptr},
    {Api::Es32, Fragment, "#version 300 es\nprecision highp float;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
     false, "'gl_FragColor' : undeclared identifier"},
    {Api::Es32, Fragment, "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { int x = 1.0; }\n",
     false, "cannot convert from 'const float' to 'mediump int'"},

    // Geometry shaders.
    {Api::Desktop, Geometry, "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
     "in vec3 vn[];\nout vec3 gn;\nvoid main() {\n  for (int i = 0; i < 3; ++i) {\n"
     "    gn = vn[i];\n    gl_Position = gl_in[i].gl_Position;\n    EmitVertex();\n  }\n  EndPrimitive();\n}\n",
     true, nullptr},
    {Api::Desktop, Geometry, "#version 400\nlayout(points, invocations = 2) in;\nlayout(points, max_vertices = 2) out;\n"
     "layout(stream = 1) out float s;\nvoid main() { s = float(gl_InvocationID); EmitStreamVertex(1); EndStreamPrimitive(1); }\n",
     true, nullptr},
    {Api::Desktop, Geometry, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
     "layout(stream = 0, xfb_buffer = 0, xfb_offset = 0) out vec4 a;\nvoid main() { a = vec4(1.0); EmitVertex(); }\n",
     true, nullptr},
    {Api::Desktop, Geometry, "#version 150\nlayout(triangles) in;\nlayout(lines) out;\nvoid main() {}\n", false,
     "invalid geometry shader output layout primitive type"},
    {Api::Desktop, Geometry, "#version 150\nlayout(max_vertices = 4) in;\nvoid main() {}\n", false,
     "invalid geometry shader input layout max_vertices"},
    {Api::Es32, Geometry, "#version 320 es\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
     "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n", true, nullptr},

    // Tessellation shaders.
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nin vec3 p[];\nout vec3 tp[];\n"
     "void main() {\n  tp[gl_InvocationID] = p[gl_InvocationID];\n"
     "  gl_TessLevelOuter[0] = 1.0;\n  gl_TessLevelInner[0] = 1.0;\n}\n", true, nullptr},
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 40) out;\nvoid main() {}\n", false,
     "MAX_PATCH_VERTICES"},
    {Api::Desktop, TessEvaluation, "#version 400\nlayout(triangles, equal_spacing, ccw) in;\nin vec3 tp[];\n"
     "void main() {\n  gl_Position = vec4(gl_TessCoord.x * tp[0] + gl_TessCoord.y * tp[1] + gl_TessCoord.z * tp[2], 1.0);\n}\n",
     true, nullptr},
    {Api::Desktop, TessEvaluation, "#version 400\nlayout(quads) in;\nlayout(isolines) in;\nvoid main() {}\n", false,
     "layout qualifier incompatible with previously defined"},
    {Api::Es32, TessControl, "#version 320 es\nlayout(vertices = 4) out;\n"
     "void main() { gl_TessLevelOuter[0] = 1.0; }\n", true, nullptr},

    // Compute shaders.
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 64) in;\n"
     "layout(std430, binding = 0) buffer B { float data[]; };\n"
     "void main() { data[gl_GlobalInvocationID.x] *= 2.0; }\n", true, nullptr},
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 16, local_size_y = 16) in;\nshared float tile[256];\n"
     "void main() { tile[gl_LocalInvocationIndex] = 1.0; barrier(); }\n", true, nullptr},
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 4) in;\nuint sizes[4];\n"
     "void main() { uvec3 s = gl_WorkGroupSize; sizes[s.x - 1u] = s.x; }\n", true, nullptr},
    {Api::Desktop, Compute, "#version 430\nvoid main() { uint x = gl_WorkGroupSize.x; }\n", false,
     "input used before local_size_x, local_size_y or local_size_z input layout qualifier definition"},
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 2048) in;\nvoid main() {}\n", false, "MAX_LOCAL_SIZE_X"},
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 32) in;\nshared float s[gl_WorkGroupSize.x];\n"
     "void main() { s[gl_LocalInvocationID.x] = 1.0; }\n", true, nullptr},
    {Api::Desktop, Compute, "#version 430\nlayout(local_size_x = 8) in;\nshared float t[gl_MaxComputeWorkGroupSize.z];\n"
     "shared float u[gl_WorkGroupSize.x * 2u];\nvoid main() { t[63] = u[15]; }\n", true, nullptr},
    {Api::Desktop, Compute, "#version 420\n#extension GL_ARB_compute_shader : require\nlayout(local_size_x = 2) in;\n"
     "void main() {}\n", true, nullptr},
    {Api::Desktop, Compute, "#version 420\nlayout(local_size_x = 2) in;\nvoid main() {}\n", false,
     "Compute Shader cannot be compiled in GLSL version 420"},
    {Api::Desktop, Compute, "layout(local_size_x = 2) in;\nvoid main() {}\n", true,
     "WARNING: 0:? : '' :  Compute Shader cannot be compiled in GLSL version 110"},
    {Api::Es32, Compute, "void main() {}\n", false,
     "Compute Shader cannot be compiled in GLSL version 100"},
    {Api::Es32, Compute, "#version 300 es\nvoid main() {}\n", false,
     "Compute Shader cannot be compiled in GLSL version 300"},
    {Api::Es32, Compute, "#version 310 es\nlayout(local_size_x = 8) in;\n"
     "layout(std430, binding = 0) buffer B { uint v[]; };\n"
     "void main() { v[gl_GlobalInvocationID.x] = gl_WorkGroupSize.x; }\n", true, nullptr},
};
// clang-format on

/// One compiler context per API at a time (each makes its pool current),
/// with the texture-unit limit a GL context hands its compiler.
std::unique_ptr<CompilerContextFixture> makeContext(Api api) {
  std::unique_ptr<CompilerContextFixture> fixture;
  // Both ES contexts have the same API kind and differ only in the first number, so that number is
  // what separates an ES 2.0 from an ES 3.2 context. Api::Es32 is reached as the remaining case: a
  // new Api value would land there too unless this choice is extended.
  if (api == Api::Desktop)
    fixture.reset(new CompilerContextFixture(22, ApiKind::CompatibilityDesktop));
  else
    fixture.reset(new CompilerContextFixture(api == Api::Es2 ? 9 : 16, ApiKind::Es));
  // Taken as a copy and not as a reference, because the context that owns the records is destroyed
  // before they are used again. The copy carries over all the values the fixture chose, so that
  // only the one changed below differs.
  CompilerContextRecords records = fixture->context->records;
  // This is the texture-unit limit. It has to be set in the records before a context is created
  // from them, which is why the fixture's first context is replaced and not edited.
  records.resources.words[5] = 32;
  // The old context goes first. A context makes its pool current when it is created, so destroying
  // the old one after creating the new one would put the teardown in the middle of the new
  // context's use.
  destroyShaderCompilerContext(fixture->context);
  // Stored in the fixture's own field, so that the fixture holds the replacement and no pointer to
  // the destroyed context remains.
  fixture->context = createShaderCompilerContext(records);
  // Ownership passes to the caller, and the context is meant to live as long as the returned
  // pointer.
  return fixture;
}

/// Compiles every shader of \p table in a context of its API and checks the
/// result and, where the row names one, the text of the log.
template <size_t N> void expectCorpus(const CorpusShader (&table)[N]) {
  // The APIs are the outer loop so that one context at a time exists: the pointer declared in the
  // body is released at the end of a pass, before the next context is made. The list must name
  // each Api value that the tables use. Rows of a value left out here would be skipped without any
  // failure.
  for (Api api : {Api::Desktop, Api::Es2, Api::Es32}) {
    // Built once for each pass and shared by its rows, so an accepted shader is often compiled
    // right after a refused one. Symbols, scopes or errors left over from one row would show up as
    // a wrong result in a later row. It is built even when the table has no row for the API, as
    // with the two ES passes over kDeclarationRules.
    std::unique_ptr<CompilerContextFixture> compiler = makeContext(api);
    // The table is passed as a reference to an array, so its length N is deduced and a new row
    // needs no count to be updated. Rows keep their order from the table within an API.
    for (const CorpusShader &shader : table) {
      // Each row is passed over in two of the three passes and compiled in the one whose context
      // matches, so no row runs twice.
      if (shader.api != api)
        continue;
      // A refused row names its reason, so that a shader refused for
      // another fault does not pass.
      EXPECT_TRUE(shader.accepted || shader.error) << shader.source;
      // The outcome is kept in a variable because two independent checks follow. Both logs are
      // read from the fixture straight afterwards, before the next row's compile can replace them.
      bool compiled = compiler->compile(shader.stage, shader.source);
      // An EXPECT and not an ASSERT, so one wrong row is reported with its source and log and the
      // remaining rows still run. For accepted rows this is often the only check. They are built
      // to sit at a limit: with v.y = 2 and w[1] = 4 the array a has 6 elements, and a[5] is its
      // last one.
      EXPECT_EQ(compiled, shader.accepted) << shader.source << "\n" << compiler->log;
      // A null error skips the log check altogether, so an unexpected warning in an accepted
      // shader does not fail the row.
      if (shader.error) {
        // A fault found after the parse is reported in the driver log.
        std::string logs = compiler->log + compiler->driverLog;
        // A plain substring search, so a row can name just the part that matters, such as a
        // limit's name or the quoted variable. Numbers in the text pin down the calculation: a
        // vec4 at offset 0 fills bytes 0 to 15, so a second one at 16 is accepted and one at 8
        // must be reported as overlapping at offset 8. In the block with a float and a double, the
        // float takes bytes 0 to 3 and the double 8 to 15; offset 4 fits the gap and offset 12
        // does not.
        EXPECT_NE(logs.find(shader.error), std::string::npos) << shader.source << "\n" << logs;
      }
    }
  }
}

// Rows often come in pairs that differ in one point, so the refused one shows where the rule
// begins. A constant built from {1.0, 2.0} sizes an array with its y component: the array has 2
// elements and a[2] must be refused, which also proves that the brace initializer was folded to
// the right value. A new rule is best added the same way, as an accepted row and a refused row.
TEST(ConformanceCorpus, ShadersCompileAsTheLanguageRequires) { expectCorpus(kCorpus); }

// The built-in constants declared with brace initializers fold like any
// other constant: their symbols stay const and hold the listed values.
TEST(ConformanceCorpus, BuiltinBraceConstantsFold) {
  // The desktop context is used because the shader below is desktop GLSL 4.30. The pointer must
  // stay alive to the end of the test, as the symbols and constants examined later belong to this
  // context's compiler.
  std::unique_ptr<CompilerContextFixture> compiler = makeContext(Api::Desktop);
  // Both constants are read in the shader, so the compile itself already needs them to be usable
  // as a uvec3 and an ivec3. The local size of 4 is chosen to differ from the built-in value of 1
  // that is checked further down.
  const char *source = "#version 430\nlayout(local_size_x = 4) in;\n"
                       "void main() { uvec3 s = gl_WorkGroupSize; ivec3 m = gl_MaxComputeWorkGroupSize; }\n";
  // The compile comes before the table lookup because the driver sets up the built-ins on the
  // first compile of a set. It is an ASSERT since the lookups below mean nothing if that step
  // failed.
  ASSERT_TRUE(compiler->compile(Compute, source)) << compiler->log;
  struct Expected {
    const char *name;
    // Three values suffice because both constants are three-component vectors; the loop at the end
    // has the same fixed bound.
    uint32_t values[3];
  };
  // gl_WorkGroupSize is expected to be 1, 1, 1 although the shader declared a local size of 4: the
  // declaration must not alter the entry at the built-in level. The other limits agree with a
  // corpus row that sizes an array by the z component, 64, and uses t[63] as its last element.
  const Expected constants[] = {{"gl_WorkGroupSize", {1, 1, 1}}, {"gl_MaxComputeWorkGroupSize", {1024, 1024, 64}}};
  // Level 0 holds the built-ins. A symbol that a shader declares or redeclares would be at a
  // higher level and is not what is tested here.
  SymbolLevel *builtins = compiler->set().getStageSymbolTable(Compute)->getLevel(0);
  for (const Expected &constant : constants) {
    SCOPED_TRACE(constant.name);
    auto found = builtins->symbols.find(constant.name);
    // Stops the test before the iterator is dereferenced; a name that is absent gives the end
    // iterator, which has no symbol behind it.
    ASSERT_NE(found, builtins->symbols.end());
    // The table stores symbols of several kinds, so the entry is converted and checked for null
    // before its type and values are read.
    VariableSymbol *variable = asVariableSymbol(found->second);
    ASSERT_NE(variable, nullptr);
    // The qualifier is checked apart from the values: a variable could hold the right numbers and
    // still have lost its const, and then it could no longer size an array in a shader.
    EXPECT_EQ(variable->type.storageQualifier, uint8_t(StorageQualifier::Const));
    const ConstantUnion *values = variable->getConstantArray();
    // A null array means that the initializer was not folded to a constant. The test must stop
    // here, since the loop indexes the array directly.
    ASSERT_NE(values, nullptr);
    // The values are compared through the unsigned member for both constants, although
    // gl_MaxComputeWorkGroupSize is an ivec3. That works because the expected numbers are small
    // and positive, so their signed and unsigned forms have the same bits. The index is added to
    // the message to show which component is wrong.
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(values[i].value.u, constant.values[i]) << i;
  }
}

// clang-format off
/// Declaration checks that only a whole compile reaches: each runs from the
/// declaration action that owns it, so an accepted and a rejected shader per
/// rule show it is wired in.
const CorpusShader kDeclarationRules[] = {
    // Transform-feedback offsets of variables.
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_offset = 0) out vec4 a;\nlayout(xfb_offset = 16) out vec4 b;\n"
     "void main() { a = b = vec4(1.0); gl_Position = a; }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_offset = 0) out vec4 a;\nlayout(xfb_offset = 8) out vec4 b;\n"
     "void main() { a = b = vec4(1.0); gl_Position = a; }\n", false, "overlapping offsets at offset 8 in buffer 0"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_offset = 4) out double d;\nvoid main() { d = 1.0; }\n", false,
     "type contains double; xfb_offset must be a multiple of 8"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_offset = 2) out float f;\nvoid main() { f = 1.0; }\n", false,
     "must be a multiple of size of first component"},
    // Transform-feedback rules of block members and the offsets a block assigns.
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 1, xfb_offset = 0) out B { float f; double d; } b;\n"
     "layout(xfb_buffer = 1, xfb_offset = 4) out float x;\nvoid main() { b.f = x = 1.0; b.d = 2.0; }\n", true, nullptr},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 1, xfb_offset = 0) out B { float f; double d; } b;\n"
     "layout(xfb_buffer = 1, xfb_offset = 12) out float x;\nvoid main() { b.f = x = 1.0; b.d = 2.0; }\n", false,
     "overlapping offsets at offset 12 in buffer 1"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_offset = 4) out B { float f; double d; } b;\n"
     "void main() { b.f = 1.0; b.d = 2.0; }\n", false, "block contains double; xfb_offset must be a multiple of 8"},
    {Api::Desktop, Vertex, "#version 440\nlayout(xfb_buffer = 0) out B { layout(xfb_buffer = 1) float f; } b;\n"
     "void main() { b.f = 1.0; }\n", false,
     "number must match previously set xfb_buffer (cannot change xfb_buffer within a block): block is in buffer 0"},
    {Api::Desktop, Geometry, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
     "in B { layout(xfb_offset = 0) float f; } b[];\nvoid main() {}\n", false,
     "cannot use xfb_buffer, xfb_stride, or xfb_offset on members of non-\"out\" blocks"},
    // Per-vertex inputs and outputs must be arrays.
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nin vec4 i[];\nout vec4 o[];\n"
     "void main() { o[gl_InvocationID] = i[gl_InvocationID]; }\n", true, nullptr},
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nin vec4 i;\nvoid main() {}\n", false,
     "'i' : tessellation control shader input varying variable must be declared as an array"},
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nout vec4 o;\nvoid main() {}\n", false,
     "'o' : tessellation control shader output varying variable must be declared as an array"},
    {Api::Desktop, TessEvaluation, "#version 400\nlayout(triangles) in;\nin vec4 i;\nvoid main() {}\n", false,
     "'i' : tessellation evaluation shader input varying variable"},
    {Api::Desktop, Geometry, "#version 150\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nin vec4 v;\n"
     "void main() {}\n", false, "'v' : geometry shader input varying variable"},
    {Api::Desktop, Geometry, "#version 150\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
     "in B { vec4 c; } b;\nvoid main() {}\n", false, "'b' : geometry shader input varying variable"},
    // Sized per-vertex arrays match the layout of the stage.
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nout vec4 o[3];\n"
     "void main() { o[gl_InvocationID] = vec4(1.0); }\n", true, nullptr},
    {Api::Desktop, TessControl, "#version 400\nlayout(vertices = 3) out;\nout vec4 o[4];\nvoid main() {}\n", false,
     "output array sizes have to be same as derived from layout (size=4 != 3 from layout)"},
    {Api::Desktop, Geometry, "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
     "in vec3 v[3];\nvoid main() {}\n", true, nullptr},
    {Api::Desktop, Geometry, "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
     "in vec3 v[2];\nvoid main() {}\n", false, "input array sizes have to be same as derived from layout (size=2 != 3 from layout)"},
    {Api::Desktop, Geometry, "#version 150\nin vec3 v[4];\nlayout(lines_adjacency) in;\n"
     "layout(points, max_vertices = 1) out;\nvoid main() {}\n", true, nullptr},
    {Api::Desktop, Geometry, "#version 150\nin vec3 v[4];\nlayout(triangles) in;\n"
     "layout(points, max_vertices = 1) out;\nvoid main() {}\n", false,
     "it is not allowed to set geometry shader input layout primitive type for different value"},
    // Built-in arrays stay below their limits.
    {Api::Desktop, Vertex, "#version 120\nvoid main() { gl_TexCoord[7] = vec4(1.0); gl_Position = vec4(0.0); }\n",
     true, nullptr},
    {Api::Desktop, Vertex, "#version 120\nvoid main() { gl_TexCoord[8] = vec4(1.0); gl_Position = vec4(0.0); }\n",
     false, "gl_TexCoord can only have a max array size of up to gl_MaxTextureCoords"},
    {Api::Desktop, Vertex, "#version 130\nout float gl_ClipDistance[8];\nvoid main() { gl_ClipDistance[0] = 1.0; }\n",
     true, nullptr},
    {Api::Desktop, Vertex, "#version 130\nout float gl_ClipDistance[9];\nvoid main() { gl_ClipDistance[0] = 1.0; }\n",
     false, "gl_ClipDistance can only have a max array size of up to gl_MaxClipDistances"},
    // gl_FragCoord redeclarations.
    {Api::Desktop, Fragment, "#version 150\nlayout(origin_upper_left) in vec4 gl_FragCoord;\nout vec4 c;\n"
     "void main() { c = gl_FragCoord; }\n", true, nullptr},
    {Api::Desktop, Fragment, "#version 150\nlayout(pixel_center_integer) in vec4 gl_FragCoord;\n"
     "layout(origin_upper_left) in vec4 gl_FragCoord;\nout vec4 c;\nvoid main() { c = gl_FragCoord; }\n", false,
     "redeclarations of gl_FragCoord must have the same layout"},
    {Api::Desktop, Fragment, "#version 150\nlayout(origin_upper_left) in vec4 other;\nout vec4 c;\n"
     "void main() { c = other; }\n", false, "only gl_FragCoord can be redeclarated with this layout"},
    {Api::Desktop, Fragment, "#version 150\nlayout(origin_upper_left) in vec4 v[2];\nout vec4 c;\n"
     "void main() { c = v[0]; }\n", false, "'layout' : single gl_FragCoord redeclaration required"},
};
// clang-format on

TEST(ConformanceCorpus, DeclarationRulesRunDuringCompile) { expectCorpus(kDeclarationRules); }

} // namespace
} // namespace qa
