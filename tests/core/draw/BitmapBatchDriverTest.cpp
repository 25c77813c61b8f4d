// glBitmap in the batches the simulated kernel receives on a 64 x 32
// window: each tile of at most 32 x 32 pixels is one rectangle through the
// 3D pipeline, its bits the polygon-stipple pattern, the vertex stages off
// and the four vertices read from the internal vertex buffer; the next
// draw sends its own pipeline again; a GLSL program's inputs are fed from
// the rectangle's attributes wherever its link placed them. Expected words are worked out here
// from the bitmap, the raster position and the window's mirrored rows.
#include "platform/backend/Zivido.h"
#include "tests/hw/PushConstantBlocks.h"
#include "tests/support/DrawPipelines.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedCommand;
using qa::test::DrawPipeline;
using qa::test::LoadedContext;
using qa::test::SubmittedCommand;

class BitmapBatchDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// Flushes and splits the commands since batch \p start at each
  /// primitive.
  static std::vector<DrawPipeline> pipelinesSince(size_t start) {
    gl("glFlush");
    return qa::test::splitAtPrimitives(commandsSince(start));
  }

  /// A 40 x 10 bitmap, five bytes a row padded to eight: byte b of row j
  /// is 16 j + b + 1.
  static std::vector<uint8_t> bitmap40x10() {
    std::vector<uint8_t> bits(8 * 10, 0);
    for (uint32_t j = 0; j < 10; ++j)
      for (uint32_t b = 0; b < 5; ++b)
        bits[8 * j + b] = uint8_t(16 * j + b + 1);
    return bits;
  }

  /// Compiles \p vertex and \p fragment, links them into a new
  /// \p program and makes it current with the raster position at (1, 1).
  static ::testing::AssertionResult useLinkedProgram(const char* vertex, const char* fragment, GLuint& program) {
    program = gl<GLuint>("glCreateProgram");
    for (const auto& stage : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                              std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment}}) {
      const GLuint shader = gl<GLuint>("glCreateShader", stage.first);
      gl("glShaderSource", shader, GLsizei(1), &stage.second, static_cast<const GLint*>(nullptr));
      gl("glCompileShader", shader);
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
    gl("glLinkProgram", program);
    GLint linked = 0;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
    if (linked != GL_TRUE)
      return ::testing::AssertionFailure() << "the program does not link";
    gl("glUseProgram", program);
    gl("glWindowPos2i", GLint(1), GLint(1));
    return ::testing::AssertionSuccess();
  }
};

TEST_F(BitmapBatchDriver, EachTileIsAStippledRectangleThroughThe3DPipeline) {
  const std::vector<uint8_t> bits = bitmap40x10();
  gl("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glWindowPos3f", 5.0f, 7.0f, 0.5f);
  const size_t start = kernel().submittedBatches().size();
  gl("glBitmap", GLsizei(40), GLsizei(10), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
  ASSERT_EQ(pipelines.size(), 2u) << "tiles of 32 x 10 and 8 x 10";

  struct Tile {
    uint32_t firstByte, bytes;
    float x0, x1;
  };
  const Tile tiles[2] = {{0, 4, 5, 37}, {4, 1, 37, 45}};
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const DrawPipeline& p = pipelines[t];
    const DecodedCommand* primitive = &p.commands.back().command;
    EXPECT_EQ(primitive->dword(2), 4u) << "four vertices";
    const DecodedCommand* topology = p.last(0x784B);
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(topology->dword(1) & 0x3Fu, 5u) << "a triangle strip";
    EXPECT_EQ(p.last(0x0680), nullptr) << "no topology filter: only the image draws send one";

    // The window's rows run down: bitmap row j is pattern row 31 - j, the
    // tile's bytes left-aligned.
    const DecodedCommand* pattern = p.last(0x7907);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->Dwords.size(), 33u);
    for (uint32_t j = 0; j < 10; ++j) {
      uint32_t expected = 0;
      for (uint32_t b = 0; b < tiles[t].bytes; ++b)
        expected |= uint32_t(bits[8 * j + tiles[t].firstByte + b]) << (24 - 8 * b);
      EXPECT_EQ(pattern->dword(1 + 31 - j), expected) << "bitmap row " << j;
    }
    // x offset (-5) & 31, y offset (7 - 32) & 31.
    const DecodedCommand* offset = p.last(0x7906);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ((offset->dword(1) >> 8) & 31u, 27u);
    EXPECT_EQ(offset->dword(1) & 31u, 7u);
    const DecodedCommand* windower = p.last(0x7814);
    ASSERT_NE(windower, nullptr);
    EXPECT_EQ((windower->dword(1) >> 4) & 1u, 1u) << "stipple enabled";

    // The vertex stage is off and vertex fetch reads 180-byte vertices.
    const DecodedCommand* vertexStage = p.last(0x7810);
    ASSERT_NE(vertexStage, nullptr);
    EXPECT_EQ(vertexStage->dword(7) & 1u, 0u);
    const DecodedCommand* elements = p.last(0x7809);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements->Dwords.size(), 27u);
    const auto buffers = p.withOpcode(0x7808);
    ASSERT_FALSE(buffers.empty());
    const SubmittedCommand& buffer = *buffers.back();
    EXPECT_EQ(buffer.command.dword(1) & 0xFFFu, 180u);
    EXPECT_EQ(buffer.command.dword(4), 720u);
    // Window rows from the top: y0 = 32 - 7 = 25, the tile's ten rows up
    // to row 15; colour the raster colour; z the raster depth.
    const std::vector<float> v = qa::test::rectangleVertices(buffer);
    const float corners[4][2] = {{tiles[t].x0, 25}, {tiles[t].x1, 25}, {tiles[t].x0, 15}, {tiles[t].x1, 15}};
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(v[45 * k + 0], corners[k][0]) << "vertex " << k;
      EXPECT_EQ(v[45 * k + 1], corners[k][1]) << "vertex " << k;
      EXPECT_EQ(v[45 * k + 2], 0.5f);
      EXPECT_EQ(v[45 * k + 3], 1.0f);
      EXPECT_EQ(v[45 * k + 4], 0.25f);
      EXPECT_EQ(v[45 * k + 5], 0.5f);
      EXPECT_EQ(v[45 * k + 6], 0.75f);
      EXPECT_EQ(v[45 * k + 7], 1.0f);
    }
    // The fixed-function fragment program runs, its colour input fed from
    // attribute 0; the viewport transform is off.
    const DecodedCommand* pixelShader = p.last(0x7820);
    ASSERT_NE(pixelShader, nullptr);
    EXPECT_NE(pixelShader->dword(1) & ~63u, 0u) << "a kernel";
    const DecodedCommand* setup = p.last(0x7813);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->dword(1) & 2u, 0u);
    const DecodedCommand* setupBackend = p.last(0x781F);
    ASSERT_NE(setupBackend, nullptr);
    EXPECT_GE((setupBackend->dword(1) >> 22) & 0x3Fu, 1u) << "the colour is routed";
  }
}

TEST_F(BitmapBatchDriver, TheNextDrawSendsItsOwnPipelineAgain) {
  const std::vector<uint8_t> bits = bitmap40x10();
  gl("glWindowPos2i", GLint(1), GLint(1));
  const size_t start = kernel().submittedBatches().size();
  gl("glBitmap", GLsizei(8), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glVertex2f", -1.0f, -1.0f);
  gl("glVertex2f", 1.0f, -1.0f);
  gl("glVertex2f", 0.0f, 1.0f);
  gl("glEnd");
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
  const DecodedCommand* windower = draw.last(0x7814);
  ASSERT_NE(windower, nullptr);
  EXPECT_EQ((windower->dword(1) >> 4) & 1u, 0u) << "GL_POLYGON_STIPPLE is off";
  const DecodedCommand* topology = draw.last(0x784B);
  ASSERT_NE(topology, nullptr);
  EXPECT_NE(topology->dword(1) & 0x3Fu, 5u);
  EXPECT_NE(draw.last(0x7809), nullptr) << "its own vertex elements";
  EXPECT_NE(draw.last(0x7820), nullptr) << "the pixel shader";
}

// A pixel rectangle marks the whole pipeline for the next draw to send; a
// second pixel rectangle right after it does not send through the draw
// validation the state it writes of its own (the application's client
// vertex array stays enabled throughout): the rectangle's part
// of the batch holds each of these commands once, as the rectangle writes
// it (a strip topology; the vertex stage, which the validation still
// sends with the program's variant, ends off); a bitmap tile's polygon
// stipple is its own too, while an image's is the GL stipple the
// validation sends. A bitmap tile leaves the fragment binding table as it
// was, so the second one sends no render-target entry (48) again; after an
// image the tables are rebuilt. The next ordinary draw sends its own again.
TEST_F(BitmapBatchDriver, APixelRectangleSendsItsOwnStateOnce) {
  struct Opcode {
    const char* name;
    uint32_t opcode;
  } opcodes[] = {
      {"vertex buffers", 0x7808}, {"vertex elements", 0x7809}, {"geometry stage", 0x7811},
      {"hull stage", 0x781B},     {"domain stage", 0x781D},    {"stream output", 0x781E},
      {"topology", 0x784B},       {"stipple pattern", 0x7907}, {"stipple offset", 0x7906},
  };
  const std::vector<uint8_t> bits = bitmap40x10();
  const uint8_t texel[4] = {10, 20, 30, 255};
  struct Call {
    const char* name;
    bool bitmap;
    std::function<void()> draw;
  } calls[] = {
      {"glBitmap", true, [&bits] { gl("glBitmap", GLsizei(8), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, bits.data()); }},
      {"glDrawPixels", false,
       [&texel] {
         gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
            static_cast<const void*>(texel));
       }},
  };
  // The application's vertex array stays enabled across the pixel call.
  static const float triangle[] = {-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(triangle));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glWindowPos2i", GLint(1), GLint(1));
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    call.draw();
    call.draw();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), 4u);
    const DrawPipeline& rectangle = pipelines[2];
    for (const Opcode& o : opcodes) {
      SCOPED_TRACE(o.name);
      EXPECT_EQ(rectangle.withOpcode(o.opcode).size(), 1u);
    }
    const DecodedCommand* vertexStage = rectangle.last(0x7810);
    ASSERT_NE(vertexStage, nullptr);
    EXPECT_EQ(vertexStage->dword(7) & 1u, 0u) << "the rectangle's vertex stage is off";
    const DecodedCommand* topology = rectangle.last(0x784B);
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(topology->dword(1) & 0x3Fu, 5u) << "a triangle strip";
    const DecodedCommand* windower = rectangle.last(0x7814);
    ASSERT_NE(windower, nullptr);
    EXPECT_EQ((windower->dword(1) >> 4 & 1u) != 0, call.bitmap) << "only the bitmap tile is stippled";
    // Fragment binding-table edits: one dword per entry from dword 2 on,
    // the entry's index in bits 23:16.
    bool renderTargetSent = false;
    for (const SubmittedCommand* edit : rectangle.withOpcode(0x7847))
      for (uint32_t k = 2; k < edit->command.Dwords.size(); ++k)
        renderTargetSent |= (edit->command.dword(k) >> 16 & 0xFFu) == 48u;
    EXPECT_EQ(renderTargetSent, !call.bitmap)
        << "the tables are rebuilt after an image only, whose temporary sat in them";
    const DecodedCommand* next = pipelines[3].last(0x7810);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->dword(7) & 1u, 1u) << "the next draw's vertex stage is on";
    EXPECT_NE(pipelines[3].last(0x7808), nullptr) << "the next draw's vertex buffers";
  }
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
}

// A texture sampled earlier in the batch and then drawn into by glBitmap:
// one read-cache invalidation after the sampling draw, before the bitmap's
// rectangle; none when the texture was not sampled.
TEST_F(BitmapBatchDriver, ADrawBufferSampledInTheBatchIsInvalidatedOnce) {
  constexpr GLenum kTexture2d = GL_TEXTURE_2D;
  for (const bool sampled : {true, false}) {
    SCOPED_TRACE(sampled ? "sampled" : "not sampled");
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", kTexture2d, texture);
    gl("glTexParameteri", kTexture2d, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexImage2D", kTexture2d, GLint(0), GLint(GL_RGBA8), GLsizei(16), GLsizei(16), GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), kTexture2d, texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    if (sampled)
      gl("glEnable", kTexture2d);
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glTexCoord2f", 0.5f, 0.5f);
    gl("glVertex2f", -1.0f, -1.0f);
    gl("glVertex2f", 1.0f, -1.0f);
    gl("glVertex2f", 0.0f, 1.0f);
    gl("glEnd");
    gl("glDisable", kTexture2d);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glWindowPos2i", GLint(1), GLint(1));
    const std::vector<uint8_t> bits = bitmap40x10();
    gl("glBitmap", GLsizei(8), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), 2u);
    uint32_t invalidations = 0;
    for (const SubmittedCommand* c : pipelines[1].withOpcode(0x7A00))
      invalidations += (c->command.dword(1) >> 10) & 1u;
    EXPECT_EQ(invalidations, sampled ? 1u : 0u);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// GL_LINEAR fog from 0 to 4 at fog coordinate 2: the bitmap's rectangle
// carries the raster colour as it is and the raster position's fog
// coordinate at every corner, and the GPU fogs it: its pixel-stage
// constants lead with the fog entry, the fog colour, end x scale = 1 and
// scale = 1 / 4, as those of the ordinary draw after it do. The stand-in's
// fragment variants ask for one driver entry, where the fog entry goes.
TEST_F(BitmapBatchDriver, AFoggedBitmapIsFoggedByTheGpuAtTheRasterFogCoordinate) {
  qa::test::StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  constexpr uint32_t kFragmentStage = 4, kDriverEntryCountInBlock = 56;
  uint8_t block[64] = {};
  const uint32_t oneEntry = 1;
  std::memcpy(block + kDriverEntryCountInBlock, &oneEntry, sizeof oneEntry);
  ZividoStageConfig config = {};
  config.block = block;
  config.blockSize = sizeof block;
  backEnd.setStageConfig(kFragmentStage, &config);

  constexpr GLenum kFog = 0x0B60, kFogMode = 0x0B65, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66,
                   kFogCoordSource = 0x8450, kFogCoord = 0x8451, kLinear = 0x2601;
  const float fogColour[4] = {0.375f, 0.625f, 0.875f, 0.5f};
  gl("glFogi", kFogMode, GLint(kLinear));
  gl("glFogf", kFogStart, 0.0f);
  gl("glFogf", kFogEnd, 4.0f);
  gl("glFogfv", kFogColor, fogColour);
  gl("glFogi", kFogCoordSource, GLint(kFogCoord));
  gl("glEnable", kFog);
  gl("glFogCoordf", 2.0f);
  gl("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glWindowPos2i", GLint(1), GLint(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const float fogEntry[6] = {fogColour[0], fogColour[1], fogColour[2], fogColour[3], 1.0f, 0.25f};
  const std::vector<uint8_t> bits = bitmap40x10();
  const float triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(triangle));
  gl("glEnableClientState", GLenum(0x8074));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const bool bitmap : {true, false}) {
      SCOPED_TRACE(bitmap ? "the bitmap" : "the draw after it");
      gl("glFlush");
      const size_t start = kernel().submittedBatches().size();
      if (bitmap) {
        gl("glBitmap", GLsizei(8), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
      } else {
        gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      }
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::vector<DrawPipeline> pipelines = pipelinesSince(start);
      ASSERT_EQ(pipelines.size(), 1u);
      const std::vector<std::vector<uint8_t>> blocks =
          qa::test::sentPushConstantBlocks(kernel(), start, "PUSH_CONSTANTS_PS");
      ASSERT_FALSE(blocks.empty());
      ASSERT_GE(blocks.back().size(), sizeof fogEntry);
      EXPECT_EQ(std::memcmp(blocks.back().data(), fogEntry, sizeof fogEntry), 0) << "the fog entry leads";
      if (!bitmap)
        continue;
      const auto buffers = pipelines[0].withOpcode(0x7808);
      ASSERT_FALSE(buffers.empty());
      const std::vector<float> v = qa::test::rectangleVertices(*buffers.back());
      const float raster[4] = {0.25f, 0.5f, 0.75f, 1.0f};
      for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        for (uint32_t c = 0; c < 4; ++c)
          EXPECT_FLOAT_EQ(v[45 * k + 4 + c], raster[c]) << "colour channel " << c;
        EXPECT_FLOAT_EQ(v[45 * k + 12], 2.0f) << "the fog coordinate";
      }
    }
  }
  gl("glDisableClientState", GLenum(0x8074));
  gl("glDisable", kFog);
  backEnd.reset();
}

// Under a GLSL program with a vertex stage, whose link packs the varyings
// in its own order, each tile's rectangle runs the program's fragment
// kernel (the one the next glDrawArrays sends) and the attribute swizzle
// feeds each input the program reads from the rectangle's attribute for
// it: 0 the colour, 1 the secondary colour, 2 the fog coordinate, 3 + k
// texture coordinate set k. gl_TexCoord[1] declares the sets 0 and 1. The
// set-up backend reads (highest attribute + 2) / 2 rows.
TEST_F(BitmapBatchDriver, UnderAGlslProgramTheSwizzleFeedsEachInputItsRasterAttribute) {
  const char* vertexSource = "#version 120\n"
                             "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color;\n"
                             "  gl_FrontSecondaryColor = gl_SecondaryColor; gl_TexCoord[1] = gl_MultiTexCoord1;\n"
                             "  gl_FogFragCoord = gl_FogCoord; }\n";
  struct Case {
    const char* fragmentBody;
    std::vector<uint32_t> sources;
    uint32_t readLength;
  };
  const Case cases[] = {
      {"gl_FragColor = gl_Color;", {0}, 1},
      {"gl_FragColor = gl_SecondaryColor;", {1}, 1},
      {"gl_FragColor = vec4(gl_FogFragCoord);", {2}, 2},
      {"gl_FragColor = gl_TexCoord[1];", {3, 4}, 3},
      {"gl_FragColor = gl_TexCoord[1] + gl_SecondaryColor * gl_FogFragCoord;", {1, 2, 3, 4}, 3},
  };
  const std::vector<uint8_t> bits = bitmap40x10();
  const GLfloat quad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(quad));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  const auto kernelOf = [](const DrawPipeline& p) {
    const DecodedCommand* shader = p.last(0x7820);
    return shader ? shader->dword(1) & ~63u : 0u;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragmentBody);
    const std::string fragmentSource = std::string("#version 120\nvoid main() { ") + c.fragmentBody + " }\n";
    GLuint program = 0;
    ASSERT_TRUE(useLinkedProgram(vertexSource, fragmentSource.c_str(), program));
    size_t start = kernel().submittedBatches().size();
    gl("glBitmap", GLsizei(40), GLsizei(10), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawPipeline> tiles = pipelinesSince(start);
    start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4));
    const std::vector<DrawPipeline> draw = pipelinesSince(start);
    ASSERT_EQ(draw.size(), 1u);
    ASSERT_EQ(tiles.size(), 2u) << "two stippled rectangles";
    for (const DrawPipeline& p : tiles) {
      EXPECT_NE(p.last(0x7907), nullptr) << "the tile's stipple";
      EXPECT_EQ(kernelOf(p), kernelOf(draw[0])) << "the GLSL program's fragment kernel";
      const DecodedCommand* swizzle = p.last(0x7851);
      const DecodedCommand* setupBackend = p.last(0x781F);
      ASSERT_NE(swizzle, nullptr);
      ASSERT_NE(setupBackend, nullptr);
      const uint32_t count = (setupBackend->dword(1) >> 22) & 0x3Fu;
      ASSERT_EQ(count, c.sources.size()) << "one routed input per attribute read";
      std::vector<uint32_t> sources;
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t source = (swizzle->dword(1 + i / 2) >> (16 * (i % 2))) & 0x1Fu;
        if (i < count)
          sources.push_back(source);
        else
          EXPECT_EQ(source, 0u) << "input " << i << " is not read";
      }
      std::sort(sources.begin(), sources.end());
      EXPECT_EQ(sources, c.sources);
      EXPECT_EQ((setupBackend->dword(1) >> 11) & 0x1Fu, c.readLength) << "read length";
    }
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", program);
  }
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
}

/// A debug context with a linked GLSL program current that reads gl_Color,
/// and the back end's stand-in to count and fail the compiles.
class BitmapVariantDriver : public BitmapBatchDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    BitmapBatchDriver::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    ASSERT_TRUE(useLinkedProgram("#version 120\nvoid main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n",
                                 "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n", program));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", program);
    if (backEnd.ready())
      backEnd.reset();
    BitmapBatchDriver::TearDown();
  }

  /// The texts of the debug log's messages, oldest first; the log is
  /// emptied.
  static std::vector<std::string> takeMessages() {
    std::vector<std::string> messages;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity,
                     &length, text.data()) == 0)
        return messages;
      messages.push_back(text.data());
    }
  }

  /// An 8 x 2 bitmap; the rectangles it was drawn as.
  static std::vector<DrawPipeline> drawBitmap() {
    static const uint8_t bits[2][4] = {{0xA5, 0, 0, 0}, {0x5A, 0, 0, 0}};
    const size_t start = kernel().submittedBatches().size();
    gl("glBitmap", GLsizei(8), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &bits[0][0]);
    return pipelinesSince(start);
  }

  qa::test::StandInBackEnd backEnd;
  GLuint program = 0;
};

// The bitmap's fragment variant is looked up as every draw's is: the key
// the link compiled for asks for no compile and says nothing; flat shading
// is a key of its own, compiled once and, with the debug output on, said
// once ("Fragment shader recompiled due to state change."); known keys are
// found again without either; a new key while the debug output is off is
// compiled without a message.
TEST_F(BitmapVariantDriver, ANewKeyIsCompiledOnceAndSaidOnlyWhileTheDebugOutputIsOn) {
  constexpr GLenum kFlat = 0x1D00, kSmooth = 0x1D01, kAlphaTest = 0x0BC0, kGreater = 0x0204;
  const std::string message = "Fragment shader recompiled due to state change.";
  struct Step {
    const char* what;
    std::function<void()> state;
    bool debugOutput;
    uint32_t compiles;
    size_t messages;
  };
  const Step steps[] = {
      {"the link's key", [] {}, true, 0, 0},
      {"flat shading, a new key", [] { gl("glShadeModel", kFlat); }, true, 1, 1},
      {"flat shading again", [] {}, true, 0, 0},
      {"smooth shading, known", [] { gl("glShadeModel", kSmooth); }, true, 0, 0},
      {"flat shading, known", [] { gl("glShadeModel", kFlat); }, true, 0, 0},
      {"the alpha test, new, debug output off",
       [] {
         gl("glAlphaFunc", kGreater, 0.5f);
         gl("glEnable", kAlphaTest);
       },
       false, 1, 0},
  };
  takeMessages();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gl(step.debugOutput ? "glEnable" : "glDisable", GLenum(GL_DEBUG_OUTPUT));
    step.state();
    backEnd.reset();
    const std::vector<DrawPipeline> tiles = drawBitmap();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_NE(tiles[0].last(0x7907), nullptr) << "a stippled rectangle";
    EXPECT_EQ(backEnd.compileRequests(), step.compiles);
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    const std::vector<std::string> messages = takeMessages();
    ASSERT_EQ(messages.size(), step.messages);
    for (const std::string& text : messages)
      EXPECT_NE(text.find(message), std::string::npos) << text;
  }
  gl("glDisable", kAlphaTest);
  gl("glShadeModel", kSmooth);
}

// A key whose compile fails draws nothing: no rectangle and no
// pixel-shader command reach the batch, and the same key fails again
// without a second compile; the program's other keys still draw.
TEST_F(BitmapVariantDriver, AVariantThatCannotBeCompiledDrawsNothing) {
  constexpr GLenum kFlat = 0x1D00, kSmooth = 0x1D01;
  backEnd.reset();
  backEnd.failCompile(0);
  gl("glShadeModel", kFlat);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    EXPECT_TRUE(drawBitmap().empty()) << "no rectangle";
    for (const SubmittedCommand& c : commandsSince(start))
      EXPECT_NE(c.command.dword(0) >> 16, 0x7820u) << "no pixel-shader command";
    EXPECT_EQ(backEnd.compileRequests(), 1u) << "one compile, which failed";
  }
  gl("glShadeModel", kSmooth);
  const std::vector<DrawPipeline> tiles = drawBitmap();
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_NE(tiles[0].last(0x7820), nullptr);
  glError();
}

} // namespace
