// glBlitFramebuffer as an application reaches it: the driver loaded
// through the platform loader, a core 4.4 and an ES 3.1 context, calls by
// name through the platform table. Each accepted colour blit is one
// internal blit in the batch the kernel receives: its rectangle's three
// vertices in the internal vertex buffer, the read buffer's and the draw
// buffer's SurfaceStates at binding-table entries 16 and 48, the sampler's
// filter. A refused call leaves no blit in the batch.
#include "tests/support/BlitRecords.h"
#include "tests/support/DynamicStateRecords.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kRectangleListTopology = 0x0F;
constexpr uint32_t kBlitVertexBufferHeader = 0x78080003;
constexpr uint32_t kSourceEntry = 16;
constexpr uint32_t kTargetEntry = 48;

struct FramebufferBlitApi {
  const char* name;
  ContextRequest request;
  bool es;
};

const FramebufferBlitApi kFramebufferBlitApis[] = {
    {"Core44", ContextRequest::core(), false},
    {"Gles31", ContextRequest::gles(), true},
};

/// One attachment of a test framebuffer.
struct BlitAttachment {
  GLenum attachment;
  GLenum format;
  GLsizei samples;
};

/// What the kernel received of one internal blit.
struct SeenBlit {
  std::vector<float> vertices;  // 18 floats
  std::vector<uint32_t> source, target;  // the SurfaceStates of entries 16 and 48
  uint64_t sourceAddress = 0, targetAddress = 0;
  uint32_t sampler = 0;  // dword 0 of the sampler state
  /// The address the blit's depth-buffer command writes, 0 without one.
  uint64_t depthAddress = 0;
};

class FramebufferBlitDriverTest : public LoadedContext, public ::testing::WithParamInterface<FramebufferBlitApi> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  static bool es() { return GetParam().es; }

  /// A framebuffer object of renderbuffers of \p width x \p height, bound
  /// to GL_FRAMEBUFFER, with every colour attachment a draw buffer.
  static GLuint framebufferOf(const std::vector<BlitAttachment>& attachments, GLsizei width, GLsizei height) {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    std::vector<GLenum> drawBuffers;
    for (const BlitAttachment& a : attachments) {
      GLuint renderbuffer = 0;
      gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), a.samples, a.format, width, height);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), a.attachment, GLenum(GL_RENDERBUFFER), renderbuffer);
      if (a.attachment >= GL_COLOR_ATTACHMENT0 && a.attachment <= GL_COLOR_ATTACHMENT7)
        drawBuffers.push_back(a.attachment);
    }
    gl("glDrawBuffers", GLsizei(drawBuffers.size()), static_cast<const GLenum*>(drawBuffers.data()));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return name;
  }

  static void bindPair(GLuint read, GLuint draw) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), read);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), draw);
  }

  /// The blits of the batches sent since \p first, after a flush, with
  /// the records they point at.
  static std::vector<DecodedBlit> decodedBlitsSince(size_t first) {
    gl("glFlush");
    std::vector<DecodedBlit> out;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedBlit& blit : decodeBlits(batches[b]))
        out.push_back(blit);
    return out;
  }

  /// The internal blits of the batches sent since \p first, after a flush.
  static std::vector<SeenBlit> blitsSince(size_t first) {
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    std::vector<SeenBlit> blits;
    for (size_t b = first; b < batches.size(); ++b) {
      const sim::SubmittedBatch& batch = batches[b];
      const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
      uint64_t heap = 0;
      SeenBlit current;
      for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
        const std::string name = c.name();
        if (name == "STATE_BASE_ADDRESS")
          if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(6)))
            heap = (base->TargetAddress + base->Delta) & ~0xFFFull;
        if (c.dword(0) == kBlitVertexBufferHeader)
          if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2))) {
            current.vertices.assign(18, 0.0f);
            EXPECT_TRUE(kernel().readGpuMemory(at->TargetAddress + at->Delta, current.vertices.data(), 72));
          }
        if (name == "DEPTH_BUFFER")
          if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2)))
            current.depthAddress = at->TargetAddress + at->Delta;
        if (name == "SAMPLER_STATE_POINTERS_PS")
          current.sampler = DynamicStateReader::record(heap, c.dword(1) & ~31u, 4)[0];
        if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
          for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
            const uint32_t entry = c.dword(i) >> 16 & 0xFF;
            if (entry != kSourceEntry && entry != kTargetEntry)
              continue;
            std::vector<uint32_t> state(16);
            EXPECT_TRUE(kernel().readGpuMemory(surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state.data(), 64));
            (entry == kSourceEntry ? current.source : current.target) = state;
          }
        if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kRectangleListTopology) {
          blits.push_back(current);
          current = SeenBlit{};
        }
      }
    }
    for (SeenBlit& blit : blits) {
      if (blit.source.size() == 16)
        blit.sourceAddress = uint64_t(blit.source[9]) << 32 | blit.source[8];
      if (blit.target.size() == 16)
        blit.targetAddress = uint64_t(blit.target[9]) << 32 | blit.target[8];
    }
    return blits;
  }
};

uint32_t stateWidth(const std::vector<uint32_t>& state) { return (state[2] & 0x3FFF) + 1; }
uint32_t stateHeight(const std::vector<uint32_t>& state) { return (state[2] >> 16 & 0x3FFF) + 1; }

/// A stencil copy draw's two surface states: both read stencil as 8-bit
/// colour, the source with \p sampleCode, the target \p width x \p height
/// with \p targetSampleCode.
void expectStencilCopyStates(const SeenBlit& blit, uint32_t sampleCode, uint32_t width, uint32_t height,
                             uint32_t targetSampleCode = 0) {
  ASSERT_EQ(blit.source.size(), 16u);
  ASSERT_EQ(blit.target.size(), 16u);
  for (const std::vector<uint32_t>* state : {&blit.source, &blit.target})
    EXPECT_EQ(state->at(0) >> 18 & 0x3FF, 323u) << "stencil as 8-bit colour";
  EXPECT_EQ(blit.source[4] >> 3 & 7u, sampleCode);
  EXPECT_EQ(blit.target[4] >> 3 & 7u, targetSampleCode);
  EXPECT_EQ(stateWidth(blit.target), width);
  EXPECT_EQ(stateHeight(blit.target), height);
}

// A 64 x 64 colour buffer into a 128 x 32 one, flipped in x and scaled, the
// source's left edge 10 pixels outside its image. GL's rule for the x axis
// (scale -2): the source edge at -10 moves to 0 and its destination edge
// from 128 to 128 - 2 * 10 = 108; x = 54 stays at destination 0. The
// vertices are (0, 32) (108, 32) (108, 0) with the source at 54/64 and 0 in
// x, 1 and 0 in y.
TEST_P(FramebufferBlitDriverTest, AScaledFlippedBlitDrawsOneRectangleBetweenTheTwoBuffers) {
  const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 64, 64);
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 128, 32);
  bindPair(read, draw);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(-10), GLint(0), GLint(54), GLint(64), GLint(128), GLint(0), GLint(0), GLint(32),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_LINEAR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<SeenBlit> blits = blitsSince(first);
  ASSERT_EQ(blits.size(), 1u);
  const SeenBlit& blit = blits[0];
  const float expected[18] = {0, 32, 54.0f / 64, 1, 0, 1, 108, 32, 0, 1, 0, 1, 108, 0, 0, 0, 0, 1};
  ASSERT_EQ(blit.vertices.size(), 18u);
  for (int i = 0; i < 18; ++i)
    EXPECT_FLOAT_EQ(blit.vertices[i], expected[i]) << "float " << i;
  ASSERT_EQ(blit.source.size(), 16u);
  ASSERT_EQ(blit.target.size(), 16u);
  EXPECT_EQ(stateWidth(blit.source), 64u);
  EXPECT_EQ(stateHeight(blit.source), 64u);
  EXPECT_EQ(stateWidth(blit.target), 128u);
  EXPECT_EQ(stateHeight(blit.target), 32u);
  EXPECT_NE(blit.sourceAddress, 0u);
  EXPECT_NE(blit.targetAddress, 0u);
  EXPECT_NE(blit.sourceAddress, blit.targetAddress) << "each state is relocated to its own renderbuffer";
  EXPECT_EQ(blit.sampler >> 14 & 7u, 1u) << "linear min filter";
  EXPECT_EQ(blit.sampler >> 17 & 7u, 1u) << "linear mag filter";

  // The same rectangles on both sides: GL_LINEAR is carried out as
  // GL_NEAREST.
  const size_t second = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(32), GLint(32), GLint(0), GLint(0), GLint(32), GLint(32),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_LINEAR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<SeenBlit> identical = blitsSince(second);
  ASSERT_EQ(identical.size(), 1u);
  EXPECT_EQ(identical[0].sampler >> 14 & 7u, 0u) << "nearest min filter";
  EXPECT_EQ(identical[0].sampler >> 17 & 7u, 0u) << "nearest mag filter";
}

// A depth blit draws no colour: its render target is the null surface and
// the depth-buffer command of the blit writes the draw framebuffer's depth
// renderbuffer, read through its own SurfaceState.
TEST_P(FramebufferBlitDriverTest, ADepthBlitWritesTheDepthBufferOfTheDrawFramebuffer) {
  const std::vector<BlitAttachment> attachments = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                                   {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16, 0}};
  const GLuint read = framebufferOf(attachments, 32, 16);
  const GLuint draw = framebufferOf(attachments, 32, 16);
  bindPair(read, draw);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(32), GLint(16), GLint(0), GLint(0), GLint(32), GLint(16),
     GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<SeenBlit> blits = blitsSince(first);
  ASSERT_EQ(blits.size(), 1u);
  ASSERT_EQ(blits[0].target.size(), 16u);
  ASSERT_EQ(blits[0].source.size(), 16u);
  EXPECT_EQ(blits[0].target[0] >> 29, 7u) << "a null render target";
  EXPECT_NE(blits[0].depthAddress, 0u);
  EXPECT_NE(blits[0].depthAddress, blits[0].sourceAddress) << "the draw framebuffer's depth, not the read one's";
  EXPECT_EQ(blits[0].depthAddress, blits[0].targetAddress) << "the null target views the same renderbuffer";
  EXPECT_EQ(stateWidth(blits[0].source), 32u);
  EXPECT_EQ(stateHeight(blits[0].source), 16u);
}

// A depth blit between a 4-sample and a single-sampled framebuffer, either
// way: one blit through the destination's depth buffer, the source read
// with its sample count (SurfaceState sample code 2 for 4 samples, 0 for
// one). ES refuses a multisampled draw framebuffer.
TEST_P(FramebufferBlitDriverTest, ADepthBlitMovesBetweenMultisampledAndSingleSampled) {
  struct Case {
    const char* what;
    GLsizei readSamples, drawSamples;
    uint32_t sourceSampleCode;
    bool esRefuses;
  };
  const Case cases[] = {{"4 samples into one", 4, 0, 2, false}, {"one into 4 samples", 0, 4, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, c.readSamples},
                                       {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, c.readSamples}},
                                      32, 16);
    const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, c.drawSamples},
                                       {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, c.drawSamples}},
                                      32, 16);
    bindPair(read, draw);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t first = kernel().submittedBatches().size();
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(32), GLint(16), GLint(0), GLint(0), GLint(32), GLint(16),
       GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
    const std::vector<SeenBlit> blits = blitsSince(first);
    if (es() && c.esRefuses) {
      EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
      EXPECT_TRUE(blits.empty());
      continue;
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(blits.size(), 1u);
    ASSERT_EQ(blits[0].source.size(), 16u);
    EXPECT_EQ(blits[0].source[4] >> 3 & 7u, c.sourceSampleCode);
    EXPECT_NE(blits[0].depthAddress, 0u);
    EXPECT_NE(blits[0].depthAddress, blits[0].sourceAddress) << "the draw framebuffer's depth";
  }
}

// Stencil into a multisampled framebuffer copies the whole stencil image,
// whatever the rectangles: both images are viewed as single-sampled
// surfaces of four stencil bytes per texel (hardware format 203). A 32 x 16
// single-sampled source is 8 texels by 16 rows; its 4-sample destination
// spreads each pixel's samples over 2 x 2, 64 bytes by 32 rows, 16 texels.
// The vertices cover the destination view, (16, 32) (16, 0) (0, 0), with
// srcZ the destination's 64 bytes in 8-byte tiles (8) and srcW the source's
// width aligned to 4 (32). ES refuses any blit into a multisampled
// framebuffer.
TEST_P(FramebufferBlitDriverTest, AStencilBlitIntoAMultisampledFramebufferCopiesTheWholeImage) {
  const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                     {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 0}},
                                    32, 16);
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 4},
                                     {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 4}},
                                    32, 16);
  bindPair(read, draw);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(4), GLint(2), GLint(12), GLint(10), GLint(4), GLint(2), GLint(12), GLint(10),
     GLbitfield(GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
  const std::vector<SeenBlit> blits = blitsSince(first);
  if (es()) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_TRUE(blits.empty());
    return;
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(blits.size(), 1u);
  const SeenBlit& blit = blits[0];
  ASSERT_EQ(blit.source.size(), 16u);
  ASSERT_EQ(blit.target.size(), 16u);
  for (const std::vector<uint32_t>* state : {&blit.source, &blit.target}) {
    EXPECT_EQ(state->at(0) >> 18 & 0x3FF, 203u) << "four stencil bytes per texel";
    EXPECT_EQ(state->at(4) >> 3 & 7u, 0u) << "viewed single-sampled";
  }
  EXPECT_EQ(stateWidth(blit.source), 8u);
  EXPECT_EQ(stateHeight(blit.source), 16u);
  EXPECT_EQ(stateWidth(blit.target), 16u);
  EXPECT_EQ(stateHeight(blit.target), 32u);
  EXPECT_NE(blit.sourceAddress, blit.targetAddress);
  const float expected[18] = {16, 32, 16, 32, 8, 32, 16, 0, 16, 0, 8, 32, 0, 0, 0, 0, 8, 32};
  ASSERT_EQ(blit.vertices.size(), 18u);
  for (int i = 0; i < 18; ++i)
    EXPECT_FLOAT_EQ(blit.vertices[i], expected[i]) << "float " << i;

}

// With a scissor a stencil blit into a multisampled framebuffer keeps its
// rectangle by going through single-sample companions (32 x 16, 8-bit,
// made at the first such blit and kept): the source's stencil image into
// its companion, sample 0 of the 4-sample destination into its companion,
// the rectangle (4, 2)-(12, 10) between the two companions under the
// scissor, and the destination's companion broadcast back into every
// sample of its 32 x 16 multisampled image. The copies write red only; the rectangle writes every
// channel. A second blit reuses both companions.
TEST_P(FramebufferBlitDriverTest, AScissoredStencilBlitIntoAMultisampledFramebufferGoesThroughCompanions) {
  const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                     {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 0}},
                                    32, 16);
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 4},
                                     {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 4}},
                                    32, 16);
  bindPair(read, draw);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(0), GLint(0), GLsizei(8), GLsizei(8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  if (es()) {
    // ES refuses any blit into a multisampled framebuffer.
    const size_t first = kernel().submittedBatches().size();
    gl("glBlitFramebuffer", GLint(4), GLint(2), GLint(12), GLint(10), GLint(4), GLint(2), GLint(12), GLint(10),
       GLbitfield(GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_TRUE(blitsSince(first).empty());
    return;
  }
  constexpr uint32_t kRedOnly = 0xB;  // alpha, green and blue writes off
  struct Draw {
    const char* what;
    uint32_t sourceSampleCode, targetWidth, targetHeight, targetSampleCode, writeDisables;
    bool scissored;
    float vertices[18];
  };
  const Draw expected[] = {
      {"source image into its companion", 0, 32, 16, 0, kRedOnly, false,
       {32, 16, 32, 16, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"sample 0 of the destination into its companion", 2, 32, 16, 0, kRedOnly, false,
       {32, 16, 32, 16, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the rectangle between the companions", 0, 32, 16, 0, 0, true,
       {12, 10, 12.0f / 32, 10.0f / 16, 0, 1, 4, 10, 4.0f / 32, 10.0f / 16, 0, 1, 4, 2, 4.0f / 32, 2.0f / 16, 0, 1}},
      {"the destination's companion into its samples", 0, 32, 16, 2, kRedOnly, false,
       {32, 16, 32, 16, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  uint64_t firstAddresses[4][2] = {};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first blit" : "second blit");
    const size_t first = kernel().submittedBatches().size();
    gl("glBlitFramebuffer", GLint(4), GLint(2), GLint(12), GLint(10), GLint(4), GLint(2), GLint(12), GLint(10),
       GLbitfield(GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<SeenBlit> blits = blitsSince(first);
    const std::vector<DecodedBlit> decoded = decodedBlitsSince(first);
    ASSERT_EQ(blits.size(), 4u);
    ASSERT_EQ(decoded.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(expected[i].what);
      const SeenBlit& blit = blits[i];
      ASSERT_NO_FATAL_FAILURE(expectStencilCopyStates(blit, expected[i].sourceSampleCode, expected[i].targetWidth,
                                                      expected[i].targetHeight, expected[i].targetSampleCode));
      ASSERT_EQ(decoded[i].blend.size(), 3u);
      EXPECT_EQ(decoded[i].blend[1] & 0xFu, expected[i].writeDisables);
      EXPECT_EQ(decoded[i].scissor.empty(), !expected[i].scissored);
      ASSERT_EQ(blit.vertices.size(), 18u);
      for (int v = 0; v < 18; ++v)
        EXPECT_FLOAT_EQ(blit.vertices[v], expected[i].vertices[v]) << "float " << v;
      if (round == 0) {
        firstAddresses[i][0] = blit.sourceAddress;
        firstAddresses[i][1] = blit.targetAddress;
      } else {
        EXPECT_EQ(blit.sourceAddress, firstAddresses[i][0]) << "the same images";
        EXPECT_EQ(blit.targetAddress, firstAddresses[i][1]) << "the same images";
      }
    }
    const uint64_t sourceCompanion = blits[0].targetAddress, targetCompanion = blits[1].targetAddress;
    const uint64_t sourceImage = blits[0].sourceAddress, targetImage = blits[1].sourceAddress;
    EXPECT_NE(sourceCompanion, sourceImage);
    EXPECT_NE(targetCompanion, targetImage);
    EXPECT_NE(sourceCompanion, targetCompanion);
    EXPECT_EQ(blits[2].sourceAddress, sourceCompanion);
    EXPECT_EQ(blits[2].targetAddress, targetCompanion);
    EXPECT_EQ(blits[3].sourceAddress, targetCompanion);
    EXPECT_EQ(blits[3].targetAddress, targetImage);
  }
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
}

// A texture level attached as the read buffer is a blit source like a
// renderbuffer: its level's SurfaceState, the level's size.
TEST_P(FramebufferBlitDriverTest, ATextureLevelIsReadThroughItsLevelsState) {
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(32), GLsizei(16));
  GLuint read = 0;
  gl("glGenFramebuffers", GLsizei(1), &read);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), read);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(1));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 16, 8);
  bindPair(read, draw);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(16), GLint(8), GLint(0), GLint(0), GLint(16), GLint(8),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<SeenBlit> blits = blitsSince(first);
  ASSERT_EQ(blits.size(), 1u);
  ASSERT_EQ(blits[0].source.size(), 16u);
  const float expected[18] = {16, 8, 1, 1, 0, 1, 0, 8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(blits[0].vertices.size(), 18u);
  for (int i = 0; i < 18; ++i)
    EXPECT_FLOAT_EQ(blits[0].vertices[i], expected[i]) << "float " << i << ": the whole 16 x 8 level";
}

// One table of (framebuffers, arguments) -> (error, blits in the batch),
// the ES rules in their own columns. A refused call draws nothing, also
// when only a later buffer's check fails.
TEST_P(FramebufferBlitDriverTest, EachRuleGivesItsErrorAndARefusedCallDrawsNothing) {
  const std::vector<BlitAttachment> rgba = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}};
  const std::vector<BlitAttachment> rgbaMultisampled = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 4}};
  const std::vector<BlitAttachment> integer = {{GL_COLOR_ATTACHMENT0, GL_RGBA8UI, 0}};
  const std::vector<BlitAttachment> twoBuffers = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                                  {GL_COLOR_ATTACHMENT1, GL_RGB565, 0}};
  const std::vector<BlitAttachment> colourDepth16 = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                                     {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16, 0}};
  const std::vector<BlitAttachment> colourDepth24 = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                                     {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 0}};
  const std::vector<BlitAttachment> packed = {{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0},
                                              {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 0}};
  constexpr GLbitfield kColor = GL_COLOR_BUFFER_BIT;
  struct Case {
    const char* what;
    const std::vector<BlitAttachment>* read;
    const std::vector<BlitAttachment>* draw;
    bool sameFramebuffer;
    GLint rect[8];
    GLbitfield mask;
    GLenum filter;
    GLenum error, esError;
    size_t blits, esBlits;
  };
  const Case cases[] = {
      {"a plain copy", &rgba, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16}, kColor, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 1, 1},
      {"mask 0", &rgba, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16}, 0, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 0, 0},
      {"mask 0 with a bad filter", &rgba, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16}, 0, GL_TEXTURE_2D,
       GL_INVALID_ENUM, GL_INVALID_ENUM, 0, 0},
      {"mask 0 onto the surface read", &rgba, &rgba, true, {0, 0, 16, 16, 0, 0, 16, 16}, 0, GL_NEAREST,
       GL_NO_ERROR, GL_INVALID_OPERATION, 0, 0},
      {"a colour blit onto the surface read", &rgba, &rgba, true, {0, 0, 8, 8, 8, 8, 16, 16}, kColor, GL_NEAREST,
       GL_NO_ERROR, GL_INVALID_OPERATION, 1, 0},
      {"an unknown mask bit before a bad filter", &rgba, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16}, kColor | 0x1,
       GL_TEXTURE_2D, GL_INVALID_VALUE, GL_INVALID_VALUE, 0, 0},
      {"GL_LINEAR with stencil", &rgba, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16}, GL_STENCIL_BUFFER_BIT,
       GL_LINEAR, GL_INVALID_OPERATION, GL_INVALID_OPERATION, 0, 0},
      {"a zero-width source", &rgba, &rgba, false, {4, 0, 4, 16, 0, 0, 16, 16}, kColor, GL_NEAREST, GL_NO_ERROR,
       GL_NO_ERROR, 0, 0},
      {"a zero-height destination", &rgba, &rgba, false, {0, 0, 16, 16, 0, 5, 16, 5}, kColor, GL_NEAREST,
       GL_NO_ERROR, GL_NO_ERROR, 0, 0},
      {"an integer read buffer with GL_LINEAR", &integer, &integer, false, {0, 0, 16, 16, 0, 0, 8, 8}, kColor,
       GL_LINEAR, GL_INVALID_OPERATION, GL_INVALID_OPERATION, 0, 0},
      {"an integer read buffer with GL_NEAREST", &integer, &integer, false, {0, 0, 16, 16, 0, 0, 8, 8}, kColor,
       GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 1, 1},
      {"a normalised read buffer into an integer one", &rgba, &integer, false, {0, 0, 16, 16, 0, 0, 16, 16}, kColor,
       GL_NEAREST, GL_INVALID_OPERATION, GL_INVALID_OPERATION, 0, 0},
      {"a multisampled read at 2:1", &rgbaMultisampled, &rgba, false, {0, 0, 16, 16, 0, 0, 8, 8}, kColor,
       GL_NEAREST, GL_INVALID_OPERATION, GL_INVALID_OPERATION, 0, 0},
      {"a multisampled read, equal sizes, flipped", &rgbaMultisampled, &rgba, false, {0, 0, 16, 16, 16, 0, 0, 16},
       kColor, GL_NEAREST, GL_NO_ERROR, GL_INVALID_OPERATION, 1, 0},
      {"a multisampled read shifted by one pixel", &rgbaMultisampled, &rgba, false, {0, 0, 16, 16, 1, 0, 17, 16},
       kColor, GL_NEAREST, GL_NO_ERROR, GL_INVALID_OPERATION, 1, 0},
      {"a multisampled read, same rectangles", &rgbaMultisampled, &rgba, false, {0, 0, 16, 16, 0, 0, 16, 16},
       kColor, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 1, 1},
      {"a multisampled read into a second buffer of another format", &rgbaMultisampled, &twoBuffers, false,
       {0, 0, 16, 16, 0, 0, 16, 16}, kColor, GL_NEAREST, GL_NO_ERROR, GL_INVALID_OPERATION, 2, 0},
      {"colour and matching depth", &colourDepth16, &colourDepth16, false, {0, 0, 16, 16, 0, 0, 16, 16},
       kColor | GL_DEPTH_BUFFER_BIT, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 2, 2},
      {"depth and stencil without stencil buffers", &colourDepth16, &colourDepth16, false,
       {0, 0, 16, 16, 0, 0, 16, 16}, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST, GL_NO_ERROR,
       GL_NO_ERROR, 1, 1},
      {"depth without a read depth buffer", &rgba, &colourDepth16, false, {0, 0, 16, 16, 0, 0, 16, 16},
       GL_DEPTH_BUFFER_BIT, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 0, 0},
      {"stencil between packed depth-stencil buffers", &packed, &packed, false, {0, 0, 16, 16, 0, 0, 16, 16},
       GL_STENCIL_BUFFER_BIT, GL_NEAREST, GL_NO_ERROR, GL_NO_ERROR, 1, 1},
      {"depth formats that differ, after colour", &colourDepth16, &colourDepth24, false,
       {0, 0, 16, 16, 0, 0, 16, 16}, kColor | GL_DEPTH_BUFFER_BIT, GL_NEAREST, GL_INVALID_OPERATION,
       GL_INVALID_OPERATION, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint read = framebufferOf(*c.read, 32, 32);
    const GLuint draw = c.sameFramebuffer ? read : framebufferOf(*c.draw, 32, 32);
    bindPair(read, draw);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t first = kernel().submittedBatches().size();
    const GLint* r = c.rect;
    gl("glBlitFramebuffer", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], c.mask, c.filter);
    EXPECT_EQ(glError(), es() ? c.esError : c.error);
    EXPECT_EQ(blitsSince(first).size(), es() ? c.esBlits : c.blits);
  }
}

float recordFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The records a linear, scissored colour blit of a 64 x 64 buffer into a
// 32 x 16 one leaves in the heaps, against the engine's rules: the clip
// viewport's maxima are the destination's width and height less one (31,
// 15) inside the template's unit guard band; the depth range is 0 to 1;
// the sampler filters linearly in both directions, clamps all three
// coordinates (mode 2) and has dword 0 bit 31 and dword 1 bit 0 clear;
// every channel is written (no write-disable bit, a render target
// written); the raster command enables the scissor, whose record is the
// box's corners (x, y) and (x + w - 1, y + h - 1); the read buffer is at
// entry 16, the draw buffer at 48, nothing at 17.
TEST_P(FramebufferBlitDriverTest, AColourBlitsHeapRecordsHoldWhatTheEngineSets) {
  const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 64, 64);
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 32, 16);
  bindPair(read, draw);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(4), GLint(2), GLsizei(10), GLsizei(6));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(64), GLint(64), GLint(0), GLint(0), GLint(32), GLint(16),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_LINEAR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DecodedBlit> blits = decodedBlitsSince(first);
  ASSERT_EQ(blits.size(), 1u);
  const DecodedBlit& blit = blits[0];
  ASSERT_EQ(blit.clipViewport.size(), 16u);
  EXPECT_EQ(recordFloat(blit.clipViewport[13]), 31.0f);
  EXPECT_EQ(recordFloat(blit.clipViewport[15]), 15.0f);
  EXPECT_EQ(recordFloat(blit.clipViewport[12]), 0.0f);
  EXPECT_EQ(recordFloat(blit.clipViewport[14]), 0.0f);
  EXPECT_EQ((std::vector<float>{recordFloat(blit.clipViewport[8]), recordFloat(blit.clipViewport[9]),
                                recordFloat(blit.clipViewport[10]), recordFloat(blit.clipViewport[11])}),
            (std::vector<float>{-1.0f, 1.0f, -1.0f, 1.0f}));
  ASSERT_EQ(blit.depthRange.size(), 2u);
  EXPECT_EQ(recordFloat(blit.depthRange[0]), 0.0f);
  EXPECT_EQ(recordFloat(blit.depthRange[1]), 1.0f);
  ASSERT_EQ(blit.sampler.size(), 4u);
  EXPECT_EQ(blit.sampler[0] >> 14 & 7u, 1u) << "min filter";
  EXPECT_EQ(blit.sampler[0] >> 17 & 7u, 1u) << "mag filter";
  EXPECT_EQ(blit.sampler[0] >> 31, 0u);
  EXPECT_EQ(blit.sampler[1] & 1u, 0u);
  EXPECT_EQ(blit.sampler[3] & 0x1FFu, 2u | 2u << 3 | 2u << 6) << "clamp in s, t and r";
  ASSERT_EQ(blit.blend.size(), 3u);
  EXPECT_EQ(blit.blend[1] & 0xFu, 0u) << "no write-disable bit";
  ASSERT_EQ(blit.pixelBlend.size(), 2u);
  EXPECT_EQ(blit.pixelBlend[1] >> 30 & 1u, 1u) << "a render target is written";
  EXPECT_EQ(blit.colourCalc.size(), 6u);
  ASSERT_EQ(blit.raster.size(), 5u);
  EXPECT_EQ(blit.raster[1] >> 1 & 1u, 1u) << "the scissor test";
  ASSERT_EQ(blit.scissor.size(), 2u);
  EXPECT_EQ(blit.scissor, (std::vector<uint32_t>{2u << 16 | 4u, 7u << 16 | 13u}));
  ASSERT_EQ(blit.surfaces.count(kSourceEntry), 1u);
  ASSERT_EQ(blit.surfaces.count(kTargetEntry), 1u);
  EXPECT_EQ(blit.surfaces.count(17), 0u) << "one source";
  EXPECT_EQ(stateWidth(blit.surfaces.at(kSourceEntry)), 64u);
  EXPECT_EQ(stateWidth(blit.surfaces.at(kTargetEntry)), 32u);
  EXPECT_EQ(stateHeight(blit.surfaces.at(kTargetEntry)), 16u);
  EXPECT_EQ(blit.vertices.size(), 18u);
}

// Two identical blits in one batch: the second sends the whole pipeline
// again, command for command (no state is cached across blits), and sees the first one's stamps: its source
// was read in this batch, so the cache invalidation (state, constant,
// vertex-fetch, texture and instruction caches) precedes it besides the
// one that closes the first blit. A blit from a buffer the batch has not
// touched gets only the closing one.
TEST_P(FramebufferBlitDriverTest, ASecondIdenticalBlitRepeatsThePipelineAndSeesTheFirstsStamps) {
  constexpr uint32_t kReadCachesInvalidate = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 10 | 1u << 11;
  const auto invalidations = [&](const DecodedBlit& blit) {
    uint32_t n = 0;
    for (uint32_t flush : blit.flushesBefore)
      n += (flush & kReadCachesInvalidate) == kReadCachesInvalidate ? 1 : 0;
    return n;
  };
  const GLuint read = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 16, 16);
  const GLuint other = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 16, 16);
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}}, 16, 16);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  const auto blitFrom = [&](GLuint source) {
    bindPair(source, draw);
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(16), GLint(16), GLint(0), GLint(0), GLint(16), GLint(16),
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  };
  blitFrom(read);
  blitFrom(read);
  blitFrom(other);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DecodedBlit> blits = decodedBlitsSince(first);
  ASSERT_EQ(blits.size(), 3u);
  // The first blit's pixel stage also stalls for its change of thread
  // count; apart from pipe controls the two send the same commands.
  const auto commandsOf = [](const DecodedBlit& blit) {
    std::vector<std::string> names;
    for (const std::string& name : blit.names)
      if (name != "PIPE_CONTROL")
        names.push_back(name);
    return names;
  };
  EXPECT_EQ(commandsOf(blits[1]), commandsOf(blits[0])) << "the whole pipeline again";
  EXPECT_GT(blits[1].names.size(), 50u);
  EXPECT_EQ(blits[1].surfaces.at(kSourceEntry), blits[0].surfaces.at(kSourceEntry));
  EXPECT_EQ(invalidations(blits[1]), 2u) << "the first blit's closing one and the read hazard's";
  EXPECT_EQ(invalidations(blits[2]), 1u) << "the closing one alone";
}

INSTANTIATE_TEST_SUITE_P(Apis, FramebufferBlitDriverTest, ::testing::ValuesIn(kFramebufferBlitApis),
                         [](const auto& info) { return std::string(info.param.name); });

/// The same contexts on a window of the screen's first single-sampled
/// configuration with 24-bit depth and 8-bit stencil.
class WindowStencilBlitDriverTest : public FramebufferBlitDriverTest {
protected:
  const DriConfigHandle* windowConfig() const override {
    constexpr unsigned kDepthSizeAttribute = 9, kStencilSizeAttribute = 10, kSamplesAttribute = 16;
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      unsigned depth = 0, stencil = 0, samples = 0;
      const DriConfigHandle* config = screen_->configs()[i];
      if (core_->getConfigAttrib(config, kDepthSizeAttribute, &depth) == 1 &&
          core_->getConfigAttrib(config, kStencilSizeAttribute, &stencil) == 1 &&
          core_->getConfigAttrib(config, kSamplesAttribute, &samples) == 1 && depth == 24 && stencil == 8 &&
          samples == 0)
        return config;
    }
    ADD_FAILURE() << "the screen offers no single-sampled configuration with 24-bit depth and stencil";
    return screen_->configs()[0];
  }
};

// The window's depth and stencil buffers are blit sources like
// renderbuffers: a blit into a framebuffer object is accepted when the bit
// counts of the copied part match (24-bit depth, 8-bit stencil) and
// refused with GL_INVALID_OPERATION, nothing drawn, when they do not.
TEST_P(WindowStencilBlitDriverTest, TheWindowsDepthAndStencilBlitWhenTheirBitCountsMatch) {
  struct Case {
    const char* what;
    GLbitfield mask;
    GLenum attachment, format;
    GLenum error;
  };
  const Case cases[] = {
      {"24-bit depth into 24-bit depth", GL_DEPTH_BUFFER_BIT, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8,
       GL_NO_ERROR},
      {"24-bit depth into 16-bit depth", GL_DEPTH_BUFFER_BIT, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16,
       GL_INVALID_OPERATION},
      {"24-bit depth into float depth", GL_DEPTH_BUFFER_BIT, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F,
       GL_INVALID_OPERATION},
      {"stencil into stencil", GL_STENCIL_BUFFER_BIT, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH32F_STENCIL8,
       GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 0}, {c.attachment, c.format, 0}},
                                      WindowWidth, WindowHeight);
    bindPair(0, draw);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t first = kernel().submittedBatches().size();
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(16), GLint(16), GLint(0), GLint(0), GLint(16), GLint(16),
       c.mask, GLenum(GL_NEAREST));
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(blitsSince(first).empty(), c.error != GL_NO_ERROR);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &draw);
  }
}

// A stencil blit from the window into a multisampled framebuffer keeps its
// rectangle without a scissor: with exactly one window-system side it goes
// through the destination's single-sample companion (64 x 32, 8-bit):
// sample 0 of the 4-sample destination into the companion, the rectangle
// (4, 2)-(12, 10) from the window's single-sampled stencil buffer, which
// has no companion and is read directly, its rows counted from the top
// (source y 32 - y), and the companion broadcast back into every sample
// of the 64 x 32 multisampled image.
TEST_P(WindowStencilBlitDriverTest, AStencilBlitFromTheWindowIntoAMultisampledFramebufferKeepsItsRectangle) {
  const GLuint draw = framebufferOf({{GL_COLOR_ATTACHMENT0, GL_RGBA8, 4},
                                     {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 4}},
                                    WindowWidth, WindowHeight);
  bindPair(0, draw);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(4), GLint(2), GLint(12), GLint(10), GLint(4), GLint(2), GLint(12), GLint(10),
     GLbitfield(GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
  if (es()) {
    // ES refuses any blit into a multisampled framebuffer.
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_TRUE(blitsSince(first).empty());
    return;
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Draw {
    const char* what;
    uint32_t sourceSampleCode, targetWidth, targetHeight, targetSampleCode;
    float vertices[18];
  };
  const Draw expected[] = {
      {"sample 0 of the destination into its companion", 2, 64, 32, 0,
       {64, 32, 64, 32, 0, 0, 0, 32, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the rectangle from the window into the companion", 0, 64, 32, 0,
       {12, 10, 12.0f / 64, 22.0f / 32, 0, 1, 4, 10, 4.0f / 64, 22.0f / 32, 0, 1, 4, 2, 4.0f / 64, 30.0f / 32, 0,
        1}},
      {"the companion into the samples", 0, 64, 32, 2,
       {64, 32, 64, 32, 0, 0, 0, 32, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const std::vector<SeenBlit> blits = blitsSince(first);
  ASSERT_EQ(blits.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].what);
    const SeenBlit& blit = blits[i];
    ASSERT_NO_FATAL_FAILURE(expectStencilCopyStates(blit, expected[i].sourceSampleCode, expected[i].targetWidth,
                                                    expected[i].targetHeight, expected[i].targetSampleCode));
    ASSERT_EQ(blit.vertices.size(), 18u);
    for (int v = 0; v < 18; ++v)
      EXPECT_FLOAT_EQ(blit.vertices[v], expected[i].vertices[v]) << "float " << v;
  }
  const uint64_t image = blits[0].sourceAddress, companion = blits[0].targetAddress;
  EXPECT_NE(companion, image);
  EXPECT_EQ(blits[1].targetAddress, companion);
  EXPECT_NE(blits[1].sourceAddress, image) << "the window's stencil";
  EXPECT_NE(blits[1].sourceAddress, companion) << "the window's stencil";
  EXPECT_EQ(blits[2].sourceAddress, companion);
  EXPECT_EQ(blits[2].targetAddress, image);
}

INSTANTIATE_TEST_SUITE_P(Apis, WindowStencilBlitDriverTest, ::testing::ValuesIn(kFramebufferBlitApis),
                         [](const auto& info) { return std::string(info.param.name); });

/// A simulated device and the last draw before a blit.
struct PreemptionCase {
  const char* name;
  /// The kernel's answer to its preemption parameter: 1 keeps the SKU's
  /// preemption bits, and with them mid-object preemption, which the
  /// default settings force on.
  int32_t preemptionParameter;
  GLenum lastDraw;
  bool bracketed;
};

const PreemptionCase kPreemptionCases[] = {
    {"PreemptibleAfterALineLoop", 1, GL_LINE_LOOP, true},
    {"PreemptibleAfterALineStrip", 1, GL_LINE_STRIP, false},
    {"NotPreemptibleAfterALineLoop", 0, GL_LINE_LOOP, false},
};

/// A compatibility context on a device whose platform forbids mid-object
/// preemption of a line loop (gate 0xA2.1).
class PreemptibleDeviceBlitDriverTest : public LoadedContext, public ::testing::WithParamInterface<PreemptionCase> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;  // render core 12, whose SKU keeps the kernel-gated bits
    gpu.Param2054 = GetParam().preemptionParameter;
    gpu.Workarounds = {{0xA2, 1}};
    return gpu;
  }
};

// A blit after a draw that left vertex fetch set up for a line loop turns
// mid-object preemption off around its rectangle, with a stall and the
// masked write of register 0x20EC before it (0x10000) and after it
// (0x10001), on a device that reports mid-object preemption; after a line
// strip, or on a device that does not, the rectangle stands alone.
TEST_P(PreemptibleDeviceBlitDriverTest, TheRectangleAfterALineLoopIsBracketedWhereTheDevicePreempts) {
  const PreemptionCase& c = GetParam();
  bindBlitFramebufferPair(32);
  static const float points[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(points));
  gl("glDrawArrays", c.lastDraw, GLint(0), GLsizei(3));
  const size_t first = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(32), GLint(32), GLint(0), GLint(0), GLint(32), GLint(32),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  std::vector<std::string> around;
  for (size_t b = first; b < batches.size() && around.empty(); ++b) {
    const std::vector<DecodedCommand> commands = decodeBatch(batches[b].Dwords).Commands;
    for (size_t i = 0; i < commands.size(); ++i) {
      if (std::string(commands[i].name()) != "PRIMITIVE_TOPOLOGY" ||
          (commands[i].dword(1) & 0x3F) != kRectangleListTopology)
        continue;
      size_t primitive = i;
      while (primitive < commands.size() && std::string(commands[primitive].name()) != "PRIMITIVE")
        ++primitive;
      for (size_t k = i + 1; k < commands.size() && k <= primitive + 2; ++k) {
        std::string line = commands[k].name();
        if (line == "LOAD_REGISTER_IMM")
          line += " " + std::to_string(commands[k].dword(1)) + " " + std::to_string(commands[k].dword(2));
        else if (line == "PIPE_CONTROL")
          line += " " + std::to_string(commands[k].dword(1));
        around.push_back(line);
      }
      break;
    }
  }
  ASSERT_FALSE(around.empty()) << "the blit's rectangle was drawn";
  const std::string stall = "PIPE_CONTROL " + std::to_string(0x01100002);
  if (c.bracketed) {
    EXPECT_EQ(around, (std::vector<std::string>{stall, "LOAD_REGISTER_IMM 8428 65536", "PRIMITIVE", stall,
                                                "LOAD_REGISTER_IMM 8428 65537"}));
  } else {
    for (const std::string& line : around)
      EXPECT_EQ(line.find("LOAD_REGISTER_IMM 8428"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, PreemptibleDeviceBlitDriverTest, ::testing::ValuesIn(kPreemptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qa::test
