// A compatibility context that draws without a program draws with the
// programs generated for its fixed-function state through the loaded
// driver: the first draw compiles the generated vertex and fragment
// programs once and the batch holds the all-stage validation's commands in
// the outline's order with both stage commands, then the primitive; a
// second draw adds only its primitive. Fragment state outside the
// fragment variant key reuses the generated fragment program's variant
// without compiling and sends no pixel-shader command until a new batch; a
// program used in between takes over both stages, and with the program
// gone the generated programs draw again.
#include "tests/hw/StageProgramDriver.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kPrimitive = 0x7B000000;
constexpr uint32_t kStateBaseAddress = 0x61010000;
constexpr uint32_t kPrimitiveRestart = 0x780C0000;
// Compatibility-profile capabilities.
constexpr GLenum kGlAlphaTest = 0x0BC0;
constexpr GLenum kGlFog = 0x0B60;
/// The first fixed-function draw compiles the generated vertex and
/// fragment programs of its state, which it binds; the default programs
/// are not needed.
constexpr uint32_t kFirstDrawCompiles = 2;

class DefaultProgramsDriver : public StageProgramDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    StageProgramDriver::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
  }

  void drawTriangle() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  /// The names of the commands \p call sends, up to the next flush.
  std::vector<std::string> commandsOf(const std::function<void()>& call) {
    const size_t start = kernel().submittedBatches().size();
    call();
    gl("glFlush");
    std::vector<std::string> names;
    for (const SubmittedCommand& c : commandsSince(start))
      names.push_back(c.command.name());
    return names;
  }

  StandInBackEnd backEnd;
};

TEST_F(DefaultProgramsDriver, AFixedFunctionDrawValidatesEveryStageWithTheGeneratedPrograms) {
  const size_t start = kernel().submittedBatches().size();
  drawTriangle();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(backEnd.compileRequests(), kFirstDrawCompiles)
      << "the generated pair, compiled once";
  std::vector<DecodedCommand> c;
  for (const SubmittedCommand& s : commandsSince(start))
    c.push_back(s.command);
  std::vector<size_t> primitives;
  size_t first = c.size();
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i].Header.commandKey() == kPrimitive)
      primitives.push_back(i);
    else if (primitives.empty() && c[i].Header.commandKey() == kStateBaseAddress)
      first = i;
  }
  ASSERT_EQ(primitives.size(), 2u);
  while (first < primitives[0] && c[first].Header.commandKey() != kPrimitiveRestart)
    ++first;
  std::vector<std::string> names;
  for (size_t i = first; i < primitives[0]; ++i)
    names.push_back(c[i].name());
  // The outline: frame, the vertex variant's component packing, topology,
  // push-constant space, the vertex stage,
  // the disabled optional stages, stream output, constants, the
  // render-target type register (the window's front buffer is drawn), binding
  // tables, the pixel stage, samplers, the dynamic state, depth and
  // raster, attribute routing and setup, the fixed-function images, the URB.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "PRIMITIVE_RESTART", "VERTEX_ELEMENTS", "VERTEX_SYSTEM_VALUES", "COMPONENT_PACKING",
                "PRIMITIVE_TOPOLOGY", "PUSH_CONSTANT_ALLOC_VS", "PUSH_CONSTANT_ALLOC_HS", "PUSH_CONSTANT_ALLOC_DS",
                "PUSH_CONSTANT_ALLOC_GS", "PUSH_CONSTANT_ALLOC_PS", "VERTEX_STAGE", "HULL_STAGE", "TESSELLATOR",
                "DOMAIN_STAGE", "GEOMETRY_STAGE", "STREAM_OUTPUT", "GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS",
                "GATHER_CONSTANTS_HS", "PUSH_CONSTANTS_HS", "GATHER_CONSTANTS_DS", "PUSH_CONSTANTS_DS",
                "GATHER_CONSTANTS_GS", "PUSH_CONSTANTS_GS", "GATHER_CONSTANTS_PS", "PUSH_CONSTANTS_PS",
                "PIPE_CONTROL", "LOAD_REGISTER_IMM", "BINDING_TABLE_EDIT_PS", "BINDING_TABLE_POINTERS_PS", "BINDING_TABLE_POINTERS_VS",
                "BINDING_TABLE_POINTERS_DS", "BINDING_TABLE_POINTERS_HS", "BINDING_TABLE_POINTERS_GS",
                "PIXEL_DISPATCH_SETUP", "CLIP", "PIXEL_SHADER", "PIPE_CONTROL", "PIXEL_SHADER_EXTRA",
                "SAMPLER_STATE_POINTERS_PS", "CLIP_VIEWPORT_POINTERS", "DEPTH_RANGE_VIEWPORT_POINTERS",
                "SCISSOR_POINTERS", "COLOR_CALC_STATE_POINTERS", "BLEND_STATE_POINTERS", "PIXEL_BLEND",
                "DEPTH_STENCIL", "DEPTH_BUFFER", "STENCIL_BUFFER", "HIER_DEPTH_BUFFER", "CLEAR_PARAMS", "SETUP",
                "RASTER", "ATTRIBUTE_ROUTING", "ATTRIBUTE_SETUP", "AA_LINE_PARAMETERS", "MONO_FILTER_SIZE", "SAMPLE_MASK", "MULTISAMPLE",
                "VF_STATISTICS", "LINE_STIPPLE", "POLYGON_STIPPLE_OFFSET", "POLYGON_STIPPLE_PATTERN", "URB_ALLOC_VS",
                "URB_ALLOC_HS", "URB_ALLOC_DS", "URB_ALLOC_GS"}));
  for (size_t i = first; i < primitives[0]; ++i)
    EXPECT_TRUE(c[i].lengthMatchesOpcode()) << c[i].name();
  std::vector<std::string> between;
  for (size_t i = primitives[0] + 1; i < primitives[1]; ++i)
    between.push_back(c[i].name());
  EXPECT_EQ(between, std::vector<std::string>{}) << "the second draw changed nothing";
}

// Fragment state that the fragment variant key does not take in leaves
// the generated fragment program on its variant; the alpha test, which the
// fragment program carries out, compiles and binds a variant of its own.
TEST_F(DefaultProgramsDriver, FragmentStateOutsideTheVariantKeyDrawsWithoutACompile) {
  EXPECT_EQ(countOf(commandsOf([&] { drawTriangle(); }), "PIXEL_SHADER"), 1u) << "the first draw sends it";
  ASSERT_EQ(backEnd.compileRequests(), kFirstDrawCompiles);
  // Only a change of the state the generated programs or their variants
  // are made for compiles: fog asks the vertex program for a fog
  // coordinate and the fragment program for a variant that fogs.
  const struct Step {
    const char* what;
    std::function<void()> change;
    uint32_t generated = 0;
    uint32_t pixelShaders = 1;
  } steps[] = {
      {"blending", [&] {
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
       }},
      {"a colour mask", [&] { gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_FALSE), GLboolean(GL_TRUE),
                                 GLboolean(GL_TRUE)); }},
      {"sample shading", [&] {
         gl("glEnable", GLenum(GL_SAMPLE_SHADING));
         gl("glMinSampleShading", GLfloat(1.0f));
       }},
      {"the alpha test", [&] {
         gl("glEnable", kGlAlphaTest);
         gl("glAlphaFunc", GLenum(GL_GREATER), GLfloat(0.5f));
       }, 1, 2},
      {"fog", [&] { gl("glEnable", kGlFog); }, 2, 2},
  };
  uint32_t compiles = kFirstDrawCompiles;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<std::string> sent = commandsOf([&] {
      drawTriangle();
      step.change();
      drawTriangle();
    });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    compiles += step.generated;
    EXPECT_EQ(backEnd.compileRequests(), compiles) << "the variant in use is drawn without a compile";
    EXPECT_EQ(countOf(sent, "PRIMITIVE"), 2u);
    EXPECT_EQ(countOf(sent, "PIXEL_SHADER"), step.pixelShaders)
        << "sent again by the new batch's first draw, and for a new variant";
  }
}

// A program takes both stages from the generated programs and gives them
// back when it is no longer used; they are not compiled again.
TEST_F(DefaultProgramsDriver, AProgramTakesOverTheStagesAndTheGeneratedProgramsComeBackWithoutIt) {
  drawTriangle();
  ASSERT_EQ(backEnd.compileRequests(), kFirstDrawCompiles);
  const GLuint p = program({compiled(GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_Position = gl_Vertex; }\n"),
                            compiled(GL_FRAGMENT_SHADER,
                                     "#version 130\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n")});
  const uint32_t linked = backEnd.compileRequests();
  gl("glUseProgram", p);
  drawTriangle();
  gl("glFlush");
  EXPECT_GT(linked, kFirstDrawCompiles) << "the program's own variants";
  const uint32_t withProgram = backEnd.compileRequests();
  gl("glUseProgram", GLuint(0));
  const std::vector<std::string> sent = commandsOf([&] { drawTriangle(); });
  EXPECT_EQ(backEnd.compileRequests(), withProgram) << "the generated programs are kept, not made again";
  EXPECT_EQ(countOf(sent, "VERTEX_STAGE"), 1u) << "the generated vertex program is bound again";
  EXPECT_EQ(countOf(sent, "PIXEL_SHADER"), 1u) << "the generated fragment program is bound again";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
