// A loaded driver's draw that samples a texture into a renderbuffer: the
// surface states of its fragment binding table point at the GPU objects
// that hold the texture's and the renderbuffer's storage, as the kernel
// relocated them, and two such draws go out in one batch.
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kResidencyVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kFragment = "#version 440\nlayout(binding = 0) uniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";
/// Entry 48 + i of the fragment table is draw buffer i.
constexpr uint32_t kRenderTargetEntry = 48;

class ResidencyDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kResidencyVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kFragment));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
    GLuint texture = 0;
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    GLuint framebuffer = 0, renderbuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(32), GLsizei(32));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The live GPU object the surface state of \p entry points into.
  static sim::GpuObjectInfo objectOf(const FragmentTables& tables, uint32_t index) {
    sim::GpuObjectInfo object{};
    const FragmentEntry* entry = tables.entryAt(index);
    EXPECT_NE(entry, nullptr) << "the draw writes entry " << index;
    if (!entry)
      return object;
    const DecodedSurfaceState state = decodeSurfaceState(entry->state.data());
    EXPECT_TRUE(sim::simulatedKernel().objectAt(state.surfaceBase, object))
        << "entry " << index << " points into a live object";
    EXPECT_EQ(state.surfaceBase, object.GpuAddress) << "entry " << index << " addresses its storage's start";
    return object;
  }
};

TEST_F(ResidencyDriver, SampledTextureAndRenderTargetSurfacesHoldTheirStoragesAddresses) {
  const size_t first = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().submittedBatches().size(), first + 1) << "both draws in one batch";
  const FragmentTables tables = fragmentTablesSince(first);
  const sim::GpuObjectInfo texture = objectOf(tables, kFragmentTextureEntryBase);
  const sim::GpuObjectInfo target = objectOf(tables, kRenderTargetEntry);
  EXPECT_GE(texture.Size, 8u * 8 * 4) << "the 8x8 texture's storage";
  EXPECT_GE(target.Size, 32u * 32 * 4) << "the 32x32 renderbuffer's storage";
  EXPECT_NE(texture.GpuAddress, target.GpuAddress) << "two storages";
}

// A single-sampled depth-stencil texture keeps its planes in two objects;
// sampling it reads the depth plane's.
TEST_F(ResidencyDriver, ASampledDepthStencilTextureIsReadFromItsDepthPlane) {
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  const unsigned before = kernel().liveObjectCount();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_DEPTH24_STENCIL8), GLsizei(64), GLsizei(64));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(kernel().liveObjectCount(), before + 2) << "a depth and a stencil plane";
  const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
  const uint64_t depthPlane = sizes[sizes.size() - 2], stencilPlane = sizes.back();
  ASSERT_NE(depthPlane, stencilPlane);
  const size_t first = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const sim::GpuObjectInfo sampled = objectOf(fragmentTablesSince(first), kFragmentTextureEntryBase);
  EXPECT_EQ(sampled.Size, depthPlane) << "the sampled surface lies in the depth plane's object";
}


// With HiZ on, the tracked depth plane of a depth-stencil texture gets a
// HiZ surface of its own beside its storage, unless its level 0 is below
// the minimum aux size; deleting the texture frees every object it made.
class AuxSurfacesDriver : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto overrides = LoadedContext::settingOverrides();
    overrides.emplace_back("OGL_disableHiZ", "0");
    overrides.emplace_back("OGL_enableAllocationReuse", "0");
    return overrides;
  }

  /// The objects a \p size x \p size texture of \p format holds while it
  /// lives; none is left once it is deleted.
  unsigned objectsOfTexture(GLenum format, GLsizei size) {
    const unsigned before = kernel().liveObjectCount();
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, size, size);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const unsigned alive = kernel().liveObjectCount() - before;
    gl("glDeleteTextures", GLsizei(1), &texture);
    gl("glFinish");
    EXPECT_EQ(kernel().liveObjectCount(), before) << "every object the texture made is gone";
    return alive;
  }
};

TEST_F(AuxSurfacesDriver, ATrackedDepthPlaneGetsAHizSurfaceFreedWithIt) {
  const unsigned small = objectsOfTexture(GL_DEPTH24_STENCIL8, 1);
  const unsigned large = objectsOfTexture(GL_DEPTH24_STENCIL8, 64);
  EXPECT_EQ(small, 2u) << "a depth and a stencil plane";
  EXPECT_EQ(large, small + 1) << "and the HiZ surface of the depth plane";
}

} // namespace
} // namespace qa::test
