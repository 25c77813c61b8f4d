// Depth and stencil clears in the batches the simulated kernel receives:
// the rectangle pipeline's depth-stencil state (masks, reference,
// operations), its depth and stencil buffers with their relocations, the
// split of a masked packed clear into two pipelines, and the state the
// next draw sends again. A clear its checks refuse writes nothing. With
// HiZ fast clears on, a packed depth-stencil renderbuffer's clear is one
// depth-buffer operation that takes the stencil along when every stencil
// bit is written.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedCommand;
using qa::test::LoadedContext;
using qa::test::SubmittedCommand;

constexpr uint32_t kClearPrimitiveKey = 0x7B000000;

/// What one rectangle pipeline of a clear sent, up to its primitive.
struct ClearPipeline {
  std::vector<SubmittedCommand> commands;
  const DecodedCommand* find(const char* name) const {
    for (const SubmittedCommand& c : commands)
      if (std::string(c.command.name()) == name)
        return &c.command;
    return nullptr;
  }
  const DecodedCommand* findLast(const char* name) const {
    for (auto c = commands.rbegin(); c != commands.rend(); ++c)
      if (std::string(c->command.name()) == name)
        return &c->command;
    return nullptr;
  }
};

class DepthStencilClearBatchDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
  /// HiZ fast clears off: every clear here is an ordinary rectangle
  /// pipeline (HizClearBatchDriverTest has the fast clears).
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableHizFastClear", "1"}};
  }

  /// A framebuffer of an RGBA8 and a \p depthFormat renderbuffer, 16 x 16.
  void bindDepthStencilFramebuffer(GLenum depthFormat, GLenum attachment) {
    GLuint names[2] = {};
    gl("glGenRenderbuffers", GLsizei(2), names);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), names[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), names[1]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), depthFormat, GLsizei(16), GLsizei(16));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       names[0]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), names[1]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFlush");
  }

  /// Flushes and splits the commands since batch \p start at each
  /// primitive; what follows the last primitive is dropped.
  static std::vector<ClearPipeline> pipelinesSince(size_t start) {
    gl("glFlush");
    std::vector<ClearPipeline> found(1);
    for (const SubmittedCommand& c : commandsSince(start)) {
      found.back().commands.push_back(c);
      if (c.command.Header.commandKey() == kClearPrimitiveKey)
        found.emplace_back();
    }
    found.pop_back();
    return found;
  }

  static bool relocatedForWriting(const SubmittedCommand& owner, const DecodedCommand& command, uint32_t dword) {
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    const qa::sim::SubmittedRelocation* r = qa::test::relocationAt(batches[owner.batch], command.byteOffset(dword));
    return r && r->WriteDomain != 0;
  }

  static const SubmittedCommand* owning(const ClearPipeline& p, const DecodedCommand* command) {
    for (const SubmittedCommand& c : p.commands)
      if (&c.command == command)
        return &c;
    return nullptr;
  }
};

// The depth-stencil state of a clear: depth test off, depth writes on for a
// depth clear, stencil test and writes on with REPLACE on pass, the test and
// write masks NOT (stencil bits AND NOT write mask), the value (8 bits) as
// reference.
TEST_F(DepthStencilClearBatchDriverTest, TheClearPipelinesCarryTheirPlanesMasksAndValues) {
  struct Case {
    const char* name;
    GLbitfield mask;
    GLuint writeMask;
    /// Per pipeline: depth written, stencil written, the stencil mask.
    std::vector<std::vector<uint32_t>> pipelines;
  };
  constexpr GLbitfield both = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  const Case cases[] = {
      {"both planes, every stencil bit written", both, 0xFF, {{1, 1, 0xFF}}},
      {"both planes, write mask 0x0F: depth, then stencil", both, 0x0F, {{1, 0, 0}, {0, 1, 0x0F}}},
      {"a write mask past the stencil bits counts its eight", both, 0x1FF, {{1, 1, 0xFF}}},
      {"depth alone", GL_DEPTH_BUFFER_BIT, 0xFF, {{1, 0, 0}}},
      {"stencil alone, write mask 0x30", GL_STENCIL_BUFFER_BIT, 0x30, {{0, 1, 0x30}}},
  };
  bindDepthStencilFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  gl("glClearStencil", GLint(0x1A5));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(3), GLint(2), GLsizei(5), GLsizei(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glStencilMask", c.writeMask);
    const size_t start = kernel().submittedBatches().size();
    gl("glClear", c.mask);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ClearPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), c.pipelines.size());
    for (size_t i = 0; i < pipelines.size(); ++i) {
      SCOPED_TRACE("pipeline " + std::to_string(i));
      const ClearPipeline& p = pipelines[i];
      const bool depth = c.pipelines[i][0] != 0, stencil = c.pipelines[i][1] != 0;
      const DecodedCommand* ds = p.find("DEPTH_STENCIL");
      ASSERT_NE(ds, nullptr);
      EXPECT_EQ(ds->dword(1) & 1u, uint32_t(depth)) << "depth write";
      EXPECT_EQ(ds->dword(1) >> 1 & 1u, 0u) << "no depth test";
      EXPECT_EQ(ds->dword(1) >> 5 & 7u, 0u) << "depth function ALWAYS";
      EXPECT_EQ(ds->dword(1) >> 2 & 3u, stencil ? 3u : 0u) << "stencil write and test";
      if (stencil) {
        EXPECT_EQ(ds->dword(1) >> 23 & 7u, 2u) << "REPLACE on pass";
        EXPECT_EQ(ds->dword(2) >> 24, c.pipelines[i][2]) << "test mask";
        EXPECT_EQ(ds->dword(2) >> 16 & 0xFFu, c.pipelines[i][2]) << "write mask";
        EXPECT_EQ(ds->dword(3) >> 8 & 0xFFu, 0xA5u) << "reference: the value's 8 bits";
      }
      const DecodedCommand* db = p.find("DEPTH_BUFFER");
      const DecodedCommand* sb = p.find("STENCIL_BUFFER");
      ASSERT_NE(db, nullptr);
      ASSERT_NE(sb, nullptr);
      EXPECT_EQ(db->dword(1) >> 28 & 1u, uint32_t(depth)) << "depth-buffer write enable";
      EXPECT_EQ(relocatedForWriting(*owning(p, db), *db, 2), depth) << "the depth buffer, written";
      EXPECT_EQ(sb->dword(1) >> 31, uint32_t(stencil)) << "stencil buffer enable";
      EXPECT_EQ(relocatedForWriting(*owning(p, sb), *sb, 2), stencil) << "the stencil buffer, written";
      if (!depth) {
        // A stencil-only pipeline's depth buffer holds no depth: format
        // code 3, no address, the 16 x 16 stencil buffer's size at level 0
        // and layer 0.
        EXPECT_EQ(db->dword(1) >> 18 & 7u, 3u) << "format code";
        EXPECT_EQ(db->dword(2), 0u) << "no address";
        EXPECT_EQ(db->dword(4), 15u << 18 | 15u << 4) << "size and level";
        EXPECT_EQ(db->dword(5) >> 10 & 0x7FFu, 0u) << "first layer";
      }
      const DecodedCommand* ps = p.find("PIXEL_SHADER_EXTRA");
      ASSERT_NE(ps, nullptr);
      EXPECT_EQ(ps->dword(1) >> 31, 0u) << "no pixel shader";
      const DecodedCommand* statistics = p.findLast("VF_STATISTICS");
      ASSERT_NE(statistics, nullptr);
      EXPECT_EQ(statistics->dword(0) & 1u, 0u) << "statistics off before the pipeline";
    }
  }
}

// A layered depth attachment is cleared layer by layer in one segment: the
// stage commands once, then per layer the depth buffer with that layer as
// its minimum array element and a rectangle.
TEST_F(DepthStencilClearBatchDriverTest, ALayeredAttachmentIsClearedLayerByLayer) {
  constexpr GLsizei layers = 6;
  GLuint textures[2] = {};
  gl("glGenTextures", GLsizei(2), textures);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), textures[0]);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16), layers);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), textures[1]);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_DEPTH_COMPONENT24), GLsizei(16), GLsizei(16),
     layers);
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), textures[0], GLint(0));
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), textures[1], GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<ClearPipeline> rectangles = pipelinesSince(start);
  ASSERT_EQ(rectangles.size(), size_t(layers));
  for (GLsizei layer = 0; layer < layers; ++layer) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    const ClearPipeline& r = rectangles[size_t(layer)];
    const DecodedCommand* depth = r.find("DEPTH_BUFFER");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->dword(5) >> 10 & 0x7FFu, uint32_t(layer)) << "minimum array element";
    EXPECT_EQ(r.find("VERTEX_STAGE") != nullptr, layer == 0) << "one segment: its stage commands once";
    EXPECT_EQ(r.find("DEPTH_STENCIL") != nullptr, layer == 0) << "the depth-stencil state once";
  }
}

// A clear the entry point refuses, or that has nothing to clear, adds
// nothing to the batch.
TEST_F(DepthStencilClearBatchDriverTest, RefusedClearsWriteNothing) {
  bindDepthStencilFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  const std::vector<std::pair<const char*, GLbitfield>> refused = {
      {"a bit no buffer has", GL_DEPTH_BUFFER_BIT | 0x8000},
      {"nothing", 0},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.first);
    const size_t start = kernel().submittedBatches().size();
    gl("glClear", r.second);
    glError();
    EXPECT_EQ(primitivesFlushedSince(start), 0u);
  }
  gl("glStencilMask", GLuint(0));
  gl("glDepthMask", GLboolean(GL_FALSE));
  const size_t start = kernel().submittedBatches().size();
  gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  EXPECT_EQ(primitivesFlushedSince(start), 0u) << "every write masked";
}

// The next draw after a clear sends the depth, stencil and depth-stencil
// state again, since the clear's pipeline replaced them; without the clear
// a second draw of the batch sends none of them.
TEST_F(DepthStencilClearBatchDriverTest, TheNextDrawSendsItsDepthStateAgain) {
  bindDepthStencilFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  const char* const resent[] = {"DEPTH_BUFFER", "STENCIL_BUFFER", "DEPTH_STENCIL", "VERTEX_ELEMENTS", "RASTER"};
  for (bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "a clear between the draws" : "two draws");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    if (cleared)
      gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ClearPipeline> pipelines = pipelinesSince(start);
    ASSERT_EQ(pipelines.size(), cleared ? 3u : 2u);
    const ClearPipeline& last = pipelines.back();
    for (const char* name : resent)
      EXPECT_EQ(last.find(name) != nullptr, cleared) << name;
    if (const DecodedCommand* ds = last.find("DEPTH_STENCIL")) {
      EXPECT_EQ(ds->dword(1) & 0xFu, 0u) << "the draw's own state: no depth or stencil test or write";
    }
  }
}

constexpr uint32_t kDepthOperationKey = 0x78520000;

class HizClearBatchDriverTest : public DepthStencilClearBatchDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }

  /// The depth-buffer operations since batch \p start that do something
  /// (the closing one has no operation bit), with the commands before
  /// each back to the previous one.
  static std::vector<ClearPipeline> operationsSince(size_t start) {
    gl("glFlush");
    std::vector<ClearPipeline> found(1);
    for (const SubmittedCommand& c : commandsSince(start)) {
      found.back().commands.push_back(c);
      if (c.command.Header.commandKey() != kDepthOperationKey)
        continue;
      const qa::test::HizOperationFields f = qa::test::hizOperationFields(c.command);
      if (f.DepthClear || f.StencilClear || f.DepthResolve || f.HizResolve)
        found.emplace_back();
      else
        found.back().commands.clear();
    }
    found.pop_back();
    return found;
  }
};

// The 16 x 16 GL_DEPTH24_STENCIL8 renderbuffer's clears: depth with
// stencil when the write mask covers the eight stencil bits (the value's
// 8 bits in the operation), depth alone by operation and stencil by
// rectangle otherwise; the full-surface bit only for the whole image; the
// operation's depth buffer enables HiZ, and the buffers it clears are
// relocated for writing.
TEST_F(HizClearBatchDriverTest, APackedDepthStencilClearIsOneDepthOperation) {
  struct Case {
    const char* name;
    GLbitfield mask;
    GLuint writeMask;
    bool scissored;
    /// The operation's clear bits (none: no operation) and the rectangles drawn.
    int operationDepth, operationStencil;
    size_t rectangles;
  };
  constexpr GLbitfield both = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  const Case cases[] = {
      {"both planes, every stencil bit written", both, 0xFF, false, 1, 1, 0},
      {"both planes in the scissor box", both, 0xFF, true, 1, 1, 0},
      {"depth alone", GL_DEPTH_BUFFER_BIT, 0xFF, false, 1, 0, 0},
      {"both planes, write mask 0x0F: the stencil drawn", both, 0x0F, false, 1, 0, 1},
      {"stencil alone: drawn", GL_STENCIL_BUFFER_BIT, 0xFF, false, -1, -1, 1},
  };
  bindDepthStencilFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  gl("glClearStencil", GLint(0x1A5));
  gl("glScissor", GLint(3), GLint(2), GLsizei(5), GLsizei(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glStencilMask", c.writeMask);
    gl(c.scissored ? "glEnable" : "glDisable", GLenum(GL_SCISSOR_TEST));
    const size_t start = kernel().submittedBatches().size();
    gl("glClear", c.mask);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(primitivesFlushedSince(start), c.rectangles);
    const std::vector<ClearPipeline> operations = operationsSince(start);
    ASSERT_EQ(operations.size(), c.operationDepth < 0 ? 0u : 1u);
    if (operations.empty())
      continue;
    const ClearPipeline& p = operations[0];
    const qa::test::HizOperationFields f = qa::test::hizOperationFields(p.commands.back().command);
    EXPECT_EQ(f.DepthClear, c.operationDepth == 1);
    EXPECT_EQ(f.StencilClear, c.operationStencil == 1);
    EXPECT_EQ(f.StencilValue, c.operationStencil == 1 ? 0xA5u : 0u);
    EXPECT_EQ(f.FullSurface, !c.scissored);
    const std::vector<uint32_t> corners = {f.X0, f.Y0, f.X1, f.Y1};
    const std::vector<uint32_t> box =
        c.scissored ? std::vector<uint32_t>{3, 2, 8, 6} : std::vector<uint32_t>{0, 0, 16, 16};
    EXPECT_EQ(corners, box);
    const DecodedCommand* db = p.findLast("DEPTH_BUFFER");
    const DecodedCommand* sb = p.findLast("STENCIL_BUFFER");
    ASSERT_NE(db, nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(db->dword(1) >> 22 & 1u, 1u) << "HiZ enabled";
    EXPECT_TRUE(relocatedForWriting(*owning(p, db), *db, 2)) << "the depth buffer, written";
    EXPECT_EQ(relocatedForWriting(*owning(p, sb), *sb, 2), c.operationStencil == 1) << "the stencil buffer, written";
  }
}

// A clear refused by its checks, or with every write masked, sends no
// depth-buffer operation either.
TEST_F(HizClearBatchDriverTest, RefusedClearsSendNoOperation) {
  bindDepthStencilFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  const size_t start = kernel().submittedBatches().size();
  gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | 0x8000));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glStencilMask", GLuint(0));
  gl("glDepthMask", GLboolean(GL_FALSE));
  gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  EXPECT_EQ(operationsSince(start).size(), 0u);
  EXPECT_EQ(primitivesFlushedSince(start), 0u);
}

} // namespace
