// glPushAttrib / glPopAttrib through the loaded driver: the stack's errors,
// and the restored state where the GPU sees it, in the blend and viewport
// records the next draw's batch points at. Field positions are those of the
// command formats: a blend entry's dword 0 holds the write disables in bits
// 0-3 (blue, green, red, alpha), the source colour factor in 26-30, the
// destination colour factor in 21-25 and the blend enable in bit 31; blend
// factors ONE 0x01, SRC_ALPHA 0x03, ONE_MINUS_SRC_ALPHA 0x13, ZERO 0x11.
// Viewport 0's clip record has m00 = width / 2 in dword 0 and m30 = x +
// width / 2 in dword 3; its depth-range record holds minimum and maximum.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/DynamicStateRecords.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLsizei kFramebufferSize = 32;
// The tests of both the attribute stack and the client stack fill their stack to this depth and
// then expect the next push to overflow.
constexpr uint32_t kStackDepth = 16;
constexpr GLbitfield kGlAllAttribBits = 0xFFFFFFFF;
constexpr GLenum kGlTextureBit = 0x40000;
constexpr GLenum kGlEnableBit = 0x2000;
constexpr GLenum kGlTransformBit = 0x1000;
constexpr GLenum kGlViewportBit = 0x800;
constexpr GLenum kGlColorBufferBit = 0x4000;
// Client groups are numbered separately from the server groups: 0x2 means the vertex arrays here,
// but the point group when given to glPushAttrib.
constexpr GLbitfield kGlClientVertexArrayBit = 0x2;
constexpr GLbitfield kGlClientAllAttribBits = 0xFFFFFFFF;

// Takes a field of the given width starting at the low bit: bits(0x80000000, 31, 1) is 1. The
// width must stay below 32, since shifting 1u by 32 is undefined.
uint32_t bits(uint32_t word, uint32_t low, uint32_t width) { return word >> low & ((1u << width) - 1); }

// The bit pattern of the float, copied so that no value conversion takes place: 8.0f becomes
// 0x41000000. Records can then be compared with expected floats exactly.
uint32_t floatWord(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

/// The newest blend and viewport records the batches pointed at.
struct SentRecords {
  /// The common dword, then two dwords per render target.
  std::vector<uint32_t> blend;
  // The 16 dwords of viewport 0's clip record; empty until a batch has pointed at one.
  std::vector<uint32_t> clipViewport;
  // Two dwords, the minimum and then the maximum depth.
  std::vector<uint32_t> depthRange;

  // Skips the common dword: target 0 is at index 1 and target 1 at index 3. The vector must
  // already be filled, so the tests assert that it is not empty before they call this.
  uint32_t entry(uint32_t target) const { return blend[1 + 2 * target]; }
};

class AttributeStackDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
  // here before any GL call is made.
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    framebuffer = makeFramebuffer();
    // Two draw buffers make the driver's state per target visible: a restore that reached target 0
    // alone would show up in the entry of target 1.
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl("glDrawBuffers", GLsizei(2), both);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    // Without a context there is nothing to call into, and the names to delete went with it. The
    // base TearDown runs either way.
    if (Context) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glDeleteFramebuffers", GLsizei(framebuffers.size()), framebuffers.data());
      gl("glDeleteRenderbuffers", GLsizei(renderbuffers.size()), renderbuffers.data());
    }
    LoadedContext::TearDown();
  }

  /// A new framebuffer object with two colour renderbuffers, bound; the
  /// fixture draws into both.
  GLuint makeFramebuffer() {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    // Noted as soon as it exists, so TearDown deletes it whatever happens later in the test.
    framebuffers.push_back(name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    for (GLenum attachment : {GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_COLOR_ATTACHMENT1)}) {
      GLuint rb = 0;
      gl("glGenRenderbuffers", GLsizei(1), &rb);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), rb);
      // Both attachments get the same size and format, which gives a matching pair for drawing
      // into both at once.
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), kFramebufferSize, kFramebufferSize);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), rb);
      renderbuffers.push_back(rb);
    }
    return name;
  }

  // Draws, flushes so that the batch reaches the kernel, and decodes what was submitted. The
  // result accumulates in the fixture: if the new batches point at no new record of some kind, the
  // earlier one is returned, as it is still the state in force.
  SentRecords drawAndRead() {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    reader.readNewBatches([this](const DecodedCommand& c, uint64_t heap) {
      const std::string name = c.name();
      // The low bits of the pointer dword are not part of the offset and are masked off, 6 bits
      // for the blend and clip records and 5 for the depth range. A blend record is read as 17
      // dwords: the common one and two for each of 8 targets.
      if (name == "BLEND_STATE_POINTERS")
        sent.blend = DynamicStateReader::record(heap, c.dword(1) & ~63u, 17);
      else if (name == "CLIP_VIEWPORT_POINTERS")
        sent.clipViewport = DynamicStateReader::record(heap, c.dword(1) & ~63u, 16);
      else if (name == "DEPTH_RANGE_VIEWPORT_POINTERS")
        sent.depthRange = DynamicStateReader::record(heap, c.dword(1) & ~31u, 2);
    });
    return sent;
  }

  /// The relocation targets of the vertex-buffer entries the last batch's
  /// draws point at: a draw reads an array's buffer through one of them.
  static std::vector<uint32_t> vertexBufferTargets() {
    // Ends the batch, so the draws made since the previous flush are submitted before the last
    // batch is read.
    gl("glFlush");
    sim::SubmittedBatch batch;
    // The function returns a value, so the ASSERT macros, which return nothing, cannot be used in
    // it.
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    std::vector<uint32_t> targets;
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      if (std::string(c.name()) != "VERTEX_BUFFERS")
        continue;
      // After the header dword each entry takes 4 dwords, and the address is the second of them:
      // dword 2 for the first entry, dword 6 for the next. With 5 dwords in all, 2 < 5 admits one
      // entry and 6 < 5 ends the loop. Entries without a relocation are left out.
      for (uint32_t k = 0; 1 + 4 * k + 1 < c.Dwords.size(); ++k)
        if (const sim::SubmittedRelocation* r = relocationAt(batch, c.byteOffset(1 + 4 * k + 1)))
          targets.push_back(r->TargetHandle);
    }
    return targets;
  }

  // The object made by SetUp, kept so that a test can bind it again after switching to the window.
  GLuint framebuffer = 0;
  // Everything makeFramebuffer created, listed for deletion in TearDown.
  std::vector<GLuint> framebuffers, renderbuffers;
  DynamicStateReader reader;
  // Kept from one drawAndRead to the next, so it describes the latest known state and not just the
  // last batch.
  SentRecords sent;
};

TEST_F(AttributeStackDriver, SixteenLevelsFitAndTheEmptyStackUnderflows) {
  for (uint32_t i = 0; i < kStackDepth; ++i) {
    gl("glPushAttrib", GLbitfield(kGlAllAttribBits));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "push " << i + 1;
  }
  // The refused push must not add or replace a level. That is checked below, where exactly sixteen
  // pops succeed and the next one underflows.
  gl("glPushAttrib", GLbitfield(kGlAllAttribBits));
  EXPECT_EQ(glError(), GLenum(GL_STACK_OVERFLOW)) << "the 17th push";
  for (uint32_t i = 0; i < kStackDepth; ++i) {
    gl("glPopAttrib");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "pop " << i + 1;
  }
  gl("glPopAttrib");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW));
}

TEST_F(AttributeStackDriver, InsideBeginEndTheStackRefuses) {
  // One level is on the stack before glBegin, so a pop inside the pair has something to take and
  // its error cannot be mistaken for an underflow.
  gl("glPushAttrib", GLbitfield(kGlEnableBit));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkErrorsInsideBeginEnd(
      {
          {"push", [] { gl("glPushAttrib", GLbitfield(kGlEnableBit)); }, GL_INVALID_OPERATION},
          {"pop", [] { gl("glPopAttrib"); }, GL_INVALID_OPERATION},
      },
      GL_TRIANGLES);
  // The two pops count the levels that are left. The first succeeds, so the refused pop took
  // nothing; the second underflows, so the refused push added nothing.
  gl("glPopAttrib");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the first push is still there";
  gl("glPopAttrib");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW)) << "and only it";
}

TEST_F(AttributeStackDriver, TheEnableGroupDisablesBlendingInEveryTarget) {
  // Pushed while blending has its default, off. The enable that follows applies to every draw
  // buffer, so the pop has to undo it for both targets.
  gl("glPushAttrib", GLbitfield(kGlEnableBit));
  gl("glEnable", GLenum(GL_BLEND));
  SentRecords s = drawAndRead();
  ASSERT_FALSE(s.blend.empty());
  // Confirms that the enable reached the GPU record, so the zeros expected after the pop are a
  // change and not the initial state.
  ASSERT_EQ(bits(s.entry(0), 31, 1), 1u) << "blending before the pop";
  gl("glPopAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  s = drawAndRead();
  for (uint32_t target = 0; target < 2; ++target)
    EXPECT_EQ(bits(s.entry(target), 31, 1), 0u) << "target " << target;
}

TEST_F(AttributeStackDriver, TheColourBufferGroupRestoresFactorsAndMasks) {
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  gl("glPushAttrib", GLbitfield(kGlColorBufferBit));
  // The factors, the red mask and the enable are all changed after the push, so each field checked
  // at the end differs from what the pop finds.
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
  gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  gl("glDisable", GLenum(GL_BLEND));
  SentRecords s = drawAndRead();
  ASSERT_FALSE(s.blend.empty());
  // The field holds write disables, not enables: blue is bit 0, green bit 1 and red bit 2, so
  // masking red alone gives 4, and 0 means that every channel is written.
  ASSERT_EQ(bits(s.entry(0), 0, 4), 4u) << "red disabled before the pop";
  gl("glPopAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  s = drawAndRead();
  for (uint32_t target = 0; target < 2; ++target) {
    EXPECT_EQ(bits(s.entry(target), 31, 1), 1u) << "blending, target " << target;
    EXPECT_EQ(bits(s.entry(target), 26, 5), 0x03u) << "GL_SRC_ALPHA, target " << target;
    EXPECT_EQ(bits(s.entry(target), 21, 5), 0x13u) << "GL_ONE_MINUS_SRC_ALPHA, target " << target;
    EXPECT_EQ(bits(s.entry(target), 0, 4), 0u) << "every channel written, target " << target;
  }
}

TEST_F(AttributeStackDriver, TheViewportGroupRestoresTheRecordAndTheDepthRange) {
  gl("glViewport", GLint(0), GLint(0), GLsizei(16), GLsizei(16));
  gl("glDepthRange", GLdouble(0.25), GLdouble(0.75));
  gl("glPushAttrib", GLbitfield(kGlViewportBit));
  // Both the size and the origin change, and the depth range opens to the full 0 to 1, so the pop
  // has the viewport record and the depth-range record to write again.
  gl("glViewport", GLint(4), GLint(0), GLsizei(8), GLsizei(8));
  gl("glDepthRange", GLdouble(0), GLdouble(1));
  SentRecords s = drawAndRead();
  ASSERT_FALSE(s.clipViewport.empty() || s.depthRange.empty());
  // Half of the 8 pixel width set after the push, which shows that the second viewport had reached
  // the record.
  ASSERT_EQ(s.clipViewport[0], floatWord(4)) << "m00 before the pop";
  gl("glPopAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  s = drawAndRead();
  EXPECT_EQ(s.clipViewport[0], floatWord(8)) << "m00 = 16 / 2";
  EXPECT_EQ(s.clipViewport[3], floatWord(8)) << "m30 = 0 + 16 / 2";
  EXPECT_EQ(s.clipViewport[2], floatWord(0.25f)) << "Z scale (0.75 - 0.25) / 2";
  EXPECT_EQ(s.depthRange[0], floatWord(0.25f));
  EXPECT_EQ(s.depthRange[1], floatWord(0.75f));
}

// Saved from the window, restored over a framebuffer object: the object's
// list is not the window's to set. With two draw buffers target 1 blends by
// its own enable; with one every target takes target 0's state.
TEST_F(AttributeStackDriver, AWindowSelectionLeavesAFramebufferObjectsDrawBuffersAlone) {
  // The push happens with the window bound, so the draw buffer selection it saves is the window's
  // and not that of the two-target object.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glPushAttrib", GLbitfield(kGlColorBufferBit));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glPopAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Enables blending for target 1 alone. If the pop had cut the object's list to one buffer,
  // target 1 would follow target 0 and show blending off.
  gl("glEnablei", GLenum(GL_BLEND), GLuint(1));
  const SentRecords s = drawAndRead();
  ASSERT_FALSE(s.blend.empty());
  EXPECT_EQ(bits(s.entry(0), 31, 1), 0u);
  EXPECT_EQ(bits(s.entry(1), 31, 1), 1u) << "target 1 is still one of the object's two draw buffers";
}

// The colour index is part of the current group: a pop of that group gives
// back the index of the push (read through glGetFloatv), a pop of another
// group leaves the one set since.
TEST_F(AttributeStackDriver, TheCurrentGroupGivesTheColourIndexBack) {
  constexpr GLenum kGlCurrentIndex = 0x0B01;
  constexpr GLbitfield kGlCurrentBit = 0x1, kGlLightingBit = 0x40;
  const struct {
    const char* what;
    GLbitfield mask;
    float expected;
  } cases[] = {{"current group", kGlCurrentBit, 5.5f}, {"lighting group", kGlLightingBit, 9.0f}};
  // Both cases run in one context, so the first command of each round sets the index again,
  // whatever the last one left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fractional value shows that the index is saved as a float; stored as an integer, 5.5 could
    // not come back.
    gl("glIndexf", 5.5f);
    gl("glPushAttrib", c.mask);
    gl("glIndexi", GLint(9));
    // Starts at 0, which neither query expects, so a query that wrote nothing would be noticed.
    GLfloat index = 0;
    gl("glGetFloatv", kGlCurrentIndex, &index);
    ASSERT_EQ(index, 9.0f);
    gl("glPopAttrib");
    gl("glGetFloatv", kGlCurrentIndex, &index);
    EXPECT_EQ(index, c.expected);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// Each group read back through the queries: a pop of the group gives back
// what its setters stored before the push, a pop of another group leaves
// what they stored since.
TEST_F(AttributeStackDriver, EachGroupGivesBackWhatItsSettersStored) {
  constexpr GLbitfield kGlPixelModeBit = 0x20, kGlEvalBit = 0x10000, kGlListBit = 0x20000;
  constexpr GLenum kGlAutoNormal = 0x0D80, kGlMap1Vertex3 = 0x0D97, kGlMap2Color4 = 0x0DB0;
  constexpr GLenum kGlMap1GridDomain = 0x0DD0, kGlMap1GridSegments = 0x0DD1;
  constexpr GLenum kGlMap2GridDomain = 0x0DD2, kGlMap2GridSegments = 0x0DD3;
  constexpr GLenum kGlListBase = 0x0B32;
  constexpr GLenum kGlMapColor = 0x0D10, kGlIndexShift = 0x0D12, kGlIndexOffset = 0x0D13;
  constexpr GLenum kGlRedScale = 0x0D14, kGlZoomX = 0x0D16, kGlZoomY = 0x0D17;
  constexpr GLenum kGlIndexClearValue = 0x0C20, kGlIndexWritemask = 0x0C21;
  constexpr GLbitfield kGlPointBit = 0x2, kGlLineBit = 0x4, kGlPolygonBit = 0x8, kGlLightingBit = 0x40;
  constexpr GLbitfield kGlFogBit = 0x80, kGlDepthBufferBit = 0x100, kGlAccumBufferBit = 0x200;
  constexpr GLbitfield kGlStencilBufferBit = 0x400, kGlHintBit = 0x8000, kGlScissorBit = 0x80000;
  constexpr GLbitfield kGlMultisampleBit = 0x20000000;
  constexpr GLenum kGlFogDensity = 0x0B62, kGlPerspectiveCorrectionHint = 0x0C50, kGlPointSize = 0x0B11;
  constexpr GLenum kGlLineStipplePattern = 0x0B25, kGlLineStippleRepeat = 0x0B26, kGlAccumClearValue = 0x0B80;
  constexpr GLenum kGlShadeModel = 0x0B54, kGlFlat = 0x1D00, kGlSmooth = 0x1D01;
  using Values = std::vector<float>;
  auto floats = [](GLenum pname, size_t n) {
    // Filled with -99, a value that no case expects, so a query that fails or returns too few
    // values shows up in the comparison.
    Values v(n, -99.0f);
    gl("glGetFloatv", pname, v.data());
    return v;
  };
  auto integers = [](GLenum pname, size_t n) {
    // Read as integers and then converted, so that enums and masks can share a vector with floats.
    // The values in the table are small enough for a float to hold exactly.
    std::vector<GLint> v(n, -99);
    gl("glGetIntegerv", pname, v.data());
    return Values(v.begin(), v.end());
  };
  auto enabled = [](GLenum cap) { return float(gl<GLboolean>("glIsEnabled", cap)); };
  const struct {
    const char* what;
    // The group must save the state; the other one must leave it alone. Both are tried with the
    // same stored values.
    GLbitfield group, other;
    /// Stores the state of step 0 (before the push) or 1 (after it).
    void (*store)(int step);
    // A std::function because the readers capture the query helpers above by reference. The store
    // functions capture nothing, so a plain pointer is enough for them.
    std::function<Values()> read;
    // What the reader must return after step 0 and after step 1. The two must differ, or the
    // restore could not be seen.
    Values before, after;
  } cases[] = {
      {"map grids", kGlEvalBit, kGlListBit,
       [](int s) {
         // Both grids are set with different numbers for each parameter, so swapped or misplaced
         // fields would not match.
         gl("glMapGrid1f", GLint(s ? 7 : 3), s ? -1.0f : 0.25f, s ? 2.0f : 0.75f);
         gl("glMapGrid2f", GLint(s ? 9 : 4), s ? 1.0f : 0.0f, s ? 3.0f : 0.5f, GLint(s ? 11 : 6), s ? 5.0f : 0.125f,
            s ? 6.0f : 0.625f);
       },
       [&] {
         // The order here fixes the order of the expected lists: the segments and domain of the
         // first grid, then the two segment counts and four domain limits of the second, nine
         // values in all.
         Values v = integers(kGlMap1GridSegments, 1);
         for (float f : floats(kGlMap1GridDomain, 2))
           v.push_back(f);
         for (float f : integers(kGlMap2GridSegments, 2))
           v.push_back(f);
         for (float f : floats(kGlMap2GridDomain, 4))
           v.push_back(f);
         return v;
       },
       {3, 0.25f, 0.75f, 4, 6, 0, 0.5f, 0.125f, 0.625f}, {7, -1, 2, 9, 11, 1, 3, 5, 6}},
      {"automatic normals and map enables", kGlEvalBit, kGlPixelModeBit,
       [](int s) {
         // The capabilities are on at the push and off afterwards, so the pop must switch them on
         // again, which their default of off would not do.
         for (GLenum cap : {kGlAutoNormal, kGlMap1Vertex3, kGlMap2Color4})
           gl(s ? "glDisable" : "glEnable", cap);
       },
       [&] { return Values{enabled(kGlAutoNormal), enabled(kGlMap1Vertex3), enabled(kGlMap2Color4)}; }, {1, 1, 1},
       {0, 0, 0}},
      {"list base", kGlListBit, kGlEvalBit, [](int s) { gl("glListBase", GLuint(s ? 200 : 17)); },
       [&] { return integers(kGlListBase, 1); }, {17}, {200}},
      {"pixel zoom", kGlPixelModeBit, kGlListBit, [](int s) { gl("glPixelZoom", s ? -2.0f : 1.5f, s ? 4.0f : 0.5f); },
       [&] { return Values{floats(kGlZoomX, 1)[0], floats(kGlZoomY, 1)[0]}; }, {1.5f, 0.5f}, {-2, 4}},
      {"pixel transfer", kGlPixelModeBit, kGlColorBufferBit,
       [](int s) {
         // Mixes signed integers, a switch and a float scale, as the group has to keep each kind
         // of transfer parameter.
         gl("glPixelTransferi", kGlIndexShift, GLint(s ? -3 : 2));
         gl("glPixelTransferi", kGlIndexOffset, GLint(s ? 40 : 5));
         gl("glPixelTransferi", kGlMapColor, GLint(s ? 0 : 1));
         gl("glPixelTransferf", kGlRedScale, s ? 0.25f : 2.0f);
       },
       [&] {
         return Values{integers(kGlIndexShift, 1)[0], integers(kGlIndexOffset, 1)[0], integers(kGlMapColor, 1)[0],
                       floats(kGlRedScale, 1)[0]};
       },
       {2, 5, 1, 2}, {-3, 40, 0, 0.25f}},
      {"clear index and index mask", kGlColorBufferBit, kGlPixelModeBit,
       [](int s) {
         gl("glClearIndex", s ? 12.5f : 3.0f);
         // The two masks, 0x0F and 0xF0, have no bit in common, so a mix of the saved and the
         // later mask would match neither.
         gl("glIndexMask", GLuint(s ? 0xF0 : 0x0F));
       },
       [&] { return Values{floats(kGlIndexClearValue, 1)[0], integers(kGlIndexWritemask, 1)[0]}; }, {3, 0x0F},
       {12.5f, 0xF0}},
      {"fog density", kGlFogBit, kGlHintBit, [](int s) { gl("glFogf", kGlFogDensity, s ? 0.5f : 2.0f); },
       [&] { return floats(kGlFogDensity, 1); }, {2}, {0.5f}},
      {"perspective hint", kGlHintBit, kGlFogBit,
       [](int s) { gl("glHint", kGlPerspectiveCorrectionHint, GLenum(s ? GL_NICEST : GL_FASTEST)); },
       [&] { return integers(kGlPerspectiveCorrectionHint, 1); }, {GL_FASTEST}, {GL_NICEST}},
      {"point size", kGlPointBit, kGlLineBit, [](int s) { gl("glPointSize", s ? 6.0f : 3.0f); },
       [&] { return floats(kGlPointSize, 1); }, {3}, {6}},
      {"line stipple", kGlLineBit, kGlPointBit,
       [](int s) { gl("glLineStipple", GLint(s ? 3 : 2), GLushort(s ? 0xF0F0 : 0x00FF)); },
       [&] { return Values{integers(kGlLineStipplePattern, 1)[0], integers(kGlLineStippleRepeat, 1)[0]}; },
       {0x00FF, 2}, {0xF0F0, 3}},
      {"cull face and polygon offset", kGlPolygonBit, kGlDepthBufferBit,
       [](int s) {
         // The face, the factor and the units all change between the steps, so each has to be
         // restored in its own right.
         gl("glCullFace", GLenum(s ? GL_FRONT : GL_BACK));
         gl("glPolygonOffset", s ? 2.0f : 1.0f, s ? 4.0f : 3.0f);
       },
       [&] {
         return Values{integers(GL_CULL_FACE_MODE, 1)[0], floats(GL_POLYGON_OFFSET_FACTOR, 1)[0],
                       floats(GL_POLYGON_OFFSET_UNITS, 1)[0]};
       },
       {GL_BACK, 1, 3}, {GL_FRONT, 2, 4}},
      {"depth function and clear value", kGlDepthBufferBit, kGlStencilBufferBit,
       [](int s) {
         // 0.25 and 0.75 are exact in binary, so the clear value passes from double to float
         // without rounding and can be compared for equality.
         gl("glDepthFunc", GLenum(s ? GL_GREATER : GL_LEQUAL));
         gl("glClearDepth", s ? 0.25 : 0.75);
       },
       [&] { return Values{integers(GL_DEPTH_FUNC, 1)[0], floats(GL_DEPTH_CLEAR_VALUE, 1)[0]}; },
       {GL_LEQUAL, 0.75f}, {GL_GREATER, 0.25f}},
      {"stencil function and clear value", kGlStencilBufferBit, kGlDepthBufferBit,
       [](int s) {
         // Function, reference and clear value change while the compare mask stays 0xFF, wide
         // enough to hold the references 2 and 5.
         gl("glStencilFunc", GLenum(s ? GL_LESS : GL_EQUAL), GLint(s ? 5 : 2), GLuint(0xFF));
         gl("glClearStencil", GLint(s ? 7 : 3));
       },
       [&] {
         return Values{integers(GL_STENCIL_FUNC, 1)[0], integers(GL_STENCIL_REF, 1)[0],
                       integers(GL_STENCIL_CLEAR_VALUE, 1)[0]};
       },
       {GL_EQUAL, 2, 3}, {GL_LESS, 5, 7}},
      {"accumulation clear value", kGlAccumBufferBit, kGlColorBufferBit,
       [](int s) { gl("glClearAccum", s ? 0.5f : 0.25f, 0.0f, s ? -1.0f : 1.0f, 0.0f); },
       [&] { return floats(kGlAccumClearValue, 4); }, {0.25f, 0, 1, 0}, {0.5f, 0, -1, 0}},
      {"shade model", kGlLightingBit, kGlFogBit, [](int s) { gl("glShadeModel", GLenum(s ? kGlFlat : kGlSmooth)); },
       [&] { return integers(kGlShadeModel, 1); }, {kGlSmooth}, {kGlFlat}},
      {"sample coverage", kGlMultisampleBit, kGlScissorBit,
       [](int s) { gl("glSampleCoverage", s ? 0.25f : 0.75f, GLboolean(s ? GL_TRUE : GL_FALSE)); },
       [&] { return Values{floats(GL_SAMPLE_COVERAGE_VALUE, 1)[0], integers(GL_SAMPLE_COVERAGE_INVERT, 1)[0]}; },
       {0.75f, 0}, {0.25f, 1}},
      {"scissor box", kGlScissorBit, kGlMultisampleBit,
       [](int s) { gl("glScissor", GLint(s ? 4 : 1), GLint(s ? 5 : 2), GLsizei(s ? 6 : 3), GLsizei(s ? 7 : 4)); },
       [&] { return integers(GL_SCISSOR_BOX, 4); }, {1, 2, 3, 4}, {4, 5, 6, 7}},
  };
  // Each case goes through two rounds. For the list base, 17 is stored and pushed and 200 stored
  // after it; popping the list group gives 17 again, while popping the evaluator group leaves 200.
  for (const auto& c : cases) {
    for (const bool own : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (own ? ", its own group" : ", another group"));
      // Also clears away what the previous round left, since the round with the other group ends
      // in the state of step 1.
      c.store(0);
      // Checks setter and query before the stack comes into play, so a failure here points at them
      // and not at the push or pop.
      ASSERT_EQ(c.read(), c.before);
      gl("glPushAttrib", own ? c.group : c.other);
      c.store(1);
      ASSERT_EQ(c.read(), c.after);
      gl("glPopAttrib");
      EXPECT_EQ(c.read(), own ? c.before : c.after);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }
}

// The pushing default form counts on the same stack.
TEST_F(AttributeStackDriver, TheClientStackHoldsSixteenLevelsOfEitherPush) {
  for (uint32_t i = 0; i < kStackDepth; ++i) {
    // Alternates the two calls, the plain one for even levels. Neither form can have a limit of
    // its own, or more than sixteen levels would fit.
    gl(i % 2 ? "glPushClientAttribDefaultEXT" : "glPushClientAttrib", GLbitfield(kGlClientAllAttribBits));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "push " << i + 1;
  }
  // With the stack full, both forms must refuse. The sixteen pops and the underflow after them
  // show that the refused calls added no level.
  for (const char* push : {"glPushClientAttrib", "glPushClientAttribDefaultEXT"}) {
    gl(push, GLbitfield(kGlClientAllAttribBits));
    EXPECT_EQ(glError(), GLenum(GL_STACK_OVERFLOW)) << push;
  }
  for (uint32_t i = 0; i < kStackDepth; ++i) {
    gl("glPopClientAttrib");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "pop " << i + 1;
  }
  gl("glPopClientAttrib");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW));
}

TEST_F(AttributeStackDriver, InsideBeginEndTheClientCallsRefuse) {
  // Gives the refused pop a level that it could have taken, as in the test of the server stack.
  gl("glPushClientAttrib", GLbitfield(kGlClientVertexArrayBit));
  std::vector<ErrorCase> refused;
  // glClientAttribDefaultEXT resets the client state without pushing, but between glBegin and
  // glEnd it has to be refused like the two pushes.
  for (const char* call : {"glPushClientAttrib", "glPushClientAttribDefaultEXT", "glClientAttribDefaultEXT"})
    refused.push_back({call, [call] { gl(call, GLbitfield(kGlClientVertexArrayBit)); }, GL_INVALID_OPERATION});
  refused.push_back({"glPopClientAttrib", [] { gl("glPopClientAttrib"); }, GL_INVALID_OPERATION});
  checkErrorsInsideBeginEnd(refused, GL_TRIANGLES);
  // Exactly one pop may succeed now. A push that got through would let the second one succeed, and
  // a pop that got through would make this first one underflow.
  gl("glPopClientAttrib");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPopClientAttrib");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW)) << "only the first push was made";
}

// The defaults leave no array enabled, so the draw fetches nothing from
// the buffer; the pop puts the array back.
TEST_F(AttributeStackDriver, TheClientDefaultsDisableTheArraysAndThePopRestoresThem) {
  // Three vertices of four floats, 48 bytes in all; the stride of 16 given below is the size of
  // one vertex.
  static const float kPositions[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof kPositions), static_cast<const void*>(kPositions),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
     static_cast<const void*>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  // The fixed-function vertex program reads the position from the array's
  // buffer and the current colour from its upload stream.
  const std::vector<uint32_t> withArray = vertexBufferTargets();
  ASSERT_EQ(withArray.size(), 2u) << "the array's buffer and the current colour";

  gl("glPushClientAttribDefaultEXT", GLbitfield(kGlClientVertexArrayBit));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Checks handle by handle that the draw made after the defaults points at none of the buffers
  // the first draw used.
  for (uint32_t target : vertexBufferTargets())
    EXPECT_EQ(std::count(withArray.begin(), withArray.end(), target), 0) << "no array is fetched";

  gl("glPopClientAttrib");
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The same handles in the same order: the array reads from its own buffer again, not just from
  // some buffer.
  EXPECT_EQ(vertexBufferTargets(), withArray) << "the saved array again";
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

// The record's reference keeps a deleted buffer, and with it its kernel
// buffer, until the pop lets it go: the buffer manager then keeps the idle
// kernel buffer and gives it to the next store of its size, so that store
// makes no kernel buffer of its own. While the record holds the deleted
// buffer, a store of the same size needs a new one.
TEST_F(AttributeStackDriver, APopLetsTheDeletedBuffersKernelBufferGoToTheNextStoreOfItsSize) {
  constexpr GLsizeiptr kStoreBytes = 96 * 1024;
  // Makes a buffer with a store of the fixed size and no data. Each call has the same size and
  // usage, so an idle kernel buffer left by one can serve the next.
  const auto store = [](GLuint& name) {
    gl("glGenBuffers", GLsizei(1), &name);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), kStoreBytes, static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
  };
  // Counts the kernel's create calls. The difference between two readings tells whether a store
  // got a new kernel buffer or took an idle one.
  const auto creates = [] { return kernel().ioctlCount(M407_IOCTL_GEM_CREATE); };
  GLuint first = 0;
  store(first);
  // Makes attribute 0 refer to the buffer, so the push that follows records a reference to it
  // along with the array.
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
     static_cast<const void*>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glPushClientAttrib", GLbitfield(kGlClientVertexArrayBit));
  // Deletes the name while the pushed record still refers to the buffer, which keeps the storage
  // alive.
  gl("glDeleteBuffers", GLsizei(1), &first);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const unsigned beforeHeld = creates();
  GLuint whileHeld = 0;
  store(whileHeld);
  EXPECT_EQ(creates(), beforeHeld + 1) << "the deleted buffer still holds its kernel buffer";
  gl("glDeleteBuffers", GLsizei(1), &whileHeld);

  gl("glPopClientAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Taken after the pop, as the baseline for the rounds below: taking an idle buffer and giving it
  // back must not change the number of live kernel objects.
  const unsigned live = kernel().liveObjectCount();
  // Repeated because each round deletes its buffer at the end, and the next must find that kernel
  // buffer idle and take it again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const unsigned before = creates();
    GLuint next = 0;
    store(next);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(creates(), before) << "an idle kernel buffer of the size is taken again";
    EXPECT_EQ(kernel().liveObjectCount(), live);
    gl("glDeleteBuffers", GLsizei(1), &next);
  }
}

/// A compatibility context whose fragment stage samples texture unit 3.
class AttributeStackSamplingDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  // Runs the base SetUp first and stops if it failed, since the program needs a context to be
  // compiled in.
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    // The vertex shader gives a constant position and so needs no array, and the fragment shader
    // samples at a fixed coordinate. What the draw depends on is the texture and sampler state of
    // the one unit.
    const GLuint program = linkedOf(
        {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n"},
         {GL_FRAGMENT_SHADER,
          "#version 130\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, vec2(0.5)); }\n"}});
    gl("glUseProgram", program);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "s"), GLint(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// A one-level RGBA8 texture of \p size x \p size bound to unit 3.
  static GLuint textureOnUnitThree(GLsizei size) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    // Leaves unit 3 active on return, which the test relies on when it changes the filter of the
    // new texture straight afterwards.
    gl("glActiveTexture", GLenum(GL_TEXTURE3));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), size, size);
    // Replaces the default minification filter, which uses mipmaps, and is the setting the pop is
    // expected to bring back.
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
    return name;
  }

  /// What a draw samples on unit 3: the texture's width and the sampler's
  /// minification filter (dword 0 bits 14-16: 0 nearest, 1 linear).
  struct Sampled {
    // The two start values, 0 and 99, cannot come from a bound texture or a 3-bit field, so a
    // missing table entry fails the comparison instead of passing by chance.
    uint32_t width = 0;
    uint32_t minFilter = 99;
  };
  Sampled drawAndSample() {
    // Batches submitted so far. The tables are read from this point on, so earlier draws do not
    // count.
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = fragmentTablesSince(start);
    Sampled sampled;
    if (const FragmentEntry* entry = tables.entryAt(kFragmentTextureEntryBase))
      sampled.width = decodeSurfaceState(entry->state.data()).width;
    // Reads the filter when a whole sampler record of four dwords was found; otherwise the value
    // stays 99.
    if (tables.firstSampler.size() == 4)
      sampled.minFilter = bits(tables.firstSampler[0], 14, 3);
    return sampled;
  }
};

// Unit 3 gets its saved texture back, with the parameters it had at the
// push, while the texture bound there in between keeps its own. The draw's
// texture entry is the saved 8 x 8 texture, sampled with its minification
// filter GL_LINEAR again.
TEST_F(AttributeStackSamplingDriver, TheTextureGroupGivesTheUnitItsTextureAndParametersBack) {
  const GLuint saved = textureOnUnitThree(8);
  gl("glPushAttrib", GLbitfield(kGlTextureBit));
  // The saved texture is changed through unit 0 while unit 3 still holds it. The parameters belong
  // to the texture and not to the unit, so the draw on unit 3 would see GL_NEAREST if the pop
  // restored just the binding.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), saved);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  // Takes the place of the saved texture on unit 3. Its width of 16 against 8 tells the two apart
  // in the surface state.
  const GLuint between = textureOnUnitThree(16);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glPopAttrib");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const Sampled restored = drawAndSample();
  EXPECT_EQ(restored.width, 8u) << "the saved texture";
  EXPECT_EQ(restored.minFilter, 1u) << "with its saved GL_LINEAR";

  // Selects unit 3 explicitly, so the next bind reaches the unit the shader samples whatever the
  // pop left active.
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), between);
  // The second draw uses the other texture, to show that the saved filter was written to the saved
  // texture and not to whatever unit 3 held at the pop.
  const Sampled other = drawAndSample();
  EXPECT_EQ(other.width, 16u);
  EXPECT_EQ(other.minFilter, 0u) << "the texture bound in between keeps its GL_NEAREST";
  const GLuint names[2] = {saved, between};
  gl("glDeleteTextures", GLsizei(2), names);
}

} // namespace
} // namespace qa::test
