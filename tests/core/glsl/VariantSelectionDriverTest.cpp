// The per-draw variant selection through the loaded driver: a draw whose
// state the program's variants were compiled for asks the back end for
// nothing; a state change the fragment stage's code depends on (the shade
// model, which the fragment key carries as its interpolation mode, the
// alpha test, an advanced blend equation) asks for exactly one fragment
// variant and, with debug output on, says so once, while state the program
// does not depend on asks for none; a user clip plane does the same for a
// vertex stage that writes clip distances; a key seen before is found again
// without a compile or a message. Two contexts of a share group drawing one
// program on two threads compile each key once between them.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kSelectedVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSelectedFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
/// The same, declaring that it blends with GL_MULTIPLY_KHR.
constexpr const char* kMultiplyFragment = "#version 330\n#extension GL_KHR_blend_equation_advanced : require\n"
                                          "layout(blend_support_multiply) out;\nout vec4 c;\n"
                                          "void main() { c = vec4(1.0); }\n";

/// The back end's compile slots: the first stage's, then one per stage in
/// the front-end order (vertex 0 … fragment 4, compute 5), repeated for
/// each compiler family.
constexpr uint32_t kFirstCompileSlot = 4;
constexpr uint32_t kStageCount = 6;
constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kFragmentStage = 4;

/// glShadeModel's modes (compatibility-profile enums).
constexpr GLenum kFlat = 0x1D00, kSmooth = 0x1D01;

/// The compile requests of each stage from the \p first'th request on.
std::vector<uint32_t> requestsPerStage(const StandInBackEnd& backEnd, size_t first = 0) {
  std::vector<uint32_t> counts(kStageCount, 0);
  const std::vector<uint32_t> slots = backEnd.compileSlots();
  for (size_t r = first; r < slots.size(); ++r)
    ++counts[(slots[r] - kFirstCompileSlot) % kStageCount];
  return counts;
}

struct Message {
  GLuint id;
  std::string text;
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// A compatibility debug context with a linked vertex and fragment program
/// current.
class VariantSelectionDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    program = linkedOf({{GL_VERTEX_SHADER, kSelectedVertex}, {GL_FRAGMENT_SHADER, kSelectedFragment}});
    gl("glUseProgram", program);
    ASSERT_EQ(requestsPerStage(backEnd)[kFragmentStage], 1u) << "the link compiled the first fragment variant";
  }

  void TearDown() override {
    if (backEnd.ready())
      backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  /// Every message of the debug log, oldest first; the log is emptied.
  static std::vector<Message> takeMessages() {
    std::vector<Message> messages;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity,
                     &length, text.data()) == 0)
        return messages;
      messages.push_back(Message{id, text.data()});
    }
  }

  static void drawTriangle() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  StandInBackEnd backEnd;
  GLuint program = 0;
};

TEST_F(VariantSelectionDriver, AShadeModelChangeCompilesOneFragmentVariantAndSaysSoOnce) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  takeMessages();
  const size_t linked = backEnd.compileRequests();
  const std::vector<uint32_t> none(kStageCount, 0);

  drawTriangle();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(requestsPerStage(backEnd, linked), none) << "draws with the link's state use the link's variants";
  gl("glShadeModel", kSmooth);
  drawTriangle();
  EXPECT_EQ(requestsPerStage(backEnd, linked), none) << "GL_SMOOTH is the state the program was linked in";
  EXPECT_TRUE(takeMessages().empty());

  gl("glShadeModel", kFlat);
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> flat = none;
  flat[kFragmentStage] = 1;
  EXPECT_EQ(requestsPerStage(backEnd, linked), flat) << "one fragment variant for flat shading, no other stage";
  const std::vector<Message> messages = takeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, 2u);
  EXPECT_TRUE(endsWith(messages[0].text, "Fragment shader recompiled due to state change.")) << messages[0].text;

  // Both keys are known now: drawing with either compiles and says
  // nothing.
  drawTriangle();
  gl("glShadeModel", kSmooth);
  drawTriangle();
  gl("glShadeModel", kFlat);
  drawTriangle();
  EXPECT_EQ(requestsPerStage(backEnd, linked), flat);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// The request: the module description, then the back end's state record,
/// whose vertex part keeps the enabled user clip planes in bits 2-9 of its
/// first 16-bit word.
constexpr size_t kRequestDescriptionSize = 56;
constexpr uint32_t kVertexPlaneShift = 2;

uint32_t statePlanes(const StandInBackEnd& backEnd, uint32_t request) {
  uint8_t bytes[ZIVIDO_REQUEST_SIZE];
  if (backEnd.request(request, bytes) != 1)
    return ~0u;
  const uint8_t* state = bytes + kRequestDescriptionSize;
  return uint32_t(state[0] | state[1] << 8) >> kVertexPlaneShift & 0xFFu;
}

TEST_F(VariantSelectionDriver, EnablingAUserClipPlaneCompilesOneVertexVariantAndSaysSoOnce) {
  struct Case {
    const char* what;
    const char* vertex;
    uint32_t vertexRequests;
  };
  const Case cases[] = {
      {"a vertex stage writing a clip distance clips against the enabled plane",
       "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; gl_ClipDistance[0] = p.x; }\n", 1},
      {"a vertex stage without clip distances keeps its variant", kSelectedVertex, 0},
  };
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint clipping = linkedOf({{GL_VERTEX_SHADER, c.vertex}, {GL_FRAGMENT_SHADER, kSelectedFragment}});
    gl("glUseProgram", clipping);
    drawTriangle();
    takeMessages();
    const size_t before = backEnd.compileRequests();
    const std::vector<uint32_t> none(kStageCount, 0);
    EXPECT_EQ(requestsPerStage(backEnd, before), none);

    gl("glEnable", GLenum(GL_CLIP_DISTANCE0 + 2));
    drawTriangle();
    drawTriangle();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> expected = none;
    expected[kVertexStage] = c.vertexRequests;
    EXPECT_EQ(requestsPerStage(backEnd, before), expected);
    const std::vector<Message> messages = takeMessages();
    ASSERT_EQ(messages.size(), c.vertexRequests);
    if (c.vertexRequests) {
      EXPECT_EQ(messages[0].id, 1u);
      EXPECT_TRUE(endsWith(messages[0].text, "Vertex shader recompiled due to state change.")) << messages[0].text;
      EXPECT_EQ(statePlanes(backEnd, uint32_t(before)), 1u << 2) << "plane 2 reaches the back end";
    }

    // Without the plane the link's variant serves again.
    gl("glDisable", GLenum(GL_CLIP_DISTANCE0 + 2));
    drawTriangle();
    EXPECT_EQ(requestsPerStage(backEnd, before), expected);
    EXPECT_TRUE(takeMessages().empty());
    gl("glUseProgram", program);
    gl("glDeleteProgram", clipping);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// GL through the current table, for the helpers outside the fixture.
template <typename Result = void, typename... Args> Result gl(const char* name, Args... args) {
  return platform::glapiCall<Result>(name, args...);
}

/// glEnable and glDisable of a capability, as a case's change and undo.
std::function<void()> enabling(GLenum cap) {
  return [cap] { gl("glEnable", cap); };
}
std::function<void()> disabling(GLenum cap) {
  return [cap] { gl("glDisable", cap); };
}

/// Compatibility-profile capabilities.
constexpr GLenum kAlphaTest = 0x0BC0;

TEST_F(VariantSelectionDriver, StateTheFragmentCodeDependsOnCompilesOneFragmentVariant) {
  struct Case {
    const char* what;
    std::function<void()> change, undo;
    uint32_t fragmentRequests;
    /// The new variant's "BlendEquationAdvancedMode" as its state record
    /// carries it (bits 1-4 of byte 2): 1 for GL_MULTIPLY_KHR.
    uint8_t advancedMode;
    /// A draw with an advanced equation needs a program that declares it.
    const char* fragment = kSelectedFragment;
  };
  const Case cases[] = {
      {"the alpha test", enabling(kAlphaTest), disabling(kAlphaTest), 1, 0},
      {"alpha-to-coverage, which kills nothing in a single-sample window", enabling(GL_SAMPLE_ALPHA_TO_COVERAGE),
       disabling(GL_SAMPLE_ALPHA_TO_COVERAGE), 0, 0},
      {"an advanced blend equation",
       [] {
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendEquation", GLenum(GL_MULTIPLY_KHR));
       },
       [] {
         gl("glBlendEquation", GLenum(GL_FUNC_ADD));
         gl("glDisable", GLenum(GL_BLEND));
       },
       1, 1, kMultiplyFragment},
      {"per-sample shading for a program that cannot shade per sample",
       [] {
         gl("glEnable", GLenum(GL_SAMPLE_SHADING));
         gl("glMinSampleShading", GLfloat(1.0f));
       },
       [] {
         gl("glMinSampleShading", GLfloat(0.0f));
         gl("glDisable", GLenum(GL_SAMPLE_SHADING));
       },
       0, 0},
  };
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint drawing = linkedOf({{GL_VERTEX_SHADER, kSelectedVertex}, {GL_FRAGMENT_SHADER, c.fragment}});
    gl("glUseProgram", drawing);
    drawTriangle();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    takeMessages();
    const size_t before = backEnd.compileRequests();
    const std::vector<uint32_t> none(kStageCount, 0);
    EXPECT_EQ(requestsPerStage(backEnd, before), none) << "the link compiled for the state of the first draw";

    c.change();
    drawTriangle();
    drawTriangle();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> expected = none;
    expected[kFragmentStage] = c.fragmentRequests;
    EXPECT_EQ(requestsPerStage(backEnd, before), expected);
    const std::vector<Message> messages = takeMessages();
    ASSERT_EQ(messages.size(), c.fragmentRequests);
    if (c.fragmentRequests) {
      EXPECT_EQ(messages[0].id, 2u);
      EXPECT_TRUE(endsWith(messages[0].text, "Fragment shader recompiled due to state change.")) << messages[0].text;
      uint8_t bytes[ZIVIDO_REQUEST_SIZE];
      ASSERT_EQ(backEnd.request(uint32_t(before), bytes), 1);
      EXPECT_EQ(bytes[kRequestDescriptionSize + 2] >> 1 & 0xFu, c.advancedMode);
    }

    c.undo();
    drawTriangle();
    EXPECT_EQ(requestsPerStage(backEnd, before), expected) << "the first key is known";
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glUseProgram", program);
    gl("glDeleteProgram", drawing);
  }
}

/// The same without debug output: a context made without the debug flag.
class QuietVariantSelectionDriver : public VariantSelectionDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(QuietVariantSelectionDriver, ANewKeyCompilesWithoutAMessage) {
  takeMessages();
  const size_t linked = backEnd.compileRequests();
  gl("glShadeModel", kFlat);
  drawTriangle();
  EXPECT_EQ(requestsPerStage(backEnd, linked)[kFragmentStage], 1u);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(VariantSelectionDriver, TwoContextsOfAShareGroupDrawingOnTwoThreadsCompileEachKeyOnce) {
  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  const size_t linked = backEnd.compileRequests();
  core_->unbindContext(Context);

  // Each thread alternates the two shade models, so that both contexts
  // meet the flat key while the other may be compiling it.
  constexpr int kRounds = 24;
  std::atomic<uint32_t> errors{0};
  const auto drawing = [&](DriContextHandle* context, DriDrawableHandle* target) {
    if (core_->bindContext(context, target, target) != 1) {
      ++errors;
      return;
    }
    gl("glUseProgram", program);
    for (int round = 0; round < kRounds; ++round) {
      gl("glShadeModel", round % 2 ? kSmooth : kFlat);
      drawTriangle();
    }
    gl("glFinish");
    if (glError() != GL_NO_ERROR)
      ++errors;
    core_->unbindContext(context);
  };
  std::thread first(drawing, Context, Drawable);
  std::thread other(drawing, second, drawable);
  first.join();
  other.join();

  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
  EXPECT_EQ(errors.load(), 0u);
  std::vector<uint32_t> once(kStageCount, 0);
  once[kFragmentStage] = 1;
  EXPECT_EQ(requestsPerStage(backEnd, linked), once) << "the flat key was compiled by one context only";
  EXPECT_EQ(requestsPerStage(backEnd, 0)[kVertexStage], 1u) << "the vertex stage kept the link's variant";
}

} // namespace
} // namespace qa::test
