// What the end of generation hands to the linker for a fragment stage
// compiled by the real front end and linked by the program link entry: the
// code-generation result bytes that come from the register allocator's
// fragment-output flags and from the mix of interpolation locations among
// the stage's inputs.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using LinkedStageResults = LinkedProgramFixture;

/// A vertex shader writing a and b, declared with the interpolation and
/// location qualifiers \p first and \p second ("", "centroid",
/// "noperspective sample", ...), and a fragment shader reading both.
std::vector<StageSource> interpolated(const std::string &first, const std::string &second) {
  return {{kVertex, "#version 440\n" + first + " out vec4 a;\n" + second +
                        " out vec4 b;\nvoid main() { a = vec4(1.0); b = vec4(2.0); gl_Position = vec4(0.0); }\n"},
          {kFragment, "#version 440\n" + first + " in vec4 a;\n" + second +
                          " in vec4 b;\nout vec4 c;\nvoid main() { c = a + b; }\n"}};
}

// Byte 4 of the fragment results says whether the inputs mix interpolation
// at the pixel centre with interpolation elsewhere for one kind of
// interpolation: perspective at the centre with perspective at the
// centroid or a sample, or the same of noperspective inputs.
TEST_F(LinkedStageResults, ByteFourSaysWhetherInputsMixCentreWithCentroidOrSample) {
  struct Case {
    const char *first;
    const char *second;
    uint8_t mixed;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "centroid", 1},
      {"", "sample", 1},
      {"centroid", "sample", 0},
      {"noperspective", "noperspective centroid", 1},
      {"noperspective", "noperspective sample", 1},
      {"", "noperspective centroid", 0},
      {"noperspective", "centroid", 0},
      {"flat", "centroid", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.first + "' with '" + c.second + "'");
    if (!linkProgram(interpolated(c.first, c.second)))
      continue;
    ASSERT_NE(program->mShadersMetadata[kFragment], nullptr);
    EXPECT_EQ(program->mShadersMetadata[kFragment]->codeGenOutput.bytes[4], c.mixed);
  }
}

// Bytes 1 and 2 carry the allocator's fragment-output flags: an output
// array (gl_FragData or a user array) other than one element, and
// gl_FragColor.
TEST_F(LinkedStageResults, BytesOneAndTwoSayHowTheColourOutputsAreDeclared) {
  struct Case {
    const char *what;
    const char *fragment;
    uint8_t array;
    uint8_t fragColor;
  };
  const Case cases[] = {
      {"one user output", "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", 0, 0},
      {"a user output array", "#version 440\nout vec4 c[2];\nvoid main() { c[0] = vec4(1.0); c[1] = vec4(0.5); }\n", 1,
       0},
      {"gl_FragColor", "#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kVertex, "#version 130\nvoid main() { gl_Position = vec4(0.0); }\n"}, {kFragment, c.fragment}}))
      continue;
    ASSERT_NE(program->mShadersMetadata[kFragment], nullptr);
    const BackEndCodeGenOutput &out = program->mShadersMetadata[kFragment]->codeGenOutput;
    EXPECT_EQ(out.bytes[1], c.array);
    EXPECT_EQ(out.bytes[2], c.fragColor);
  }
}

// The tessellation bytes carry the program's tessellation layout: byte 5
// the primitive mode (triangles 0, quads 1, isolines 2) in both stages,
// byte 6 of the evaluation stage the spacing (equal 0, fractional even 1,
// fractional odd 2; equal when none is declared), byte 7 of the control
// stage whether the patches are quads with equal spacing. The driver's
// control stage of a program without one takes the same bytes from the
// evaluation stage.
TEST_F(LinkedStageResults, TheTessellationBytesCarryThePrimitiveModeAndSpacing) {
  struct Case {
    const char *layout;
    uint8_t mode;
    uint8_t spacing;
    uint8_t equalQuads;
  };
  const Case cases[] = {
      {"triangles", 0, 0, 0},
      {"quads", 1, 0, 1},
      {"isolines", 2, 0, 0},
      {"quads, equal_spacing, cw", 1, 0, 1},
      {"quads, fractional_even_spacing", 1, 1, 0},
      {"triangles, fractional_odd_spacing, point_mode", 0, 2, 0},
      {"isolines, fractional_even_spacing", 2, 1, 0},
  };
  for (const Case &c : cases)
    for (bool withControl : {true, false}) {
      SCOPED_TRACE(std::string(c.layout) + (withControl ? ", written control stage" : ", driver's control stage"));
      std::vector<StageSource> sources = {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"}};
      if (withControl)
        sources.push_back({kTessControl, "#version 440\nlayout(vertices = 4) out;\nvoid main() {}\n"});
      sources.push_back({kTessEvaluation, std::string("#version 440\nlayout(") + c.layout +
                                              ") in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n"});
      sources.push_back({kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"});
      if (!linkProgram(sources))
        continue;
      ASSERT_NE(program->mShadersMetadata[kTessControl], nullptr);
      ASSERT_NE(program->mShadersMetadata[kTessEvaluation], nullptr);
      const BackEndCodeGenOutput &control = program->mShadersMetadata[kTessControl]->codeGenOutput;
      const BackEndCodeGenOutput &evaluation = program->mShadersMetadata[kTessEvaluation]->codeGenOutput;
      EXPECT_EQ(control.bytes[5], c.mode);
      EXPECT_EQ(control.bytes[7], c.equalQuads);
      EXPECT_EQ(evaluation.bytes[5], c.mode);
      EXPECT_EQ(evaluation.bytes[6], c.spacing);
    }
}

} // namespace
} // namespace qa
