// The render-target surface state a loaded driver's draw hands the GPU for
// a tracked renderbuffer, read from the draw's fragment binding table: it
// follows GL_FRAMEBUFFER_SRGB from draw to draw, and a draw that changes
// nothing gets the state of the draw before it.
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kTargetVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kTargetFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
/// Entry 48 + i of the fragment table is draw buffer i.
constexpr uint32_t kDrawBufferEntry = 48;

class RenderTargetStatesDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kTargetVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kTargetFragment));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  }

  /// A new 16 x 16 renderbuffer of \p format as colour attachment 0.
  void attachRenderbuffer(GLenum format) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, GLsizei(16), GLsizei(16));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       name);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// The render-target state of draw buffer 0 of one draw.
  std::vector<uint32_t> drawnTarget() {
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = fragmentTablesSince(first);
    const FragmentEntry* entry = tables.entryAt(kDrawBufferEntry);
    EXPECT_NE(entry, nullptr) << "the draw writes its render target";
    return entry ? entry->state : std::vector<uint32_t>(16);
  }
};

// The linear format is the one a plain RGBA8 renderbuffer is drawn with;
// the sRGB renderbuffer is written with it while GL_FRAMEBUFFER_SRGB is
// off and with another one while it is on.
TEST_F(RenderTargetStatesDriver, AnSrgbRenderbufferIsDrawnWithTheFormatOfEachToggle) {
  attachRenderbuffer(GL_RGBA8);
  const uint32_t linear = decodeSurfaceState(drawnTarget().data()).format;
  attachRenderbuffer(GL_SRGB8_ALPHA8);
  struct Case {
    bool srgbWrites;
    bool linearFormat;
  } cases[] = {{false, true}, {true, false}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srgbWrites ? "GL_FRAMEBUFFER_SRGB on" : "GL_FRAMEBUFFER_SRGB off");
    gl(c.srgbWrites ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    const std::vector<uint32_t> state = drawnTarget();
    EXPECT_EQ(decodeSurfaceState(state.data()).format == linear, c.linearFormat);
    // A draw that changes nothing: the same state.
    EXPECT_EQ(drawnTarget(), state);
  }
}

} // namespace
} // namespace qa::test
