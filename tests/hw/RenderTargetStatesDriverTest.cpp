// The render-target surface state a loaded driver's draw hands the GPU for
// a tracked renderbuffer, read from the draw's fragment binding table: it
// follows GL_FRAMEBUFFER_SRGB from draw to draw, and a draw that changes
// nothing gets the state of the draw before it; and the depth-buffer and
// clear-parameter commands of a depth renderbuffer drawn into.
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cstdint>
#include <string>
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
    attach(GL_COLOR_ATTACHMENT0, format, 16, 16);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// A new renderbuffer of \p format and \p width x \p height at
  /// \p attachment.
  static void attach(GLenum attachment, GLenum format, GLsizei width, GLsizei height) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, width, height);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), name);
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

// The depth buffer of a draw into a depth renderbuffer is that
// renderbuffer: its size, 2D, depth writes on and a stencil buffer only
// with a stencil format. A single-sampled depth renderbuffer, depth-only
// or packed with stencil, keeps a HiZ buffer: glClear fast-cleared it, so
// the draw's depth buffer enables HiZ, names the HiZ buffer, and the clear
// parameters carry the clear depth as valid.
TEST_F(RenderTargetStatesDriver, ADepthRenderbufferDrawnIntoIsTheDrawsDepthBuffer) {
  constexpr GLsizei kWidth = 24, kHeight = 20;
  constexpr uint32_t kSurface2D = 1;
  struct Case {
    GLenum attachment, format;
    uint32_t stencilWrite;
    uint32_t hiz;
  } cases[] = {
      {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 0, 1},
      {GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F, 0, 1},
      {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, 1, 1},
  };
  attach(GL_COLOR_ATTACHMENT0, GL_RGBA8, kWidth, kHeight);
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    attach(c.attachment, c.format, kWidth, kHeight);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearDepth", 0.25);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> depth, clear, hiz;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedCommand& command : decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = command.name();
        if (name == "DEPTH_BUFFER")
          depth = command.Dwords;
        else if (name == "CLEAR_PARAMS")
          clear = command.Dwords;
        else if (name == "HIER_DEPTH_BUFFER")
          hiz = command.Dwords;
      }
    ASSERT_EQ(depth.size(), 8u) << "the draw describes its depth buffer";
    const DecodedDepthBuffer d = decodeDepthBuffer(depth.data());
    EXPECT_EQ(d.type, kSurface2D);
    EXPECT_EQ(d.width, uint32_t(kWidth));
    EXPECT_EQ(d.height, uint32_t(kHeight));
    EXPECT_EQ(d.depthWrite, 1u);
    EXPECT_EQ(d.stencilWrite, c.stencilWrite);
    EXPECT_EQ(d.hierarchicalDepth, c.hiz);
    ASSERT_EQ(hiz.size(), 5u) << "the draw describes its HiZ buffer";
    EXPECT_EQ(hiz[2] != 0 || hiz[3] != 0, c.hiz != 0) << "the HiZ buffer's address";
    ASSERT_GE(clear.size(), 3u) << "the draw sends the clear parameters";
    const DecodedClearParams params = decodeClearParams(clear.data());
    EXPECT_EQ(params.valid, c.hiz);
    if (c.hiz) {
      EXPECT_EQ(params.depth, 0.25f);
    }
  }
}

} // namespace
} // namespace qa::test
