// Colour textures attached to a framebuffer, through the loaded driver: a
// glClear of the whole texture is one fast clear over its aux units (no
// pixel written), and everything that then reads or writes the texels past
// the render target has the fast clear resolved first: a read gives the
// clear colour, a write of part of the texture keeps its own texels and
// the cleared rest, and so does a draw into the same texels through
// another surface of the texture. Clears that cannot be fast (a channel
// masked, a rectangle one pixel short of the edge, an integer colour other
// than 0 where fast clears hold only 0 and 1) take the ordinary way. A
// layered clear of many layers spans several batches.
//
// The clears run both ways a colour texture can be: kept off the
// compression tracking, each attachment a surface with a storage and a
// fast-clear record of its own; and tracked, as by default, where the
// machines of the texture's subresources make and resolve the fast
// clears. Expected pixels are GL's 8-bit conversion of the colours: 1.0
// gives 255, 0.0 gives 0.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <drm.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qa::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr Rgba kMagenta = {255, 0, 255, 255}, kGreen = {0, 255, 0, 255}, kBlack = {0, 0, 0, 255};
constexpr int kCorner = 16;

const std::vector<std::pair<std::string, std::string>> kUntrackedTextures = {
    {"OGL_surfResPathTextureResourceColorNonMsaa", "0"}, {"OGL_surfResPathTextureResourceColorMsaa", "0"}};

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

class TextureFastClearDriverTest : public PixelScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return kUntrackedTextures; }

  size_t batchCount() const { return sim::simulatedKernel().submittedBatches().size(); }

  /// A new \p width x \p height texture of one level of \p format, filled
  /// with \p fill (8-bit RGBA), attached to a new framebuffer left bound.
  void makeTextureFramebuffer(GLenum format, GLsizei width, GLsizei height, const Rgba &fill, GLsizei levels = 1) {
    Width = width;
    Height = height;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), levels, format, width, height);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    if (format == GL_RGBA8)
      upload(0, 0, width, height, fill);
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFlush");
  }

  /// A layered attachment of arrays whose layers are smaller than, as
  /// large as and larger than a 4 KiB tile: after one glClear every layer
  /// reads back as the clear colour. With \p fast, layers of whole tile
  /// rows (32 rows of tall tiles) are fast-cleared one by one; smaller
  /// ones share tiles and are cleared plainly.
  void checkALayeredClearReachesEveryLayerOfAnyLayerSize(bool fast) {
    if (gles())
      GTEST_SKIP() << "layered attachments need glFramebufferTexture";
    struct Case {
      GLsizei side, layers;
    };
    for (const Case c : {Case{8, 16}, Case{8, 5}, Case{16, 9}, Case{32, 4}, Case{64, 3}}) {
      SCOPED_TRACE(testing::Message() << c.layers << " layers of " << c.side << " x " << c.side);
      Width = Height = c.side;
      gl("glGenTextures", GLsizei(1), &Texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
      gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), c.side, c.side, c.layers);
      gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
      gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      gl("glFlush");
      const bool wholeTileRows = c.side % 32 == 0;
      EXPECT_EQ(clearToMagenta().fastClears, fast && wholeTileRows ? uint32_t(c.layers) : 0u);
      for (GLint layer = 0; layer < c.layers; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        gl("glFramebufferTextureLayer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0),
           layer);
        expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
      }
      dropTextureFramebuffer();
    }
  }

  /// A layered clear of a 2048-layer array of \p side x \p side layers:
  /// fast clears written again in each of several batches, and the first,
  /// middle and last layers read back as the clear colour.
  void checkALayeredClearOfManyLayersSpansSeveralBatches(GLsizei side) {
    if (gles())
      GTEST_SKIP() << "layered attachments need glFramebufferTexture";
    constexpr GLsizei kLayers = 2048;
    Width = Height = side;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), side, side, kLayers);
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFlush");
    const size_t before = batchCount();
    const AuxOperations seen = clearToMagenta();
    EXPECT_GE(seen.fastClears, 2u) << "the pass is written again in each batch";
    EXPECT_EQ(seen.others, 0u);
    EXPECT_GE(batchCount() - before, 2u);
    for (GLint layer : {0, kLayers / 2, kLayers - 1}) {
      SCOPED_TRACE(testing::Message() << "layer " << layer);
      gl("glFramebufferTextureLayer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0),
         layer);
      expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
    }
    dropTextureFramebuffer();
  }

  /// One layer of three 8 x 8 layers filled green is cleared to magenta;
  /// the two others, in the same tile, read back green.
  void checkAClearOfOneSmallLayerKeepsItsTileNeighbours() {
    constexpr GLsizei kSide = 8, kLayers = 3;
    Width = Height = kSide;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide, kLayers);
    std::vector<uint8_t> green;
    for (GLsizei i = 0; i < kSide * kSide * kLayers; ++i)
      green.insert(green.end(), kGreen.begin(), kGreen.end());
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, kLayers,
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(green.data()));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), GLint(1));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFlush");
    clearToMagenta();
    const Rgba want[kLayers] = {kGreen, kMagenta, kGreen};
    for (GLint layer : {0, 2, 1}) {
      SCOPED_TRACE(testing::Message() << "layer " << layer);
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), layer);
      expectCornerOver(readPixels(), 0, want[layer], want[layer]);
    }
    dropTextureFramebuffer();
  }

  /// A texture exported as an image and then cleared whole: the importer,
  /// reading the buffer by its global name as another process would,
  /// finds the clear colour there once the clear has run, with no GL read
  /// in between to resolve it. With \p byName the kernel refuses a PRIME
  /// descriptor, so the export hands out the buffer's global name alone.
  void checkAClearAfterExportReachesTheImportersMemory(bool byName) {
    const DriImageExtension *images = screen_->imageExtension();
    ASSERT_NE(images, nullptr);
    makeTextureFramebuffer(GL_RGBA8, Size, Size, kGreen);
    // A first clear, to black, gives the texture its fast-clear record
    // before the export.
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (byName)
      sim::simulatedKernel().injectFault(sim::IoctlFault{DRM_IOCTL_PRIME_HANDLE_TO_FD});
    unsigned error = 99;
    DriImageHandle *image = images->createImageFromTexture(Contexts[0], GL_TEXTURE_2D, Texture, 0, 0, &error, nullptr);
    sim::simulatedKernel().clearFaults();
    ASSERT_NE(image, nullptr) << "error " << error;
    constexpr int kStrideAttribute = 0x2000, kNameAttribute = 0x2002;
    int name = 0, stride = 0;
    EXPECT_TRUE(images->queryImage(image, kNameAttribute, &name));
    EXPECT_TRUE(images->queryImage(image, kStrideAttribute, &stride));
    clearToMagenta();
    gl("glFinish");
    constexpr uint32_t kRgba8Unorm = 199;
    gpu::Surface shared;
    SurfaceImage seen;
    ASSERT_TRUE(windowBufferSurface(uint32_t(name), uint32_t(Size), uint32_t(Size), uint32_t(stride), kRgba8Unorm,
                                    shared));
    ASSERT_TRUE(readSurface(shared, seen));
    int wrong = 0;
    for (uint32_t y = 0; y < seen.Height; ++y)
      for (uint32_t x = 0; x < seen.Width; ++x) {
        const gpu::Texel &t = seen.at(x, y);
        const bool magenta = t.f(0) == 1.0f && t.f(1) == 0.0f && t.f(2) == 1.0f && t.f(3) == 1.0f;
        if (!magenta && wrong++ < 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << t.f(0) << " " << t.f(1) << " " << t.f(2) << " " << t.f(3);
      }
    EXPECT_EQ(wrong, 0);
    images->destroyImage(image);
    dropTextureFramebuffer();
  }

  /// Deletes the texture and framebuffer of makeTextureFramebuffer.
  void dropTextureFramebuffer() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    if (Framebuffer)
      gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    if (Texture)
      gl("glDeleteTextures", GLsizei(1), &Texture);
    Texture = Framebuffer = 0;
  }

  /// glTexSubImage2D of one colour into the bound texture.
  void upload(GLint x, GLint y, GLsizei width, GLsizei height, const Rgba &colour) {
    std::vector<uint8_t> texels;
    for (GLsizei i = 0; i < width * height; ++i)
      texels.insert(texels.end(), colour.begin(), colour.end());
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, y, width, height, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(texels.data()));
  }

  /// glClear of the bound framebuffer to magenta; what the batches of the
  /// clear show.
  AuxOperations clearToMagenta() {
    const size_t before = batchCount();
    gl("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return auxOperationsSince(before);
  }

  /// The bound read framebuffer's pixels as RGBA bytes, row 0 at the bottom.
  std::vector<uint8_t> readPixels() {
    std::vector<uint8_t> out(size_t(Width * Height * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), Width, Height, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return out;
  }

  /// Every pixel of \p got inside [0, corner) x [0, corner) is \p inside,
  /// every other one \p outside.
  void expectCornerOver(const std::vector<uint8_t> &got, int corner, const Rgba &inside, const Rgba &outside) const {
    ASSERT_EQ(got.size(), size_t(Width * Height * 4));
    int wrong = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const Rgba &want = x < corner && y < corner ? inside : outside;
        for (int ch = 0; ch < 4; ++ch)
          if (got[size_t((y * Width + x) * 4 + ch)] != want[ch] && wrong++ < 4)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": "
                          << int(got[size_t((y * Width + x) * 4 + ch)]) << ", want " << int(want[ch]);
      }
    EXPECT_EQ(wrong, 0);
  }

  /// The texture drawn over the whole window by a sampling program; the
  /// window's pixels as RGBA rows from the bottom.
  std::vector<uint8_t> sampleIntoWindow() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    loadSampledTextureQuad();
    draw(GL_TRIANGLE_STRIP, 4);
    const std::vector<uint8_t> out = windowRgba8();
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    return out;
  }

  /// A second texture of the same size with the bound framebuffer's
  /// pixels copied in by glCopyTexSubImage2D, then attached in the
  /// framebuffer's place for reading; the framebuffer's pixels.
  std::vector<uint8_t> copyIntoSecondTexture() {
    GLuint copy = 0;
    gl("glGenTextures", GLsizei(1), &copy);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), copy);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), Width, Height);
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), Width, Height);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), copy,
       GLint(0));
    std::vector<uint8_t> out = readPixels();
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       Texture, GLint(0));
    gl("glDeleteTextures", GLsizei(1), &copy);
    return out;
  }

  /// Level 1 generated from the fast-cleared level 0 by glGenerateMipmap,
  /// attached for reading; its pixels, the size kept for the level.
  std::vector<uint8_t> generateLevelOne() {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       Texture, GLint(1));
    Width /= 2;
    Height /= 2;
    return readPixels();
  }

  /// The texture read back by glGetTexImage.
  std::vector<uint8_t> getTexImage() {
    std::vector<uint8_t> out(size_t(Width * Height * 4), 0xEE);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return out;
  }

  /// Whole-level clears, one of a level above 0, whose clear covers that
  /// level's own size in aux units.
  void checkAWholeTextureClearIsOneFastClearOverItsAuxUnits() {
    struct Case {
      GLsizei width, height;
      GLint level;
      float x1, y1;
    };
    // Level 1 of 256 x 2 is 128 x 1: one row still takes a whole aux unit.
    const Case cases[] = {{64, 64, 0, 2, 2}, {300, 70, 0, 6, 4}, {256, 2, 1, 2, 2}};
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " level " << c.level);
      // Above level 0, the level after the cleared one is filled green: the
      // clear's aux units stop at its own level, so that level stays green.
      makeTextureFramebuffer(GL_RGBA8, c.width, c.height, kBlack, c.level ? c.level + 2 : 1);
      const GLsizei nextWidth = std::max(c.width >> (c.level + 1), 1), nextHeight = std::max(c.height >> (c.level + 1), 1);
      if (c.level) {
        std::vector<uint8_t> green;
        for (GLsizei i = 0; i < nextWidth * nextHeight; ++i)
          green.insert(green.end(), kGreen.begin(), kGreen.end());
        gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(c.level + 1), GLint(0), GLint(0), nextWidth, nextHeight,
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(green.data()));
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
           Texture, c.level);
        Width = std::max(c.width >> c.level, 1);
        Height = std::max(c.height >> c.level, 1);
      }
      const size_t before = batchCount();
      const AuxOperations seen = clearToMagenta();
      EXPECT_EQ(seen.fastClears, 1u);
      EXPECT_EQ(seen.others, 0u) << "no ordinary clear";
      EXPECT_EQ(seen.resolves, 0u);
      FastClearDrawn drawn;
      ASSERT_TRUE(fastClearDrawnSince(before, drawn));
      EXPECT_EQ(drawn.vertices, (std::vector<float>{c.x1, c.y1, 1, 1, 0, c.y1, 1, 1, 0, 0, 1, 1}));
      const DecodedSurfaceState target = decodeSurfaceState(drawn.renderTarget);
      EXPECT_NE(target.auxMode, 0u);
      const float colour[4] = {1.0f, 0.0f, 1.0f, 1.0f};
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(target.clear[i], floatBits(colour[i])) << "component " << i;
      const size_t read = batchCount();
      expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
      EXPECT_EQ(auxOperationsSince(read).resolves, 1u) << "the CPU read is preceded by the resolve";
      if (c.level) {
        SCOPED_TRACE("the next level");
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
           Texture, c.level + 1);
        Width = nextWidth;
        Height = nextHeight;
        expectCornerOver(readPixels(), 0, kGreen, kGreen);
      }
      dropTextureFramebuffer();
    }
  }

  void checkEveryReadOfAFastClearedTextureSeesTheClearColour() {
    enum class Read { Pixels, Sample, CopyTexSubImage, GetTexImage, GenerateMipmap };
    struct Case {
      const char *what;
      Read read;
    };
    const Case cases[] = {
        {"glReadPixels", Read::Pixels},
        {"sampling", Read::Sample},
        {"glCopyTexSubImage2D", Read::CopyTexSubImage},
        {"glGetTexImage", Read::GetTexImage},
        {"glGenerateMipmap, level 1 read", Read::GenerateMipmap},
    };
    for (const Case &c : cases) {
      if (c.read == Read::GetTexImage && gles())
        continue;
      SCOPED_TRACE(c.what);
      makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack, c.read == Read::GenerateMipmap ? 2 : 1);
      EXPECT_EQ(clearToMagenta().fastClears, 1u);
      std::vector<uint8_t> got;
      switch (c.read) {
      case Read::Pixels:
        got = readPixels();
        break;
      case Read::Sample:
        got = sampleIntoWindow();
        break;
      case Read::CopyTexSubImage:
        got = copyIntoSecondTexture();
        break;
      case Read::GetTexImage:
        got = getTexImage();
        break;
      case Read::GenerateMipmap:
        got = generateLevelOne();
        break;
      }
      expectCornerOver(got, 0, kMagenta, kMagenta);
      dropTextureFramebuffer();
    }
  }

  void checkAWriteOfPartOfAFastClearedTextureKeepsTheClearedRest() {
    enum class Write { TexSubImage, CopyImageSubData, ClearTexSubImage, Draw };
    struct Case {
      const char *what;
      Write write;
    };
    const Case cases[] = {
        {"glTexSubImage2D", Write::TexSubImage},
        {"glCopyImageSubData", Write::CopyImageSubData},
        {"glClearTexSubImage", Write::ClearTexSubImage},
        {"a draw", Write::Draw},
    };
    for (const Case &c : cases) {
      if (c.write == Write::ClearTexSubImage && gles())
        continue;
      SCOPED_TRACE(c.what);
      makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack);
      EXPECT_EQ(clearToMagenta().fastClears, 1u);
      switch (c.write) {
      case Write::TexSubImage:
        upload(0, 0, kCorner, kCorner, kGreen);
        break;
      case Write::CopyImageSubData: {
        GLuint green = 0;
        gl("glGenTextures", GLsizei(1), &green);
        gl("glBindTexture", GLenum(GL_TEXTURE_2D), green);
        gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(kCorner), GLsizei(kCorner));
        upload(0, 0, kCorner, kCorner, kGreen);
        gl("glCopyImageSubData", green, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), Texture,
           GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kCorner), GLsizei(kCorner),
           GLsizei(1));
        gl("glDeleteTextures", GLsizei(1), &green);
        break;
      }
      case Write::ClearTexSubImage:
        gl("glClearTexSubImage", Texture, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kCorner), GLsizei(kCorner),
           GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(kGreen.data()));
        break;
      case Write::Draw:
        rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        break;
      }
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      expectCornerOver(readPixels(), kCorner, kGreen, kMagenta);
      dropTextureFramebuffer();
    }
  }

  void checkAPartialClearTakesTheOrdinaryWay() {
    struct Case {
      const char *what;
      bool greenMasked;
      GLsizei scissorWidth;
      bool afterFastClear;
    };
    const Case cases[] = {
        {"green masked", true, Size, false},
        {"one pixel short of the right edge", false, Size - 1, false},
        {"one pixel short, over a fast clear to black", false, Size - 1, true},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      makeTextureFramebuffer(GL_RGBA8, Size, Size, kGreen);
      Rgba before = kGreen;
      if (c.afterFastClear) {
        gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
        gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
        gl("glFlush");
        before = kBlack;
      }
      gl("glColorMask", GLboolean(GL_TRUE), GLboolean(!c.greenMasked), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(0), GLint(0), c.scissorWidth, GLsizei(Size));
      const AuxOperations seen = clearToMagenta();
      gl("glDisable", GLenum(GL_SCISSOR_TEST));
      gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
      EXPECT_EQ(seen.fastClears, 0u);
      EXPECT_GE(seen.others, 1u) << "a clear kernel ran";
      // Magenta over green keeps the green of a masked green channel; the
      // column the scissor leaves out keeps what it held.
      const std::vector<uint8_t> got = readPixels();
      int wrong = 0;
      for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
          const Rgba want = x >= c.scissorWidth ? before : c.greenMasked ? Rgba{255, 255, 255, 255} : kMagenta;
          for (int ch = 0; ch < 4; ++ch)
            wrong += got[size_t((y * Size + x) * 4 + ch)] != want[ch] ? 1 : 0;
        }
      EXPECT_EQ(wrong, 0);
      dropTextureFramebuffer();
    }
  }

  GLuint Texture = 0, Framebuffer = 0;
  GLsizei Width = 0, Height = 0;
};

// The fast clear covers the whole texture in aux units: for 32-bit texels
// in tall tiles x1 = (width raised to a multiple of 128) / 64 and y1 =
// ((height + 63) / 64) * 2, so 64 x 64 gives (2, 2) and 300 x 70 gives
// (6, 4). Its render target names the aux and carries the clear colour;
// no other pixel-stage pass runs, and glReadPixels reads the clear colour
// after a resolve.
TEST_P(TextureFastClearDriverTest, AWholeTextureClearIsOneFastClearOverItsAuxUnits) {
  checkAWholeTextureClearIsOneFastClearOverItsAuxUnits();
}

// Every way of reading the fast-cleared texture past its render target
// gives the clear colour: each runs the resolve first.
TEST_P(TextureFastClearDriverTest, EveryReadOfAFastClearedTextureSeesTheClearColour) {
  checkEveryReadOfAFastClearedTextureSeesTheClearColour();
}

// A write of one corner after the fast clear keeps its texels and the
// cleared rest: the write resolves the clear first, so the later read's
// resolve does not put the clear colour back over it.
TEST_P(TextureFastClearDriverTest, AWriteOfPartOfAFastClearedTextureKeepsTheClearedRest) {
  checkAWriteOfPartOfAFastClearedTextureKeepsTheClearedRest();
}

// A clear that leaves a channel, or a pixel at the edge, untouched is no
// fast clear: it runs a clear kernel over the pixels and writes only what
// it covers. Over a fast clear still pending, the pending one is resolved
// first, so the texels it leaves alone keep the earlier clear's colour.
TEST_P(TextureFastClearDriverTest, APartialClearTakesTheOrdinaryWay) {
  checkAPartialClearTakesTheOrdinaryWay();
}

// A layered attachment of a 2048-layer array texture is fast-cleared layer
// by layer, far more than one batch holds: the clear spans several
// batches, and every layer reads back as the clear colour.
TEST_P(TextureFastClearDriverTest, ALayeredClearOfManyLayersSpansSeveralBatches) {
  checkALayeredClearOfManyLayersSpansSeveralBatches(8);
}

TEST_P(TextureFastClearDriverTest, AClearOfOneSmallLayerKeepsItsTileNeighbours) {
  checkAClearOfOneSmallLayerKeepsItsTileNeighbours();
}

// A draw into one layer of an array texture while a layered fast clear of
// the whole texture is pending writes the same texels through another
// surface: the pending clear is resolved first, so the drawn corner stays
// and the rest of the layer reads as the clear colour.
TEST_P(TextureFastClearDriverTest, ADrawThroughAnotherSurfaceOfTheTextureKeepsTheClearedRest) {
  if (gles())
    GTEST_SKIP() << "layered attachments need glFramebufferTexture";
  Width = Height = Size;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size),
     GLsizei(2));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFlush");
  EXPECT_EQ(clearToMagenta().fastClears, 1u);
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), GLint(0));
  rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectCornerOver(readPixels(), kCorner, kGreen, kMagenta);
  dropTextureFramebuffer();
}

// An image of the texture handed out before the clear: the importer reads
// the cleared texels from the shared memory itself.
TEST_P(TextureFastClearDriverTest, AClearAfterExportReachesTheImportersMemory) {
  checkAClearAfterExportReachesTheImportersMemory(false);
}

TEST_P(TextureFastClearDriverTest, AClearAfterExportByGlobalNameReachesTheImportersMemory) {
  checkAClearAfterExportReachesTheImportersMemory(true);
}

QA_ON_EVERY_API(TextureFastClearDriverTest);

// Colour textures tracked, as by default: the same clears, reads and
// writes give the same batches and pixels through the texture's tracking.
class TrackedTextureFastClearDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_P(TrackedTextureFastClearDriverTest, AWholeTextureClearIsOneFastClearOverItsAuxUnits) {
  checkAWholeTextureClearIsOneFastClearOverItsAuxUnits();
}

TEST_P(TrackedTextureFastClearDriverTest, EveryReadOfAFastClearedTextureSeesTheClearColour) {
  checkEveryReadOfAFastClearedTextureSeesTheClearColour();
}

TEST_P(TrackedTextureFastClearDriverTest, AWriteOfPartOfAFastClearedTextureKeepsTheClearedRest) {
  checkAWriteOfPartOfAFastClearedTextureKeepsTheClearedRest();
}

TEST_P(TrackedTextureFastClearDriverTest, APartialClearTakesTheOrdinaryWay) { checkAPartialClearTakesTheOrdinaryWay(); }

TEST_P(TrackedTextureFastClearDriverTest, AClearAfterExportReachesTheImportersMemory) {
  checkAClearAfterExportReachesTheImportersMemory(false);
}

TEST_P(TrackedTextureFastClearDriverTest, AClearAfterExportByGlobalNameReachesTheImportersMemory) {
  checkAClearAfterExportReachesTheImportersMemory(true);
}

// A layered attachment stands for every layer: each layer's machine gets
// the clear and makes its own fast clear, so a draw into layer 0 later
// keeps its corner over the clear and layer 1 reads as the clear colour.
TEST_P(TrackedTextureFastClearDriverTest, ALayeredClearFastClearsEveryLayer) {
  if (gles())
    GTEST_SKIP() << "layered attachments need glFramebufferTexture";
  Width = Height = Size;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size),
     GLsizei(2));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFlush");
  const AuxOperations seen = clearToMagenta();
  EXPECT_EQ(seen.fastClears, 2u) << "one fast clear per layer";
  EXPECT_EQ(seen.others, 0u);
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), GLint(0));
  rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectCornerOver(readPixels(), kCorner, kGreen, kMagenta);
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), GLint(1));
  expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
  dropTextureFramebuffer();
}

// A texture sampled while another of its levels is the render target:
// level 0 is fast-cleared, then a draw into level 1 samples level 0 alone.
// Sampling a texture attached for rendering resolves what its machines
// hold first, so level 1 reads magenta.
TEST_P(TrackedTextureFastClearDriverTest, ALevelSampledWhileAnotherLevelIsDrawnSeesItsClear) {
  makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack, 2);
  EXPECT_EQ(clearToMagenta().fastClears, 1u);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Texture,
     GLint(1));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), GLint(0));
  loadSampledTextureQuad();
  gl("glViewport", GLint(0), GLint(0), GLsizei(Size / 2), GLsizei(Size / 2));
  const size_t before = batchCount();
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glFlush");
  EXPECT_GE(auxOperationsSince(before).resolves, 1u) << "the sampled level is resolved before the draw";
  gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  Width = Height = Size / 2;
  expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
  dropTextureFramebuffer();
}

// Clearing one small layer of an array leaves the layers that share its
// tiles as they were: layer 1 of 8 x 8 layers is cleared, layers 0 and 2
// (filled green, in the same 4 KiB tile) read back green.
TEST_P(TrackedTextureFastClearDriverTest, AClearOfOneSmallLayerKeepsItsTileNeighbours) {
  checkAClearOfOneSmallLayerKeepsItsTileNeighbours();
}

// The same through the machines of 2048 layers of one tile each (layers
// that share tiles are cleared plainly): every layer's fast clear, over
// several batches.
TEST_P(TrackedTextureFastClearDriverTest, ALayeredClearOfManyLayersSpansSeveralBatches) {
  checkALayeredClearOfManyLayersSpansSeveralBatches(32);
}

// Layered clears of arrays of small and large layers, fast and not.
TEST_P(TrackedTextureFastClearDriverTest, ALayeredClearReachesEveryLayerOfAnyLayerSize) {
  checkALayeredClearReachesEveryLayerOfAnyLayerSize(true);
}


QA_ON_EVERY_API(TrackedTextureFastClearDriverTest);

// Colour textures tracked, with the copy blit off: glCopyTexSubImage2D
// reads and writes the texels through CPU maps of both textures.
class TrackedTextureCpuCopyDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCopyTexImageOpt", "0"}};
  }
};

// A CPU copy out of a fast-cleared texture into a green one gives the
// clear colour in the copied corner; a CPU copy of a green corner into a
// fast-cleared texture keeps the corner over the clear colour: each map
// has the fast clear resolved first, and a later resolve does not write
// over what the map wrote.
TEST_P(TrackedTextureCpuCopyDriverTest, CpuMapsOfAFastClearedTextureSeeTheClearColour) {
  for (const bool fromCleared : {true, false}) {
    SCOPED_TRACE(fromCleared ? "from the cleared texture" : "into the cleared texture");
    makeTextureFramebuffer(GL_RGBA8, Size, Size, kGreen);
    const GLuint green = Texture, greenFramebuffer = Framebuffer;
    Texture = Framebuffer = 0;
    makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack);
    EXPECT_EQ(clearToMagenta().fastClears, 1u);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fromCleared ? Framebuffer : greenFramebuffer);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), fromCleared ? green : Texture);
    const size_t copied = batchCount();
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0),
       GLsizei(kCorner), GLsizei(kCorner));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(auxOperationsSince(copied).others, 0u) << "no copy pass: the copy is made on the CPU";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fromCleared ? greenFramebuffer : Framebuffer);
    if (fromCleared)
      expectCornerOver(readPixels(), kCorner, kMagenta, kGreen);
    else
      expectCornerOver(readPixels(), kCorner, kGreen, kMagenta);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &greenFramebuffer);
    gl("glDeleteTextures", GLsizei(1), &green);
    dropTextureFramebuffer();
  }
}

QA_ON_EVERY_API(TrackedTextureCpuCopyDriverTest);

// Colour textures tracked with their fast clears off: the clears take the
// ordinary way and still reach every layer.
class TrackedTextureOrdinaryClearDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableNonMsaaColorFastClear", "1"}};
  }
};

TEST_P(TrackedTextureOrdinaryClearDriverTest, ALayeredClearReachesEveryLayerOfAnyLayerSize) {
  checkALayeredClearReachesEveryLayerOfAnyLayerSize(false);
}

QA_ON_EVERY_API(TrackedTextureOrdinaryClearDriverTest);

// The slices of a tracked 3D texture, each its own attachment: a clear of
// one slice reaches that slice only (a fast clear for slices of whole
// tiles), slices small enough to share 4 KiB tiles with their neighbours
// included, and a layered clear reaches every slice. The other slices keep
// their green texels.
class TrackedVolumeTextureDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_P(TrackedVolumeTextureDriverTest, AClearOfASliceOrOfEverySliceReachesThoseSlicesOnly) {
  struct Case {
    GLsizei side, slices;
    GLint cleared; ///< -1: a layered clear of every slice
  };
  for (const Case c : {Case{64, 3, 1}, Case{8, 6, 2}, Case{16, 4, 0}, Case{64, 3, -1}, Case{8, 6, -1}}) {
    if (c.cleared < 0 && gles())
      continue; // layered attachments need glFramebufferTexture
    SCOPED_TRACE(testing::Message() << c.slices << " slices of " << c.side << " x " << c.side << ", cleared "
                                    << c.cleared);
    Width = Height = c.side;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_3D), Texture);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_RGBA8), c.side, c.side, c.slices);
    std::vector<uint8_t> green;
    for (GLsizei i = 0; i < c.side * c.side * c.slices; ++i)
      green.insert(green.end(), kGreen.begin(), kGreen.end());
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), c.side, c.side, c.slices,
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(green.data()));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    if (c.cleared < 0)
      gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0));
    else
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0),
         c.cleared);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFlush");
    const AuxOperations seen = clearToMagenta();
    if (c.side == 64) {
      EXPECT_EQ(seen.fastClears, c.cleared < 0 ? uint32_t(c.slices) : 1u) << "slices of whole tiles are fast-cleared";
    }
    for (GLint slice = 0; slice < c.slices; ++slice) {
      SCOPED_TRACE(testing::Message() << "slice " << slice);
      gl("glFramebufferTextureLayer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0),
         slice);
      const Rgba &want = c.cleared < 0 || slice == c.cleared ? kMagenta : kGreen;
      expectCornerOver(readPixels(), 0, want, want);
    }
    dropTextureFramebuffer();
  }
}

QA_ON_EVERY_API(TrackedVolumeTextureDriverTest);

// A multisampled colour texture, tracked as by default, keeps a
// compression surface: a glClear of the whole texture is one fast clear
// that writes no sample, a draw over a corner writes its samples, and
// every sample then reads back what the clear and the draw left, through
// texelFetch of each sample (also through a texture view) and through a
// glBlitFramebuffer resolve into the window.
class TrackedMultisampledTextureDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }

  static constexpr GLsizei kSamples = 4;

  /// Draws sample \p sample of every pixel of the bound multisampled
  /// texture over the whole window; the window's pixels.
  std::vector<uint8_t> sampleIntoWindow(GLint sample) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    const GLuint program = use("layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n",
                               "uniform highp sampler2DMS image;\nuniform int sampleIndex;\nout vec4 result;\n"
                               "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), sampleIndex); }\n");
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "sampleIndex"), sample);
    clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    return windowRgba8();
  }
};

TEST_P(TrackedMultisampledTextureDriverTest, AFastClearAndADrawReachEverySample) {
  constexpr int kDrawnCorner = 24;
  Width = Height = Size;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), Texture);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), kSamples, GLenum(GL_RGBA8), GLsizei(Size),
     GLsizei(Size), GLboolean(GL_TRUE));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_TEXTURE_2D_MULTISAMPLE), Texture, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFlush");
  const AuxOperations cleared = clearToMagenta();
  EXPECT_EQ(cleared.fastClears, 1u) << "the whole texture is fast-cleared";
  EXPECT_EQ(cleared.others, 0u) << "no sample is written by the clear";
  rectangle(0, 0, kDrawnCorner, kDrawnCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLint sample = 0; sample < kSamples; ++sample) {
    SCOPED_TRACE(testing::Message() << "texelFetch of sample " << sample);
    expectCornerOver(sampleIntoWindow(sample), kDrawnCorner, kGreen, kMagenta);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  }
  if (!gles()) {
    SCOPED_TRACE("texelFetch of sample 1 through a view of the texture");
    GLuint view = 0;
    gl("glGenTextures", GLsizei(1), &view);
    gl("glTextureView", view, GLenum(GL_TEXTURE_2D_MULTISAMPLE), Texture, GLenum(GL_RGBA8), GLuint(0), GLuint(1),
       GLuint(0), GLuint(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), view);
    expectCornerOver(sampleIntoWindow(1), kDrawnCorner, kGreen, kMagenta);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), Texture);
    gl("glDeleteTextures", GLsizei(1), &view);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  }
  {
    SCOPED_TRACE("resolved into the window");
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(windowRgba8(), kDrawnCorner, kGreen, kMagenta);
  }
  dropTextureFramebuffer();
}

// A clear of one layer of a multisampled array: a fast clear of that
// layer, and every layer, resolved into the window by a blit, shows what
// it holds: the cleared layer the clear colour, the others the green
// each was drawn.
TEST_P(TrackedMultisampledTextureDriverTest, AFastClearOfOneLayerReachesThatLayerOnly) {
  if (gles())
    GTEST_SKIP() << "multisampled arrays are not part of the ES 3.1 core";
  constexpr GLsizei kLayers = 3;
  constexpr GLint kCleared = 1;
  Width = Height = Size;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), Texture);
  gl("glTexStorage3DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), kSamples, GLenum(GL_RGBA8), GLsizei(Size),
     GLsizei(Size), kLayers, GLboolean(GL_TRUE));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  for (GLint layer = 0; layer < kLayers; ++layer) {
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), layer);
    rectangle(0, 0, Size, Size, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  }
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0), kCleared);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glFlush");
  const AuxOperations cleared = clearToMagenta();
  EXPECT_EQ(cleared.fastClears, 1u) << "the layer is fast-cleared";
  EXPECT_EQ(cleared.others, 0u);
  for (GLint layer = 0; layer < kLayers; ++layer) {
    SCOPED_TRACE(testing::Message() << "layer " << layer);
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTextureLayer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), Texture, GLint(0),
       layer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const Rgba &want = layer == kCleared ? kMagenta : kGreen;
    expectCornerOver(windowRgba8(), 0, want, want);
  }
  dropTextureFramebuffer();
}

// glCopyImageSubData between two tracked multisampled textures, out of a
// fast-cleared one into one drawn green: the copied samples are those the
// clear left (the source's compressed samples are settled first), and the
// destination keeps its green outside the copied region, through later
// draws as well.
TEST_P(TrackedMultisampledTextureDriverTest, ACopyOutOfAFastClearedTextureCarriesTheClearColour) {
  for (const GLsizei copied : {GLsizei(Size), GLsizei(16)}) {
    SCOPED_TRACE(testing::Message() << "a copy of " << copied << " x " << copied);
    Width = Height = Size;
    GLuint textures[2] = {};
    gl("glGenTextures", GLsizei(2), textures);
    for (GLuint t : textures) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), t);
      gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), kSamples, GLenum(GL_RGBA8), GLsizei(Size),
         GLsizei(Size), GLboolean(GL_TRUE));
    }
    Texture = textures[0];
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_TEXTURE_2D_MULTISAMPLE), textures[1], GLint(0));
    rectangle(0, 0, Size, Size, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_TEXTURE_2D_MULTISAMPLE), textures[0], GLint(0));
    gl("glFlush");
    EXPECT_EQ(clearToMagenta().fastClears, 1u);
    gl("glCopyImageSubData", textures[0], GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(0), GLint(0), GLint(0),
       textures[1], GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(0), GLint(0), GLint(0), copied, copied,
       GLsizei(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The source still renders: a draw into it after the copy is kept.
    rectangle(0, 0, 8, 8, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "the copy, resolved into the window" : "the source, resolved into the window");
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
         GLenum(GL_TEXTURE_2D_MULTISAMPLE), textures[i == 0 ? 1 : 0], GLint(0));
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), Framebuffer);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
         GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      if (i == 0)
        expectCornerOver(windowRgba8(), copied, kMagenta, kGreen);
      else
        expectCornerOver(windowRgba8(), 8, kBlack, kMagenta);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    }
    gl("glDeleteTextures", GLsizei(1), &textures[1]);
    dropTextureFramebuffer();
  }
}

QA_ON_EVERY_API(TrackedMultisampledTextureDriverTest);

// The aux surface a tracked texture gets at its first clear may be
// refused by the kernel: the clear is then drawn plainly, no error is
// reported, the texture reads back as the clear colour, and deleting the
// texture and its framebuffer leaves no kernel object behind. Freed
// objects are not kept for reuse here, so the live objects count them.
class TrackedTextureAuxRefusedDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableAllocationReuse", "0"}};
  }

  /// The byte sizes of \p all less one of each of \p some.
  static std::vector<uint64_t> without(const std::vector<uint64_t> &all, std::vector<uint64_t> some) {
    std::vector<uint64_t> left;
    for (uint64_t size : all) {
      const auto found = std::find(some.begin(), some.end(), size);
      if (found != some.end())
        some.erase(found);
      else
        left.push_back(size);
    }
    return left;
  }
};

TEST_P(TrackedTextureAuxRefusedDriverTest, TheClearIsDrawnPlainlyAndNothingIsLeftBehind) {
  // A texture like the refused one, rendered once, shows the two objects
  // it holds (those its deletion frees; the first clear may also make
  // objects the context keeps): its storage and, the smaller, its aux.
  // A partial clear first: the plain clear's own objects are made
  // before the count starts.
  const std::vector<uint64_t> beforeProbe = sim::simulatedKernel().liveObjectSizes();
  makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(0), GLint(0), GLsizei(Size - 1), GLsizei(Size));
  ASSERT_EQ(clearToMagenta().fastClears, 0u);
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  ASSERT_EQ(clearToMagenta().fastClears, 1u);
  const std::vector<uint64_t> madeWithTexture = without(sim::simulatedKernel().liveObjectSizes(), beforeProbe);
  dropTextureFramebuffer();
  gl("glFinish");
  std::vector<uint64_t> texture =
      without(madeWithTexture, without(sim::simulatedKernel().liveObjectSizes(), beforeProbe));
  ASSERT_EQ(texture.size(), 2u) << "the storage and the aux surface";
  std::sort(texture.begin(), texture.end());
  ASSERT_LT(texture[0], texture[1]);
  const uint64_t auxSize = texture[0];

  const unsigned before = sim::simulatedKernel().liveObjectCount();
  sim::simulatedKernel().failAllocationsOfSize(auxSize);
  makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack);
  const AuxOperations seen = clearToMagenta();
  EXPECT_EQ(seen.fastClears, 0u);
  EXPECT_EQ(seen.others, 1u) << "the clear is drawn plainly";
  expectCornerOver(readPixels(), 0, kMagenta, kMagenta);
  sim::simulatedKernel().clearFaults();
  dropTextureFramebuffer();
  gl("glFinish");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "a refused aux surface is not reported";
  EXPECT_EQ(sim::simulatedKernel().liveObjectCount(), before) << "every object the texture made is gone";
}

QA_ON_EVERY_API(TrackedTextureAuxRefusedDriverTest);

// A draw sampling a fast-cleared tracked texture: a texture whose aux
// holds only fast clears (lossless compression off, the aux not sampled)
// is resolved in a pass of its own before the sampling draw, and the
// window shows the clear colour. The resolve is no copy and no depth
// resolve, so "OGL_disableResolveMask" 7 leaves it in place. A texture
// whose aux the sampler reads (the default) is sampled without a resolve.
class TrackedFastClearSamplingDriverTest : public TextureFastClearDriverTest {
protected:
  void checkASampledFastClearedTexture(const std::string &passesOfTheSamplingDraw) {
    makeTextureFramebuffer(GL_RGBA8, Size, Size, kBlack);
    const size_t cleared = batchCount();
    clearToMagenta();
    EXPECT_EQ(auxOperationOrderSince(cleared), "F") << "the clear is one fast clear";
    const size_t sampled = batchCount();
    const std::vector<uint8_t> window = sampleIntoWindow();
    EXPECT_EQ(auxOperationOrderSince(sampled), passesOfTheSamplingDraw);
    expectCornerOver(window, 0, kMagenta, kMagenta);
    dropTextureFramebuffer();
  }
};

const std::vector<std::pair<std::string, std::string>> kFastClearOnlyAux = {
    {"OGL_auxEnableCcsLosslessCompr", "0"}, {"OGL_auxEnableMcsNonMsaaNativeSample", "0"}};

class TrackedFastClearOnlySamplingDriverTest : public TrackedFastClearSamplingDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return kFastClearOnlyAux; }
};

TEST_P(TrackedFastClearOnlySamplingDriverTest, TheTextureIsResolvedBeforeTheSamplingDraw) {
  checkASampledFastClearedTexture("RP");
}

QA_ON_EVERY_API(TrackedFastClearOnlySamplingDriverTest);

class TrackedFastClearOnlySamplingResolvesOffDriverTest : public TrackedFastClearSamplingDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto overrides = kFastClearOnlyAux;
    overrides.push_back({"OGL_disableResolveMask", "7"});
    return overrides;
  }
};

TEST_P(TrackedFastClearOnlySamplingResolvesOffDriverTest, TheColourResolveStaysBeforeTheSamplingDraw) {
  checkASampledFastClearedTexture("RP");
}

QA_ON_EVERY_API(TrackedFastClearOnlySamplingResolvesOffDriverTest);

class TrackedSampledAuxDriverTest : public TrackedFastClearSamplingDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_P(TrackedSampledAuxDriverTest, TheTextureIsSampledThroughItsAuxWithoutAResolve) {
  checkASampledFastClearedTexture("P");
}

QA_ON_EVERY_API(TrackedSampledAuxDriverTest);

// Where fast clears hold only the colours 0 and 1, an integer clear is fast
// only when all four components are 0: glClearBufferiv with 1 takes the
// ordinary way (its bits would read as a tiny float), with 0 the fast one.
// Untracked textures and tracked ones (as by default) follow one rule.
const std::pair<std::string, std::string> kZeroOneClearsOnly = {"OGL_disableSupportForNonZeroOneClearValues", "1"};

class TextureFastClearZeroOneDriverTest : public TextureFastClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto overrides = kUntrackedTextures;
    overrides.push_back(kZeroOneClearsOnly);
    return overrides;
  }

  /// Each clear of a new texture of the case's format, read back: the
  /// fast clears counted and every texel the clear's value.
  void checkAnIntegerClearIsFastOnlyWhenItIsZero() {
    struct Case {
      const char *what;
      GLenum format;
      bool integer;
      GLint value[4];
      uint32_t fastClears;
    };
    const Case cases[] = {
        {"integer 0", GL_RGBA8I, true, {0, 0, 0, 0}, 1},
        {"integer 1", GL_RGBA8I, true, {1, 0, 0, 1}, 0},
        {"integer 1065353216 (the bits of 1.0)", GL_RGBA32I, true, {1065353216, 0, 0, 1065353216}, 0},
        {"float 1 and 0", GL_RGBA8, false, {}, 1},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      makeTextureFramebuffer(c.format, Size, Size, kBlack);
      if (c.integer) {
        // Texels other than the clear's, so that a clear that is not
        // drawn shows in the read-back.
        const GLint seven[4] = {7, 7, 7, 7};
        gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), seven);
        gl("glFlush");
      }
      const size_t before = batchCount();
      if (c.integer) {
        gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), c.value);
      } else {
        const GLfloat value[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), value);
      }
      gl("glFlush");
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      const AuxOperations seen = auxOperationsSince(before);
      EXPECT_EQ(seen.fastClears, c.fastClears);
      EXPECT_EQ(seen.others, 1u - c.fastClears) << "the ordinary clear";
      if (c.integer) {
        std::vector<GLint> texels(size_t(Size * Size * 4), -1);
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA_INTEGER), GLenum(GL_INT),
           static_cast<void *>(texels.data()));
        EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
        size_t wrong = 0;
        for (size_t i = 0; i < texels.size(); ++i)
          wrong += texels[i] != c.value[i % 4];
        EXPECT_EQ(wrong, 0u) << "texel components other than the clear's";
      }
      dropTextureFramebuffer();
    }
  }
};

TEST_P(TextureFastClearZeroOneDriverTest, AnIntegerClearIsFastOnlyWhenItIsZero) {
  checkAnIntegerClearIsFastOnlyWhenItIsZero();
}

QA_ON_EVERY_API(TextureFastClearZeroOneDriverTest);

class TrackedTextureFastClearZeroOneDriverTest : public TextureFastClearZeroOneDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {kZeroOneClearsOnly}; }
};

TEST_P(TrackedTextureFastClearZeroOneDriverTest, AnIntegerClearIsFastOnlyWhenItIsZero) {
  checkAnIntegerClearIsFastOnlyWhenItIsZero();
}

QA_ON_EVERY_API(TrackedTextureFastClearZeroOneDriverTest);

} // namespace
} // namespace qa::test
