// The pixel stage of a linked program through the loaded driver: the
// first draw sends the pixel-dispatch setup, the clip command, the
// fragment variant's pixel-shader command with its kernel address
// relocated to the variant's kernel buffer, the stall that follows the
// first thread limit and the extra command; a draw with nothing changed
// sends none of them again. The barycentric modes the back end reports
// reach the setup and clip commands. The colour masks and sample shading
// reach the extra command.
#include "platform/backend/Zivido.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kPixelStageVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kPixelStageFragment = "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

constexpr uint32_t kPixelStageFragmentStage = 4;
/// The fragment output's block starts 8 bytes in; its first six words are
/// the barycentric modes: perspective pixel centre, centroid, sample, then
/// the same without perspective.
constexpr uint32_t kPixelStageBlockBytes = 64;
constexpr uint32_t kPerspectivePixel = 0, kLinearCentroid = 4;
constexpr uint32_t kScoreboardStall = 0x01000002;
/// The block's word of the uniform entries the variant reads (output byte
/// 68).
constexpr uint32_t kUniformEntriesInBlock = 60;

class PixelStageDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  GLuint linked() {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kPixelStageVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kPixelStageFragment));
    linkExpectingSuccess(p);
    return p;
  }

  void draw() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  static bool isPixelStage(const std::string& name) {
    return name == "PIXEL_DISPATCH_SETUP" || name == "CLIP" || name == "PIXEL_SHADER" || name == "PIXEL_SHADER_EXTRA";
  }

  /// The first command named \p name from \p start on; no dwords when none.
  DecodedCommand first(size_t start, const std::string& name) {
    for (const auto& [batch, c] : commandsSince(start))
      if (name == c.name())
        return c;
    return DecodedCommand{};
  }

  /// Has the stand-in's fragment variants report the barycentric modes
  /// \p modes (six words) and read \p uniformEntries entries of their own
  /// uniforms.
  void reportModes(StandInBackEnd& backEnd, const uint32_t (&modes)[6], uint32_t uniformEntries = 0) {
    std::memcpy(block, modes, sizeof modes);
    std::memcpy(block + kUniformEntriesInBlock, &uniformEntries, sizeof uniformEntries);
    config = ZividoStageConfig{};
    config.block = block;
    config.blockSize = kPixelStageBlockBytes;
    backEnd.setStageConfig(kPixelStageFragmentStage, &config);
  }

  /// Two draws with a linked program in use (the default programs without
  /// \p linkedProgram): only the first sends the pixel stage, its shader's
  /// kernel relocated to the fragment variant's own buffer.
  void expectOnlyTheFirstDrawProgramsThePixelStage(bool linkedProgram) {
    StandInBackEnd backEnd;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    reportModes(backEnd, {1, 0, 0, 0, 0, 0});
    if (linkedProgram)
      gl("glUseProgram", linked());

    const size_t start = kernel().submittedBatches().size();
    draw();
    draw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");

    const std::vector<SubmittedCommand> all = commandsSince(start);
    std::vector<std::string> seen;
    size_t primitives = 0, shader = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string name = all[i].command.name();
      if (name == "PRIMITIVE")
        ++primitives;
      if (isPixelStage(name)) {
        seen.push_back(name + (primitives ? " after the first draw" : ""));
        if (name == "PIXEL_SHADER")
          shader = i;
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"PIXEL_DISPATCH_SETUP", "CLIP", "PIXEL_SHADER", "PIXEL_SHADER_EXTRA"}));
    ASSERT_LT(shader + 1, all.size());
    const DecodedCommand& ps = all[shader].command;
    EXPECT_EQ(std::string(all[shader + 1].command.name()), "PIPE_CONTROL") << "the first thread limit's stall follows";
    EXPECT_EQ(all[shader + 1].command.dword(1), kScoreboardStall);
    EXPECT_NE(ps.dword(6) >> 23, 0u) << "a thread limit";
    const DecodedCommand constants = first(start, "PUSH_CONSTANTS_PS");
    EXPECT_EQ(ps.dword(6) >> 11 & 1u, (constants.dword(1) | constants.dword(2)) != 0 ? 1u : 0u)
        << "the push-constant enable follows the fragment block's read lengths";
    EXPECT_EQ(first(start, "PIXEL_DISPATCH_SETUP").dword(1) >> 11 & 0x3Fu, 1u) << "the perspective pixel centre";

    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    const sim::SubmittedBatch& batch = batches[all[shader].batch];
    const sim::SubmittedRelocation* kernelAddress = relocationAt(batch, ps.byteOffset(1));
    ASSERT_NE(kernelAddress, nullptr) << "the kernel address is relocated";
    EXPECT_EQ(kernelAddress->WriteDomain, 0u) << "a read use";
    EXPECT_EQ(kernelAddress->Delta, 0u) << "the one kernel starts its buffer";
    EXPECT_EQ(uint32_t(kernelAddress->TargetAddress + kernelAddress->Delta), ps.dword(1));
    // The fragment variant's kernel lives in its own buffer, not the vertex
    // variant's.
    const DecodedCommand vs = first(start, "VERTEX_STAGE");
    ASSERT_FALSE(vs.Dwords.empty());
    const sim::SubmittedRelocation* vertexKernel = relocationAt(batch, vs.byteOffset(1));
    ASSERT_NE(vertexKernel, nullptr);
    EXPECT_NE(kernelAddress->TargetHandle, vertexKernel->TargetHandle);
    EXPECT_EQ(relocationAt(batch, ps.byteOffset(8)), nullptr) << "no second kernel";
    EXPECT_EQ(relocationAt(batch, ps.byteOffset(10)), nullptr) << "no third kernel";
    backEnd.reset();
  }

  uint8_t block[kPixelStageBlockBytes] = {};
  ZividoStageConfig config = {};
};

TEST_F(PixelStageDriver, TheFirstDrawProgramsThePixelStageAndTheNextSendsNoneOfIt) {
  expectOnlyTheFirstDrawProgramsThePixelStage(true);
}

// With no program in use the default programs draw, their pixel stage
// sent as a linked program's is.
TEST_F(PixelStageDriver, TheDefaultProgramsFirstDrawProgramsThePixelStageAndTheNextSendsNoneOfIt) {
  expectOnlyTheFirstDrawProgramsThePixelStage(false);
}

TEST_F(PixelStageDriver, TheBackEndsModesReachTheSetupAndClipCommands) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  // Each case's mode changes the clip command's enable, so each resends it.
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t setupModes; // dword 1 bits 16:11
    uint32_t clipLinear; // clip dword 2 bit 8
  } const cases[] = {
      {"non-perspective centroid enables the clip command's bit", kLinearCentroid, 0x10, 1},
      {"perspective pixel centre clears it", kPerspectivePixel, 0x01, 0},
  };
  for (const Case& c : cases) {
    backEnd.reset();
    uint32_t modes[6] = {};
    modes[c.mode] = 1;
    reportModes(backEnd, modes);
    gl("glUseProgram", linked());
    const size_t start = kernel().submittedBatches().size();
    draw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    gl("glFlush");
    const DecodedCommand setup = first(start, "PIXEL_DISPATCH_SETUP");
    ASSERT_FALSE(setup.Dwords.empty()) << c.what;
    EXPECT_EQ(setup.dword(1) >> 11 & 0x3Fu, c.setupModes) << c.what;
    const DecodedCommand clip = first(start, "CLIP");
    ASSERT_FALSE(clip.Dwords.empty()) << c.what;
    EXPECT_EQ(clip.dword(2) >> 8 & 1u, c.clipLinear) << c.what;
  }
  backEnd.reset();
}

// Under sample shading the pixel-centre barycentrics of a program without
// the per-sample-variant flag (none the driver builds carries it) are
// evaluated at the sample; a minimum of 0 is no sample shading.
TEST_F(PixelStageDriver, SampleShadingMovesThePixelCentreBarycentricsToTheSample) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  reportModes(backEnd, {1, 0, 0, 0, 0, 0});
  gl("glUseProgram", linked());
  gl("glEnable", GLenum(GL_SAMPLE_SHADING));
  struct Step {
    const char* what;
    float minimum;
    uint32_t setupModes; // dword 1 bits 16:11
  } const steps[] = {
      {"a minimum of 0.5 moves the perspective pixel centre to the sample", 0.5f, 0x04},
      {"a minimum of 0 keeps it at the pixel centre", 0.0f, 0x01},
      {"a minimum of 1 moves it again", 1.0f, 0x04},
  };
  for (const Step& step : steps) {
    gl("glMinSampleShading", step.minimum);
    const size_t start = kernel().submittedBatches().size();
    draw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    gl("glFlush");
    const DecodedCommand setup = first(start, "PIXEL_DISPATCH_SETUP");
    ASSERT_FALSE(setup.Dwords.empty()) << step.what << ": the setup is sent again";
    EXPECT_EQ(setup.dword(1) >> 11 & 0x3Fu, step.setupModes) << step.what;
  }
  backEnd.reset();
}

TEST_F(PixelStageDriver, AFragmentVariantReadingUniformsEnablesThePixelShadersPushConstants) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  reportModes(backEnd, {1, 0, 0, 0, 0, 0}, 1);
  gl("glUseProgram", linked());
  const size_t start = kernel().submittedBatches().size();
  draw();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const DecodedCommand constants = first(start, "PUSH_CONSTANTS_PS");
  ASSERT_FALSE(constants.Dwords.empty());
  // The offset form counts the entries in dword 1, the address form in
  // dword 2.
  EXPECT_NE((constants.dword(1) & 0xFFFFu) | constants.dword(2), 0u) << "the fragment block is read";
  const DecodedCommand ps = first(start, "PIXEL_SHADER");
  ASSERT_FALSE(ps.Dwords.empty());
  EXPECT_EQ(ps.dword(6) >> 11 & 1u, 1u);
  backEnd.reset();
}

// The colour masks and sample shading: the extra command says whether any
// colour channel is writable (bit 30 set when none is) and whether the
// pixel stage runs per sample (bit 6), and a change of either re-sends it
// with the next draw.
constexpr uint32_t kNoTargetWrite = 1u << 30;
constexpr uint32_t kPerSample = 1u << 6;

class ColorMaskDriver : public PixelStageDriver {
protected:
  /// Draws once and returns the pixel-shader extra commands the draw's
  /// batches carry.
  std::vector<DecodedCommand> extrasOfADraw() {
    const size_t start = kernel().submittedBatches().size();
    draw();
    gl("glFlush");
    std::vector<DecodedCommand> found;
    for (const auto& [batch, c] : commandsSince(start))
      if (std::string(c.name()) == "PIXEL_SHADER_EXTRA")
        found.push_back(c);
    return found;
  }
};

TEST_F(ColorMaskDriver, MaskAndSampleShadingChangesReachTheNextDrawsExtraCommand) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  reportModes(backEnd, {1, 0, 0, 0, 0, 0});
  gl("glUseProgram", linked());

  const GLboolean f = GL_FALSE, t = GL_TRUE;
  struct Step {
    const char* what;
    std::function<void()> change;
    /// Bits 30 and 6 of dword 1 of the re-sent command.
    uint32_t bits;
  } const steps[] = {
      {"the default mask writes every channel", [] {}, 0},
      {"glColorMask all false writes none",
       [=] { gl("glColorMask", f, f, f, f); }, kNoTargetWrite},
      {"glColorMask all true writes again", [=] { gl("glColorMask", t, t, t, t); }, 0},
      {"one writable channel is enough",
       [=] { gl("glColorMask", f, f, f, f); gl("glColorMask", f, f, f, t); }, 0},
      {"glColorMaski on the one draw buffer writes none",
       [=] { gl("glColorMaski", GLuint(0), f, f, f, f); }, kNoTargetWrite},
      {"glColorMaskiEXT restores it",
       [=] { gl("glColorMaskiEXT", GLuint(0), t, t, t, t); }, 0},
      {"glColorMaskiOES takes it away",
       [=] { gl("glColorMaskiOES", GLuint(0), f, f, f, f); }, kNoTargetWrite},
      {"a mask on another draw buffer leaves the one in use",
       [=] {
         gl("glColorMask", t, t, t, t);
         gl("glColorMaski", GLuint(7), f, f, f, f);
       },
       0},
      {"sample shading with a minimum of 1 runs per sample",
       [this] {
         gl("glEnable", GLenum(GL_SAMPLE_SHADING));
         gl("glMinSampleShading", 1.0f);
       },
       kPerSample},
      {"a minimum of 0 does not", [this] { gl("glMinSampleShading", 0.0f); }, 0},
      {"a minimum above 1 clamps to 1", [this] { gl("glMinSampleShading", 7.0f); }, kPerSample},
      {"disabling sample shading stops it", [this] { gl("glDisable", GLenum(GL_SAMPLE_SHADING)); },
       0},
      {"a negative minimum clamps to 0",
       [this] {
         gl("glMinSampleShading", -1.0f);
         gl("glEnable", GLenum(GL_SAMPLE_SHADING));
       },
       0},
  };
  uint32_t previous = ~0u;
  for (const Step& step : steps) {
    step.change();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    const std::vector<DecodedCommand> extras = extrasOfADraw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    // A step that ends where the last command stood may re-send it (the
    // sample-shading setter always does); any other must.
    if (extras.empty()) {
      EXPECT_EQ(step.bits, previous) << step.what << ": a change was not re-sent";
      continue;
    }
    ASSERT_EQ(extras.size(), 1u) << step.what;
    EXPECT_EQ(extras[0].dword(1) & (kNoTargetWrite | kPerSample), step.bits) << step.what;
    previous = step.bits;
  }
  backEnd.reset();
}

TEST_F(ColorMaskDriver, AnIndexedMaskPastTheLastDrawBufferIsRefused) {
  const GLboolean f = GL_FALSE;
  for (const char* name : {"glColorMaski", "glColorMaskiEXT", "glColorMaskiOES"}) {
    gl(name, GLuint(8), f, f, f, f);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << name;
    gl(name, GLuint(7), f, f, f, f);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << name;
  }
}

} // namespace
} // namespace qa::test
