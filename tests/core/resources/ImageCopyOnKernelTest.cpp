// glCopyImageSubData on a context over the simulated kernel: every check in
// its order, the copy operation each pair of operands is handed to (seen in
// the operations' call log), and the bytes a copy between two storages
// moves in their GPU memory; the texture clear core's writes into that
// memory.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "tests/core/resources/MappedTexels.h"
#include "tests/support/EngineCallLogs.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureClear.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

/// Textures with storage and renderbuffers with storage, copied between.
class CopyImageTest : public test::CurrentContextOnKernel {
protected:
  // Every test starts with a current 4.4 compatibility context and an empty copy log, so call
  // counts in the tests start from zero.
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A fatal assertion inside the base SetUp only returns from that function. Without this check
    // the code below would go on with a half-built fixture.
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    clearImageCopyLog();
  }

  // The depth d reaches GL only for 3D and 2D array targets. A cube map takes the two-dimensional
  // path, where one glTexStorage2D call allocates all six faces. The new texture stays bound to
  // its target.
  GLuint texture(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h, GLsizei d = 1) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY)
      glTexStorage3D(target, levels, format, w, h, d);
    else
      glTexStorage2D(target, levels, format, w, h);
    // Reading the error also clears it, so a failed allocation is reported here with its format in
    // hex and is not mistaken for the result of a later copy. EXPECT is used because ASSERT cannot
    // return from a function that returns a value.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << format;
    return name;
  }

  // With samples left at 0 the storage is single-sampled, which is what the copies between
  // renderbuffers and textures here use. The new renderbuffer stays bound.
  GLuint renderbuffer(GLenum format, GLsizei w, GLsizei h, GLsizei samples = 0) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << format;
    return name;
  }

  // Looks the name up in the context's own table so a test can compare logged pointers or reach
  // the storage. The cast is unchecked: pass texture names here and renderbuffer names to the
  // function below. The pointer remains the context's.
  TextureObject* object(GLuint name) const {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }
  Renderbuffer* renderbufferObject(GLuint name) const {
    return static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, name));
  }
};

// The fields follow the parameter order of glCopyImageSubData, and the rows below initialize them
// by position. Reordering them would silently swap integer arguments in every table row.
struct Copy {
  GLuint src;
  GLenum srcTarget;
  GLint srcLevel, srcX, srcY, srcZ;
  GLuint dst;
  GLenum dstTarget;
  GLint dstLevel, dstX, dstY, dstZ;
  GLsizei w, h, d;
};

// Leaves the GL error unread, so the caller decides whether to check after one copy or after
// several.
void run(const Copy& c) {
  glCopyImageSubData(c.src, c.srcTarget, c.srcLevel, c.srcX, c.srcY, c.srcZ, c.dst, c.dstTarget, c.dstLevel, c.dstX,
                     c.dstY, c.dstZ, c.w, c.h, c.d);
}

// Walks a table of copies through one set of objects. Each row expects either an error with no
// logged copy operation, or no error with at least one.
TEST_F(CopyImageTest, ChecksInTheirOrder) {
  // Seven levels take 64 x 64 down to 1 x 1 (64, 32, 16, 8, 4, 2, 1). Level 2 is therefore 16 x
  // 16, the size the first two cases accept and then exceed with 32 x 32.
  const GLuint big = texture(GL_TEXTURE_2D, 7, GL_RGBA8, 64, 64);
  // Two levels only, so level 2 of this texture is the unspecified level in the cases.
  const GLuint small = texture(GL_TEXTURE_2D, 2, GL_RGBA8, 16, 16);
  const GLuint rgba16 = texture(GL_TEXTURE_2D, 1, GL_RGBA16, 16, 16);
  const GLuint f32 = texture(GL_TEXTURE_2D, 1, GL_RGBA32F, 16, 16);
  const GLuint ui32 = texture(GL_TEXTURE_2D, 1, GL_RGBA32UI, 16, 16);
  const GLuint ui16 = texture(GL_TEXTURE_2D, 1, GL_RGBA16UI, 16, 16);
  const GLuint rgtc = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RED_RGTC1, 16, 16);
  // RGTC1 blocks are 4 x 4 texels, so a 6 x 6 image has two blocks per side and the last one is
  // only half covered in each direction.
  const GLuint rgtcOdd = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RED_RGTC1, 6, 6);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 8, 8);
  const GLuint array = texture(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 8, 4);
  // Generating and binding creates a texture object without any image. It separates a known name
  // with no base level, GL_INVALID_OPERATION, from a name that was never generated,
  // GL_INVALID_VALUE.
  GLuint incomplete = 0;
  glGenTextures(1, &incomplete);
  glBindTexture(GL_TEXTURE_2D, incomplete);
  const GLuint rb = renderbuffer(GL_RGBA8, 16, 16);
  const GLuint rbOther = renderbuffer(GL_RGBA8, 16, 16);
  const GLuint rb4 = renderbuffer(GL_RGBA8, 16, 16, 4);
  const GLuint rb16 = renderbuffer(GL_RGBA16, 16, 16);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const GLenum T2 = GL_TEXTURE_2D, RB = GL_RENDERBUFFER;

  // Some rows rest on arithmetic. Cube z 4 with depth 3 ends at 7, past six faces; array z 3 with
  // depth 2 ends at 5, past four layers. Three RGBA16UI texels become three blocks, 12 texels, so
  // from x 8 they end at 20 in a 16 wide image. 0x7FFFFFF0 + 0x20 is 0x80000010, which as a signed
  // 32-bit sum would turn negative and slip under an upper bound test. Depth 0 is refused for
  // textures but accepted between renderbuffers, where a copy is still logged.
  struct Case {
    const char* what;
    Copy copy;
    GLenum error;
  } cases[] = {
      {"16 x 16 at level 2 of 64 x 64", {big, T2, 2, 0, 0, 0, small, T2, 0, 0, 0, 0, 16, 16, 1}, GL_NO_ERROR},
      {"32 x 32 at level 2 of 64 x 64", {big, T2, 2, 0, 0, 0, small, T2, 0, 0, 0, 0, 32, 32, 1}, GL_INVALID_VALUE},
      {"srcX -1", {small, T2, 0, -1, 0, 0, big, T2, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_VALUE},
      {"negative width", {small, T2, 0, 0, 0, 0, big, T2, 0, 0, 0, 0, -4, 4, 1}, GL_INVALID_VALUE},
      {"negative level", {small, T2, -1, 0, 0, 0, big, T2, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_VALUE},
      {"an unspecified level", {small, T2, 2, 0, 0, 0, big, T2, 0, 0, 0, 0, 1, 1, 1}, GL_INVALID_VALUE},
      {"no base level", {incomplete, T2, 0, 0, 0, 0, big, T2, 0, 0, 0, 0, 1, 1, 1}, GL_INVALID_OPERATION},
      {"unknown source", {999, T2, 0, 0, 0, 0, big, T2, 0, 0, 0, 0, 1, 1, 1}, GL_INVALID_VALUE},
      {"unknown destination", {small, T2, 0, 0, 0, 0, 999, T2, 0, 0, 0, 0, 1, 1, 1}, GL_INVALID_VALUE},
      {"cube z 4 depth 3", {cube, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 4, array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 8, 8, 3},
       GL_INVALID_VALUE},
      {"a face target", {cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0, 0, 0, small, T2, 0, 0, 0, 0, 8, 8, 1},
       GL_INVALID_ENUM},
      {"a face target as destination", {small, T2, 0, 0, 0, 0, cube, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 0, 0, 0, 8, 8, 1},
       GL_INVALID_ENUM},
      {"a 2D texture named as an array", {small, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, big, T2, 0, 0, 0, 0, 1, 1, 1},
       GL_INVALID_ENUM},
      {"array layers 2-3", {array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 8, 8, 2},
       GL_NO_ERROR},
      {"array layers 3-4", {array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 3, array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 8, 8, 2},
       GL_INVALID_VALUE},
      {"texture depth 0", {small, T2, 0, 0, 0, 0, big, T2, 0, 0, 0, 0, 4, 4, 0}, GL_INVALID_VALUE},
      {"RGBA32F to RGBA32UI", {f32, T2, 0, 0, 0, 0, ui32, T2, 0, 0, 0, 0, 16, 16, 1}, GL_NO_ERROR},
      {"RGBA8 to RGBA16", {small, T2, 0, 0, 0, 0, rgba16, T2, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_OPERATION},
      {"RGBA16UI to RGTC1, 8 x 8 texels", {ui16, T2, 0, 0, 0, 0, rgtc, T2, 0, 0, 0, 0, 2, 2, 1}, GL_NO_ERROR},
      {"RGBA16UI 3 x 3 overruns the RGTC1 image", {ui16, T2, 0, 0, 0, 0, rgtc, T2, 0, 8, 8, 0, 3, 3, 1},
       GL_INVALID_VALUE},
      {"RGBA32UI to RGTC1", {ui32, T2, 0, 0, 0, 0, rgtc, T2, 0, 0, 0, 0, 2, 2, 1}, GL_INVALID_OPERATION},
      {"RGTC1 to RGBA16UI", {rgtc, T2, 0, 4, 8, 0, ui16, T2, 0, 1, 1, 0, 8, 4, 1}, GL_NO_ERROR},
      {"RGTC1 width 6 at the edge of 6 x 6", {rgtcOdd, T2, 0, 0, 0, 0, ui16, T2, 0, 0, 0, 0, 6, 4, 1},
       GL_INVALID_VALUE},
      {"RGTC1 srcX 2", {rgtc, T2, 0, 2, 0, 0, ui16, T2, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_VALUE},
      {"RGTC1 destination x 2", {ui16, T2, 0, 0, 0, 0, rgtc, T2, 0, 2, 0, 0, 1, 1, 1}, GL_INVALID_VALUE},
      {"x + width past 32 bits", {small, T2, 0, 0x7FFFFFF0, 0, 0, big, T2, 0, 0, 0, 0, 0x20, 1, 1}, GL_INVALID_VALUE},
      {"destination x + width past 32 bits", {small, T2, 0, 0, 0, 0, big, T2, 0, 0x7FFFFFF0, 0, 0, 0x20, 1, 1},
       GL_INVALID_VALUE},
      {"renderbuffers", {rb, RB, 0, 0, 0, 0, rbOther, RB, 0, 0, 0, 0, 16, 16, 1}, GL_NO_ERROR},
      {"renderbuffers with depth 0", {rb, RB, 0, 0, 0, 0, rbOther, RB, 0, 0, 0, 0, 16, 16, 0}, GL_NO_ERROR},
      {"renderbuffer z 1", {rb, RB, 0, 0, 0, 1, rbOther, RB, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_VALUE},
      {"renderbuffer level 1", {rb, RB, 0, 0, 0, 0, rbOther, RB, 1, 0, 0, 0, 4, 4, 1}, GL_INVALID_VALUE},
      {"renderbuffer region past the edge", {rb, RB, 0, 8, 0, 0, rbOther, RB, 0, 0, 0, 0, 9, 4, 1}, GL_INVALID_VALUE},
      {"sample counts differ", {rb, RB, 0, 0, 0, 0, rb4, RB, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_OPERATION},
      {"renderbuffer RGBA8 to RGBA16", {rb, RB, 0, 0, 0, 0, rb16, RB, 0, 0, 0, 0, 4, 4, 1}, GL_INVALID_OPERATION},
      {"renderbuffer to texture", {rb, RB, 0, 0, 0, 0, small, T2, 0, 0, 0, 0, 16, 16, 1}, GL_NO_ERROR},
      {"texture to renderbuffer", {small, T2, 0, 0, 0, 0, rb, RB, 0, 0, 0, 0, 16, 16, 1}, GL_NO_ERROR},
      {"unknown renderbuffer", {small, T2, 0, 0, 0, 0, 999, RB, 0, 0, 0, 0, 1, 1, 1}, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each row, because the count below must belong to this copy alone and the
    // preceding row may have logged calls.
    clearImageCopyLog();
    run(c.copy);
    // Reading the error resets it, so one row's error cannot leak into the next.
    EXPECT_EQ(glGetError(), c.error);
    // The accepted case asks only for a non-zero count, since a copy of several faces or layers
    // may log more than one call.
    if (c.error != GL_NO_ERROR)
      EXPECT_EQ(imageCopyCallCount(), 0u) << "nothing is copied after an error";
    else
      EXPECT_NE(imageCopyCallCount(), 0u);
  }
}

// A compressed operand converts the region between blocks and texels; the
// copy receives the source size in source texels. (ETC2 and EAC data is
// stored decoded on every device of the driver, so a block-compressed
// format the devices sample is used.)
TEST_F(CopyImageTest, CompressedRegionsAreCountedInBlocks) {
  // Both formats use 8 bytes per unit: one RGBA16UI texel, or one 4 x 4 RGTC1 block. The 2 x 2
  // source texels thus cover 8 x 8 destination texels from (4, 8) to the image's bottom edge at
  // 16.
  const GLuint ui16 = texture(GL_TEXTURE_2D, 1, GL_RGBA16UI, 16, 16);
  const GLuint rgtc = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RED_RGTC1, 16, 16);
  run({ui16, GL_TEXTURE_2D, 0, 1, 2, 0, rgtc, GL_TEXTURE_2D, 0, 4, 8, 0, 2, 2, 1});
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The count is a fatal assertion because the record at index 0 is read next.
  ASSERT_EQ(imageCopyCallCount(), 1u);
  const ImageCopyRecord& call = imageCopyCall(0);
  EXPECT_EQ(call.call, ImageCopyCall::TextureLayer);
  // The size stays 2 x 2 in source units, while the destination offset below stays 4 and 8 in
  // texels and is not divided down to blocks.
  EXPECT_EQ(call.width, 2);
  EXPECT_EQ(call.height, 2);
  EXPECT_EQ(call.sourceX, 1);
  EXPECT_EQ(call.destinationX, 4);
  EXPECT_EQ(call.destinationY, 8);
}

// Two different S3TC formats without the extension have no class and copy
// into each other, but not into an uncompressed 64-bit format.
TEST_F(CopyImageTest, S3tcWithoutTheExtensionHasNoClass) {
  const GLuint dxt1 = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16);
  const GLuint dxt1a = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 16, 16);
  const GLuint ui16 = texture(GL_TEXTURE_2D, 1, GL_RGBA16UI, 16, 16);
  // Both copies take 8 x 8 texels, which is 2 x 2 DXT1 blocks. In the second copy each 8-byte
  // block pairs with one RGBA16UI texel.
  const Copy compressed{dxt1, GL_TEXTURE_2D, 0, 0, 0, 0, dxt1a, GL_TEXTURE_2D, 0, 0, 0, 0, 8, 8, 1};
  const Copy uncompressed{dxt1, GL_TEXTURE_2D, 0, 0, 0, 0, ui16, GL_TEXTURE_2D, 0, 0, 0, 0, 8, 8, 1};
  run(compressed);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "classes differ with the extension";
  run(uncompressed);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "DXT1 is a 64-bit block";
  // The flag is switched off in the live context only after the textures exist, so the same
  // objects and regions are checked in both states. The two expected results swap: compressed to
  // compressed becomes legal and compressed to uncompressed becomes an error.
  ctx->info.extensions.enabled[Ext_GL_EXT_texture_compression_s3tc] = 0;
  run(compressed);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  run(uncompressed);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

// The operation of each pair of operand kinds, with its surfaces, faces and
// layers.
TEST_F(CopyImageTest, EachOperandPairHasItsOperation) {
  // The array has eight layers, so six faces can land in layers 1 to 6 and the off-by-one
  // destination shows that source and destination z are tracked separately.
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 8, 8);
  const GLuint array = texture(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 8, 8);
  const GLuint color = renderbuffer(GL_RGBA8, 8, 8);
  const GLuint color2 = renderbuffer(GL_RGBA8, 8, 8);
  const GLuint depth = renderbuffer(GL_DEPTH_COMPONENT24, 8, 8);
  const GLuint depth2 = renderbuffer(GL_DEPTH_COMPONENT24, 8, 8);
  const GLuint packed = renderbuffer(GL_DEPTH24_STENCIL8, 8, 8);
  const GLuint packed2 = renderbuffer(GL_DEPTH24_STENCIL8, 8, 8);
  const GLuint dsTexture = texture(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, 8, 8);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // All six faces, face by face, into layers 1-6.
  run({cube, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 8, 8, 6});
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // A copy with depth 6 is split into one call per slice, logged in ascending z.
  ASSERT_EQ(imageCopyCallCount(), 6u);
  // The same z means different things on the two sides. For the cube map it selects the face and
  // the layer stays 0; for the array it selects the layer and the face stays 0. Slice 2, for
  // example, goes from face 2 to layer 3.
  for (uint32_t i = 0; i < 6; ++i) {
    const ImageCopyRecord& call = imageCopyCall(i);
    EXPECT_EQ(call.call, ImageCopyCall::TextureLayer);
    EXPECT_EQ(call.source, object(cube));
    EXPECT_EQ(call.sourceFace, int32_t(i));
    EXPECT_EQ(call.sourceLayer, 0);
    EXPECT_EQ(call.destinationFace, 0);
    EXPECT_EQ(call.destinationLayer, int32_t(i + 1));
  }

  // The five copies that follow share one log and are checked by index afterwards, so it must not
  // be cleared between them.
  clearImageCopyLog();
  // Destination z is 5 on a cube map, expected in the log as face 5 with layer 0.
  run({color, GL_RENDERBUFFER, 0, 1, 2, 0, cube, GL_TEXTURE_CUBE_MAP, 0, 3, 4, 5, 4, 4, 1});
  run({array, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 3, color, GL_RENDERBUFFER, 0, 0, 0, 0, 4, 4, 1});
  run({color, GL_RENDERBUFFER, 0, 1, 1, 0, color2, GL_RENDERBUFFER, 0, 2, 2, 0, 5, 6, 1});
  // A depth-only format should log a single depth call with no stencil surface.
  run({depth, GL_RENDERBUFFER, 0, 0, 0, 0, depth2, GL_RENDERBUFFER, 0, 0, 0, 0, 8, 8, 1});
  run({packed, GL_RENDERBUFFER, 0, 0, 0, 0, packed2, GL_RENDERBUFFER, 0, 0, 0, 0, 8, 8, 1});
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Five copies give six calls because the last one, between packed depth-stencil renderbuffers,
  // is split in two: depth at index 4 and stencil at index 5.
  ASSERT_EQ(imageCopyCallCount(), 6u);
  const Renderbuffer* colorRb = renderbufferObject(color);
  EXPECT_EQ(imageCopyCall(0).call, ImageCopyCall::RenderbufferToTexture);
  EXPECT_EQ(imageCopyCall(0).source, colorRb->mainSurface);
  EXPECT_EQ(imageCopyCall(0).destinationFace, 5);
  EXPECT_EQ(imageCopyCall(0).destinationLayer, 0);
  EXPECT_EQ(imageCopyCall(1).call, ImageCopyCall::TextureToRenderbuffer);
  EXPECT_EQ(imageCopyCall(1).sourceLayer, 3);
  EXPECT_EQ(imageCopyCall(1).destination, colorRb->mainSurface);
  EXPECT_EQ(imageCopyCall(2).call, ImageCopyCall::SurfaceRegion);
  EXPECT_EQ(imageCopyCall(2).destination, renderbufferObject(color2)->mainSurface);
  EXPECT_EQ(imageCopyCall(2).width, 5);
  EXPECT_EQ(imageCopyCall(2).height, 6);
  EXPECT_EQ(imageCopyCall(2).destinationX, 2);
  EXPECT_EQ(imageCopyCall(3).call, ImageCopyCall::DepthStencilRegion);
  EXPECT_EQ(imageCopyCall(3).source, renderbufferObject(depth)->mainSurface);
  EXPECT_EQ(imageCopyCall(3).sourceStencil, nullptr);
  // A packed renderbuffer keeps depth in mainSurface and stencil in stencilSurface. Each of its
  // two calls carries just one of the pairs and leaves the source pointer of the other null.
  const Renderbuffer* packedRb = renderbufferObject(packed);
  const Renderbuffer* packedRb2 = renderbufferObject(packed2);
  EXPECT_EQ(imageCopyCall(4).call, ImageCopyCall::DepthStencilRegion);
  EXPECT_EQ(imageCopyCall(4).source, packedRb->mainSurface);
  EXPECT_EQ(imageCopyCall(4).destination, packedRb2->mainSurface);
  EXPECT_EQ(imageCopyCall(4).sourceStencil, nullptr);
  EXPECT_EQ(imageCopyCall(5).call, ImageCopyCall::DepthStencilRegion);
  EXPECT_EQ(imageCopyCall(5).source, nullptr);
  EXPECT_EQ(imageCopyCall(5).sourceStencil, packedRb->stencilSurface);
  EXPECT_EQ(imageCopyCall(5).destinationStencil, packedRb2->stencilSurface);

  // A depth-stencil texture against a packed renderbuffer: depth plane with
  // the main surface, then stencil with the companion; the plane comes back.
  TextureObject* ds = object(dsTexture);
  // Starting on plane 1 means the copy has to select plane 0 itself for the depth half; call 0
  // below records that it did.
  ds->depthStencilPlane = 1;
  clearImageCopyLog();
  run({dsTexture, GL_TEXTURE_2D, 0, 0, 0, 0, packed, GL_RENDERBUFFER, 0, 0, 0, 0, 8, 8, 1});
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(imageCopyCallCount(), 2u);
  EXPECT_EQ(imageCopyCall(0).destination, packedRb->mainSurface);
  EXPECT_EQ(imageCopyCall(0).depthStencilPlane, 0);
  EXPECT_EQ(imageCopyCall(1).destination, packedRb->stencilSurface);
  EXPECT_EQ(imageCopyCall(1).depthStencilPlane, 1);
  EXPECT_EQ(ds->depthStencilPlane, 1);
}

/// The mapped bytes of one image of a texture's storage.
struct MappedImage {
  // Address of the whole mapped resource, valid only until unmapImage. The offset selects the
  // level and layer inside it.
  uint8_t* base;
  uint64_t offset;
  uint32_t pitch;
  uint8_t tiling;
  // The address is worked out per texel from pitch and tiling, so only the given number of bytes
  // may be accessed through it; the neighbouring texel need not follow in memory. For a compressed
  // image x and y count blocks and bytes is the block size.
  uint8_t* at(int32_t x, int32_t y, uint32_t bytes) const {
    return test::mappedTexel(base, offset, pitch, tiling, x, y, bytes);
  }
};

// Locks the texture's whole resource and describes one image in it. Each call needs a matching
// unmapImage, and the tests unmap before they issue GL copies and map again afterwards.
MappedImage mapImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, uint32_t layer) {
  GpuResource* resource = resources::getTextureGpuResource(texture, -1);
  EXPECT_NE(resource, nullptr);
  auto* base = static_cast<uint8_t*>(resources::lockResource(*resource, nullptr, MapWaitGpu, nullptr));
  EXPECT_NE(base, nullptr);
  // The layout belongs to one face and level. Its pitch serves all layers, and the layer is
  // reached through its own lock offset.
  const ImageLayout& layout = textureImage(texture, face, level)->subresourceLayout;
  (void)ctx;
  return {base, offsetEntry(layout, layer).lockOffset, layout.pitch, resources::mappedTilingOfResource(*resource)};
}

void unmapImage(TextureObject* texture) { resources::unlockResource(*resources::getTextureGpuResource(texture, -1)); }

// A region of one level and layer lands at its place in the other storage;
// the destination's other texels keep their contents. The source pattern
// is written and the destination read through CPU mappings of the two
// storages.
TEST_F(CopyImageTest, ACopyMovesTheRegionsBytes) {
  // RGBA8 and RGBA8UI are different formats of the same size, so the check also shows that bytes
  // are carried over unconverted.
  const GLuint source = texture(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 16, 16, 3);
  const GLuint destination = texture(GL_TEXTURE_2D, 2, GL_RGBA8UI, 16, 16);
  TextureObject* src = object(source);
  TextureObject* dst = object(destination);
  ASSERT_TRUE(src && dst);
  constexpr uint32_t kTexel = 4;
  MappedImage from = mapImage(ctx, src, 0, 1, 2);
  // Level 1 is 8 x 8. The first byte, 16y + 2x, differs for every texel because 2x stays below 16,
  // so a shifted region is noticed. The largest value is 112 + 14 + 3 = 129, which never equals
  // the 0xEE (238) fill of the destination.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      for (uint32_t c = 0; c < kTexel; ++c)
        *(from.at(x, y, kTexel) + c) = uint8_t(16 * y + 2 * x + c);
  unmapImage(src);
  MappedImage to = mapImage(ctx, dst, 0, 1, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      std::memset(to.at(x, y, kTexel), 0xEE, kTexel);
  unmapImage(dst);

  // Level 1, layer 2, texels (2, 3) to (6, 5) into level 1 at (1, 4).
  glCopyImageSubData(source, GL_TEXTURE_2D_ARRAY, 1, 2, 3, 2, destination, GL_TEXTURE_2D, 1, 1, 4, 0, 5, 3, 1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Mapped afresh after the copy, since the earlier mapping was released.
  to = mapImage(ctx, dst, 0, 1, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 6 && y >= 4 && y < 7;
      for (uint32_t c = 0; c < kTexel; ++c) {
        // Maps a destination texel back to its source by undoing both offsets. Destination (1, 4)
        // comes from source (2, 3), so its first byte is 16 * 3 + 2 * 2 = 52.
        const uint8_t expected = inside ? uint8_t(16 * (y - 4 + 3) + 2 * (x - 1 + 2) + c) : 0xEE;
        ASSERT_EQ(*(to.at(x, y, kTexel) + c), expected) << x << "," << y << " component " << c;
      }
    }
  unmapImage(dst);
}

// Renderbuffers take part in the byte moves: a region goes from a texture
// into a renderbuffer, from there into a second renderbuffer, and back
// into another texture at its own place; every other texel of the last
// texture keeps its contents.
TEST_F(CopyImageTest, ARegionTravelsThroughRenderbuffers) {
  const GLuint source = texture(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  const GLuint destination = texture(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  const GLuint first = renderbuffer(GL_RGBA8, 16, 16);
  const GLuint second = renderbuffer(GL_RGBA8, 16, 16);
  TextureObject* src = object(source);
  TextureObject* dst = object(destination);
  ASSERT_TRUE(src && dst);
  constexpr uint32_t kTexel = 4;
  MappedImage from = mapImage(ctx, src, 0, 0, 0);
  // The sum passes 255 for higher components and wraps in the cast; texel (15, 15) component 1 is
  // 319, stored as 63. The low four bits are always x, so the fill value 0xEE could only occur at
  // x 14, outside the copied columns 3 to 9.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      for (uint32_t c = 0; c < kTexel; ++c)
        *(from.at(x, y, kTexel) + c) = uint8_t(16 * y + x + 64 * c);
  unmapImage(src);
  MappedImage to = mapImage(ctx, dst, 0, 0, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      std::memset(to.at(x, y, kTexel), 0xEE, kTexel);
  unmapImage(dst);

  // Texels (3, 2) to (9, 6) of the source: into the first renderbuffer at
  // (1, 1), on to the second at (5, 8), and into the destination at (0, 9).
  run({source, GL_TEXTURE_2D, 0, 3, 2, 0, first, GL_RENDERBUFFER, 0, 1, 1, 0, 7, 5, 1});
  // Reads exactly where the previous copy wrote. A wrong offset in any of the three steps
  // therefore reaches the final texture.
  run({first, GL_RENDERBUFFER, 0, 1, 1, 0, second, GL_RENDERBUFFER, 0, 5, 8, 0, 7, 5, 1});
  run({second, GL_RENDERBUFFER, 0, 5, 8, 0, destination, GL_TEXTURE_2D, 0, 0, 9, 0, 7, 5, 1});
  // GL keeps the first error until it is read, so this one check covers all three copies.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  to = mapImage(ctx, dst, 0, 0, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool inside = x < 7 && y >= 9 && y < 14;
      for (uint32_t c = 0; c < kTexel; ++c) {
        // Only the first source and last destination offsets matter here, because the renderbuffer
        // offsets cancel out. Destination (0, 9) comes from source (3, 2): 16 * 2 + 3 = 35 for
        // component 0 and 35 + 192 = 227 for component 3.
        const uint8_t expected = inside ? uint8_t(16 * (y - 9 + 2) + (x + 3) + 64 * c) : 0xEE;
        ASSERT_EQ(*(to.at(x, y, kTexel) + c), expected) << x << "," << y << " component " << c;
      }
    }
  unmapImage(dst);
}

// A 64-bit block format and a 64-bit texel format copy block for texel.
TEST_F(CopyImageTest, BlocksCopyAsTexelsOfTheirSize) {
  // 16 x 16 RGTC1 texels are 4 x 4 blocks of 8 bytes, matching the 4 x 4 RGBA16UI image unit for
  // unit.
  const GLuint blocks = texture(GL_TEXTURE_2D, 1, GL_COMPRESSED_RED_RGTC1, 16, 16);
  const GLuint texels = texture(GL_TEXTURE_2D, 1, GL_RGBA16UI, 4, 4);
  TextureObject* b = object(blocks);
  TextureObject* t = object(texels);
  MappedImage from = mapImage(ctx, t, 0, 0, 0);
  // 32y + 8x + c gives each byte of the image its own value from 0 to 127, so swapped texels or
  // bytes are noticed.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (uint32_t c = 0; c < 8; ++c)
        *(from.at(x, y, 8) + c) = uint8_t(32 * y + 8 * x + c);
  unmapImage(t);
  // Texels (1, 1)-(3, 3) become the blocks at texel (8, 4) onwards.
  glCopyImageSubData(texels, GL_TEXTURE_2D, 0, 1, 1, 0, blocks, GL_TEXTURE_2D, 0, 8, 4, 0, 2, 2, 1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  MappedImage to = mapImage(ctx, b, 0, 0, 0);
  // The mapping is addressed in blocks: texel (8, 4) is block (2, 1). That first block must hold
  // texel (1, 1), bytes 32 + 8 = 40 through 47.
  for (int32_t by = 0; by < 2; ++by)
    for (int32_t bx = 0; bx < 2; ++bx)
      for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(*(to.at(2 + bx, 1 + by, 8) + c), uint8_t(32 * (1 + by) + 8 * (1 + bx) + c)) << bx << "," << by;
  unmapImage(b);
}

// The clear value is packed once as the texture's texel and written into
// every texel of the region, in the layers z selects; the rest of the level
// keeps its bytes. Without data the region becomes zeros.
TEST_F(CopyImageTest, TheClearCoreFillsTheRegion) {
  const GLuint name = texture(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 8, 3);
  TextureObject* t = object(name);
  ASSERT_NE(t, nullptr);
  // 0x11 is 17, which is none of the clear bytes 255, 127, 0 and 63, so untouched and cleared
  // texels cannot be confused.
  for (uint32_t layer = 0; layer < 3; ++layer) {
    MappedImage image = mapImage(ctx, t, 0, 0, layer);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        std::memset(image.at(x, y, 4), 0x11, 4);
    unmapImage(t);
  }
  // 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75 truncate.
  const float value[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  // The region starts at x 2, y 1, z 1 and is 3 wide, 4 high and 2 deep, so it covers columns 2 to
  // 4, rows 1 to 4 and layers 1 and 2.
  ASSERT_TRUE(clearTextureImageCommon(ctx, t, 0, 2, 1, 1, 3, 4, 2, FormatClassRgba, TypeFloat, value));
  const uint8_t expected[4] = {255, 127, 0, 63};
  for (uint32_t layer = 0; layer < 3; ++layer) {
    MappedImage image = mapImage(ctx, t, 0, 0, layer);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        // No upper layer bound is needed because z 1 with depth 2 reaches the last of the three
        // layers.
        const bool inside = layer >= 1 && x >= 2 && x < 5 && y >= 1 && y < 5;
        for (uint32_t c = 0; c < 4; ++c)
          ASSERT_EQ(*(image.at(x, y, 4) + c), inside ? expected[c] : 0x11) << layer << ":" << x << "," << y;
      }
    unmapImage(t);
  }
  // Layer 0 was left at 0x11 by the first clear, so a zero in its last texel can only come from
  // this call.
  ASSERT_TRUE(clearTextureImageCommon(ctx, t, 0, 0, 0, 0, 8, 8, 1, FormatClassRgba, TypeFloat, nullptr));
  MappedImage image = mapImage(ctx, t, 0, 0, 0);
  EXPECT_EQ(*image.at(7, 7, 4), 0);
  unmapImage(t);

  // A first mapping the kernel refuses (each lock maps twice) fails the
  // clear.
  TextureObject* fresh = object(texture(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8));
  ASSERT_NE(fresh, nullptr);
  kernel().failMappings(2);
  EXPECT_FALSE(clearTextureImageCommon(ctx, fresh, 0, 0, 0, 0, 8, 8, 1, FormatClassRgba, TypeFloat, value));
  // Lifted before the test ends so that the injected refusals do not reach later mappings, such as
  // those made during teardown.
  kernel().clearFaults();
}

// Integer data clearing a normalized texture gives each component as the
// fraction of the field maximum it names: 255 of 255 is 1.0, 128 of 255
// stores 128, and a value past the maximum stores the maximum. Integer
// textures and float data keep their own rules.
TEST_F(CopyImageTest, IntegerDataClearsNormalizedTexelsAsFractionsOfTheFieldMaximum) {
  // One row per clear. The value is always passed as four unsigned 32-bit integers, whatever the
  // format uses; bytes is the texel size, and expected lists the texel in memory order.
  struct Case {
    const char* what;
    GLenum internalFormat;
    uint32_t format;
    uint32_t value[4];
    uint32_t bytes;
    uint8_t expected[8];
  };
  // 300 into R8 must saturate to 255; plain truncation would give 44. In RG16, 1000 is 0x03E8 and
  // lies low byte first as E8 03. BGRA input {1, 2, 3, 4} names blue 1, green 2, red 3 and alpha
  // 4, so the RGBA16 texel holds 3, 2, 1, 4.
  const Case cases[] = {
      {"RGBA8 from RGBA integers", GL_RGBA8, FormatClassRgbaInteger, {255, 0, 0, 255}, 4, {255, 0, 0, 255}},
      {"RGBA8 from mid values", GL_RGBA8, FormatClassRgbaInteger, {128, 51, 1, 254}, 4, {128, 51, 1, 254}},
      {"R8 past the maximum", GL_R8, FormatClassRedInteger, {300, 0, 0, 0}, 1, {255}},
      {"RG16 from RG integers", GL_RG16, FormatClassRgInteger, {65535, 1000, 0, 0}, 4, {0xFF, 0xFF, 0xE8, 0x03}},
      {"RGBA16 from BGRA integers", GL_RGBA16, FormatClassBgraInteger, {1, 2, 3, 4}, 8, {3, 0, 2, 0, 1, 0, 4, 0}},
      {"RGBA8UI keeps the integers", GL_RGBA8UI, FormatClassRgbaInteger, {7, 8, 9, 10}, 4, {7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new 4 x 4 texture, so no row can pass on bytes left by an earlier one.
    TextureObject* t = object(texture(GL_TEXTURE_2D, 1, c.internalFormat, 4, 4));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(clearTextureImageCommon(ctx, t, 0, 0, 0, 0, 4, 4, 1, c.format, TypeUnsignedInt, c.value));
    MappedImage image = mapImage(ctx, t, 0, 0, 0);
    // The whole level was cleared, so all 16 texels are compared, byte by byte.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        for (uint32_t b = 0; b < c.bytes; ++b)
          ASSERT_EQ(*(image.at(x, y, c.bytes) + b), c.expected[b]) << x << "," << y << " byte " << b;
    unmapImage(t);
  }
}

} // namespace
} // namespace qa
