// Draws with assembly programs through the loaded driver: with
// GL_VERTEX_PROGRAM_ARB and GL_FRAGMENT_PROGRAM_ARB enabled a draw runs the
// programs' own kernels on the simulated GPU, their env and local
// parameters reach the stages (in the pixel stage's push constants, or
// through the program's constant buffer past 64 slots), and a later
// parameter change reaches the next draw. Expected colours are the
// programs' arithmetic done here.
#include "platform/backend/Zivido.h"
#include "tests/hw/PushConstantBlocks.h"
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/GpuReadback.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kArbDrawVertexArray = 0x8074, kArbDrawModelview = 0x1700, kArbDrawProjection = 0x1701,
                 kArbDrawFog = 0x0B60, kArbDrawFogStart = 0x0B63, kArbDrawFogEnd = 0x0B64, kArbDrawFogColor = 0x0B66;

/// The vertex program passes the position through and gives each vertex
/// the colour env[0] x local[0]; the fragment program takes the
/// interpolated colour x env[1] + local[2].
constexpr const char* kArbDrawVertexProgram = "!!ARBvp1.0\n"
                                              "PARAM tint = program.env[0];\n"
                                              "PARAM gain = program.local[0];\n"
                                              "MOV result.position, vertex.position;\n"
                                              "MUL result.color, tint, gain;\n"
                                              "END\n";
constexpr const char* kArbDrawFragmentProgram = "!!ARBfp1.0\n"
                                                "PARAM scale = program.env[1];\n"
                                                "PARAM bias = program.local[2];\n"
                                                "MAD result.color, fragment.color, scale, bias;\n"
                                                "END\n";
/// The same arithmetic with the scale in env[64] of a 65-element array:
/// 66 parameter slots, past what push constants hold, so the constants go
/// through the program's constant buffer.
constexpr const char* kArbDrawBufferFragmentProgram = "!!ARBfp1.0\n"
                                                      "PARAM all[65] = { program.env[0..64] };\n"
                                                      "PARAM bias = program.local[2];\n"
                                                      "MAD result.color, fragment.color, all[64], bias;\n"
                                                      "END\n";

struct ArbDrawCase {
  const char* what;
  const char* fragmentProgram;
  GLuint scaleIndex;
  /// The parameters reach the pixel stage in its push constants: scale
  /// then bias, in the order the program first reads them.
  bool pushed;
};

class ArbProgramDrawDriverTest : public PixelScene {
protected:
  void loadProgram(GLenum target, const char* text) {
    GLuint name = 0;
    gl("glGenProgramsARB", GLsizei(1), &name);
    gl("glBindProgramARB", target, name);
    const std::string source = text;
    gl("glProgramStringARB", target, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), GLsizei(source.size()),
       static_cast<const void*>(source.data()));
    gl("glEnable", target);
  }

  /// A window-covering strip through the fixed-function vertex array.
  void coverWindow() {
    std::vector<float> v;
    for (const auto& p : {std::pair<float, float>{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}})
      for (float f : clip(p.first, p.second))
        v.push_back(f);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(v.size() * 4), static_cast<const void*>(v.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kArbDrawVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(16), static_cast<const void*>(nullptr));
    draw(GL_TRIANGLE_STRIP, 4);
  }

  /// A 4 x 4 RGBA8 texture sampled GL_NEAREST, bound to GL_TEXTURE_2D of
  /// unit 0, whose texel in column c is \p column(c). The texture image
  /// calls do not upload yet: the texels are written into the surface a
  /// first (programmable) draw binds.
  GLuint texture4x4(const std::function<std::array<float, 4>(int)>& column) {
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    const GLuint upload = use("layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n",
                              "uniform sampler2D image;\nout vec4 result;\n"
                              "void main() { result = texture(image, vec2(0.5)); }\n");
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", upload, "image"), GLint(0));
    vertices({-1, -1, 0, 1, -0.9f, -1, 0, 1, -1, -0.9f, 0, 1});
    draw(GL_TRIANGLES, 3);
    gl("glFlush");
    gpu::Surface surface;
    EXPECT_TRUE(fragmentTableSurface(16, surface));
    SurfaceImage image;
    image.Width = image.Height = 4;
    for (int i = 0; i < 16; ++i) {
      const std::array<float, 4> c = column(i % 4);
      image.Texels.push_back(gpu::Texel::ofFloats(c[0], c[1], c[2], c[3]));
    }
    EXPECT_TRUE(writeSurface(surface, image));
    gl("glUseProgram", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(0));
    return texture;
  }

  /// Every pixel of the back buffer against \p expected (8-bit channels).
  void expectEveryPixel(const std::array<float, 4>& expected) {
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        for (int ch = 0; ch < 4; ++ch)
          if (image.window(x, y).f(ch) != unorm8(expected[ch]) && wrong++ < 8)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << image.window(x, y).f(ch)
                          << ", expected " << unorm8(expected[ch]);
    EXPECT_EQ(wrong, 0);
  }
};

// The vertex colour is env[0] x local[0] = (0.8, 0.6, 0.4, 1) x
// (0.5, 0.5, 1, 1) = (0.4, 0.3, 0.4, 1); the pixel colour is that x
// env[1] + local[2] = (0.4, 0.3, 0.4, 1) x (2, 1, 0.5, 1) + (0.1, 0.2, 0.3, 0)
// = (0.9, 0.5, 0.5, 1). Then a new fragment env[1] alone changes the next
// draw: x (1, 2, 1, 0.5) + bias gives (0.5, 0.8, 0.7, 0.5).
// The constants take either road: push constants for the small program,
// the constant buffer (a new block of its ring per upload) for the one with
// 66 slots. Pushed, each stage's block holds its parameters in the order
// its program first reads them.
TEST_P(ArbProgramDrawDriverTest, ProgramsDrawWithTheirParametersAndTakeTheirChanges) {
  const ArbDrawCase cases[] = {
      {"push constants", kArbDrawFragmentProgram, 1, true},
      {"constant buffer", kArbDrawBufferFragmentProgram, 64, false},
  };
  for (const ArbDrawCase& c : cases) {
    SCOPED_TRACE(c.what);
    // White first, so that a draw that renders nothing shows.
    gl("glDisable", GLenum(GL_VERTEX_PROGRAM_ARB));
    gl("glDisable", GLenum(GL_FRAGMENT_PROGRAM_ARB));
    fill(1, 1, 1, 1);
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(1));
    gl("glUseProgram", GLuint(0));
    loadProgram(GL_VERTEX_PROGRAM_ARB, kArbDrawVertexProgram);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    loadProgram(GL_FRAGMENT_PROGRAM_ARB, c.fragmentProgram);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.8f, 0.6f, 0.4f, 1.0f);
    gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.5f, 0.5f, 1.0f, 1.0f);
    gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), c.scaleIndex, 2.0f, 1.0f, 0.5f, 1.0f);
    gl("glProgramLocalParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(2), 0.1f, 0.2f, 0.3f, 0.0f);
    const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
    coverWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel({0.4f * 2.0f + 0.1f, 0.3f * 1.0f + 0.2f, 0.4f * 0.5f + 0.3f, 1.0f});
    const std::vector<std::vector<uint8_t>> blocks =
        sentPushConstantBlocks(sim::simulatedKernel(), firstBatch, "PUSH_CONSTANTS_PS");
    if (c.pushed) {
      ASSERT_FALSE(blocks.empty()) << "the draw sent the pixel stage's push constants";
      const float sent[8] = {2.0f, 1.0f, 0.5f, 1.0f, 0.1f, 0.2f, 0.3f, 0.0f};
      ASSERT_GE(blocks.back().size(), sizeof sent);
      EXPECT_EQ(std::memcmp(blocks.back().data(), sent, sizeof sent), 0) << "env[1] then local[2]";
      const std::vector<std::vector<uint8_t>> vertexBlocks =
          sentPushConstantBlocks(sim::simulatedKernel(), firstBatch, "PUSH_CONSTANTS_VS");
      ASSERT_FALSE(vertexBlocks.empty()) << "the draw sent the vertex stage's push constants";
      const float vertexSent[8] = {0.8f, 0.6f, 0.4f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f};
      ASSERT_GE(vertexBlocks.back().size(), sizeof vertexSent);
      EXPECT_EQ(std::memcmp(vertexBlocks.back().data(), vertexSent, sizeof vertexSent), 0) << "env[0] then local[0]";
    }

    gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), c.scaleIndex, 1.0f, 2.0f, 1.0f, 0.5f);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel({0.4f * 1.0f + 0.1f, 0.3f * 2.0f + 0.2f, 0.4f * 1.0f + 0.3f, 0.5f});
    gl("glDisableClientState", kArbDrawVertexArray);
  }
}

// The loads compile one variant per stage for the current draw state: the
// first draw after them finds those variants and compiles nothing more.
TEST_P(ArbProgramDrawDriverTest, TheFirstDrawAfterTheLoadsCompilesNothingMore) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  fill(1, 1, 1, 1);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  backEnd.reset();
  loadProgram(GL_VERTEX_PROGRAM_ARB, kArbDrawVertexProgram);
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, kArbDrawFragmentProgram);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), 2u) << "one variant per stage";
  backEnd.reset();
  coverWindow();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), 0u);
  gl("glDisableClientState", kArbDrawVertexArray);
}

// With GL_FRAGMENT_PROGRAM_ARB alone enabled the fragment program still
// draws, behind the fixed-function vertex stage, and writes its env value.
TEST_P(ArbProgramDrawDriverTest, AFragmentProgramAloneDrawsBehindTheFixedFunctionVertexStage) {
  fill(1, 1, 1, 1);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[3];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(3), 0.2f, 0.4f, 0.6f, 0.8f);
  coverWindow();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectEveryPixel({0.2f, 0.4f, 0.6f, 0.8f});
  gl("glDisableClientState", kArbDrawVertexArray);
}

// An assembly fragment program's variant takes its pixel-stage words from
// the back end's pixel output record, as a GLSL program's does: the fields
// of words 3 and 6 scripted into the record (through the stand-in back
// end) reach the pixel-stage command of the draw, and the flags of word 1
// of the pixel-shader extra command. The thread field holds the thread
// count less one: 5 threads without scratch give 4. Word 3 bits 18-25 are
// the binding-table size the first compile finds: 48 + the end of the
// render targets the program writes (result.color: target 0 alone).
TEST_P(ArbProgramDrawDriverTest, AFragmentProgramsRecordWordsReachThePixelStageCommand) {
  constexpr uint32_t kFragmentStage = 4;
  constexpr uint32_t kPixelStageCommandKey = 0x78200000u;
  constexpr uint32_t kPixelExtraCommandKey = 0x784F0000u;
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const struct {
    uint32_t offset;
    uint32_t value;
  } words[] = {
      {724, 1}, // the first kernel is enabled
      {752, 5}, // word 3 bits 27-29
      {760, 1}, // word 3 bit 31
      {768, 2}, // word 6 bits 3-4
      {788, 5}, // the thread count
  };
  // Each record word the extra command's word 1 reads, with the bits it
  // sets there (848 is a 2-bit field, 804 the coverage flag in bits 0-1).
  const struct {
    uint32_t offset;
    uint32_t value;
    uint32_t bits;
  } extraFlags[] = {
      {152, 1, 1u << 2},          {1140, 7, 1u << 3},  {1144, 1, 1u << 5},           {868, 1, 1u << 6},
      {772, 1, 1u << 7 | 1u << 29}, {836, 1, 1u << 23}, {840, 2, 1u << 24},           {848, 6, 2u << 26},
      {852, 1, 1u << 28},         {964, 1, 1u << 30},  {804, 1, 1u << 0},
  };
  std::vector<ZividoPatch> patches;
  for (const auto& w : words)
    patches.push_back({w.offset, sizeof w.value, &w.value});
  for (const auto& f : extraFlags)
    patches.push_back({f.offset, sizeof f.value, &f.value});
  uint8_t code[64] = {};
  ZividoStageConfig config = {};
  config.kernels[0] = code;
  config.kernelSizes[0] = sizeof code;
  config.patches = patches.data();
  config.patchCount = uint32_t(patches.size());
  backEnd.setStageConfig(kFragmentStage, &config);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[3];\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
  coverWindow();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  std::vector<uint32_t> sent, extra;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = firstBatch; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      if (c.Header.commandKey() == kPixelStageCommandKey)
        sent = {c.dword(3), c.dword(6)};
      if (c.Header.commandKey() == kPixelExtraCommandKey)
        extra = {c.dword(1)};
    }
  backEnd.reset();
  gl("glDisable", GLenum(GL_FRAGMENT_PROGRAM_ARB));
  gl("glDisableClientState", kArbDrawVertexArray);
  ASSERT_EQ(sent.size(), 2u) << "the draw sent no pixel-stage command";
  EXPECT_EQ(sent[0] >> 27 & 0x7u, 5u);
  EXPECT_EQ(sent[0] >> 31, 1u);
  EXPECT_EQ(sent[1] >> 3 & 0x3u, 2u);
  EXPECT_EQ(sent[1] >> 23, 4u);
  EXPECT_EQ(sent[0] >> 18 & 0xFFu, 49u) << "the binding-table size";
  ASSERT_EQ(extra.size(), 1u) << "the draw sent no pixel-shader extra command";
  uint32_t expected = 1u << 31; // always set
  // The stand-in's record keeps every plain input (word 736 non-zero).
  expected |= 1u << 8;
  for (const auto& f : extraFlags)
    expected |= f.bits;
  EXPECT_EQ(extra[0], expected) << std::hex << extra[0] << " against " << expected;
}

// An enable restore that switches the program targets back on draws with
// the programs bound to them again, and one that switches them back off
// draws with the fixed-function stages. The vertex program's colour is
// env[0], the fragment program multiplies the interpolated colour by
// env[1]: (0.5, 1, 1, 1) x (1, 0.5, 1, 1) = (0.5, 0.5, 1, 1) with both, the
// current colour (0.2, 0.4, 0.6, 1) with neither.
TEST_P(ArbProgramDrawDriverTest, AnEnableRestoreDrawsWithTheProgramsItSwitches) {
  constexpr GLbitfield kEnableBit = 0x2000;
  const std::array<float, 4> programs = {0.5f, 0.5f, 1.0f, 1.0f};
  const std::array<float, 4> fixedFunction = {0.2f, 0.4f, 0.6f, 1.0f};
  fill(1, 1, 1, 1);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                     "MOV result.color, program.env[0];\nEND\n");
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMUL result.color, fragment.color, program.env[1];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.5f, 1.0f, 1.0f, 1.0f);
  gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(1), 1.0f, 0.5f, 1.0f, 1.0f);
  gl("glColor4f", 0.2f, 0.4f, 0.6f, 1.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    const char* what;
    const char* atPush;
    const char* between;
  } cases[] = {{"back on", "glEnable", "glDisable"}, {"back off", "glDisable", "glEnable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool onAtPush = std::string(c.atPush) == "glEnable";
    gl(c.atPush, GLenum(GL_VERTEX_PROGRAM_ARB));
    gl(c.atPush, GLenum(GL_FRAGMENT_PROGRAM_ARB));
    gl("glPushAttrib", kEnableBit);
    gl(c.between, GLenum(GL_VERTEX_PROGRAM_ARB));
    gl(c.between, GLenum(GL_FRAGMENT_PROGRAM_ARB));
    coverWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel(onAtPush ? fixedFunction : programs);
    gl("glPopAttrib");
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel(onAtPush ? programs : fixedFunction);
    gl("glDisableClientState", kArbDrawVertexArray);
  }
}

// A program reading the first row of the modelview-projection product gets
// the product of the matrices in force at the draw: in the vertex stage's
// push constants and, as colour row x 0.5 + 0.4, in the pixels. With the
// identity projection the product is the modelview matrix, a rotation by
// a about z, whose first row is (cos a, -sin a, 0, 0).
TEST_P(ArbProgramDrawDriverTest, AModelviewProjectionRowFollowsTheMatrices) {
  fill(1, 1, 1, 1);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\n"
                                     "PARAM row = state.matrix.mvp.row[0];\n"
                                     "PARAM scale = {0.5, 0.5, 0.5, 0.5};\n"
                                     "PARAM bias = {0.4, 0.4, 0.4, 0.4};\n"
                                     "MOV result.position, vertex.position;\n"
                                     "MAD result.color, row, scale, bias;\n"
                                     "END\n");
  gl("glMatrixMode", GLenum(0x1700));
  gl("glLoadIdentity");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  bool first = true;
  for (const double degrees : {30.0, 60.0}) {
    SCOPED_TRACE(degrees);
    gl("glRotatef", 30.0f, 0.0f, 0.0f, 1.0f);
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const float row[4] = {float(std::cos(a)), float(-std::sin(a)), 0.0f, 0.0f};
    const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
    if (first)
      coverWindow();
    else
      draw(GL_TRIANGLE_STRIP, 4);
    first = false;
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::array<float, 4> expected;
    for (int i = 0; i < 4; ++i)
      expected[i] = std::clamp(row[i] * 0.5f + 0.4f, 0.0f, 1.0f);
    expectEveryPixel(expected);
    const std::vector<std::vector<uint8_t>> blocks =
        sentPushConstantBlocks(sim::simulatedKernel(), firstBatch, "PUSH_CONSTANTS_VS");
    ASSERT_FALSE(blocks.empty()) << "the draw sent the vertex stage's push constants";
    ASSERT_GE(blocks.back().size(), sizeof row);
    float sent[4];
    std::memcpy(sent, blocks.back().data(), sizeof sent);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(sent[i], row[i], 1e-6) << "component " << i;
  }
  gl("glDisableClientState", kArbDrawVertexArray);
}

// A draw after an env change and a change of the vertex arrays sees both,
// in either order and each alone. The vertex colour is current colour
// (1, 1, 1, 1) without the colour array, else the array's: (0.4, 0.8, 0.6, 1)
// at its first place, (0.8, 0.2, 0.4, 1) where the moved pointer points;
// times env[0], which is (0.6, 0.6, 0.6, 1) at the first draw and
// (1, 0.4, 0.2, 1) after its change.
TEST_P(ArbProgramDrawDriverTest, AnEnvChangeAndAVertexArrayChangeBothReachTheNextDraw) {
  constexpr GLenum kColorArray = 0x8076;
  enum class ArrayChange { None, Enable, Move };
  struct Step {
    const char* what;
    bool envFirst;
    bool changeEnv;
    ArrayChange arrays;
  };
  const Step steps[] = {
      {"env then colour array", true, true, ArrayChange::Enable},
      {"colour array then env", false, true, ArrayChange::Enable},
      {"env then colour pointer", true, true, ArrayChange::Move},
      {"colour pointer then env", false, true, ArrayChange::Move},
      {"env alone", true, true, ArrayChange::None},
      {"colour array alone", true, false, ArrayChange::Enable},
      {"colour pointer alone", true, false, ArrayChange::Move},
  };
  using Color = std::array<float, 4>;
  const Color white = {1, 1, 1, 1}, first = {0.4f, 0.8f, 0.6f, 1}, moved = {0.8f, 0.2f, 0.4f, 1};
  const Color env0 = {0.6f, 0.6f, 0.6f, 1}, env1 = {1, 0.4f, 0.2f, 1};
  const float positions[16] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
  std::vector<float> data(positions, positions + 16);
  for (const Color* c : {&first, &moved})
    for (int v = 0; v < 4; ++v)
      data.insert(data.end(), c->begin(), c->end());
  const auto colorsAt = [&](GLintptr offset) {
    gl("glColorPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(16), reinterpret_cast<const void*>(offset));
  };
  const auto product = [](const Color& a, const Color& b) {
    return Color{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gl("glDisable", GLenum(GL_VERTEX_PROGRAM_ARB));
    gl("glDisable", GLenum(GL_FRAGMENT_PROGRAM_ARB));
    gl("glDisableClientState", kColorArray);
    fill(0, 0, 0, 0);
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(1));
    gl("glUseProgram", GLuint(0));
    loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\n"
                                       "MOV result.position, vertex.position;\n"
                                       "MUL result.color, vertex.color, program.env[0];\n"
                                       "END\n");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
    gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), env0[0], env0[1], env0[2], env0[3]);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(data.size() * 4), static_cast<const void*>(data.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kArbDrawVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(16), static_cast<const void*>(nullptr));
    colorsAt(64);
    if (step.arrays == ArrayChange::Move)
      gl("glEnableClientState", kColorArray);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel(product(step.arrays == ArrayChange::Move ? first : white, env0));

    const auto changeEnv = [&] {
      if (step.changeEnv)
        gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), env1[0], env1[1], env1[2],
           env1[3]);
    };
    if (step.envFirst)
      changeEnv();
    if (step.arrays == ArrayChange::Enable)
      gl("glEnableClientState", kColorArray);
    else if (step.arrays == ArrayChange::Move)
      colorsAt(128);
    if (!step.envFirst)
      changeEnv();
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const Color& color = step.arrays == ArrayChange::None ? white : step.arrays == ArrayChange::Enable ? first : moved;
    expectEveryPixel(product(color, step.changeEnv ? env1 : env0));
    gl("glDisableClientState", kColorArray);
    gl("glDisableClientState", kArbDrawVertexArray);
  }
}

// With an assembly vertex program the fragment program's matrix
// parameters are those of the matrices in force at the draw, from the first
// draw after the matrices change. The fragment colour is row 0 + row 1 of
// the bound form + (0, 0, 0.5, 1); the vertex program passes the position
// through, so every pixel shows it. With the identity everywhere the
// colour is (1, 1, 0.5, 1); after the modelview is loaded with the diagonal
// below, rows 0 and 1 of each form are (0.5, 0, 0, 0) and (0, 0.25, 0, 0),
// giving (0.5, 0.25, 0.5, 1).
TEST_P(ArbProgramDrawDriverTest, AFragmentProgramReadsTheMatricesOfItsDraw) {
  constexpr GLenum kModelview = 0x1700;
  constexpr GLenum kProjection = 0x1701;
  struct MatrixCase {
    const char* form;
    float diagonal[4];
  };
  const MatrixCase cases[] = {
      {"state.matrix.modelview.inverse", {2.0f, 4.0f, 1.0f, 1.0f}},
      {"state.matrix.modelview.invtrans", {2.0f, 4.0f, 1.0f, 1.0f}},
      {"state.matrix.mvp", {0.5f, 0.25f, 1.0f, 1.0f}},
      {"state.matrix.mvp.transpose", {0.5f, 0.25f, 1.0f, 1.0f}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.form);
    gl("glDisable", GLenum(GL_VERTEX_PROGRAM_ARB));
    gl("glDisable", GLenum(GL_FRAGMENT_PROGRAM_ARB));
    gl("glMatrixMode", kProjection);
    gl("glLoadIdentity");
    gl("glMatrixMode", kModelview);
    gl("glLoadIdentity");
    fill(0, 0, 0, 0);
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(1));
    gl("glUseProgram", GLuint(0));
    loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
    const std::string fragment = std::string("!!ARBfp1.0\n"
                                             "PARAM r0 = ") +
                                 c.form + ".row[0];\nPARAM r1 = " + c.form +
                                 ".row[1];\n"
                                 "PARAM base = {0, 0, 0.5, 1};\n"
                                 "TEMP t;\n"
                                 "ADD t, r0, r1;\n"
                                 "ADD result.color, t, base;\n"
                                 "END\n";
    loadProgram(GL_FRAGMENT_PROGRAM_ARB, fragment.c_str());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    coverWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel({1.0f, 1.0f, 0.5f, 1.0f});
    const float m[16] = {c.diagonal[0], 0, 0, 0, 0, c.diagonal[1], 0, 0, 0, 0, c.diagonal[2], 0, 0, 0, 0, c.diagonal[3]};
    gl("glLoadMatrixf", static_cast<const GLfloat*>(m));
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel({0.5f, 0.25f, 0.5f, 1.0f});
    gl("glDisableClientState", kArbDrawVertexArray);
  }
  gl("glLoadIdentity");
}

// A fragment program samples with the sampler state of its draw: the
// texture's own filter as glTexParameteri last set it, or that of the
// sampler object bound to the unit. The 4 x 4 texture's left two columns
// are red, its right two blue; every fragment samples s = t = 0.5, where
// GL_NEAREST takes texel column 2 (blue) and GL_LINEAR weighs columns 1
// and 2 equally. The programs stay as they are from draw to draw.
TEST_P(ArbProgramDrawDriverTest, EachDrawSamplesWithTheSamplerStateOfItsDraw) {
  const std::array<float, 4> red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
  const GLuint texture = texture4x4([&](int column) { return column < 2 ? red : blue; });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLuint linear = 0;
  gl("glGenSamplers", GLsizei(1), &linear);
  gl("glSamplerParameteri", linear, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  gl("glSamplerParameteri", linear, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));

  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                     "MOV result.texcoord[0], program.env[0];\nEND\n");
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.5f, 0.5f, 0.0f, 1.0f);
  const std::array<float, 4> nearest = {0, 0, 1, 1}, halfway = {0.5f, 0, 0.5f, 1};
  struct SamplerChange {
    const char* what;
    GLint textureFilter;
    GLuint sampler;
    std::array<float, 4> expected;
  };
  const SamplerChange changes[] = {
      {"the texture's nearest filter", GL_NEAREST, 0, nearest},
      {"the texture's filter made linear", GL_LINEAR, 0, halfway},
      {"the texture's filter made nearest again", GL_NEAREST, 0, nearest},
      {"a linear sampler object bound", GL_NEAREST, linear, halfway},
      {"the sampler object unbound", GL_NEAREST, 0, nearest},
  };
  bool first = true;
  for (const SamplerChange& c : changes) {
    SCOPED_TRACE(c.what);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), c.textureFilter);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), c.textureFilter);
    gl("glBindSampler", GLuint(0), c.sampler);
    if (first)
      coverWindow();
    else
      draw(GL_TRIANGLE_STRIP, 4);
    first = false;
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage drawn;
    ASSERT_TRUE(readBack(drawn));
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        for (int ch = 0; ch < 4; ++ch)
          if (std::fabs(drawn.window(x, y).f(ch) - c.expected[ch]) > 1.5f / 255.0f && wrong++ < 8)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << drawn.window(x, y).f(ch)
                          << ", expected " << c.expected[ch];
    EXPECT_EQ(wrong, 0);
  }
  gl("glDisableClientState", kArbDrawVertexArray);
  gl("glDeleteSamplers", GLsizei(1), &linear);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// A texture that goes away while the fragment stage's sampler table still
// names it (the program that sampled it was replaced by one that samples
// unit 0 alone) has the table sent again, whole, by the next draw of a
// fragment program, though that draw's own unit holds what it held. Within
// one batch: a draw that changes nothing sends no fragment sampler state;
// the draw after the deletion sends the sampler states and the binding
// table.
TEST_P(ArbProgramDrawDriverTest, ATextureTheFragmentTableNamedGoingAwayHasTheTableSentAgain) {
  const std::array<float, 4> red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
  const GLuint a = texture4x4([&](int) { return red; });
  GLuint b = texture4x4([&](int) { return green; });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), a);
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), b);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                     "MOV result.texcoord[0], program.env[0];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.5f, 0.5f, 0.0f, 1.0f);
  // Unit 1's texel times 0 plus unit 0's: red, with both units in the table.
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEMP one, zero;\n"
                                       "TEX one, fragment.texcoord[0], texture[1], 2D;\n"
                                       "TEX zero, fragment.texcoord[0], texture[0], 2D;\n"
                                       "MAD result.color, one, 0, zero;\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  coverWindow();
  expectEveryPixel(red);
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glFlush");
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  draw(GL_TRIANGLE_STRIP, 4);
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glDeleteTextures", GLsizei(1), &b);
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The commands after each draw's primitive up to the next one.
  std::vector<std::vector<std::string>> between(1);
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t batch = first; batch < batches.size(); ++batch)
    for (const DecodedCommand& c : decodeBatch(batches[batch].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "PRIMITIVE")
        between.emplace_back();
      else
        between.back().push_back(name);
    }
  ASSERT_EQ(between.size(), 4u) << "three draws in one batch";
  EXPECT_EQ(countOf(between[1], "SAMPLER_STATE_POINTERS_PS"), 0u) << "a draw that changes nothing";
  EXPECT_EQ(countOf(between[2], "SAMPLER_STATE_POINTERS_PS"), 1u) << "after the deletion";
  EXPECT_EQ(countOf(between[2], "BINDING_TABLE_POINTERS_PS"), 1u) << "after the deletion";
  expectEveryPixel(red);
  gl("glDisableClientState", kArbDrawVertexArray);
  gl("glDeleteTextures", GLsizei(1), &a);
}

// A GLSL program with a vertex stage alone takes over only that stage: the
// enabled fragment program still colours every pixel, with its env value.
TEST_P(ArbProgramDrawDriverTest, AGlslProgramWithOnlyAVertexStageLeavesTheFragmentProgramDrawing) {
  fill(1, 1, 1, 1);
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[3];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(3), 0.25f, 0.5f, 0.75f, 1.0f);
  const GLuint vertexOnly = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", vertexOnly,
     compile(GL_VERTEX_SHADER, "layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n"));
  gl("glLinkProgram", vertexOnly);
  GLint linked = 0;
  gl("glGetProgramiv", vertexOnly, GLenum(GL_LINK_STATUS), &linked);
  ASSERT_EQ(linked, 1);
  gl("glUseProgram", vertexOnly);
  std::vector<float> strip;
  for (const auto& p : {std::pair<float, float>{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}})
    for (float f : clip(p.first, p.second))
      strip.push_back(f);
  vertices(strip);
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectEveryPixel({0.25f, 0.5f, 0.75f, 1.0f});
  gl("glUseProgram", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDeleteProgram", vertexOnly);
}

// A bound program that never loaded is not valid: while its target is
// enabled every draw records GL_INVALID_OPERATION and draws nothing, for
// either kind.
TEST_P(ArbProgramDrawDriverTest, AnInvalidEnabledProgramFailsEveryDraw) {
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  GLuint names[2] = {};
  gl("glGenProgramsARB", GLsizei(2), names);
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[0];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(0), 0.5f, 0.25f, 1.0f, 1.0f);
  coverWindow();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::array<float, 4> drawn = {0.5f, 0.25f, 1.0f, 1.0f};
  expectEveryPixel(drawn);
  const struct {
    const char* what;
    GLenum target;
    GLuint name;
  } invalid[] = {{"an invalid vertex program", GL_VERTEX_PROGRAM_ARB, names[0]},
                 {"an invalid fragment program", GL_FRAGMENT_PROGRAM_ARB, names[1]}};
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.what);
    fill(1, 1, 1, 1);
    gl("glUseProgram", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(1));
    gl("glBindProgramARB", c.target, c.name);
    gl("glEnable", c.target);
    for (int attempt = 0; attempt < 2; ++attempt) {
      draw(GL_TRIANGLE_STRIP, 4);
      EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "draw " << attempt;
    }
    expectEveryPixel({1, 1, 1, 1});
    gl("glDisable", c.target);
  }
  gl("glDisableClientState", kArbDrawVertexArray);
  gl("glDeleteProgramsARB", GLsizei(2), names);
}

// A fragment program compiled for the window's one colour buffer is
// compiled again, by one more back-end request, for the first draw into
// two; the next draw into two compiles nothing. Both buffers take the
// program's colour.
TEST_P(ArbProgramDrawDriverTest, AChangedDrawBufferCountRecompilesTheFragmentProgram) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[0];\nEND\n");
  gl("glProgramEnvParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(0), 0.5f, 0.25f, 1.0f, 1.0f);
  coverWindow();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLuint framebuffer = 0, colours[2] = {};
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(2), colours);
  for (GLuint i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colours[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + i),
       GLenum(GL_RENDERBUFFER), colours[i]);
  }
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl("glDrawBuffers", GLsizei(2), both);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const uint32_t before = backEnd.compileRequests();
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), before + 1) << "the draw into two buffers";
  draw(GL_TRIANGLE_STRIP, 4);
  EXPECT_EQ(backEnd.compileRequests(), before + 1) << "the count is unchanged now";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), colours);
  gl("glDisableClientState", kArbDrawVertexArray);
}

// A position-invariant program without state-bound parameters has
// constants of its own, the rows of the modelview-projection product:
// within one batch, a draw after a modelview or projection change sends
// the vertex stage's push constants again, a draw after an env change (a
// group the program does not read) or after nothing sends none.
TEST_P(ArbProgramDrawDriverTest, APositionInvariantProgramUploadsAfterTransformChangesOnly) {
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nOPTION ARB_position_invariant;\n"
                                     "MOV result.color, vertex.color;\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  coverWindow();
  gl("glFlush");
  struct Change {
    const char* what;
    std::function<void()> change;
    uint32_t pushes;
  };
  const Change changes[] = {
      {"nothing", [] {}, 0},
      {"a modelview change", [] { gl("glMatrixMode", kArbDrawModelview); gl("glTranslatef", 0.0f, 0.0f, 0.5f); }, 1},
      {"an env change", [] { gl("glProgramEnvParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 1.0f, 2.0f,
                                3.0f, 4.0f); }, 0},
      {"a projection change", [] { gl("glMatrixMode", kArbDrawProjection); gl("glScalef", 1.0f, 1.0f, 0.5f);
                                   gl("glMatrixMode", kArbDrawModelview); }, 1},
  };
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  draw(GL_TRIANGLE_STRIP, 4);
  for (const Change& c : changes) {
    c.change();
    draw(GL_TRIANGLE_STRIP, 4);
  }
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> pushes(1, 0);
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t batch = first; batch < batches.size(); ++batch)
    for (const DecodedCommand& c : decodeBatch(batches[batch].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "PRIMITIVE")
        pushes.push_back(0);
      else if (name == "PUSH_CONSTANTS_VS")
        ++pushes.back();
    }
  ASSERT_EQ(pushes.size(), std::size(changes) + 2) << "the draws in one batch";
  for (size_t i = 0; i < std::size(changes); ++i)
    EXPECT_EQ(pushes[i + 1], changes[i].pushes) << "after " << changes[i].what;
  gl("glLoadIdentity");
  gl("glMatrixMode", kArbDrawProjection);
  gl("glLoadIdentity");
  gl("glMatrixMode", kArbDrawModelview);
  gl("glDisableClientState", kArbDrawVertexArray);
}

// A unit whose texture cannot be sampled (its minification filter wants
// mipmaps it does not have) is given the dummy texture of its target in the
// draw's binding table: a float one for normalised data, an integer one for
// integer data. A complete texture is bound itself.
TEST_P(ArbProgramDrawDriverTest, AnUnusableTextureIsReplacedByTheDummyOfItsTarget) {
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  loadProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                     "MOV result.texcoord[0], program.env[0];\nEND\n");
  loadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Unit {
    const char* what;
    GLenum internalFormat, format, type;
    GLint minFilter;
    gpu::ChannelKind sampled;
    uint32_t width;
  };
  const Unit units[] = {
      {"a complete normalised texture", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, gpu::ChannelKind::Unorm, 4},
      {"normalised data without its mipmaps", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST_MIPMAP_NEAREST,
       gpu::ChannelKind::Float, 0},
      {"integer data without its mipmaps", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, GL_NEAREST_MIPMAP_NEAREST,
       gpu::ChannelKind::Uint, 0},
  };
  bool first = true;
  for (const Unit& u : units) {
    SCOPED_TRACE(u.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(u.internalFormat), GLsizei(4), GLsizei(4), GLint(0),
       u.format, u.type, static_cast<const void*>(nullptr));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), u.minFilter);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    if (first)
      coverWindow();
    else
      draw(GL_TRIANGLE_STRIP, 4);
    first = false;
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the draw goes ahead";
    gl("glFlush");
    gpu::Surface surface;
    ASSERT_TRUE(fragmentTableSurface(16, surface));
    ASSERT_NE(surface.Format, nullptr);
    EXPECT_EQ(surface.Format->Kind, u.sampled) << surface.Format->Name;
    if (u.width) {
      EXPECT_EQ(surface.Width, u.width) << "the texture itself";
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
  gl("glDisableClientState", kArbDrawVertexArray);
}

// A fragment program with the linear fog option fogs with GL_FOG on: the
// draw's pixel-stage push constants start with the fog entry, the fog
// colour and the two terms of f = (end - z) / (end - start) = end * s - z * s
// with s = 1 / (end - start). Without the option the program draws without
// fog and sends no such entry. The stand-in's fragment variants ask for one
// driver entry, where the fog entry goes.
TEST_P(ArbProgramDrawDriverTest, TheLinearFogOptionSendsTheFogEntry) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  constexpr uint32_t kFragmentStage = 4, kDriverEntryCountInBlock = 56;
  uint8_t block[64] = {};
  const uint32_t oneEntry = 1;
  std::memcpy(block + kDriverEntryCountInBlock, &oneEntry, sizeof oneEntry);
  ZividoStageConfig config = {};
  config.block = block;
  config.blockSize = sizeof block;
  backEnd.setStageConfig(kFragmentStage, &config);
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDisableVertexAttribArray", GLuint(1));
  gl("glUseProgram", GLuint(0));
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float start = 2.0f, end = 10.0f;
  gl("glEnable", kArbDrawFog);
  gl("glFogf", kArbDrawFogStart, start);
  gl("glFogf", kArbDrawFogEnd, end);
  gl("glFogfv", kArbDrawFogColor, colour);
  const float fogEntry[6] = {colour[0], colour[1], colour[2], colour[3], end / (end - start), 1.0f / (end - start)};
  const struct {
    const char* what;
    const char* program;
    bool fogs;
  } programs[] = {
      {"the linear fog option", "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND\n", true},
      {"no fog option", "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", false},
  };
  bool first = true;
  for (const auto& c : programs) {
    SCOPED_TRACE(c.what);
    loadProgram(GL_FRAGMENT_PROGRAM_ARB, c.program);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
    if (first)
      coverWindow();
    else
      draw(GL_TRIANGLE_STRIP, 4);
    first = false;
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const std::vector<std::vector<uint8_t>> blocks =
        sentPushConstantBlocks(sim::simulatedKernel(), firstBatch, "PUSH_CONSTANTS_PS");
    // A draw whose pixel stage has no entry names no block.
    const bool startsWithFog = !blocks.empty() && blocks.back().size() >= sizeof fogEntry &&
                               std::memcmp(blocks.back().data(), fogEntry, sizeof fogEntry) == 0;
    EXPECT_EQ(startsWithFog, c.fogs);
  }
  gl("glDisable", kArbDrawFog);
  gl("glDisable", GLenum(GL_FRAGMENT_PROGRAM_ARB));
  gl("glDisableClientState", kArbDrawVertexArray);
  backEnd.reset();
}

INSTANTIATE_TEST_SUITE_P(Compatibility, ArbProgramDrawDriverTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
