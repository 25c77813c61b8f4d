// glDrawBuffers, glDrawBuffer and glReadBuffer through the loaded driver:
// the errors of each kind of framebuffer in ES 3.1, ES 3.0, ES 2.0 and
// desktop contexts, and the render targets (binding-table entries 48 to
// 55, the per-target blend enables) a framebuffer object draws through
// for each list or mode.
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedCommand;
using qa::test::ErrorCase;

constexpr uint32_t kDrawBuffersPrimitive = 0x7B000000;
/// Dword 1 of the pixel-blend command: render target 0 blends.
constexpr uint32_t kDrawBuffersTargetZeroBlends = 1u << 29;
/// Fragment binding-table entry 48 + i is render target i.
constexpr uint32_t kRenderTargetEntry = 48;
/// Surface type 7: a null surface.
constexpr uint32_t kNullSurface = 7;
/// Dword 6 of a state-base command: the dynamic-state heap.
constexpr uint32_t kDynamicBaseDword = 6;

const GLenum kAttachment1[] = {GL_COLOR_ATTACHMENT1, GL_NONE};
const GLenum kAttachment0ThenNones[] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE};
const GLenum kInOrder[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
const GLenum kRepeated[] = {GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT1};
const GLenum kNineAttachments[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5,
                                   GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7, GL_NONE};
const GLenum kBack[] = {GL_BACK};
const GLenum kNone[] = {GL_NONE};
const GLenum kFrontLeft[] = {GL_FRONT_LEFT};
const GLenum kBackLeft[] = {GL_BACK_LEFT};
const GLenum kAttachment0[] = {GL_COLOR_ATTACHMENT0};
const GLenum kAttachment8[] = {GL_COLOR_ATTACHMENT8};
const GLenum kUnknown[] = {GL_TEXTURE_2D};

class DrawBuffersFixture : public qa::test::LoadedContext {
protected:
  static void drawBuffers(GLsizei n, const GLenum* bufs) { gl("glDrawBuffers", n, bufs); }
  static ErrorCase modeRow(const char* what, GLenum mode, GLenum error) {
    return {what, [mode] { gl("glDrawBuffer", mode); }, error};
  }
  static ErrorCase row(const char* what, GLsizei n, const GLenum* bufs, GLenum error) {
    return {what, [n, bufs] { drawBuffers(n, bufs); }, error};
  }
  void bindNewFramebuffer() {
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  }
  static void attachRenderbuffer(GLenum attachment, GLenum format) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(0), format, GLsizei(16), GLsizei(16));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), name);
  }
  /// A framebuffer object with an integer attachment 0 and a normalised
  /// attachment 1, blending enabled.
  void bindBlendingAttachments() {
    bindNewFramebuffer();
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8UI);
    attachRenderbuffer(GL_COLOR_ATTACHMENT1, GL_RGBA8);
    gl("glEnable", GLenum(GL_BLEND));
    gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE));
  }

  /// Draws one triangle and answers whether its pixel-blend command lets
  /// render target 0 blend.
  bool drawnTargetZeroBlends() {
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    size_t primitives = 0;
    uint32_t pixelBlend = 0;
    bool sawPixelBlend = false;
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t i = start; i < batches.size(); ++i)
      for (const DecodedCommand& command : qa::test::decodeBatch(batches[i].Dwords).Commands) {
        primitives += command.Header.commandKey() == kDrawBuffersPrimitive;
        if (std::string(command.name()) == "PIXEL_BLEND") {
          pixelBlend = command.dword(1);
          sawPixelBlend = true;
        }
      }
    EXPECT_EQ(primitives, 1u);
    EXPECT_TRUE(sawPixelBlend) << "the draw sends the pixel-blend command";
    return (pixelBlend & kDrawBuffersTargetZeroBlends) != 0;
  }

  /// The surface base each render-target entry (48 + i) of one draw's
  /// fragment binding table points at, 0 for a null surface; entries the
  /// draw does not write are absent. \p blending receives bit i for each
  /// render target whose blend entry (in the blend-state record the draw's
  /// pointer names) enables blending.
  std::map<uint32_t, uint64_t> drawnTargets(uint32_t* blending = nullptr) {
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    if (blending)
      *blending = blendEnablesSince(start);
    const qa::test::FragmentTables tables = qa::test::fragmentTablesSince(start);
    std::map<uint32_t, uint64_t> targets;
    for (uint32_t i = 0; i < 8; ++i)
      if (const qa::test::FragmentEntry* entry = tables.entryAt(kRenderTargetEntry + i)) {
        const qa::test::DecodedSurfaceState state = qa::test::decodeSurfaceState(entry->state.data());
        targets[i] = state.type == kNullSurface ? 0 : state.surfaceBase;
      }
    return targets;
  }

  /// The per-target blend enables (bit 31 of each target's first dword
  /// after the record's header dword) of the last blend-state record the
  /// batches from the \p start'th on point at.
  static uint32_t blendEnablesSince(size_t start) {
    uint32_t enables = 0;
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b) {
      uint64_t heap = 0;
      for (const DecodedCommand& c : qa::test::decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = c.name();
        if (name == "STATE_BASE_ADDRESS") {
          if (const qa::sim::SubmittedRelocation* base = qa::test::relocationAt(batches[b], c.byteOffset(kDynamicBaseDword)))
            heap = (base->TargetAddress + base->Delta) & ~0xFFFull;
        } else if (name == "BLEND_STATE_POINTERS") {
          EXPECT_NE(heap, 0u) << "a blend pointer before any heap";
          uint32_t record[1 + 2 * 8] = {};
          EXPECT_TRUE(kernel().readGpuMemory(heap + (c.dword(1) & ~63u), record, sizeof record));
          enables = 0;
          for (uint32_t i = 0; i < 8; ++i)
            enables |= (record[1 + 2 * i] >> 31 & 1u) << i;
        }
      }
    }
    return enables;
  }

  GLuint framebuffer = 0;
};

class DrawBuffersEs3DriverTest : public DrawBuffersFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};
class DrawBuffersEs2DriverTest : public DrawBuffersFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(2, 0); }
};
class DrawBuffersEs2DebugDriverTest : public DrawBuffersFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(2, 0).debug(); }
};
class DrawBuffersEs30DriverTest : public DrawBuffersFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};
class DrawBuffersDesktopDriverTest : public DrawBuffersFixture {};

/// A desktop context on a double-buffered window (the screen's first
/// double-buffered configuration).
class DoubleBufferedDrawBufferDriverTest : public DrawBuffersFixture {
protected:
  const DriConfigHandle* windowConfig() const override {
    constexpr unsigned kDoubleBufferAttribute = 20;
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      unsigned value = 0;
      if (core_->getConfigAttrib(screen_->configs()[i], kDoubleBufferAttribute, &value) == 1 && value != 0)
        return screen_->configs()[i];
    }
    ADD_FAILURE() << "the screen offers no double-buffered configuration";
    return screen_->configs()[0];
  }
};

// The window of an ES 3 context takes one entry, GL_BACK or GL_NONE; a
// count above eight (negative included) is refused before anything else.
TEST_F(DrawBuffersEs3DriverTest, WindowListErrors) {
  checkErrors({
      row("nine entries", 9, kNineAttachments, GL_INVALID_VALUE),
      row("a negative count", -1, kBack, GL_INVALID_VALUE),
      row("an empty list", 0, nullptr, GL_INVALID_OPERATION),
      row("two entries", 2, kInOrder, GL_INVALID_OPERATION),
      row("a colour attachment", 1, kAttachment0, GL_INVALID_OPERATION),
      row("GL_BACK", 1, kBack, GL_NO_ERROR),
      row("GL_NONE", 1, kNone, GL_NO_ERROR),
      row("GL_BACK again", 1, kBack, GL_NO_ERROR),
  });
}

TEST_F(DrawBuffersEs3DriverTest, FramebufferObjectListErrors) {
  bindNewFramebuffer();
  checkErrors({
      row("nine entries", 9, kNineAttachments, GL_INVALID_VALUE),
      row("an empty list", 0, nullptr, GL_NO_ERROR),
      row("trailing GL_NONE entries", 3, kAttachment0ThenNones, GL_NO_ERROR),
      row("an attachment twice", 2, kRepeated, GL_INVALID_OPERATION),
      row("GL_BACK", 1, kBack, GL_INVALID_OPERATION),
      row("a window buffer", 1, kFrontLeft, GL_INVALID_OPERATION),
      row("colour attachment 8", 1, kAttachment8, GL_INVALID_OPERATION),
      row("not a buffer", 1, kUnknown, GL_INVALID_ENUM),
      row("attachment 1 first, in ES 3", 2, kAttachment1, GL_NO_ERROR),
      row("the same list again", 2, kAttachment1, GL_NO_ERROR),
  });
}

// Before ES 3 entry i may only name attachment i.
TEST_F(DrawBuffersEs2DriverTest, FramebufferObjectEntriesInAttachmentOrder) {
  bindNewFramebuffer();
  checkErrors({
      row("attachment 1 in place 0", 2, kAttachment1, GL_INVALID_OPERATION),
      row("attachments in order", 2, kInOrder, GL_NO_ERROR),
  });
}

// The refusal says which entry is out of order; a context requested as
// ES 3.0 takes the same list.
TEST_F(DrawBuffersEs2DebugDriverTest, AnOutOfOrderEntryIsNamedInTheMessage) {
  bindNewFramebuffer();
  drainLog();
  drawBuffers(2, kAttachment1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string message = drainLog();
  const std::string expected = "the 0th value in <bufs> is not COLOR_ATTACHMENT0_EXT or NONE";
  ASSERT_GE(message.size(), expected.size());
  EXPECT_EQ(message.substr(message.size() - expected.size()), expected) << message;
}

TEST_F(DrawBuffersEs30DriverTest, AttachmentsOutOfOrderAreTaken) {
  bindNewFramebuffer();
  checkErrors({row("attachment 1 in place 0", 2, kAttachment1, GL_NO_ERROR)});
}

TEST_F(DrawBuffersDesktopDriverTest, ListErrors) {
  checkErrors({
      row("window: GL_BACK is a glDrawBuffer mode only", 1, kBack, GL_INVALID_ENUM),
      row("window: a colour attachment", 1, kAttachment0, GL_INVALID_OPERATION),
      row("window: GL_BACK_LEFT without a back buffer", 1, kBackLeft, GL_INVALID_OPERATION),
      row("window: GL_FRONT_LEFT", 1, kFrontLeft, GL_NO_ERROR),
      row("window: nine entries", 9, kNineAttachments, GL_INVALID_VALUE),
  });
  bindNewFramebuffer();
  checkErrors({
      row("object: GL_BACK", 1, kBack, GL_INVALID_ENUM),
      row("object: a window buffer", 1, kFrontLeft, GL_INVALID_OPERATION),
      row("object: attachment 1 first", 2, kAttachment1, GL_NO_ERROR),
  });
}

// The test window is single-buffered, without stereo or aux buffers: its
// back-left slot draws into the front buffer, yet it has no back buffer
// to name.
TEST_F(DrawBuffersDesktopDriverTest, ModeErrors) {
  checkErrors({
      modeRow("window: a colour attachment", GL_COLOR_ATTACHMENT0, GL_INVALID_ENUM),
      modeRow("window: an aux buffer it lacks", 0x0409, GL_INVALID_OPERATION),
      modeRow("window: front-right without stereo", GL_FRONT_RIGHT, GL_INVALID_OPERATION),
      modeRow("window: GL_RIGHT without stereo", GL_RIGHT, GL_INVALID_OPERATION),
      modeRow("window: not a buffer", GL_TEXTURE_2D, GL_INVALID_ENUM),
      modeRow("window: GL_BACK without a back buffer", GL_BACK, GL_INVALID_OPERATION),
      modeRow("window: GL_BACK_LEFT without a back buffer", GL_BACK_LEFT, GL_INVALID_OPERATION),
      modeRow("window: GL_BACK_RIGHT", GL_BACK_RIGHT, GL_INVALID_OPERATION),
      modeRow("window: GL_FRONT_AND_BACK", GL_FRONT_AND_BACK, GL_NO_ERROR),
      modeRow("window: GL_LEFT", GL_LEFT, GL_NO_ERROR),
      modeRow("window: GL_FRONT", GL_FRONT, GL_NO_ERROR),
      modeRow("window: GL_NONE", GL_NONE, GL_NO_ERROR),
  });
  bindNewFramebuffer();
  checkErrors({
      modeRow("object: colour attachment 8", GL_COLOR_ATTACHMENT8, GL_INVALID_OPERATION),
      modeRow("object: colour attachment 9", GL_COLOR_ATTACHMENT9, GL_INVALID_ENUM),
      modeRow("object: GL_BACK", GL_BACK, GL_INVALID_ENUM),
      modeRow("object: colour attachment 1", GL_COLOR_ATTACHMENT1, GL_NO_ERROR),
      modeRow("object: GL_NONE", GL_NONE, GL_NO_ERROR),
  });
}

// Attachment 0 is an integer target (never blends), attachment 1 a
// normalised one: render target 0 blends only when the list draws
// through attachment 1 first.
TEST_F(DrawBuffersEs3DriverTest, SkippedFirstAttachmentDrawsThroughTheSecond) {
  bindBlendingAttachments();
  const GLenum skipFirst[] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  struct Case {
    const char* what;
    GLsizei n;
    const GLenum* list;
    bool targetZeroBlends;
  } cases[] = {
      {"the default list", 0, nullptr, false},
      {"{GL_NONE, GL_COLOR_ATTACHMENT1}", 2, skipFirst, true},
      {"{GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE}", 3, kAttachment0ThenNones, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.list) drawBuffers(c.n, c.list);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawnTargetZeroBlends(), c.targetZeroBlends);
  }
}

// A double-buffered window without stereo names its back buffer; back-right
// needs stereo as well.
TEST_F(DoubleBufferedDrawBufferDriverTest, WindowModes) {
  checkErrors({
      modeRow("GL_BACK", GL_BACK, GL_NO_ERROR),
      modeRow("GL_BACK_LEFT", GL_BACK_LEFT, GL_NO_ERROR),
      modeRow("GL_BACK_RIGHT without stereo", GL_BACK_RIGHT, GL_INVALID_OPERATION),
      modeRow("GL_FRONT_AND_BACK", GL_FRONT_AND_BACK, GL_NO_ERROR),
      modeRow("GL_RIGHT without stereo", GL_RIGHT, GL_INVALID_OPERATION),
  });
  checkErrors({
      row("a list naming the back buffer", 1, kBackLeft, GL_NO_ERROR),
  });
}

// The single-buffered window draws into its front buffer: GL_FRONT and
// GL_FRONT_AND_BACK store the front alone, so render target 0 is a surface
// and no other target is.
TEST_F(DrawBuffersDesktopDriverTest, TheSingleBufferedWindowsFrontModesDrawOneTarget) {
  for (const GLenum mode : {GLenum(GL_FRONT_AND_BACK), GLenum(GL_FRONT)}) {
    SCOPED_TRACE(mode);
    gl("glDrawBuffer", mode);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::map<uint32_t, uint64_t> targets = drawnTargets();
    ASSERT_EQ(targets.count(0), 1u);
    EXPECT_NE(targets.at(0), 0u) << "the front buffer";
    for (const auto& [index, base] : targets) {
      if (index != 0) {
        EXPECT_EQ(base, 0u) << "target " << index;
      }
    }
  }
}

TEST_F(DrawBuffersDesktopDriverTest, ModeSelectsTheAttachmentDrawn) {
  bindBlendingAttachments();
  const struct {
    GLenum mode;
    bool targetZeroBlends;
  } cases[] = {{GL_COLOR_ATTACHMENT1, true}, {GL_COLOR_ATTACHMENT0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    gl("glDrawBuffer", c.mode);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawnTargetZeroBlends(), c.targetZeroBlends);
  }
}

// What a stored list draws through: render target i (binding-table entry
// 48 + i) is the attachment the list's entry i names, a null surface for
// GL_NONE and past the list. Trailing GL_NONE entries are dropped, and an
// ES 3 list may name the attachments out of order.
TEST_F(DrawBuffersEs3DriverTest, EachListDrawsThroughTheAttachmentsItNames) {
  bindNewFramebuffer();
  attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  attachRenderbuffer(GL_COLOR_ATTACHMENT1, GL_RGBA8);
  const GLenum skipFirst[] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  const GLenum reversed[] = {GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0};
  gl("glDrawBuffers", GLsizei(2), kInOrder);
  const std::map<uint32_t, uint64_t> both = drawnTargets();
  ASSERT_EQ(both.size(), 8u) << "every render-target entry is written";
  const uint64_t attachment[2] = {both.at(0), both.at(1)};
  ASSERT_NE(attachment[0], 0u);
  ASSERT_NE(attachment[1], 0u);
  ASSERT_NE(attachment[0], attachment[1]);
  struct Case {
    const char* what;
    GLsizei n;
    const GLenum* list;
    int32_t targets[2];
  } cases[] = {
      {"{GL_NONE, GL_COLOR_ATTACHMENT1}", 2, skipFirst, {-1, 1}},
      {"{GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0}", 2, reversed, {1, 0}},
      {"{GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE}", 3, kAttachment0ThenNones, {0, -1}},
      {"glDrawBuffers(0, NULL): no colour target", 0, nullptr, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawBuffers(c.n, c.list);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::map<uint32_t, uint64_t> targets = drawnTargets();
    for (uint32_t i = 0; i < 8; ++i) {
      const int32_t expected = i < 2 ? c.targets[i] : -1;
      const auto found = targets.find(i);
      const uint64_t drawn = found == targets.end() ? 0 : found->second;
      EXPECT_EQ(drawn, expected < 0 ? 0 : attachment[expected]) << "render target " << i;
    }
  }
}

// The blend entry of each render target: target i blends by target i's
// own state while the list names several buffers; a single glDrawBuffer
// mode draws through target 0 and its state, whatever attachment it names.
TEST_F(DrawBuffersDesktopDriverTest, EachTargetBlendsByItsOwnStateWhileSeveralAreDrawn) {
  bindNewFramebuffer();
  attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  attachRenderbuffer(GL_COLOR_ATTACHMENT1, GL_RGBA8);
  gl("glEnablei", GLenum(GL_BLEND), GLuint(0));
  const GLenum skipFirst[] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  struct Case {
    const char* what;
    std::function<void()> select;
    uint32_t blending;
  } cases[] = {
      {"{GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}", [] { gl("glDrawBuffers", GLsizei(2), kInOrder); }, 0x1},
      {"{GL_NONE, GL_COLOR_ATTACHMENT1}", [&] { gl("glDrawBuffers", GLsizei(2), skipFirst); }, 0x1},
      {"glDrawBuffer(GL_COLOR_ATTACHMENT1)", [] { gl("glDrawBuffer", GLenum(GL_COLOR_ATTACHMENT1)); }, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.select();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    uint32_t blending = 0;
    drawnTargets(&blending);
    EXPECT_EQ(blending, c.blending);
  }
  gl("glDisablei", GLenum(GL_BLEND), GLuint(0));
  gl("glEnablei", GLenum(GL_BLEND), GLuint(1));
  uint32_t blending = 0;
  drawnTargets(&blending);
  EXPECT_EQ(blending, 0x0u) << "one buffer: target 0's state, which does not blend";
  gl("glDrawBuffers", GLsizei(2), kInOrder);
  drawnTargets(&blending);
  EXPECT_EQ(blending, 0x2u) << "with two buffers target 1 blends by its own state";
}

// glReadBuffer: a window buffer on a framebuffer object, a colour
// attachment past 15, an aux buffer without GL_ARB_compatibility, and any
// call inside glBegin/glEnd are refused.
TEST_F(DrawBuffersEs3DriverTest, ReadBufferErrors) {
  checkErrors({
      {"window: GL_BACK", [] { gl("glReadBuffer", GLenum(GL_BACK)); }, GL_NO_ERROR},
      {"window: GL_FRONT in ES", [] { gl("glReadBuffer", GLenum(GL_FRONT)); }, GL_INVALID_ENUM},
      {"window: GL_AUX0 without GL_ARB_compatibility", [] { gl("glReadBuffer", GLenum(0x0409)); },
       GL_INVALID_ENUM},
      {"window: a colour attachment", [] { gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0)); }, GL_INVALID_OPERATION},
      {"window: GL_NONE", [] { gl("glReadBuffer", GLenum(GL_NONE)); }, GL_NO_ERROR},
  });
  bindNewFramebuffer();
  checkErrors({
      {"object: GL_BACK", [] { gl("glReadBuffer", GLenum(GL_BACK)); }, GL_INVALID_OPERATION},
      {"object: colour attachment 20", [] { gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + 20)); },
       GL_INVALID_OPERATION},
      {"object: colour attachment 8", [] { gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT8)); }, GL_INVALID_OPERATION},
      {"object: not a buffer", [] { gl("glReadBuffer", GLenum(GL_TEXTURE_2D)); }, GL_INVALID_ENUM},
      {"object: colour attachment 3", [] { gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT3)); }, GL_NO_ERROR},
      {"object: GL_NONE", [] { gl("glReadBuffer", GLenum(GL_NONE)); }, GL_NO_ERROR},
  });
}

TEST_F(DrawBuffersDesktopDriverTest, ReadBufferErrors) {
  checkErrors({
      {"window: GL_FRONT", [] { gl("glReadBuffer", GLenum(GL_FRONT)); }, GL_NO_ERROR},
      {"window: GL_AUX0 the window lacks", [] { gl("glReadBuffer", GLenum(0x0409)); }, GL_INVALID_OPERATION},
      {"window: GL_BACK without a back buffer", [] { gl("glReadBuffer", GLenum(GL_BACK)); }, GL_INVALID_OPERATION},
      {"window: GL_FRONT_RIGHT without stereo", [] { gl("glReadBuffer", GLenum(GL_FRONT_RIGHT)); },
       GL_INVALID_OPERATION},
      {"window: GL_FRONT_AND_BACK", [] { gl("glReadBuffer", GLenum(GL_FRONT_AND_BACK)); }, GL_INVALID_OPERATION},
  });
  bindNewFramebuffer();
  checkErrors({
      {"object: GL_FRONT", [] { gl("glReadBuffer", GLenum(GL_FRONT)); }, GL_INVALID_OPERATION},
      {"object: colour attachment 20", [] { gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + 20)); },
       GL_INVALID_OPERATION},
  });
}

// Inside glBegin/glEnd glReadBuffer is refused without drawing the pending
// vertices: the primitive is drawn at glEnd, not before.
TEST_F(DrawBuffersDesktopDriverTest, ReadBufferInsideBeginEndIsRefusedWithoutAFlush) {
  gl("glBegin", GLenum(GL_TRIANGLES));
  const size_t batches = kernel().submittedBatches().size();
  gl("glReadBuffer", GLenum(GL_FRONT));
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(kernel().submittedBatches().size(), batches) << "nothing was submitted for the refused call";
  checkErrors({{"after glEnd", [] { gl("glReadBuffer", GLenum(GL_FRONT)); }, GL_NO_ERROR}});
}

} // namespace
