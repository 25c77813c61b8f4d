//===- tests/core/glsl_fe/semantics/QualifierMergingTest.cpp - Qualifier sequences -===//
//
// Qualifier sequences folded into one record: repeated layout ids warn or
// fail by their mode, the order rules of the older versions, repeated
// interpolation, precision, storage and auxiliary words, memory qualifiers
// and image formats; and the output-declaration checks (fragment outputs,
// depth layouts, xfb_offset of output block members).
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ShaderCaseTable.h"

namespace qa {
namespace {

// Compiles short GLSL sources and checks both the outcome and the text left in the log. Two tables
// hold the sources with their expectations and go through expectCases, while one test drives the
// compiler by hand because it has to show that a text is absent. In a row, the number is the
// shader stage, running from 0 for vertex to 4 for fragment, and the first flag is set for the ES
// sources. The second flag is the expected outcome, and the last entry is the expected log text,
// or null where the row names none.
const ShaderCase kMergeCases[] = {
    {"location given twice alike", 0, false, "#version 440\nlayout(location = 1, location = 1) in vec4 a;\nvoid main() {}\n",
     true, "WARNING: 0:2: 'location' : redundant location layout qualifier"},
    {"location given twice apart", 0, false, "#version 440\nlayout(location = 1, location = 2) in vec4 a;\nvoid main() {}\n",
     true, "'location' : inconsistent location layout qualifier; using the last specified one"},
    {"geometry input primitive twice", 3, false,
     "#version 440\nlayout(triangles, triangles) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n", true,
     "'primitive type' : redundant primitive type layout qualifier"},
    {"tessellation primitive mode twice", 2, false, "#version 440\nlayout(quads, quads) in;\nvoid main() {}\n", false,
     "inconsistent qualifiers: primitive mode"},
    {"const in in 1.20", 0, false, "#version 120\nvoid f(const in float x) {}\nvoid main() {}\n", true, nullptr},
    {"in const in 1.20", 0, false, "#version 120\nvoid f(in const float x) {}\nvoid main() {}\n", false,
     "invalid const qualifier order"},
    {"two interpolations", 4, false, "#version 440\nflat smooth in vec4 a;\nvoid main() {}\n", false,
     "inconsistent qualifiers: there are 2 interpolation qualifiers (flat, smooth) in declaration while only one is "
     "allowed"},
    {"interpolation after storage in 3.30", 4, false, "#version 330\nin flat vec4 a;\nvoid main() {}\n", false,
     "invalid interpolation qualifier order"},
    {"interpolation after storage in 4.20", 4, false, "#version 420\nin flat vec4 a;\nvoid main() {}\n", true, nullptr},
    {"interpolation after storage with 420pack", 4, false,
     "#version 330\n#extension GL_ARB_shading_language_420pack : enable\nin flat vec4 a;\nvoid main() {}\n", true,
     nullptr},
    {"invariant after storage in 3.30", 0, false, "#version 330\nout invariant vec4 v;\nvoid main() {}\n", false,
     "invalid invariant qualifier order"},
    {"storage after precision in ES 3.00", 0, true, "#version 300 es\nhighp out vec4 v;\nvoid main() {}\n", false,
     "invalid storage qualifier order"},
    {"invariant input in ES 3.00", 4, true,
     "#version 300 es\nprecision mediump float;\ninvariant in vec4 a;\nvoid main() {}\n", false,
     "'ES3.0' : inputs cannot be declared invariant"},
    {"two precisions in 4.20", 0, false, "#version 420\nhighp mediump float x;\nvoid main() {}\n", false,
     "inconsistent qualifiers: precision"},
    {"two storage words", 0, false, "#version 440\nuniform in float x;\nvoid main() {}\n", false,
     "inconsistent qualifiers: storage"},
    {"two auxiliary words", 4, false, "#version 440\ncentroid sample in vec4 a;\nvoid main() {}\n", false,
     "inconsistent qualifiers: auxiliary storage"},
    {"interpolated uniform", 0, false, "#version 440\nflat uniform float u;\nvoid main() {}\n", false,
     "inconsistent qualifiers: interpolation cannot be set with uniform"},
    {"readonly twice", 4, false,
     "#version 440\nlayout(r32f) readonly readonly uniform image2D img;\nvoid main() {}\n", true,
     "WARNING: 0:2: 'readonly' : redundant memory qualifier"},
    {"format twice alike", 4, false, "#version 440\nlayout(r32f) layout(r32f) uniform image2D img;\nvoid main() {}\n",
     true, "'r32f' : redundant layout format qualifier"},
    {"format twice apart", 4, false, "#version 440\nlayout(r32f) layout(rg32f) uniform image2D img;\nvoid main() {}\n",
     false, "'rg32f' : inconsistent layout format qualifier; using the last specified one"},
};

// A text beside an expected success is a diagnostic that must not stop the compile. Wording alone
// does not tell the outcome: two different locations compile with "using the last specified one",
// while r32f followed by rg32f fails with the same phrase. Order rules depend on the version, so
// three rows belong together: "in flat" fails in 3.30, passes in 4.20, and passes in 3.30 once the
// 420pack extension is enabled. A change to the version test should be checked against all three.
TEST(QualifierMerging, SequencesMergeWarnOrFail) { expectCases(kMergeCases); }

// A format given once after another qualifier is merged once: no
// "redundant" report for a format that appears only once.
TEST(QualifierMerging, SingleFormatAfterStorageIsNotRedundant) {
  // The settings are put in place before the compile, because the source relies on its #version
  // 440 line being honoured.
  useDefaultSettings();
  CompilerContextFixture compiler;
  // The layout follows "uniform" here, so the format arrives when a qualifier has already been
  // collected and the two must be merged. Merging the format a second time would compare r32f with
  // itself and look like a repeat.
  EXPECT_TRUE(compiler.compile(4, "#version 440\nuniform layout(r32f) image2D img;\nvoid main() {}\n"));
  // The search is for the bare word and not for one full message, so a "redundant" report about
  // any qualifier in this source fails the test. Success of the compile alone would not show it,
  // since a repeated format only warns.
  EXPECT_EQ(compiler.log.find("redundant"), std::string::npos) << compiler.log;
}

// The block rows work on byte ranges. A vec4 at offset 0 fills bytes 0 to 15, so a second one may
// start at 16, but at 8 it lands inside the first, and the message names that offset and the
// buffer 1 set on the block. Alignment follows the first component: a dvec2 at 4 fails because
// doubles need multiples of 8, and a float at 2 fails because floats need multiples of 4.
const ShaderCase kOutputCases[] = {
    {"fragment output vec4", 4, false, "#version 440\nout vec4 c;\nvoid main() {}\n", true, nullptr},
    {"fragment output matrix", 4, false, "#version 440\nout mat4 m;\nvoid main() {}\n", false,
     "'m' : fragment shader's output cannot be a matrix nor structure"},
    {"fragment output structure", 4, false, "#version 440\nstruct S { vec4 a; };\nout S s;\nvoid main() {}\n", false,
     "'s' : fragment shader's output cannot be a matrix nor structure"},
    {"depth layout on another output", 4, false, "#version 440\nlayout(depth_greater) out float d;\nvoid main() {}\n",
     false, "depth layout qualifiers are available only on gl_FragDepth redeclaration"},
    {"depth layout on gl_FragDepth", 4, false,
     "#version 440\nlayout(depth_greater) out float gl_FragDepth;\nvoid main() { gl_FragDepth = 1.0; }\n", true,
     nullptr},
    {"output block member offsets apart", 0, false,
     "#version 440\nlayout(xfb_buffer = 1) out B { layout(xfb_offset = 0) vec4 a; layout(xfb_offset = 16) vec4 b; } o;\n"
     "void main() {}\n",
     true, nullptr},
    {"output block member offsets overlapping", 0, false,
     "#version 440\nlayout(xfb_buffer = 1) out B { layout(xfb_offset = 0) vec4 a; layout(xfb_offset = 8) vec4 b; } o;\n"
     "void main() {}\n",
     false, "'xfb_offset' : overlapping offsets at offset 8 in buffer 1"},
    {"double member at offset 4", 0, false,
     "#version 440\nout B { layout(xfb_offset = 4) dvec2 d; } o;\nvoid main() {}\n", false,
     "'xfb_offset' : type contains double; xfb_offset must be a multiple of 8"},
    {"float member at offset 2", 0, false,
     "#version 440\nout B { layout(xfb_offset = 2) float f; } o;\nvoid main() {}\n", false,
     "'xfb_offset' : must be a multiple of size of first component"},
};

// The depth rows differ only in which output carries depth_greater: a user output is refused, a
// redeclared gl_FragDepth is accepted.
TEST(QualifierMerging, OutputDeclarationChecks) { expectCases(kOutputCases); }

} // namespace
} // namespace qa
