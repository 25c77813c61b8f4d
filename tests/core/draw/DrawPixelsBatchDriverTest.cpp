// glDrawPixels in the batches the simulated kernel receives on a 64 x 32
// window: a colour image of unsigned bytes is one rectangle through the 3D
// pipeline, the vertex stages off, its colour attribute carrying the
// image's texture coordinates and the image bound at fragment texture
// slot 13; the next draw sends its own pipeline and program again. The
// states the 3D pipeline cannot take keep the image on the CPU route.
// Expected words are worked out here from the raster position, the zoom
// and the window's mirrored rows.
#include "platform/backend/Zivido.h"
#include "tests/hw/PushConstantBlocks.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/DrawPipelines.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>

#include <functional>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedCommand;
using qa::test::DrawPipeline;
using qa::test::LoadedContext;
using qa::test::SubmittedCommand;

constexpr GLenum kDpbFog = 0x0B60, kDpbRedScale = 0x0D14, kDpbMapColor = 0x0D10, kDpbClampFragmentColor = 0x891B;
/// The image's texture slot: fragment binding-table entry 16 + 13.
constexpr uint32_t kDpbImageEntry = qa::test::kFragmentTextureEntryBase + 13;
/// The first render target's fragment binding-table entry.
constexpr uint32_t kDpbTargetEntry = 48;

class DrawPixelsBatchDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// A framebuffer object of one \p width x \p height renderbuffer of
  /// \p format as its colour, left bound to \p target.
  static void bindRenderbufferFramebuffer(GLenum format, GLsizei width, GLsizei height, GLuint& fbo, GLuint& colour,
                                          GLenum target = GL_FRAMEBUFFER) {
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, width, height);
    gl("glBindFramebuffer", target, fbo);
    gl("glFramebufferRenderbuffer", target, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), colour);
  }

  /// A framebuffer of one 16 x 16 RGBA8 renderbuffer, left bound.
  static void makeRgba8Framebuffer(GLuint& fbo, GLuint& colour) {
    bindRenderbufferFramebuffer(GL_RGBA8, 16, 16, fbo, colour);
  }

  /// The framebuffer of makeRgba8Framebuffer cleared black with a red
  /// 4 x 4 square at its lower left corner.
  static void makeRedCorneredFramebuffer(GLuint& fbo, GLuint& colour) {
    makeRgba8Framebuffer(fbo, colour);
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(0), GLint(0), GLsizei(4), GLsizei(4));
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
  }

  /// Flushes and splits the commands since batch \p start at each
  /// primitive.
  static std::vector<DrawPipeline> pipelinesSince(size_t start) {
    gl("glFlush");
    return qa::test::splitAtPrimitives(commandsSince(start));
  }

  /// A 10 x 4 RGBA image, every byte distinct.
  static std::vector<uint8_t> image10x4() {
    std::vector<uint8_t> bytes(10 * 4 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = uint8_t(i);
    return bytes;
  }

  static void drawImage10x4(GLenum type = GL_UNSIGNED_BYTE) {
    const std::vector<uint8_t> bytes = image10x4();
    const std::vector<float> floats(10 * 4 * 4, 0.5f);
    const void* data = type == GL_FLOAT ? static_cast<const void*>(floats.data()) : bytes.data();
    gl("glDrawPixels", GLsizei(10), GLsizei(4), GLenum(GL_RGBA), type, data);
  }

  /// A copy of (2, 3, 6, 6) from a 32 x 24 RGBA8 surface (a renderbuffer,
  /// or with \p readTexture level 0 of a 3-level texture) into a 16 x 16
  /// renderbuffer at (8, 8), checked in the batch and the pixels.
  void copyBetweenTwoSurfaces(bool readTexture);

  /// A framebuffer object of one 8 x 8 GL_RGBA32F renderbuffer, bound and
  /// cleared to (0.125, 0.125, 0.125, 0.125).
  static void bindFloatFramebuffer(GLuint& fbo, GLuint& colour) {
    bindRenderbufferFramebuffer(GL_RGBA32F, 8, 8, fbo, colour);
    gl("glClearColor", 0.125f, 0.125f, 0.125f, 0.125f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }

  /// A framebuffer object of 64 x 100 with an RGBA8 renderbuffer, bound.
  static void bindTallFramebuffer(GLuint& fbo, GLuint& colour) {
    bindRenderbufferFramebuffer(GL_RGBA8, 64, 100, fbo, colour);
  }

  /// The two-pixel image drawn at (3, 5) copied to (3, 9), its image
  /// sampled on unit 13; both rows then read back as the image.
  static void copyTheImageRowAndReadBothRows(const uint8_t (&image)[2][4]) {
    const size_t start = kernel().submittedBatches().size();
    gl("glWindowPos2i", GLint(3), GLint(9));
    gl("glCopyPixels", GLint(3), GLint(5), GLsizei(2), GLsizei(1), GLenum(GL_COLOR));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    EXPECT_NE(qa::test::fragmentTablesSince(start).entryAt(kDpbImageEntry), nullptr) << "the copy samples its image";
    for (const GLint y : {5, 9})
      for (GLint i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << 3 + i << ", " << y);
        uint8_t texel[4] = {};
        gl("glReadPixels", GLint(3 + i), y, GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
           static_cast<void*>(texel));
        EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), std::vector<uint8_t>(image[i], image[i] + 4));
      }
  }
};

// Zoom (2, -1) at (5, 20): x 5 to 25; y 20 to 16 on a framebuffer object,
// and on the window of height 32 the mirrored rows 32 - 20 = 12 to 16.
TEST_F(DrawPixelsBatchDriver, AnImageIsOneTexturedRectangleThroughThe3DPipeline) {
  struct Case {
    const char* name;
    bool framebufferObject;
    float y0, y1;
  } cases[] = {{"window", false, 12, 16}, {"framebuffer object", true, 20, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint fbo = 0, colour = 0;
    if (c.framebufferObject)
      bindTallFramebuffer(fbo, colour);
    gl("glWindowPos3f", 5.0f, 20.0f, 0.25f);
    gl("glPixelZoom", 2.0f, -1.0f);
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    drawImage10x4();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), 1u) << "one rectangle";
    const DrawPipeline& p = pipelines[0];
    EXPECT_EQ(p.commands.back().command.dword(2), 4u) << "four vertices";
    const DecodedCommand* vertexStage = p.last(0x7810);
    ASSERT_NE(vertexStage, nullptr);
    EXPECT_EQ(vertexStage->dword(7) & 1u, 0u) << "the vertex stage is off";
    const DecodedCommand* windower = p.last(0x7814);
    ASSERT_NE(windower, nullptr);
    EXPECT_EQ((windower->dword(1) >> 4) & 1u, 0u) << "GL_POLYGON_STIPPLE is off";
    bool filterAfterHull = false;
    for (size_t k = 1; k < p.commands.size(); ++k)
      filterAfterHull |= p.commands[k].command.dword(0) == 0x06800000u &&
                         p.commands[k - 1].command.dword(0) >> 16 == 0x781Bu;
    EXPECT_TRUE(filterAfterHull) << "the topology filter, value 0, right after the hull stage";
    const DecodedCommand* setupBackend = p.last(0x781F);
    ASSERT_NE(setupBackend, nullptr);
    EXPECT_GE((setupBackend->dword(1) >> 22) & 0x3Fu, 1u) << "the coordinates are routed";

    const SubmittedCommand* buffer = p.lastSubmitted(0x7808);
    ASSERT_NE(buffer, nullptr);
    const std::vector<float> v = qa::test::rectangleVertices(*buffer);
    const float corners[4][4] = {{5, c.y0, 0, 0}, {25, c.y0, 1, 0}, {5, c.y1, 0, 1}, {25, c.y1, 1, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(v[45 * k + 0], corners[k][0]);
      EXPECT_EQ(v[45 * k + 1], corners[k][1]);
      EXPECT_EQ(v[45 * k + 2], 0.25f) << "the raster depth";
      EXPECT_EQ(v[45 * k + 3], 1.0f);
      EXPECT_EQ(v[45 * k + 4], corners[k][2]) << "s";
      EXPECT_EQ(v[45 * k + 5], corners[k][3]) << "t";
    }

    // The image is the texture of slot 13: a 10 x 4 surface.
    const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
    const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
    ASSERT_NE(image, nullptr) << "binding-table entry 29";
    EXPECT_EQ(image->state[2] & 0x3FFFu, 9u) << "width 10";
    EXPECT_EQ(image->state[2] >> 16 & 0x3FFFu, 3u) << "height 4";

    gl("glPixelZoom", 1.0f, 1.0f);
    if (c.framebufferObject) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glDeleteFramebuffers", GLsizei(1), &fbo);
      gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    }
  }
}

// glCopyPixels of (8, 8, 16, 16) reads the window's rectangle into a 16 x 16
// texture and draws it as one rectangle at the raster position (40, 4):
// x 40 to 56, window rows 32 - 4 = 28 up to 12, the whole texture.
TEST_F(DrawPixelsBatchDriver, ACopyIsOneRectangleSamplingTheCopiedRectangle) {
  gl("glWindowPos2i", GLint(40), GLint(4));
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glCopyPixels", GLint(8), GLint(8), GLsizei(16), GLsizei(16), GLenum(GL_COLOR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u) << "one rectangle";
  const SubmittedCommand* buffer = pipelines[0].lastSubmitted(0x7808);
  ASSERT_NE(buffer, nullptr);
  const std::vector<float> v = qa::test::rectangleVertices(*buffer);
  const float corners[4][4] = {{40, 28, 0, 0}, {56, 28, 1, 0}, {40, 12, 0, 1}, {56, 12, 1, 1}};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    for (uint32_t c = 0; c < 2; ++c)
      EXPECT_EQ(v[45 * k + c], corners[k][c]);
    EXPECT_EQ(v[45 * k + 4], corners[k][2]) << "s";
    EXPECT_EQ(v[45 * k + 5], corners[k][3]) << "t";
  }
  const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
  const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
  ASSERT_NE(image, nullptr) << "binding-table entry 29";
  EXPECT_EQ(image->state[2] & 0x3FFFu, 15u) << "width 16";
  EXPECT_EQ(image->state[2] >> 16 & 0x3FFFu, 15u) << "height 16";
}

// After the rectangle the pixel-rectangle mode is 0 again: the next
// glDrawArrays binds the ordinary generated fragment program, not the one
// that samples the image, and sends its own pipeline.
TEST_F(DrawPixelsBatchDriver, TheNextDrawArraysSendsItsOwnPipelineAndProgram) {
  gl("glWindowPos2i", GLint(1), GLint(1));
  const size_t start = kernel().submittedBatches().size();
  drawImage10x4();
  const GLfloat triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(triangle));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 2u);
  const DrawPipeline& draw = pipelines[1];
  const DecodedCommand* vertexStage = draw.last(0x7810);
  ASSERT_NE(vertexStage, nullptr) << "the vertex stage is sent again";
  EXPECT_EQ(vertexStage->dword(7) & 1u, 1u);
  const DecodedCommand* setup = draw.last(0x7813);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->dword(1) & 2u, 2u) << "the viewport transform is on again";
  const DecodedCommand* topology = draw.last(0x784B);
  ASSERT_NE(topology, nullptr);
  EXPECT_EQ(topology->dword(1) & 0x3Fu, 4u) << "a triangle list";
  EXPECT_NE(draw.last(0x7809), nullptr) << "its own vertex elements";
  const DecodedCommand* imageShader = pipelines[0].last(0x7820);
  const DecodedCommand* drawShader = draw.last(0x7820);
  ASSERT_NE(imageShader, nullptr);
  ASSERT_NE(drawShader, nullptr) << "the pixel shader is sent again";
  EXPECT_NE(drawShader->dword(1) & ~63u, imageShader->dword(1) & ~63u) << "another fragment kernel";
}

// The route: only what the rectangle draws as GL's rules would goes to the
// 3D pipeline; the rest stays on the CPU route, which sends no primitive.
TEST_F(DrawPixelsBatchDriver, StatesTheRectangleCannotTakeKeepTheImageOnTheCpu) {
  const auto blend = [] {
    gl("glEnable", GLenum(GL_BLEND));
    gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
  };
  const auto unblend = [] { gl("glDisable", GLenum(GL_BLEND)); };
  struct Case {
    const char* name;
    std::function<void()> set, reset;
    GLenum type;
    size_t primitives;
  } cases[] = {
      {"unsigned bytes, no transfer", [] {}, [] {}, GL_UNSIGNED_BYTE, 1},
      {"a zoom alone", [] { gl("glPixelZoom", 3.0f, 2.0f); }, [] { gl("glPixelZoom", 1.0f, 1.0f); },
       GL_UNSIGNED_BYTE, 1},
      // Other images are converted straight into the window when nothing
      // changes their fragments; under a blend they load into the
      // temporary, converted and transferred.
      {"plain floats", [] {}, [] {}, GL_FLOAT, 0},
      {"floats under a blend", blend, unblend, GL_FLOAT, 1},
      {"a red scale under a blend",
       [blend] {
         blend();
         gl("glPixelTransferf", kDpbRedScale, 0.5f);
       },
       [unblend] {
         unblend();
         gl("glPixelTransferf", kDpbRedScale, 1.0f);
       },
       GL_UNSIGNED_BYTE, 1},
      {"floats under a blend and GL_CLAMP_FRAGMENT_COLOR",
       [blend] {
         blend();
         gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_TRUE));
       },
       [unblend] {
         unblend();
         gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_FIXED_ONLY));
       },
       GL_FLOAT, 1},
      {"fog, which the rectangle's fragments take", [] { gl("glEnable", kDpbFog); },
       [] { gl("glDisable", kDpbFog); }, GL_UNSIGNED_BYTE, 1},
  };
  gl("glWindowPos2i", GLint(2), GLint(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    drawImage10x4(c.type);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pipelinesSince(start).size(), c.primitives);
    c.reset();
  }
}

// A colour copy goes to the 3D pipeline only when the rectangle draws what
// the CPU route would: no colour map and the identity colour scale (float
// sources copy under every clamp mode: the blend state clamps). A depth copy always
// stays on the CPU route. The GPU route shows as the copied image bound at
// the rectangle's texture slot. Each copy reads and draws a 16 x 16
// framebuffer object of the case's colour format with a depth buffer.
TEST_F(DrawPixelsBatchDriver, CopiesTheRectangleCannotDrawStayOnTheCpu) {
  struct Case {
    const char* name;
    GLenum format;
    GLenum type;
    std::function<void()> set, reset;
    bool onGpu;
    GLsizei samples = 0;
    GLenum error = GL_NO_ERROR;
  };
  const auto none = [] {};
  const auto clamp = [](GLenum value) { return [value] { gl("glClampColor", kDpbClampFragmentColor, value); }; };
  const Case cases[] = {
      {"a colour copy", GL_RGBA8, GL_COLOR, none, none, true},
      {"GL_MAP_COLOR", GL_RGBA8, GL_COLOR, [] { gl("glPixelTransferi", kDpbMapColor, GLint(1)); },
       [] { gl("glPixelTransferi", kDpbMapColor, GLint(0)); }, false},
      {"a red scale of 2", GL_RGBA8, GL_COLOR, [] { gl("glPixelTransferf", kDpbRedScale, 2.0f); },
       [] { gl("glPixelTransferf", kDpbRedScale, 1.0f); }, false},
      {"a depth copy", GL_RGBA8, GL_DEPTH, none, none, false},
      {"floats clamped", GL_RGBA32F, GL_COLOR, clamp(GL_TRUE), clamp(GL_FIXED_ONLY), true},
      {"floats unclamped", GL_RGBA32F, GL_COLOR, clamp(GL_FALSE), clamp(GL_FIXED_ONLY), true},
      {"floats, fixed-point clamp only", GL_RGBA32F, GL_COLOR, none, none, true},
      // Refused before any route is chosen: a multisampled read
      // framebuffer cannot be copied from.
      {"a 4-sample read surface", GL_RGBA8, GL_COLOR, none, none, false, 4, GL_INVALID_OPERATION},
  };
  gl("glWindowPos2i", GLint(4), GLint(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint fbo = 0, renderbuffers[2] = {0, 0};
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    const GLenum formats[2] = {c.format, GL_DEPTH_COMPONENT24};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    for (uint32_t i = 0; i < 2; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), c.samples, formats[i], GLsizei(16),
         GLsizei(16));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachments[i], GLenum(GL_RENDERBUFFER),
         renderbuffers[i]);
    }
    c.set();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glCopyPixels", GLint(0), GLint(0), GLsizei(8), GLsizei(8), c.type);
    EXPECT_EQ(glError(), c.error);
    gl("glFlush");
    const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
    EXPECT_EQ(tables.entryAt(kDpbImageEntry) != nullptr, c.onGpu);
    c.reset();
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  }
}
// A copy within one RGBA8 renderbuffer that is both read and draw buffer
// is a GPU blit of the rectangle into the temporary, then the rectangle
// sampling it: two primitives, the second binding the image. The copied
// red corner lands at the raster position and the black around it stays.
TEST_F(DrawPixelsBatchDriver, ACopyWithinOneRenderbufferIsBlitThenDrawn) {
  GLuint fbo = 0, colour = 0;
  makeRedCorneredFramebuffer(fbo, colour);
  gl("glWindowPos2i", GLint(8), GLint(8));
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(6), GLsizei(6), GLenum(GL_COLOR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  // The temporary is a 6 x 6 2D surface of RGBA floats (hardware format
  // 0). The blit samples the 16 x 16 renderbuffer at the first texture
  // entry and writes the temporary through the first render-target entry;
  // then the rectangle samples the temporary at the image entry and
  // writes the renderbuffer. A temporary filled on the CPU would be
  // uploaded without the renderbuffer being sampled.
  const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
  const auto shape = [](const qa::test::FragmentEntry& entry) {
    const qa::test::DecodedSurfaceState state = qa::test::decodeSurfaceState(entry.state.data());
    return std::vector<uint32_t>{state.type, state.format, state.width, state.height};
  };
  const qa::test::FragmentEntry* target = tables.entryAt(kDpbTargetEntry);
  const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(image, nullptr);
  const std::vector<uint32_t> temporary = {1, 0, 6, 6};
  EXPECT_EQ(shape(*image), temporary);
  EXPECT_EQ(shape(*target)[2], 16u) << "the rectangle writes the renderbuffer";
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> blit;
  for (const qa::test::FragmentEntry& entry : tables.entries) {
    if (&entry == image)
      break;
    blit.emplace_back(entry.index, shape(entry));
  }
  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected = {
      {qa::test::kFragmentTextureEntryBase, shape(*target)},
      {kDpbTargetEntry, temporary},
  };
  ASSERT_GE(blit.size(), expected.size());
  blit.resize(expected.size());
  EXPECT_EQ(blit, expected) << "the blit reads the renderbuffer into the temporary first";

  struct Probe {
    GLint x, y;
    uint8_t red;
  };
  for (const Probe& p : {Probe{8, 8, 255}, Probe{11, 11, 255}, Probe{12, 12, 0}, Probe{13, 8, 0}, Probe{7, 7, 0},
                         Probe{0, 0, 255}}) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    uint8_t texel[4] = {0, 0, 0, 0};
    gl("glReadPixels", p.x, p.y, GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(texel));
    EXPECT_EQ(texel[0], p.red);
    EXPECT_EQ(texel[1], 0);
    EXPECT_EQ(texel[3], 255);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

// The temporary of a copy within one renderbuffer is filled by one blit
// over the whole 6 x 5 temporary of RGBA floats (format 0), sampling the
// read rectangle at (2, 3) of the 16 x 16 renderbuffer in normalised
// coordinates. An sRGB renderbuffer is read on the CPU instead, as a
// sampled copy would decode its texels: no blit into a temporary, and the
// copy keeps the stored bytes.
TEST_F(DrawPixelsBatchDriver, TheCopyTemporaryIsOneBlitOfTheReadRectangle) {
  struct Case {
    const char* what;
    GLenum format;
    bool blit;
  };
  const Case cases[] = {{"GL_RGBA8", GL_RGBA8, true}, {"GL_SRGB8_ALPHA8", GL_SRGB8_ALPHA8, false}};
  constexpr uint32_t kSourceEntry = 16;
  const uint8_t stored[4] = {51, 102, 153, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint fbo = 0, colour = 0;
    bindRenderbufferFramebuffer(c.format, 16, 16, fbo, colour);
    gl("glClearColor", 0.2f, 0.4f, 0.6f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glWindowPos2i", GLint(8), GLint(8));
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glCopyPixels", GLint(2), GLint(3), GLsizei(6), GLsizei(5), GLenum(GL_COLOR));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    std::vector<qa::test::DecodedBlit> intoTemporary;
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b)
      for (const qa::test::DecodedBlit& blit : qa::test::decodeBlits(batches[b])) {
        // A blit from the renderbuffer (16 x 16) into the float temporary.
        const auto target = blit.surfaces.find(kDpbTargetEntry);
        const auto source = blit.surfaces.find(kSourceEntry);
        if (target != blit.surfaces.end() && source != blit.surfaces.end() &&
            qa::test::decodeSurfaceState(target->second.data()).format == 0 &&
            qa::test::decodeSurfaceState(source->second.data()).width == 16)
          intoTemporary.push_back(blit);
      }
    ASSERT_EQ(intoTemporary.size(), c.blit ? 1u : 0u);
    if (c.blit) {
      const qa::test::DecodedBlit& blit = intoTemporary[0];
      const qa::test::DecodedSurfaceState target = qa::test::decodeSurfaceState(blit.surfaces.at(kDpbTargetEntry).data());
      EXPECT_EQ(target.width, 6u);
      EXPECT_EQ(target.height, 5u);
      ASSERT_EQ(blit.vertices.size(), 18u);
      // Right bottom, left bottom, left top: (x + w) / W, (y + h) / H and
      // x / W, y / H.
      const float expected[3][2] = {{8.0f / 16, 8.0f / 16}, {2.0f / 16, 8.0f / 16}, {2.0f / 16, 3.0f / 16}};
      for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(blit.vertices[size_t(v * 6 + 2)], expected[v][0]) << "vertex " << v;
        EXPECT_EQ(blit.vertices[size_t(v * 6 + 3)], expected[v][1]) << "vertex " << v;
      }
    }
    for (const std::array<GLint, 2> at : {std::array<GLint, 2>{8, 8}, std::array<GLint, 2>{13, 12}}) {
      SCOPED_TRACE(testing::Message() << at[0] << ", " << at[1]);
      uint8_t texel[4] = {0, 0, 0, 0};
      gl("glReadPixels", at[0], at[1], GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(texel));
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(texel[k], stored[k]) << "channel " << k;
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  }
}

// A temporary whose memory the kernel refuses: GL_OUT_OF_MEMORY, no
// rectangle sampling an image, and the destination as it was.
TEST_F(DrawPixelsBatchDriver, ACopyWhoseTemporaryCannotBeMadeIsOutOfMemory) {
  GLuint fbo = 0, colour = 0;
  makeRgba8Framebuffer(fbo, colour);
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(8), GLint(8), GLsizei(8), GLsizei(8));
  gl("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  gl("glWindowPos2i", GLint(8), GLint(8));
  gl("glFinish");
  const size_t start = kernel().submittedBatches().size();
  kernel().failAllocations();
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(6), GLsizei(6), GLenum(GL_COLOR));
  kernel().clearFaults();
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_EQ(qa::test::fragmentTablesSince(start).entryAt(kDpbImageEntry), nullptr) << "no rectangle was drawn";
  uint8_t texel[4] = {0, 0, 0, 0};
  gl("glReadPixels", GLint(10), GLint(10), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(texel));
  EXPECT_EQ(texel[0], 0) << "the destination keeps its blue";
  EXPECT_EQ(texel[2], 255);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

// A copy from one renderbuffer (or texture level) into another samples the
// read surface itself: one primitive, no blit before it, the image entry
// the whole 32 x 24 read surface and the rectangle's coordinates the copied
// part of it: (2, 3) to (8, 9) is s 2/32 to 8/32, t 3/24 to 9/24. Before
// it the caches the batch rendered through are flushed (a pipe control
// writing the serial) and the read caches invalidated (state, constant,
// vertex-fetch, texture and instruction: dword 1 bits 2, 3, 4, 10, 11):
// one of each more than a glDrawPixels rectangle's batch holds under the
// same state. The red square copied lands at the raster position, the
// blue around it stays.
TEST_F(DrawPixelsBatchDriver, ACopyBetweenTwoRenderbuffersSamplesTheReadSurface) {
  for (const bool readTexture : {false, true}) {
    SCOPED_TRACE(readTexture ? "read from level 0 of a mipmapped texture" : "read from a renderbuffer");
    copyBetweenTwoSurfaces(readTexture);
  }
}

void DrawPixelsBatchDriver::copyBetweenTwoSurfaces(bool readTexture) {
  GLuint fbos[2] = {0, 0}, renderbuffers[2] = {0, 0}, texture = 0;
  gl("glGenFramebuffers", GLsizei(2), fbos);
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  const GLsizei sizes[2][2] = {{32, 24}, {16, 16}};
  const GLfloat clears[2][4] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  for (uint32_t i = 0; i < 2; ++i) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbos[i]);
    if (i == 0 && readTexture) {
      gl("glGenTextures", GLsizei(1), &texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), sizes[i][0], sizes[i][1]);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         texture, GLint(0));
    } else {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), sizes[i][0], sizes[i][1]);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
         GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    }
    gl("glClearColor", clears[i][0], clears[i][1], clears[i][2], clears[i][3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }
  // A red 3 x 3 square at (3, 4) of the read renderbuffer.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbos[0]);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(3), GLint(4), GLsizei(3), GLsizei(3));
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), fbos[1]);
  // The pipe controls that write the serial and that invalidate the read
  // caches, in a pipeline.
  const auto flushes = [](const DrawPipeline& pipeline) {
    std::pair<uint32_t, uint32_t> counts{0, 0};
    for (const SubmittedCommand* c : pipeline.withOpcode(0x7A00)) {
      counts.first += (c->command.dword(1) >> 14 & 1u);
      counts.second += (c->command.dword(1) & 0xC1Cu) == 0xC1Cu;
    }
    return counts;
  };
  gl("glWindowPos2i", GLint(0), GLint(0));
  gl("glFlush");
  const size_t imageStart = kernel().submittedBatches().size();
  const uint8_t texel[4] = {0, 0, 255, 255};
  gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texel));
  const std::vector<DrawPipeline> imagePipelines = pipelinesSince(imageStart);
  ASSERT_EQ(imagePipelines.size(), 1u);
  const std::pair<uint32_t, uint32_t> imageFlushes = flushes(imagePipelines[0]);
  gl("glWindowPos2i", GLint(8), GLint(8));
  gl("glFinish");
  const unsigned objectsBefore = kernel().liveObjectCount();
  const size_t start = kernel().submittedBatches().size();
  gl("glCopyPixels", GLint(2), GLint(3), GLsizei(6), GLsizei(6), GLenum(GL_COLOR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u) << "the rectangle alone, no blit";
  const DrawPipeline& p = pipelines[0];
  const SubmittedCommand* buffer = p.lastSubmitted(0x7808);
  ASSERT_NE(buffer, nullptr);
  const std::vector<float> v = qa::test::rectangleVertices(*buffer);
  const float corners[4][4] = {{8, 8, 2.0f / 32, 3.0f / 24},
                               {14, 8, 8.0f / 32, 3.0f / 24},
                               {8, 14, 2.0f / 32, 9.0f / 24},
                               {14, 14, 8.0f / 32, 9.0f / 24}};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(v[45 * k + 0], corners[k][0]);
    EXPECT_EQ(v[45 * k + 1], corners[k][1]);
    EXPECT_FLOAT_EQ(v[45 * k + 4], corners[k][2]) << "s";
    EXPECT_FLOAT_EQ(v[45 * k + 5], corners[k][3]) << "t";
  }
  EXPECT_EQ(flushes(p), std::make_pair(imageFlushes.first + 1, imageFlushes.second + 1))
      << "the copy's own serial flush and read-cache invalidation";
  const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
  const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
  ASSERT_NE(image, nullptr);
  const qa::test::DecodedSurfaceState state = qa::test::decodeSurfaceState(image->state.data());
  EXPECT_EQ(std::vector<uint32_t>({state.type, state.width, state.height}), std::vector<uint32_t>({1, 32, 24}))
      << "the read surface itself";

  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbos[1]);
  std::vector<uint8_t> read(16 * 16 * 4, 0xEE);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(16), GLsizei(16), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  size_t wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Source (3..5, 4..6) lands at 8 + (3 - 2) = 9 .. 11, 8 + (4 - 3) = 9 .. 11.
      const bool copied = x >= 8 && x < 14 && y >= 8 && y < 14;
      const bool red = x >= 9 && x < 12 && y >= 9 && y < 12;
      const uint8_t want[4] = {uint8_t(red ? 255 : 0), 0, uint8_t(copied ? 0 : 255), 255};
      for (int c = 0; c < 4; ++c)
        if (read[size_t(y * 16 + x) * 4 + c] != want[c] && wrong++ < 4)
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": "
                        << int(read[size_t(y * 16 + x) * 4 + c]);
    }
  EXPECT_EQ(wrong, 0u);
  // The read surface keeps its image: the copy referenced its memory and
  // let it go again.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbos[0]);
  uint8_t corner[4] = {0, 0, 0, 0};
  gl("glReadPixels", GLint(5), GLint(6), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(corner));
  EXPECT_EQ(std::vector<uint8_t>(corner, corner + 4), std::vector<uint8_t>({255, 0, 0, 255}));
  gl("glFinish");
  EXPECT_EQ(kernel().liveObjectCount(), objectsBefore) << "nothing of the copy's is left";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(2), fbos);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

} // namespace

namespace {

/// The stand-in back end with fragment variants that ask for one driver
/// entry, where the fog entry goes.
void dpbAskForTheFogEntry(qa::test::StandInBackEnd& backEnd, uint8_t (&block)[64]) {
  constexpr uint32_t kFragmentStage = 4, kDriverEntryCountInBlock = 56;
  const uint32_t oneEntry = 1;
  std::memcpy(block + kDriverEntryCountInBlock, &oneEntry, sizeof oneEntry);
  ZividoStageConfig config = {};
  config.block = block;
  config.blockSize = sizeof block;
  backEnd.setStageConfig(kFragmentStage, &config);
}

/// The fog mode fields of the compile requests from \p first on whose
/// draw state turns fog on (byte 5 bit 1; mode in bits 0-1 of the u16 at
/// 0), in order.
std::vector<uint32_t> dpbFogModesRequested(const qa::test::StandInBackEnd& backEnd, uint32_t first) {
  constexpr uint32_t kRequestState = 56;
  std::vector<uint32_t> modes;
  uint8_t request[ZIVIDO_REQUEST_SIZE];
  for (uint32_t i = first; backEnd.request(i, request) != -1; ++i)
    if (request[kRequestState + 5] & 2u)
      modes.push_back(request[kRequestState] & 3u);
  return modes;
}

/// The first eight floats of the last pixel-stage constants \p kernel
/// received since batch \p start: the fog entry while fog is on.
std::vector<float> dpbFogEntrySince(const qa::sim::SimulatedKernel& kernel, size_t start) {
  const std::vector<std::vector<uint8_t>> blocks = qa::test::sentPushConstantBlocks(kernel, start, "PUSH_CONSTANTS_PS");
  std::vector<float> entry(8, -1.0f);
  if (!blocks.empty() && blocks.back().size() >= 8 * sizeof(float))
    std::memcpy(entry.data(), blocks.back().data(), 8 * sizeof(float));
  return entry;
}

} // namespace

// Under GL_FOG every pixel rectangle, the image of glDrawPixels and the
// copies of glCopyPixels straight from another renderbuffer or through the
// temporary, is drawn by the GPU with GL's fog: its pixel-stage constants
// lead with the fog colour and, for GL_EXP2 of density 0.5, constants 6
// and 7 = 0.5 / ln 2 and 0.5 / sqrt(ln 2); each corner carries the raster
// position's fog coordinate, 3. The variant compiled for it fogs in mode 2.
TEST_F(DrawPixelsBatchDriver, AFoggedRectangleCarriesGlsFogStateAndTheRasterFogCoordinate) {
  qa::test::StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  uint8_t block[64] = {};
  dpbAskForTheFogEntry(backEnd, block);
  constexpr GLenum kFogMode = 0x0B65, kFogDensity = 0x0B62, kFogColor = 0x0B66, kFogCoordSource = 0x8450,
                   kFogCoord = 0x8451, kExp2 = 0x0801;
  const float fogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float density = 0.5f;
  const float expected[8] = {fogColour[0], fogColour[1], fogColour[2], fogColour[3], 0.0f, 0.0f,
                             density / 0.6931471f, density / 0.8325546f};
  GLuint fbos[2] = {0, 0}, colours[2] = {0, 0};
  makeRgba8Framebuffer(fbos[0], colours[0]);
  makeRgba8Framebuffer(fbos[1], colours[1]);
  gl("glFogi", kFogMode, GLint(kExp2));
  gl("glFogf", kFogDensity, density);
  gl("glFogfv", kFogColor, fogColour);
  gl("glFogi", kFogCoordSource, GLint(kFogCoord));
  gl("glFogCoordf", 3.0f);
  gl("glEnable", kDpbFog);
  struct Case {
    const char* name;
    GLuint read;
    bool copy;
    size_t primitives;
  } cases[] = {{"glDrawPixels", fbos[1], false, 1},
               {"a copy from another renderbuffer", fbos[0], true, 1},
               {"a copy through the temporary", fbos[1], true, 2}};
  const uint32_t firstRequest = backEnd.compileRequests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), c.read);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), fbos[1]);
    gl("glWindowPos2i", GLint(4), GLint(4));
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    if (c.copy)
      gl("glCopyPixels", GLint(0), GLint(0), GLsizei(4), GLsizei(4), GLenum(GL_COLOR));
    else
      drawImage10x4();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), c.primitives);
    const std::vector<float> entry = dpbFogEntrySince(kernel(), start);
    for (const uint32_t k : {0u, 1u, 2u, 3u, 6u, 7u})
      EXPECT_FLOAT_EQ(entry[k], expected[k]) << "constant " << k;
    const SubmittedCommand* buffer = pipelines.back().lastSubmitted(0x7808);
    ASSERT_NE(buffer, nullptr);
    const std::vector<float> v = qa::test::rectangleVertices(*buffer);
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(v[45 * k + 12], 3.0f) << "the fog coordinate of corner " << k;
  }
  const std::vector<uint32_t> modes = dpbFogModesRequested(backEnd, firstRequest);
  ASSERT_FALSE(modes.empty()) << "a fogging variant";
  EXPECT_EQ(modes.front(), 2u);
  gl("glDisable", kDpbFog);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(2), fbos);
  gl("glDeleteRenderbuffers", GLsizei(2), colours);
  backEnd.reset();
}

// Switching from GL_EXP2 to GL_LINEAR (start 1, end 5): the next image
// compiles one variant, fogging in mode 3, and its constants 4 and 5 are
// end x scale = 5 / 4 and scale = 1 / 4; the same image again finds that
// variant, compiling nothing, and sends the same constants.
TEST_F(DrawPixelsBatchDriver, SwitchingToLinearFogChangesTheModeOnce) {
  qa::test::StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  uint8_t block[64] = {};
  dpbAskForTheFogEntry(backEnd, block);
  constexpr GLenum kFogMode = 0x0B65, kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64,
                   kExp2 = 0x0801, kLinear = 0x2601;
  gl("glFogi", kFogMode, GLint(kExp2));
  gl("glFogf", kFogDensity, 0.5f);
  gl("glFogf", kFogStart, 1.0f);
  gl("glFogf", kFogEnd, 5.0f);
  gl("glEnable", kDpbFog);
  gl("glWindowPos2i", GLint(2), GLint(2));
  drawImage10x4();
  gl("glFogi", kFogMode, GLint(kLinear));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    gl("glFlush");
    const uint32_t requests = backEnd.compileRequests();
    const size_t start = kernel().submittedBatches().size();
    drawImage10x4();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(pipelinesSince(start).size(), 1u);
    const std::vector<uint32_t> modes = dpbFogModesRequested(backEnd, requests);
    EXPECT_EQ(modes, round == 0 ? std::vector<uint32_t>{3u} : std::vector<uint32_t>{});
    const std::vector<float> entry = dpbFogEntrySince(kernel(), start);
    EXPECT_FLOAT_EQ(entry[4], 1.25f);
    EXPECT_FLOAT_EQ(entry[5], 0.25f);
  }
  gl("glDisable", kDpbFog);
  backEnd.reset();
}

namespace {

/// One image of glDrawPixels: its bytes, format and type, the transfer in
/// force, and the RGBA floats GL's conversion and transfer give it.
struct DpbConvertedImage {
  const char* name;
  GLenum format, type;
  std::vector<uint8_t> bytes;
  std::function<void()> set, reset;
  std::array<float, 4> expected;
  /// The temporary the image is drawn from: RGBA floats, or RGBA8 (its
  /// components are bytes no transfer moves).
  bool floatTemporary;
};

template <typename T>
std::vector<uint8_t> dpbBytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

} // namespace

// Images of other formats, types and transfers that a per-fragment
// operation keeps off the plain route (here a GL_ONE / GL_ZERO blend,
// which changes nothing) are converted into the temporary texture as they
// load and drawn as the same rectangle: a 1 x 1
// image at (2, 3) of an RGBA32F framebuffer object lands as the floats GL's
// rules give (c / (2^b - 1) for unsigned integers, missing colour
// components 0 and alpha 1, luminance into red, green and blue, the scale
// and bias, then the maps at index round(c x (size - 1)); colour indices
// shifted and offset, then through the index-to-RGBA maps). A float buffer
// shows what an RGBA8 temporary would lose. The neighbours stay cleared.
TEST_F(DrawPixelsBatchDriver, OtherImagesAreConvertedIntoTheTemporaryAndDrawnOnTheGpu) {
  constexpr GLenum kLuminanceAlpha = 0x190A, kGreenBias = 0x0D19, kMapRToR = 0x0C76, kMapGToG = 0x0C77, kMapBToB = 0x0C78,
                   kMapAToA = 0x0C79;
  const auto none = [] {};
  const auto maps = [] {
    const GLfloat red[2] = {0.25f, 0.75f}, green[1] = {0.5f}, blue[1] = {0.125f}, alpha[1] = {1.0f};
    gl("glPixelMapfv", kMapRToR, GLsizei(2), red);
    gl("glPixelMapfv", kMapGToG, GLsizei(1), green);
    gl("glPixelMapfv", kMapBToB, GLsizei(1), blue);
    gl("glPixelMapfv", kMapAToA, GLsizei(1), alpha);
    gl("glPixelTransferi", kDpbMapColor, GLint(1));
  };
  // Colour indices take the index-to-RGBA maps at index & (size - 1),
  // after the index shift and offset.
  constexpr GLenum kColourIndex = 0x1900, kIndexShift = 0x0D12, kIndexOffset = 0x0D13, kMapIToR = 0x0C72,
                   kMapIToG = 0x0C73, kMapIToB = 0x0C74, kMapIToA = 0x0C75;
  const auto indexMaps = [] {
    const GLfloat red[4] = {0.0f, 0.25f, 0.5f, 1.0f}, green[4] = {1.0f, 0.75f, 0.125f, 0.0f},
                  blue[4] = {0.5f, 0.0f, 1.0f, 0.375f}, alpha[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    gl("glPixelMapfv", kMapIToR, GLsizei(4), red);
    gl("glPixelMapfv", kMapIToG, GLsizei(4), green);
    gl("glPixelMapfv", kMapIToB, GLsizei(4), blue);
    gl("glPixelMapfv", kMapIToA, GLsizei(4), alpha);
  };
  const auto defaultIndexMaps = [] {
    const GLfloat zero[1] = {0.0f};
    for (const GLenum map : {kMapIToR, kMapIToG, kMapIToB, kMapIToA})
      gl("glPixelMapfv", map, GLsizei(1), zero);
    gl("glPixelTransferi", kIndexShift, GLint(0));
    gl("glPixelTransferi", kIndexOffset, GLint(0));
  };
  const auto shiftedIndexMaps = [&indexMaps] {
    indexMaps();
    gl("glPixelTransferi", kIndexShift, GLint(1));
    gl("glPixelTransferi", kIndexOffset, GLint(1));
  };
  const double u16 = 65535.0, u32 = 4294967295.0;
  const DpbConvertedImage cases[] = {
      {"a colour index byte through the index maps", kColourIndex, GL_UNSIGNED_BYTE, {2}, indexMaps,
       defaultIndexMaps, {0.5f, 0.125f, 1.0f, 0.25f}, true},
      {"a colour index past the maps' size", kColourIndex, GL_UNSIGNED_BYTE, {7}, indexMaps, defaultIndexMaps,
       {1.0f, 0.0f, 0.375f, 0.0f}, true},
      {"a colour index short shifted and offset", kColourIndex, GL_UNSIGNED_SHORT, dpbBytesOf<uint16_t>({256}),
       shiftedIndexMaps, defaultIndexMaps, {0.25f, 0.75f, 0.0f, 0.5f}, true},
      {"luminance-alpha of unsigned shorts", kLuminanceAlpha, GL_UNSIGNED_SHORT,
       dpbBytesOf<uint16_t>({0x8000, 0x4000}), none, none,
       {float(32768 / u16), float(32768 / u16), float(32768 / u16), float(16384 / u16)}, true},
      {"RGB floats past 0 and 1", GL_RGB, GL_FLOAT, dpbBytesOf<float>({1.5f, -0.25f, 0.75f}), none, none,
       {1.5f, -0.25f, 0.75f, 1.0f}, true},
      {"red of half floats", GL_RED, GL_HALF_FLOAT, dpbBytesOf<uint16_t>({0x3800}), none, none,
       {0.5f, 0.0f, 0.0f, 1.0f}, true},
      {"BGRA of unsigned ints", GL_BGRA, GL_UNSIGNED_INT,
       dpbBytesOf<uint32_t>({0x40000000u, 0x80000000u, 0xFFFFFFFFu, 0u}), none, none,
       {1.0f, float(2147483648.0 / u32), float(1073741824.0 / u32), 0.0f}, true},
      {"RGBA 4-4-4-4", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, dpbBytesOf<uint16_t>({0x1234}), none, none,
       {1.0f / 15, 2.0f / 15, 3.0f / 15, 4.0f / 15}, true},
      {"alpha bytes", GL_ALPHA, GL_UNSIGNED_BYTE, {51}, none, none, {0.0f, 0.0f, 0.0f, 0.2f}, false},
      {"RGBA bytes", GL_RGBA, GL_UNSIGNED_BYTE, {255, 51, 102, 0}, none, none, {1.0f, 0.2f, 0.4f, 0.0f}, false},
      {"bytes under a red scale of 3 and a green bias", GL_RGBA, GL_UNSIGNED_BYTE, {153, 51, 0, 255},
       [] {
         gl("glPixelTransferf", kDpbRedScale, 3.0f);
         gl("glPixelTransferf", kGreenBias, -0.5f);
       },
       [] {
         gl("glPixelTransferf", kDpbRedScale, 1.0f);
         gl("glPixelTransferf", kGreenBias, 0.0f);
       },
       {float(153 / 255.0 * 3), float(51 / 255.0 - 0.5), 0.0f, 1.0f}, true},
      // Red 204 / 255 picks entry round(0.8) = 1 of the red map; the
      // one-entry maps give their entry.
      {"bytes through the colour maps", GL_RGBA, GL_UNSIGNED_BYTE, {204, 1, 2, 3}, maps,
       [] { gl("glPixelTransferi", kDpbMapColor, GLint(0)); }, {0.75f, 0.5f, 0.125f, 1.0f}, true},
  };
  GLuint fbo = 0, colour = 0;
  bindFloatFramebuffer(fbo, colour);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glWindowPos2i", GLint(2), GLint(3));
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
  gl("glEnable", GLenum(GL_BLEND));
  for (const DpbConvertedImage& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    c.set();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawPixels", GLsizei(1), GLsizei(1), c.format, c.type, static_cast<const void*>(c.bytes.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    c.reset();
    gl("glFlush");
    const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
    const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
    ASSERT_NE(image, nullptr) << "the image is drawn from the temporary on the GPU";
    const qa::test::DecodedSurfaceState state = qa::test::decodeSurfaceState(image->state.data());
    EXPECT_EQ(state.format == 0, c.floatTemporary) << "hardware format 0 holds RGBA floats";
    float pixels[3][3][4] = {};
    gl("glReadPixels", GLint(1), GLint(2), GLsizei(3), GLsizei(3), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(pixels));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(testing::Message() << "pixel " << x + 1 << ", " << y + 2 << " channel " << k);
          const float want = x == 1 && y == 1 ? c.expected[size_t(k)] : 0.125f;
          EXPECT_NEAR(pixels[y][x][k], want, 1e-6f);
        }
  }
  gl("glDisable", GLenum(GL_BLEND));
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

// Float images and float copies are drawn on the GPU under every
// GL_CLAMP_FRAGMENT_COLOR mode, and their fragments are clamped to [0, 1]
// by the mode as GL gives it: GL_TRUE clamps, GL_FALSE does not, and
// GL_FIXED_ONLY does not on this float framebuffer. Each draw goes through
// a blend (GL_ONE, GL_ZERO), so it cannot take the plain route; the copies
// take the unclamped pixel a GL_FALSE draw left at (2, 3) to (5, 3).
TEST_F(DrawPixelsBatchDriver, FloatImagesAndCopiesAreClampedOnTheGpuAsTheClampModeSays) {
  const std::vector<uint8_t> floats = dpbBytesOf<float>({1.5f, -0.25f, 0.5f, 2.0f});
  const std::array<float, 4> unclamped{1.5f, -0.25f, 0.5f, 2.0f}, clamped{1.0f, 0.0f, 0.5f, 1.0f};
  struct Case {
    const char* name;
    GLenum clamp;
    bool copy;
    GLenum type;
    std::vector<uint8_t> bytes;
    std::array<float, 4> expected;
  } cases[] = {
      {"floats, GL_TRUE", GL_TRUE, false, GL_FLOAT, floats, clamped},
      {"floats, GL_FALSE", GL_FALSE, false, GL_FLOAT, floats, unclamped},
      {"floats, GL_FIXED_ONLY", GL_FIXED_ONLY, false, GL_FLOAT, floats, unclamped},
      {"bytes, GL_TRUE", GL_TRUE, false, GL_UNSIGNED_BYTE, {255, 0, 51, 255}, {1.0f, 0.0f, 0.2f, 1.0f}},
      {"a float copy, GL_TRUE", GL_TRUE, true, GL_FLOAT, {}, clamped},
      {"a float copy, GL_FALSE", GL_FALSE, true, GL_FLOAT, {}, unclamped},
  };
  GLuint fbo = 0, colour = 0;
  bindFloatFramebuffer(fbo, colour);
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
  gl("glEnable", GLenum(GL_BLEND));
  gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_FALSE));
  gl("glWindowPos2i", GLint(2), GLint(3));
  gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
     static_cast<const void*>(floats.data()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glClampColor", kDpbClampFragmentColor, c.clamp);
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glWindowPos2i", GLint(5), GLint(3));
    if (c.copy)
      gl("glCopyPixels", GLint(2), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_COLOR));
    else
      gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), c.type, static_cast<const void*>(c.bytes.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    EXPECT_NE(qa::test::fragmentTablesSince(start).entryAt(kDpbImageEntry), nullptr) << "drawn on the GPU";
    float pixel[4] = {};
    gl("glReadPixels", GLint(5), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(pixel));
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(pixel[k], c.expected[size_t(k)], 1e-6f) << "channel " << k;
  }
  gl("glDisable", GLenum(GL_BLEND));
  gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_FIXED_ONLY));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

// The blend state's colour clamp is for fragments: a clear of a float
// buffer stores its colour unclamped under GL_CLAMP_FRAGMENT_COLOR GL_TRUE,
// and a clear of a fixed-point one stores it clamped by the format. Both
// clears run on the GPU with the clamp bit of the draws set.
TEST_F(DrawPixelsBatchDriver, ClearsStoreTheirColourWhateverTheFragmentClamp) {
  struct Case {
    const char* name;
    GLenum format;
    std::array<float, 4> expected;
  } cases[] = {
      {"GL_RGBA32F", GL_RGBA32F, {2.0f, -1.0f, 0.5f, 3.0f}},
      {"GL_RGBA8", GL_RGBA8, {1.0f, 0.0f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint fbo = 0, colour = 0;
    bindRenderbufferFramebuffer(c.format, 8, 8, fbo, colour);
    gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_TRUE));
    gl("glClearColor", 2.0f, -1.0f, 0.5f, 3.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glClampColor", kDpbClampFragmentColor, GLenum(GL_FIXED_ONLY));
    float pixel[4] = {};
    gl("glReadPixels", GLint(3), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(pixel));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(pixel[k], c.expected[size_t(k)], 1.0f / 255) << "channel " << k;
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  }
}

// glCopyPixels of (8, 8, 16, 16) from the 64 x 32 window into a framebuffer
// object samples the window's surface itself: s from 8 / 64 = 0.125 to
// 24 / 64 = 0.375, and, the window's memory rows running down from its top,
// t from 1 - 8 / 32 = 0.75 to 1 - 24 / 32 = 0.25. At raster (4, 4) the
// rectangle covers x and y 4 to 20 of the 32 x 32 framebuffer object. The
// window's red 4 x 4 square at (8, 8) lands at (4, 4); a copy drawn upside
// down would put it at the top of the copied square.
TEST_F(DrawPixelsBatchDriver, ACopyFromTheWindowSamplesItsSurfaceFromTheTop) {
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(8), GLint(8), GLsizei(4), GLsizei(4));
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  GLuint fbo = 0, colour = 0;
  bindRenderbufferFramebuffer(GL_RGBA8, 32, 32, fbo, colour, GL_DRAW_FRAMEBUFFER);
  gl("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glWindowPos2i", GLint(4), GLint(4));
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glCopyPixels", GLint(8), GLint(8), GLsizei(16), GLsizei(16), GLenum(GL_COLOR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u) << "one rectangle, no blit into a temporary";
  const SubmittedCommand* buffer = pipelines[0].lastSubmitted(0x7808);
  ASSERT_NE(buffer, nullptr);
  const std::vector<float> v = qa::test::rectangleVertices(*buffer);
  const float corners[4][4] = {{4, 4, 0.125f, 0.75f}, {20, 4, 0.375f, 0.75f}, {4, 20, 0.125f, 0.25f},
                               {20, 20, 0.375f, 0.25f}};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(v[45 * k + (c < 2 ? c : c + 2)], corners[k][c]) << "component " << c;
  }
  const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
  const qa::test::FragmentEntry* image = tables.entryAt(kDpbImageEntry);
  ASSERT_NE(image, nullptr);
  const qa::test::DecodedSurfaceState state = qa::test::decodeSurfaceState(image->state.data());
  EXPECT_EQ(state.width, 64u) << "the whole window surface";
  EXPECT_EQ(state.height, 32u);

  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), fbo);
  struct Probe {
    GLint x, y;
    uint8_t red, blue;
  };
  for (const Probe& p : {Probe{4, 4, 255, 0}, Probe{7, 7, 255, 0}, Probe{8, 8, 0, 0}, Probe{7, 19, 0, 0},
                         Probe{19, 19, 0, 0}, Probe{3, 3, 0, 255}, Probe{20, 20, 0, 255}}) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    uint8_t texel[4] = {1, 1, 1, 1};
    gl("glReadPixels", p.x, p.y, GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(texel));
    EXPECT_EQ(texel[0], p.red);
    EXPECT_EQ(texel[1], 0);
    EXPECT_EQ(texel[2], p.blue);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

// The image's fragments run the generated program's pixel form over an
// enabled assembly fragment program (here writing blue): a 2 x 1 image of
// distinct bytes and a copy of it land as they are, each one rectangle
// sampling its image, and the next glDrawArrays runs the assembly program
// again.
TEST_F(DrawPixelsBatchDriver, ImagesUnderAnAssemblyProgramAreDrawnAsTheyAre) {
  constexpr GLenum kFragmentProgram = 0x8804, kAsciiFormat = 0x8875;
  GLuint assembly = 0;
  const char* assemblyText = "!!ARBfp1.0\nMOV result.color, {0.0, 0.0, 1.0, 1.0};\nEND\n";
  gl("glGenProgramsARB", GLsizei(1), &assembly);
  gl("glBindProgramARB", kFragmentProgram, assembly);
  gl("glProgramStringARB", kFragmentProgram, kAsciiFormat, GLsizei(std::strlen(assemblyText)),
     static_cast<const void*>(assemblyText));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t image[2][4] = {{200, 10, 30, 255}, {40, 150, 90, 255}};
  GLuint fbo = 0, colour = 0;
  makeRgba8Framebuffer(fbo, colour);
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glEnable", kFragmentProgram);
  gl("glFlush");
  size_t start = kernel().submittedBatches().size();
  gl("glWindowPos2i", GLint(3), GLint(5));
  gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(image));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pipelinesSince(start).size(), 1u) << "the image is one rectangle";
  EXPECT_NE(qa::test::fragmentTablesSince(start).entryAt(kDpbImageEntry), nullptr);
  ASSERT_NO_FATAL_FAILURE(copyTheImageRowAndReadBothRows(image));
  const GLfloat quad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(quad));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4));
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  uint8_t texel[4] = {};
  gl("glReadPixels", GLint(3), GLint(5), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(texel));
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), std::vector<uint8_t>({0, 0, 255, 255}))
      << "the next draw runs the assembly program";
  gl("glDisable", kFragmentProgram);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  gl("glDeleteProgramsARB", GLsizei(1), &assembly);
}

// The same under a GLSL program with a fragment stage: the rectangle
// samples its image on unit 13 through the generated program, which takes
// the stage's slot, and the next glDrawArrays sends the GLSL program's
// fragment kernel again. (Its pixels: DrawPixelsDriver.)
TEST_F(DrawPixelsBatchDriver, ImagesUnderAGlslProgramAreDrawnAsTheyAre) {
  const char* vertexSource = "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n";
  const char* fragmentSource = "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  const GLuint program = gl<GLuint>("glCreateProgram");
  for (const auto& stage : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertexSource},
                            std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragmentSource}}) {
    const GLuint shader = gl<GLuint>("glCreateShader", stage.first);
    gl("glShaderSource", shader, GLsizei(1), &stage.second, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", shader);
    gl("glAttachShader", program, shader);
  }
  gl("glLinkProgram", program);
  GLint linked = 0;
  gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
  ASSERT_EQ(linked, GL_TRUE);
  const uint8_t image[2][4] = {{200, 10, 30, 255}, {40, 150, 90, 255}};
  GLuint fbo = 0, colour = 0;
  makeRgba8Framebuffer(fbo, colour);
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glUseProgram", program);
  const GLfloat quad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(quad));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glFlush");
  // A draw first, so that the program's stage holds the slot the image
  // rectangle takes over.
  size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4));
  std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u);
  const DecodedCommand* programShader = pipelines[0].last(0x7820);
  ASSERT_NE(programShader, nullptr);
  const uint32_t programKernel = programShader->dword(1) & ~63u;
  const auto kernelOf = [](const DrawPipeline& p) {
    const DecodedCommand* shader = p.last(0x7820);
    return shader ? shader->dword(1) & ~63u : 0u;
  };
  start = kernel().submittedBatches().size();
  gl("glWindowPos2i", GLint(3), GLint(5));
  gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(image));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u) << "the image is one rectangle";
  EXPECT_NE(kernelOf(pipelines[0]), 0u);
  EXPECT_NE(kernelOf(pipelines[0]), programKernel) << "the generated program's kernel";
  EXPECT_NE(qa::test::fragmentTablesSince(start).entryAt(kDpbImageEntry), nullptr) << "the image is on unit 13";
  ASSERT_NO_FATAL_FAILURE(copyTheImageRowAndReadBothRows(image));
  start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4));
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 1u);
  EXPECT_EQ(kernelOf(pipelines[0]), programKernel) << "the next draw runs the GLSL program's fragment stage";
  gl("glUseProgram", GLuint(0));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  gl("glDeleteProgram", program);
}

// The cache flush that writes the serial (dword 1: data-cache flush bit 5,
// bits 0, 12 and 20, post-sync write of the serial) before a rectangle
// samples an image: a temporary the copy's blit wrote earlier in the same
// batch must reach memory before the rectangle reads it, so a serial flush
// follows the last read-cache invalidation (dword 1 bits 2, 3, 4, 10, 11)
// ahead of the rectangle; a temporary filled on the CPU (glDrawPixels)
// asks for none there (the batch's opening sequence ends with an
// invalidation). The copied red square lands at the raster position.
TEST_F(DrawPixelsBatchDriver, AnImageTheBatchWroteIsFlushedBeforeTheRectangleSamplesIt) {
  const auto flushedAfterInvalidation = [](const DrawPipeline& pipeline) {
    size_t lastFlush = 0, lastInvalidation = 0;
    for (size_t k = 0; k < pipeline.commands.size(); ++k) {
      const DecodedCommand& c = pipeline.commands[k].command;
      if (c.dword(0) >> 16 != 0x7A00)
        continue;
      if ((c.dword(1) & 0x00FFFFFFu) == 0x00105021u)
        lastFlush = k + 1;
      if ((c.dword(1) & 0xC1Cu) == 0xC1Cu)
        lastInvalidation = k + 1;
    }
    return lastFlush > lastInvalidation;
  };
  GLuint fbo = 0, colour = 0;
  makeRedCorneredFramebuffer(fbo, colour);
  const uint8_t texel[4] = {0, 255, 0, 255};
  struct Case {
    const char* name;
    std::function<void()> draw;
    size_t pipelines;
    bool flushed;
  } cases[] = {
      {"glDrawPixels, filled on the CPU",
       [&texel] {
         gl("glWindowPos2i", GLint(0), GLint(12));
         gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
            static_cast<const void*>(texel));
       },
       1, false},
      {"glCopyPixels, filled by the blit",
       [] {
         gl("glWindowPos2i", GLint(8), GLint(8));
         gl("glCopyPixels", GLint(0), GLint(0), GLsizei(6), GLsizei(6), GLenum(GL_COLOR));
       },
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    c.draw();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), c.pipelines);
    EXPECT_EQ(flushedAfterInvalidation(pipelines.back()), c.flushed);
  }
  for (const GLint at : {8, 11}) {
    uint8_t read[4] = {};
    gl("glReadPixels", at, at, GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read));
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>({255, 0, 0, 255})) << at;
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fbo);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}
