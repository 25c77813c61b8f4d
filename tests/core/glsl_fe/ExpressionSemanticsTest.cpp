//===- tests/core/glsl_fe/ExpressionSemanticsTest.cpp - Expression checks --===//
//
// Small shaders through the whole compile entry (with built-ins), each with
// the expected result and the text its first error line must hold: field
// selection, l-values, operators and variable references.
//
//===----------------------------------------------------------------------===//
#include "BuiltinCompilerFixture.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Each table of shaders goes through one loop, which builds a compiler context per row, compiles
// the source and checks either success or the text of the first error line. Since later errors are
// ignored, a row also fixes which check reports first. The last two tests count a message over the
// whole log instead, to fix how often it is repeated. All contexts use the default compatibility
// desktop environment, so the "#version" and "#extension" lines of a source are what vary the
// language rules.
struct ShaderCase {
  const char *name;
  uint8_t stage;
  const char *source;
  const char *firstError; ///< null: the compile succeeds
};

// Returns the text from the first "ERROR: " up to, but without, its newline. A log of "ERROR:
// a\nERROR: b\n" has start 0 and end 8 and gives "ERROR: a". A log without errors gives an empty
// string, in which no expected text can be found, so the caller's check fails.
std::string firstErrorLine(const std::string &log) {
  size_t start = log.find("ERROR: ");
  if (start == std::string::npos)
    return "";
  size_t end = log.find('\n', start);
  // The last line of a log may lack a newline; the rest of the text is then taken.
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The search resumes one character after each match, not after its end, so overlapping matches
// count: "aa" occurs twice in "aaa". The needle must not be empty, since an empty one matches at
// every position, giving 3 for "ab".
size_t countOccurrences(const std::string &text, const std::string &needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// The table arrives as a pointer, so its length has to come with it. The version and kind apply to
// every row of the call.
void runCases(const ShaderCase *cases, size_t count, uint32_t apiVersion = 22,
              ApiKind kind = ApiKind::CompatibilityDesktop) {
  for (size_t i = 0; i < count; ++i) {
    const ShaderCase &c = cases[i];
    // Adds the row's name to any failure reported in this iteration, as the checks below print
    // only the log.
    SCOPED_TRACE(c.name);
    CompilerContextFixture fixture(apiVersion, kind);
    bool compiled = fixture.compile(c.stage, c.source);
    if (!c.firstError) {
      EXPECT_TRUE(compiled) << fixture.log;
      // Leaves before the text search, because a null firstError must not reach std::string::find.
      continue;
    }
    EXPECT_FALSE(compiled);
    EXPECT_NE(firstErrorLine(fixture.log).find(c.firstError), std::string::npos) << fixture.log;
  }
}

// Limits are hit just past the edge: 'xyzw' needs a fourth component of a vec3, and '12' holds a 2
// where the indices of a mat2 end at 1. The same f.xx appears at 4.20, where it compiles, and at
// 3.30, where a scalar has no fields.
const ShaderCase kFieldSelectionCases[] = {
    {"swizzle out of range", 4, "#version 330\nvoid main() { vec3 v = vec3(1.0); float f = v.xyzw.x; }",
     "'xyzw' : vector field selection out of range"},
    {"mixed component sets", 4, "#version 330\nvoid main() { vec3 v = vec3(1.0); vec2 w = v.xg; }",
     "'xg' : illegal - vector component fields not from the same set"},
    {"five components", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); float f = v.xyzwx.x; }",
     "'xyzwx' : illegal vector field selection"},
    {"unknown letter", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); float f = v.k; }",
     "'k' : illegal vector field selection"},
    {"swizzle of a vector", 4, "#version 330\nvoid main() { vec4 v = vec4(1.0); vec2 w = v.wx; float f = v.b; }",
     nullptr},
    {"scalar swizzle in 4.20", 4, "#version 420\nvoid main() { float f = 1.0; vec2 w = f.xx; }", nullptr},
    {"scalar swizzle in 3.30", 4, "#version 330\nvoid main() { float f = 1.0; vec2 w = f.xx; }",
     "'xx' : field selection requires structure, vector, or matrix on left hand side"},
    {"matrix whole row", 4, "#version 330\nvoid main() { mat3 m = mat3(1.0); float f = m._1[0][0]; }",
     "'.' : non-scalar fields not implemented yet"},
    {"matrix element out of range", 4, "#version 330\nvoid main() { mat2 m = mat2(1.0); float f = m.12; }",
     "'12' : matrix field selection out of range"},
    {"matrix selection length", 4, "#version 330\nvoid main() { mat2 m = mat2(1.0); float f = m.123; }",
     "'123' : illegal length of matrix field selection"},
    {"array takes only length", 4, "#version 330\nvoid main() { float a[2]; float f = a.x; }",
     "'.' : dot operator to an array only takes length()"},
    {"array length", 4, "#version 330\nvoid main() { float a[2]; int n = a.length(); }", nullptr},
    {"unknown member", 4, "#version 330\nstruct S { float x; };\nvoid main() { S s; float f = s.y; }",
     "'y' : no such field in structure"},
    {"struct member", 4, "#version 330\nstruct S { float x; vec2 y; };\nvoid main() { S s; float f = s.y.x; }",
     nullptr},
};

TEST(ExpressionSemantics, FieldSelection) {
  // The quotient is the row count only while the operand is the array itself, so it is computed
  // here and not inside runCases.
  runCases(kFieldSelectionCases, sizeof kFieldSelectionCases / sizeof kFieldSelectionCases[0]);
}

// Several failing rows begin with a legal access, so the error must come from the second: b.w is
// written before the readonly b.r, and the writeonly b.w is written before it is read. The
// tessellation rows accept gl_InvocationID and the constant 0 as an index but reject the variable
// i, though it holds 1.
const ShaderCase kLValueCases[] = {
    {"duplicate swizzle components", 4, "#version 330\nvoid main() { vec4 v; v.xx = vec2(1.0); }",
     "'assign' : l-value of swizzle cannot have duplicate components"},
    {"distinct swizzle components", 4, "#version 330\nvoid main() { vec4 v; v.zx = vec2(1.0); }", nullptr},
    {"gl_FragColor after gl_FragData", 4,
     "#version 110\nvoid main() { gl_FragData[0] = vec4(1.0); gl_FragColor = vec4(0.0); }",
     "'assign' : l-value invalid cannot modify gl_FragColor and gl_FragData in the same shader"},
    {"gl_FragColor alone", 4, "#version 110\nvoid main() { gl_FragColor = vec4(0.0); gl_FragColor.x = 1.0; }",
     nullptr},
    {"gl_FragData alone", 4, "#version 110\nvoid main() { gl_FragData[0] = vec4(0.0); gl_FragData[1].x = 1.0; }",
     nullptr},
    {"uniform", 4, "#version 330\nuniform float u;\nvoid main() { u = 1.0; }",
     "'assign' : l-value required \"u\" (cannot modify a uniform)"},
    {"const", 4, "#version 330\nvoid main() { const float c = 1.0; c += 1.0; }", "l-value required"},
    {"input varying", 4, "#version 330\nin vec4 v;\nvoid main() { v.x = 1.0; }",
     "'assign' : l-value required \"v\" (cannot modify a varying)"},
    {"gl_FragCoord", 4, "#version 330\nvoid main() { gl_FragCoord = vec4(0.0); }",
     "\"gl_FragCoord\" (cannot modify gl_FragCoord)"},
    {"sampler", 4, "#version 330\nuniform sampler2D s;\nvoid main() { sampler2D t; t = s; }",
     "\"t\" (cannot modify a sampler)"},
    {"expression result", 4, "#version 330\nvoid main() { float a; float b; (a + b) = 1.0; }",
     "'assign' : l-value required"},
    {"increment of an input", 0, "#version 330\nin float a;\nvoid main() { a++; }",
     "'++' : l-value required \"a\" (cannot modify a varying)"},
    {"tessellation output with a constant index", 1,
     "#version 400\nlayout(vertices = 3) out;\nout float o[];\nvoid main() { o[gl_InvocationID] = 1.0; o[0] = 2.0; }",
     nullptr},
    {"tessellation output with another index", 1,
     "#version 400\nlayout(vertices = 3) out;\nout float o[];\nvoid main() { int i = 1; o[i] = 1.0; }",
     "Varying index can be only gl_InvocationID"},
    {"readonly buffer member", 4,
     "#version 430\nbuffer B { readonly float r; float w; } b;\nvoid main() { b.w = 1.0; b.r = 1.0; }",
     "'r' : readonly buffer member cannot be l-value for assign"},
    {"writeonly buffer member", 4,
     "#version 430\nbuffer B { writeonly float w; float x; } b;\nvoid main() { b.w = 1.0; b.x = b.w; }",
     "'w' : writeonly buffer member cannot be read during assign"},
};

TEST(ExpressionSemantics, LValues) { runCases(kLValueCases, sizeof kLValueCases / sizeof kLValueCases[0]); }

// The two draw-parameter rows differ in the "#extension" line alone. The fixture advertises every
// driver extension, so the first row shows that being advertised is not enough: the shader must
// enable it.
const ShaderCase kReferenceCases[] = {
    {"flat integer input", 4, "#version 330\nflat in int i;\nout vec4 c;\nvoid main() { c = vec4(float(i)); }",
     nullptr},
    {"smooth integer input", 4, "#version 330\nin int i;\nout vec4 c;\nvoid main() { c = vec4(float(i)); }",
     "'i' : int/uint varying in is not flat interpolated"},
    {"double fragment output", 4, "#version 400\nout dvec4 c;\nvoid main() { c = dvec4(1.0); }",
     "'c' : fragment shader output cannot be a 64-bit double"},
    {"double fragment input not flat", 4,
     "#version 400\nin double d;\nout vec4 c;\nvoid main() { c = vec4(float(d)); }",
     "'d' : 64-bit double inputs must be labeled \"flat\""},
    {"block name used as a variable", 4,
     "#version 330\nuniform Blk { float x; } b;\nout vec4 c;\nvoid main() { c = vec4(b.x); }", nullptr},
    {"variable expected", 4, "#version 330\nstruct S { float x; };\nvoid main() { float f = S; }",
     "'S' : variable expected"},
    {"draw parameters without the extension", 0,
     "#version 330\nvoid main() { gl_Position = vec4(float(gl_BaseVertexARB)); }",
     "extension is disabled or not available"},
    {"draw parameters with the extension", 0,
     "#version 330\n#extension GL_ARB_shader_draw_parameters : enable\n"
     "void main() { gl_Position = vec4(float(gl_BaseVertexARB)); }",
     nullptr},
};

TEST(ExpressionSemantics, VariableReferences) {
  runCases(kReferenceCases, sizeof kReferenceCases / sizeof kReferenceCases[0]);
}

TEST(ExpressionSemantics, UndeclaredIdentifierIsReportedOncePerScope) {
  CompilerContextFixture fixture;
  EXPECT_FALSE(fixture.compile(4, "#version 330\nvoid main() { float a = q; float b = q + 1.0; }"));
  // The quoted name is part of the needle, so only messages about q count; its two uses in one
  // scope give one message.
  EXPECT_EQ(countOccurrences(fixture.log, "'q' : undeclared identifier"), 1u) << fixture.log;
}

TEST(ExpressionSemantics, SmoothIntegerInputIsReportedAtEveryUse) {
  CompilerContextFixture fixture;
  // The sum i + i reads the input twice within one expression, which is where the expected count
  // of 2 comes from.
  EXPECT_FALSE(fixture.compile(4, "#version 330\nin int i;\nout vec4 c;\nvoid main() { c = vec4(float(i + i)); }"));
  EXPECT_EQ(countOccurrences(fixture.log, "int/uint varying in is not flat interpolated"), 2u) << fixture.log;
}

} // namespace
} // namespace qa
