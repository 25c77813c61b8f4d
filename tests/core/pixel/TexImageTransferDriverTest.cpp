// Texture images defined and updated through the loaded driver and read
// back with glGetTexImage: the bytes given come back under the unpack and
// pack records, borders are never stored and never overwritten in the
// client image, regions land where their offsets say, the unpack buffer
// is read when bound, and conversions between client and stored layouts
// keep the values.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kTransferGuard = 0xA5;

/// Byte \p k of texel (i, j) of a test image: distinct per texel and
/// channel, never the guard.
uint8_t testByte(int i, int j, int k) { return uint8_t(1 + i * 29 + j * 71 + k * 7); }

/// Client images of RGBA8 texels laid out by a pixel-store record, written
/// and read independently of the driver's addressing.
struct ClientLayout {
  GLint rowLength = 0;
  GLint skipPixels = 0;
  GLint skipRows = 0;

  size_t offsetOf(int i, int j, int width) const {
    const int row = rowLength ? rowLength : width;
    return (size_t(skipRows + j) * size_t(row) + size_t(skipPixels + i)) * 4;
  }
  size_t bytesFor(int width, int height) const { return offsetOf(0, height, width) + 16; }
};

class TexImageTransferDriverTest : public LoadedContext {
protected:
  static GLuint bindNewTexture(GLenum target = GL_TEXTURE_2D) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }

  static void setStore(bool pack, const ClientLayout& layout) {
    gl("glPixelStorei", GLenum(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH), layout.rowLength);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS), layout.skipPixels);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS), layout.skipRows);
  }

  /// A client image of width x height test texels laid out by \p layout,
  /// guard bytes everywhere else.
  static std::vector<uint8_t> clientImage(const ClientLayout& layout, int width, int height) {
    std::vector<uint8_t> bytes(layout.bytesFor(width, height), kTransferGuard);
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i)
        for (int k = 0; k < 4; ++k)
          bytes[layout.offsetOf(i, j, width) + size_t(k)] = testByte(i, j, k);
    return bytes;
  }

  /// Level 0 of the bound 2D texture read as RGBA bytes, tightly packed:
  /// the stored width x height texels of a level with border \p border,
  /// read into a client image with room for the border.
  static std::vector<uint8_t> readLevel(int width, int height, int border = 0) {
    setStore(true, ClientLayout{});
    const int full = width + 2 * border;
    std::vector<uint8_t> bytes(size_t(full) * size_t(height + 2 * border) * 4, kTransferGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    std::vector<uint8_t> inner;
    for (int j = 0; j < height; ++j) {
      const auto row = bytes.begin() + ((j + border) * full + border) * 4;
      inner.insert(inner.end(), row, row + width * 4);
    }
    return inner;
  }

  static void texImage(GLsizei width, GLsizei height, GLint border, const void* pixels,
                       GLenum internalFormat = GL_RGBA8) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(internalFormat), width, height, border, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), pixels);
  }

  static void texSubImage(GLint x, GLint y, GLsizei width, GLsizei height, const void* pixels) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, y, width, height, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), pixels);
  }
};

TEST_F(TexImageTransferDriverTest, AnUploadReadsBackAsGivenUnderTheUnpackAndPackRecords) {
  struct Case {
    const char* what;
    ClientLayout unpack;
    ClientLayout pack;
  };
  const Case cases[] = {
      {"tight rows both ways", {}, {}},
      {"unpack row length 9, skips 2 and 3", {9, 2, 3}, {}},
      {"pack row length 7, skips 1 and 2", {}, {7, 1, 2}},
      {"both records with rows and skips", {6, 1, 1}, {8, 3, 4}},
  };
  constexpr int kWidth = 5, kHeight = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    setStore(false, c.unpack);
    const std::vector<uint8_t> source = clientImage(c.unpack, kWidth, kHeight);
    texImage(kWidth, kHeight, 0, source.data());
    setStore(false, ClientLayout{});
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    setStore(true, c.pack);
    std::vector<uint8_t> read(c.pack.bytesFor(kWidth, kHeight), kTransferGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    setStore(true, ClientLayout{});
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(read, clientImage(c.pack, kWidth, kHeight));
  }
}

// A level defined again reads back the new image whatever the old one
// was: the same size, a taller one, the same bytes in other rows, a
// smaller one, and a bordered one over a plain one of the same stored
// size.
TEST_F(TexImageTransferDriverTest, ALevelDefinedAgainReadsBackTheNewImage) {
  struct Case {
    const char* what;
    GLsizei firstWidth, firstHeight;
    GLsizei width, height;
    GLint border;
  };
  const Case cases[] = {
      {"the same size", 4, 4, 4, 4, 0},
      {"taller rows", 4, 2, 4, 4, 0},
      {"the same bytes in other rows", 4, 4, 8, 2, 0},
      {"a smaller image", 8, 8, 3, 2, 0},
      {"bordered over plain", 4, 4, 6, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    const std::vector<uint8_t> first(size_t(c.firstWidth) * size_t(c.firstHeight) * 4, 0x33);
    texImage(c.firstWidth, c.firstHeight, 0, first.data());
    const std::vector<uint8_t> second = clientImage(ClientLayout{}, c.width, c.height);
    texImage(c.width, c.height, c.border, second.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const int storedWidth = c.width - 2 * c.border, storedHeight = c.height - 2 * c.border;
    const std::vector<uint8_t> read = readLevel(storedWidth, storedHeight, c.border);
    std::vector<uint8_t> expected;
    for (int j = 0; j < storedHeight; ++j)
      for (int i = 0; i < storedWidth; ++i)
        for (int k = 0; k < 4; ++k)
          expected.push_back(testByte(i + c.border, j + c.border, k));
    EXPECT_EQ(read, expected);
  }
}

// Clears of a bordered level name its texels from -border on: the whole
// level, or a region reaching into the border, writes the stored texels it
// covers; a region starting before the border, or one longer than the
// bordered level, is refused and writes nothing.
TEST_F(TexImageTransferDriverTest, ClearsOfABorderedLevelWriteTheStoredTexelsTheyCover) {
  struct Case {
    const char* what;
    bool whole;
    GLint x, y;
    GLsizei width, height;
    GLenum error;
  };
  const Case cases[] = {
      {"the whole level", true, 0, 0, 0, 0, GL_NO_ERROR},
      {"from the border corner", false, -1, -1, 3, 3, GL_NO_ERROR},
      {"into the far border", false, 3, 3, 2, 2, GL_NO_ERROR},
      {"the border row alone", false, -1, -1, 6, 1, GL_NO_ERROR},
      {"before the border", false, -2, 0, 2, 2, GL_INVALID_OPERATION},
      {"longer than the bordered level", false, -1, 0, 8, 1, GL_INVALID_OPERATION},
  };
  const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint name = bindNewTexture();
    texImage(6, 6, 1, clientImage(ClientLayout{}, 6, 6).data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.whole)
      gl("glClearTexImage", name, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(colour));
    else
      gl("glClearTexSubImage", name, GLint(0), c.x, c.y, GLint(0), c.width, c.height, GLsizei(1), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(colour));
    EXPECT_EQ(glError(), c.error);
    // Stored texel (i, j) is texel (i + 1, j + 1) of the bordered level.
    std::vector<uint8_t> expected;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const bool covered = c.error == GL_NO_ERROR && (c.whole || (i >= c.x && i < c.x + c.width && j >= c.y &&
                                                                    j < c.y + c.height));
        for (int k = 0; k < 4; ++k)
          expected.push_back(covered ? colour[k] : testByte(i + 1, j + 1, k));
      }
    EXPECT_EQ(readLevel(4, 4, 1), expected);
  }
}

TEST_F(TexImageTransferDriverTest, BorderTexelsAreNeitherStoredNorWrittenBack) {
  // A 6 x 6 client image of a 4 x 4 image with border 1: the stored
  // texels are the inner ones, and reading back into a 6 x 6 image fills
  // only its inner 4 x 4.
  bindNewTexture();
  const std::vector<uint8_t> bordered = clientImage(ClientLayout{}, 6, 6);
  texImage(6, 6, 1, bordered.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> read(6 * 6 * 4, kTransferGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) {
      const bool inner = i >= 1 && i <= 4 && j >= 1 && j <= 4;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(read[size_t((j * 6 + i) * 4 + k)], inner ? testByte(i, j, k) : kTransferGuard)
            << "client texel (" << i << ", " << j << ") byte " << k;
    }
}

// A bordered volume also has a border image in front and behind: a
// 6 x 6 x 4 client image of a 4 x 4 x 2 image with border 1 stores client
// images 1 and 2, rows and columns 1 to 4, and reading back into a client
// image of that size fills only those.
TEST_F(TexImageTransferDriverTest, BorderedVolumesSkipTheBorderImagesToo) {
  constexpr int kSide = 6, kImages = 4;
  const auto byteAt = [](int i, int j, int z, int k) { return uint8_t(1 + i * 29 + j * 71 + z * 13 + k * 7); };
  std::vector<uint8_t> client(size_t(kSide) * kSide * kImages * 4);
  for (int z = 0; z < kImages; ++z)
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i)
        for (int k = 0; k < 4; ++k)
          client[size_t(((z * kSide + j) * kSide + i) * 4 + k)] = byteAt(i, j, z, k);
  bindNewTexture(GL_TEXTURE_3D);
  gl("glTexImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(GL_RGBA8), GLsizei(kSide), GLsizei(kSide),
     GLsizei(kImages), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(client.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint depth = 0;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_3D), GLint(0), GLenum(GL_TEXTURE_DEPTH), &depth);
  EXPECT_EQ(depth, kImages);
  std::vector<uint8_t> read(client.size(), kTransferGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_3D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  int wrong = 0;
  for (int z = 0; z < kImages; ++z)
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        const bool inner = i >= 1 && i <= 4 && j >= 1 && j <= 4 && z >= 1 && z <= 2;
        for (int k = 0; k < 4; ++k)
          wrong += read[size_t(((z * kSide + j) * kSide + i) * 4 + k)] != (inner ? byteAt(i, j, z, k) : kTransferGuard);
      }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TexImageTransferDriverTest, RegionsLandAtTheirOffsetsAndBordersClipThem) {
  struct Case {
    const char* what;
    GLint border;
    GLint x, y;
    GLsizei width, height;
    /// The stored texels the region's client texel (0, 0) lands on.
    int storedX, storedY;
    /// The region's texels that are stored: a bordered region's texels
    /// outside the stored image are border texels.
    int columns, rows;
  };
  const Case cases[] = {
      {"2 x 2 at (1, 2)", 0, 1, 2, 2, 2, 1, 2, 2, 2},
      {"whole rows at y 3", 0, 0, 3, 4, 1, 0, 3, 4, 1},
      {"from x -1 over the border, width 6", 1, -1, 0, 6, 1, -1, 0, 4, 1},
      {"from (-1, -1), 3 x 3", 1, -1, -1, 3, 3, -1, -1, 2, 2},
  };
  constexpr int kStored = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    const int full = kStored + 2 * c.border;
    const std::vector<uint8_t> zeros(size_t(full) * size_t(full) * 4, 0);
    texImage(full, full, c.border, zeros.data());
    const std::vector<uint8_t> region = clientImage(ClientLayout{}, c.width, c.height);
    texSubImage(c.x, c.y, c.width, c.height, region.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> read = readLevel(kStored, kStored, c.border);
    for (int j = 0; j < kStored; ++j)
      for (int i = 0; i < kStored; ++i) {
        // The region texel that lands on stored texel (i, j), if any.
        const int ri = i - c.storedX, rj = j - c.storedY;
        const bool covered = ri >= 0 && rj >= 0 && ri < c.width && rj < c.height;
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(read[size_t((j * kStored + i) * 4 + k)], covered ? testByte(ri, rj, k) : 0)
              << "stored texel (" << i << ", " << j << ") byte " << k;
      }
    int written = 0;
    for (int j = 0; j < kStored; ++j)
      for (int i = 0; i < kStored; ++i)
        written += read[size_t((j * kStored + i) * 4)] != 0;
    EXPECT_EQ(written, c.columns * c.rows);
  }
}

// Depth and stencil levels hold every texel uploaded wherever the level
// lives: in its system-memory copy, in immutable storage, and in either
// while attached to a framebuffer, which reads the immutable storage's
// texels back too, and whichever plane of depth-stencil texels the
// texture samples. The
// level is two tall tile rows high and its rows span more than one tile
// column, so a row laid out at the wrong texel size ends up in the next
// tile row or past the storage.
TEST_F(TexImageTransferDriverTest, DepthAndStencilTexelsReadBackWholeWhereverTheLevelLives) {
  struct Format {
    const char* what;
    GLenum internalFormat, format, type;
    /// Client bytes per texel, and the bytes of each texel the format
    /// defines (the 24 bits after the float texel's stencil are unused).
    int bytes;
    uint8_t defined[8];
    GLenum attachment;
  };
  const Format formats[] = {
      {"24-bit depth and stencil", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
       {1, 1, 1, 1}, GL_DEPTH_STENCIL_ATTACHMENT},
      {"float depth and stencil", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8,
       {1, 1, 1, 1, 1, 0, 0, 0}, GL_DEPTH_STENCIL_ATTACHMENT},
      {"float depth", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, {1, 1, 1, 1}, GL_DEPTH_ATTACHMENT},
      {"stencil", GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, {1}, GL_STENCIL_ATTACHMENT},
  };
  struct Place {
    const char* what;
    bool immutable, attached;
    /// The framebuffer's read of the attachment is checked too.
    bool readsAttachment;
    /// When the texture is set to sample the stencil of depth-stencil
    /// texels: 0 never, 1 before its storage is made, 2 after.
    int samplesStencil;
  };
  const Place places[] = {
      {"system copy", false, false, false, 0},
      {"system copy, attached", false, true, false, 0},
      {"immutable storage", true, false, false, 0},
      {"immutable storage, attached", true, true, true, 0},
      {"immutable storage sampling stencil from the start", true, false, false, 1},
      {"immutable storage sampling stencil once made", true, false, false, 2},
  };
  const auto sampleStencil = [] {
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_STENCIL_INDEX));
  };
  constexpr int kSize = 64;
  // Texel n: the float n / 4096 (exact, below 1) and the stencil n * 7 + 3
  // for float depth; the word n * 2654435761 for 24/8; the byte n * 7 + 3
  // for stencil alone.
  const auto texelBytes = [](const Format& f, int n, uint8_t* out) {
    uint32_t words[2] = {uint32_t(n) * 2654435761u, uint32_t(n * 7 + 3) & 0xFFu};
    if (f.type == GL_FLOAT || f.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV) {
      const float depth = float(n) / 4096.0f;
      std::memcpy(&words[0], &depth, 4);
    }
    if (f.type == GL_UNSIGNED_BYTE)
      words[0] = words[1];
    std::memcpy(out, words, size_t(f.bytes));
  };
  for (const Format& f : formats)
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(f.what) + ", " + p.what);
      bindNewTexture();
      if (p.samplesStencil == 1)
        sampleStencil();
      if (p.immutable)
        gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), f.internalFormat, GLsizei(kSize), GLsizei(kSize));
      else
        gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(f.internalFormat), GLsizei(kSize),
           GLsizei(kSize), GLint(0), f.format, f.type, static_cast<const void*>(nullptr));
      if (p.samplesStencil == 2)
        sampleStencil();
      GLuint texture = 0;
      gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), reinterpret_cast<GLint*>(&texture));
      if (p.attached) {
        GLuint framebuffer = 0;
        gl("glGenFramebuffers", GLsizei(1), &framebuffer);
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), f.attachment, GLenum(GL_TEXTURE_2D), texture, GLint(0));
        gl("glDrawBuffer", GLenum(GL_NONE));
        gl("glReadBuffer", GLenum(GL_NONE));
        ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      }
      std::vector<uint8_t> upload(size_t(kSize * kSize * f.bytes));
      for (int n = 0; n < kSize * kSize; ++n)
        texelBytes(f, n, &upload[size_t(n * f.bytes)]);
      gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize),
         f.format, f.type, static_cast<const void*>(upload.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

      const auto expectAll = [&](const std::vector<uint8_t>& got, const char* how) {
        int wrong = 0;
        for (int n = 0; n < kSize * kSize && wrong < 4; ++n)
          for (int k = 0; k < f.bytes; ++k)
            if (f.defined[k] && got[size_t(n * f.bytes + k)] != upload[size_t(n * f.bytes + k)]) {
              ADD_FAILURE() << how << ": texel " << n % kSize << " of row " << n / kSize << ", byte " << k;
              ++wrong;
              break;
            }
      };
      std::vector<uint8_t> read(upload.size(), 0xEE);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), f.format, f.type, static_cast<void*>(read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      expectAll(read, "glGetTexImage");
      if (p.readsAttachment) {
        std::fill(read.begin(), read.end(), uint8_t(0xEE));
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize), f.format, f.type,
           static_cast<void*>(read.data()));
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        expectAll(read, "glReadPixels");
      }
      if (p.attached)
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    }
}

TEST_F(TexImageTransferDriverTest, RefusedRegionsChangeNothing) {
  bindNewTexture();
  const std::vector<uint8_t> zeros(6 * 6 * 4, 0);
  texImage(6, 6, 1, zeros.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> texels = clientImage(ClientLayout{}, 6, 6);
  const void* data = texels.data();
  checkErrors({
      {"x -2 below the border", [&] { texSubImage(-2, 0, 1, 1, data); }, GL_INVALID_VALUE},
      {"y -2 below the border", [&] { texSubImage(0, -2, 1, 1, data); }, GL_INVALID_VALUE},
      // The far border is one texel wide: x + width may reach 4 + 1.
      {"x 0, width 6 past the far border", [&] { texSubImage(0, 0, 6, 1, data); }, GL_INVALID_VALUE},
      {"negative width", [&] { texSubImage(0, 0, -1, 1, data); }, GL_INVALID_VALUE},
      {"level 1, never defined",
       [&] {
         gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(1), GLint(0), GLint(0), GLsizei(1), GLsizei(1),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_VALUE},
      {"a null pointer without an unpack buffer", [&] { texSubImage(0, 0, 2, 2, nullptr); }, GL_NO_ERROR},
  });
  EXPECT_EQ(readLevel(4, 4, 1), std::vector<uint8_t>(4 * 4 * 4, 0));
}

TEST_F(TexImageTransferDriverTest, AnUnpackBufferIsTheSourceWhileBound) {
  bindNewTexture();
  const std::vector<uint8_t> texels = clientImage(ClientLayout{}, 4, 4);
  constexpr size_t kOffset = 64;
  std::vector<uint8_t> contents(kOffset, 0);
  contents.insert(contents.end(), texels.begin(), texels.end());
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(contents.size()),
     static_cast<const void*>(contents.data()), GLenum(GL_STATIC_DRAW));

  struct Case {
    const char* what;
    uintptr_t offset;
    GLenum error;
    /// The offset the stored texels come from; -1: nothing is stored.
    int storedFrom;
  };
  const Case cases[] = {
      {"a null pointer reads from offset 0", 0, GL_NO_ERROR, 0},
      {"offset 64", kOffset, GL_NO_ERROR, int(kOffset)},
      {"an offset past the buffer", contents.size(), GL_INVALID_OPERATION, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
    texImage(4, 4, 0, reinterpret_cast<const void*>(c.offset));
    EXPECT_EQ(glError(), c.error);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    if (c.storedFrom < 0)
      continue;
    const std::vector<uint8_t> expected(contents.begin() + c.storedFrom, contents.begin() + c.storedFrom + 64);
    EXPECT_EQ(readLevel(4, 4), expected);
  }
}

// Null data without an unpack buffer defines the level without texels;
// an update then lands in it. An empty unpack buffer is refused by the
// entry point's buffer checks before the load sees it.
TEST_F(TexImageTransferDriverTest, NullDataDefinesTheLevelOnlyAndAnEmptyBufferIsRefused) {
  GLuint empty = 0;
  gl("glGenBuffers", GLsizei(1), &empty);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), empty);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(0), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  const struct {
    const char* what;
    GLuint buffer;
    GLenum error;
    GLint width;
  } cases[] = {
      {"no unpack buffer", 0, GL_NO_ERROR, 4},
      {"an empty unpack buffer", empty, GL_INVALID_OPERATION, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), c.buffer);
    texImage(4, 4, 0, nullptr);
    EXPECT_EQ(glError(), c.error);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    GLint width = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    EXPECT_EQ(width, c.width);
    if (c.width == 0)
      continue;
    const std::vector<uint8_t> texels = clientImage(ClientLayout{}, 4, 4);
    texSubImage(0, 0, 4, 4, texels.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(readLevel(4, 4), std::vector<uint8_t>(texels.begin(), texels.begin() + 64));
  }
  gl("glDeleteBuffers", GLsizei(1), &empty);
}

// A defined level and a region replaced in it read back through a
// framebuffer attachment: the update lands whether the level was still in
// its system copy or already in the texture's surface (attached and read
// once before the update).
TEST_F(TexImageTransferDriverTest, ADefinedLevelAndItsReplacedRegionReadBackThroughAFramebuffer) {
  constexpr int kSide = 8, kRegionX = 2, kRegionY = 5, kRegionW = 3, kRegionH = 2;
  const std::vector<uint8_t> base = clientImage(ClientLayout{}, kSide, kSide);
  std::vector<uint8_t> region(size_t(kRegionW * kRegionH * 4));
  for (size_t i = 0; i < region.size(); ++i)
    region[i] = uint8_t(200 + i);
  // The level as GL defines it after both calls.
  std::vector<uint8_t> expected(base.begin(), base.begin() + kSide * kSide * 4);
  for (int j = 0; j < kRegionH; ++j)
    std::copy_n(region.begin() + j * kRegionW * 4, kRegionW * 4,
                expected.begin() + ((kRegionY + j) * kSide + kRegionX) * 4);
  const auto readAttached = [&](GLuint texture) {
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    setStore(true, ClientLayout{});
    std::vector<uint8_t> pixels(size_t(kSide * kSide * 4), kTransferGuard);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    return pixels;
  };
  for (const bool placedFirst : {false, true}) {
    SCOPED_TRACE(placedFirst ? "the level in its surface" : "the level in its system copy");
    const GLuint texture = bindNewTexture();
    texImage(kSide, kSide, 0, base.data());
    if (placedFirst) {
      EXPECT_EQ(readAttached(texture), std::vector<uint8_t>(base.begin(), base.begin() + kSide * kSide * 4));
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    }
    texSubImage(kRegionX, kRegionY, kRegionW, kRegionH, region.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(readAttached(texture), expected);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// An unpack buffer the application holds mapped feeds neither a
// definition nor an update unless its mapping is persistent; the refused
// calls leave the level as it was.
TEST_F(TexImageTransferDriverTest, AMappedUnpackBufferIsTheSourceOnlyWhenItsMappingIsPersistent) {
  const std::vector<uint8_t> image = clientImage(ClientLayout{}, 4, 4);
  const std::vector<uint8_t> texels(image.begin(), image.begin() + 4 * 4 * 4), zeros(texels.size(), 0);
  constexpr GLbitfield kStorageFlags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT;
  struct Case {
    const char* what;
    /// The access of the mapping held during the calls; 0: not mapped.
    GLbitfield mapping;
    GLenum error;
  };
  const Case cases[] = {
      {"not mapped", 0, GL_NO_ERROR},
      {"mapped for writing", GL_MAP_WRITE_BIT, GL_INVALID_OPERATION},
      {"mapped for reading", GL_MAP_READ_BIT, GL_INVALID_OPERATION},
      {"mapped persistently for writing", GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
    gl("glBufferStorage", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(texels.size()),
       static_cast<const void*>(texels.data()), kStorageFlags);
    if (c.mapping != 0) {
      ASSERT_NE(gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0),
                          GLsizeiptr(texels.size()), c.mapping),
                nullptr);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // A definition from the buffer.
    bindNewTexture();
    texImage(4, 4, 0, nullptr);
    EXPECT_EQ(glError(), c.error) << "glTexImage2D";
    GLint width = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    EXPECT_EQ(width, c.error == GL_NO_ERROR ? 4 : 0) << "a refused definition defines nothing";
    // An update of a level defined from client memory.
    bindNewTexture();
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    texImage(4, 4, 0, zeros.data());
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
    texSubImage(0, 0, 4, 4, nullptr);
    EXPECT_EQ(glError(), c.error) << "glTexSubImage2D";
    if (c.mapping != 0)
      gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER));
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    EXPECT_EQ(readLevel(4, 4), c.error == GL_NO_ERROR ? texels : zeros);
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
}

// An update from a null pointer with no unpack buffer bound uploads
// nothing and records no error; with debug output on it posts exactly one
// message naming the call's dimensions. A bound buffer makes the null
// pointer offset 0 of the buffer, which is no cause for a message.
TEST_F(TexImageTransferDriverTest, ANullUpdateWithoutABufferPostsOneMessageWhileDebugOutputIsOn) {
  // The messages the debug log holds, oldest first; the log is emptied.
  const auto drainedMessages = [] {
    std::vector<std::string> messages;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity, &length,
                     text.data()) == 0)
        return messages;
      messages.emplace_back(text.data());
    }
  };
  const std::vector<uint8_t> image = clientImage(ClientLayout{}, 4, 4);
  const std::vector<uint8_t> texels(image.begin(), image.begin() + 4 * 4 * 4), zeros(texels.size(), 0);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(texels.size()),
     static_cast<const void*>(texels.data()), GLenum(GL_STATIC_DRAW));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  const std::string tail =
      " called with null pointer to pixel data and GL_PIXEL_UNPACK_BUFFER is not bound - texture image update not "
      "possible.";
  struct Case {
    const char* what;
    bool debugOutput, volume;
    GLuint buffer;
    /// The text the one message ends with; empty: no message.
    std::string message;
  };
  const Case cases[] = {
      {"a 2D update", true, false, 0, "glTexSubimage2D" + tail},
      {"a 3D update", true, true, 0, "glTexSubimage3D" + tail},
      {"a 2D update with debug output off", false, false, 0, ""},
      {"a 2D update from a bound buffer", true, false, buffer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLenum target = c.volume ? GLenum(GL_TEXTURE_3D) : GLenum(GL_TEXTURE_2D);
    bindNewTexture(target);
    if (c.volume)
      gl("glTexImage3D", target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(1), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(zeros.data()));
    else
      texImage(4, 4, 0, zeros.data());
    gl(c.debugOutput ? "glEnable" : "glDisable", GLenum(GL_DEBUG_OUTPUT));
    drainedMessages();
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), c.buffer);
    if (c.volume)
      gl("glTexSubImage3D", target, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4), GLsizei(1),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
    else
      texSubImage(0, 0, 4, 4, nullptr);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    const std::vector<std::string> messages = drainedMessages();
    ASSERT_EQ(messages.size(), c.message.empty() ? 0u : 1u);
    if (!c.message.empty()) {
      ASSERT_GE(messages[0].size(), c.message.size());
      EXPECT_EQ(messages[0].substr(messages[0].size() - c.message.size()), c.message);
    }
    if (!c.volume) {
      EXPECT_EQ(readLevel(4, 4), c.buffer ? texels : zeros);
    }
  }
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

// A level in the texture's GPU surface is written through a CPU mapping.
// When that mapping fails, the load is chosen again once, off the direct
// copy, and completes; when the second mapping fails too, nothing is
// written and no error is recorded.
TEST_F(TexImageTransferDriverTest, AFailedMappingIsRetriedOnceByAnotherPath) {
  // One lock of the level's buffer asks the kernel for a mapping twice
  // before it gives up.
  const struct {
    const char* what;
    unsigned failedMappings;
    bool lands;
  } cases[] = {
      {"the first lock fails", 2, true},
      {"both locks fail", ~0u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
    const std::vector<uint8_t> texels = clientImage(ClientLayout{}, 4, 4);
    kernel().failMappings(c.failedMappings);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    kernel().failMappings(0);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> read = readLevel(4, 4);
    if (c.lands) {
      EXPECT_EQ(read, std::vector<uint8_t>(texels.begin(), texels.begin() + 64));
    } else {
      EXPECT_EQ(std::count(read.begin(), read.end(), uint8_t(0)), 64) << "the new storage's zeros";
    }
  }
}

TEST_F(TexImageTransferDriverTest, StoredLayoutsOtherThanTheClientsConvertBothWays) {
  // Unsigned bytes stored as floats read back as n / 255; read back as
  // bytes they are the bytes given.
  struct Case {
    const char* what;
    GLenum internalFormat;
  };
  const Case cases[] = {{"GL_RGBA32F", GL_RGBA32F}, {"GL_RGBA16", GL_RGBA16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    const std::vector<uint8_t> texels = clientImage(ClientLayout{}, 2, 2);
    texImage(2, 2, 0, texels.data(), c.internalFormat);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<float> floats(16, -1.0f);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(floats.data()));
    for (size_t n = 0; n < floats.size(); ++n)
      EXPECT_NEAR(floats[n], texels[n] / 255.0f, 1e-6f) << "component " << n;
    EXPECT_EQ(readLevel(2, 2), std::vector<uint8_t>(texels.begin(), texels.begin() + 16));
  }
}

/// Byte \p k of texel (i, j) of layer or slice \p z of a layered test
/// image.
uint8_t layeredByte(int i, int j, int z, int k) { return uint8_t(3 + i * 13 + j * 37 + z * 59 + k * 5); }

TEST_F(TexImageTransferDriverTest, LayeredImagesAndTheirRegionsReadBackSliceBySlice) {
  struct Case {
    const char* what;
    GLenum target;
    int width, height, layers;
    /// The 1D array is defined and updated through the 2D calls, its
    /// layers given as rows.
    bool through2D;
    /// Unpack image height and skip images of the definition.
    GLint imageHeight, skipImages;
    /// The region replaced with 0xEE bytes: offsets and extents.
    int x, y, z, regionWidth, regionHeight, regionLayers;
  };
  const Case cases[] = {
      {"3D, 3 x 2 x 4, slices 1-2 updated", GL_TEXTURE_3D, 3, 2, 4, false, 0, 0, 1, 0, 1, 2, 2, 2},
      {"3D under image height 3 and skip images 1", GL_TEXTURE_3D, 2, 2, 3, false, 3, 1, 0, 1, 2, 2, 1, 1},
      {"2D array of 5 layers, layer 4 updated", GL_TEXTURE_2D_ARRAY, 2, 3, 5, false, 0, 0, 0, 0, 4, 2, 3, 1},
      {"1D array of 6 layers, layers 3 and 4 updated", GL_TEXTURE_1D_ARRAY, 4, 1, 6, true, 0, 0, 1, 0, 3, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    // The client image: imageHeight rows per image (the height when 0),
    // skipImages images before the first.
    const int rowsPerImage = c.imageHeight ? c.imageHeight : c.height;
    std::vector<uint8_t> source(size_t(c.width) * size_t(rowsPerImage) * size_t(c.layers + c.skipImages) * 4,
                                kTransferGuard);
    for (int z = 0; z < c.layers; ++z)
      for (int j = 0; j < c.height; ++j)
        for (int i = 0; i < c.width; ++i)
          for (int k = 0; k < 4; ++k)
            source[((size_t(z + c.skipImages) * rowsPerImage + j) * c.width + i) * 4 + k] = layeredByte(i, j, z, k);
    gl("glPixelStorei", GLenum(GL_UNPACK_IMAGE_HEIGHT), c.imageHeight);
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_IMAGES), c.skipImages);
    if (c.through2D)
      gl("glTexImage2D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.layers), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(source.data()));
    else
      gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.height), GLsizei(c.layers),
         GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(source.data()));
    gl("glPixelStorei", GLenum(GL_UNPACK_IMAGE_HEIGHT), GLint(0));
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_IMAGES), GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const std::vector<uint8_t> region(size_t(c.regionWidth) * c.regionHeight * c.regionLayers * 4, 0xEE);
    if (c.through2D)
      gl("glTexSubImage2D", c.target, GLint(0), GLint(c.x), GLint(c.z), GLsizei(c.regionWidth), GLsizei(c.regionLayers),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(region.data()));
    else
      gl("glTexSubImage3D", c.target, GLint(0), GLint(c.x), GLint(c.y), GLint(c.z), GLsizei(c.regionWidth),
         GLsizei(c.regionHeight), GLsizei(c.regionLayers), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(region.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    std::vector<uint8_t> read(size_t(c.width) * c.height * c.layers * 4, kTransferGuard);
    gl("glGetTexImage", c.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int z = 0; z < c.layers; ++z)
      for (int j = 0; j < c.height; ++j)
        for (int i = 0; i < c.width; ++i) {
          const bool replaced = i >= c.x && i < c.x + c.regionWidth && j >= c.y && j < c.y + c.regionHeight &&
                                z >= c.z && z < c.z + c.regionLayers;
          for (int k = 0; k < 4; ++k) {
            const uint8_t expected = replaced ? uint8_t(0xEE) : layeredByte(i, j, z, k);
            const uint8_t got = read[((size_t(z) * c.height + j) * c.width + i) * 4 + k];
            if (got != expected && wrong++ < 8)
              ADD_FAILURE() << "texel (" << i << ", " << j << ", " << z << ") byte " << k << ": " << int(got)
                            << ", expected " << int(expected);
          }
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(TexImageTransferDriverTest, ClearsWriteOnlyTheStoredTexelsOfALevel) {
  // Each row defines a 4 x 4 level (with its border in the client image),
  // clears it whole, and reads it back into a client image with room for
  // the border: the stored texels hold the cleared value, the client's
  // border texels are not written.
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
    GLint border;
    std::vector<uint8_t> value;
    /// One read-back texel of the cleared level.
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {"RGBA8 with border 1", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1, {9, 8, 7, 6}, {9, 8, 7, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint name = bindNewTexture();
    const int full = 4 + 2 * c.border;
    const size_t texel = c.expected.size();
    const std::vector<uint8_t> zeros(size_t(full) * size_t(full) * 4, 0);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(full), GLsizei(full), c.border,
       c.format, c.type, static_cast<const void*>(zeros.data()));
    gl("glClearTexImage", name, GLint(0), c.format, c.type, static_cast<const void*>(c.value.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> read(size_t(full) * size_t(full) * texel, kTransferGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), c.format, c.type, static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int j = 0; j < full; ++j)
      for (int i = 0; i < full; ++i) {
        const bool stored = i >= c.border && i < full - c.border && j >= c.border && j < full - c.border;
        for (size_t k = 0; k < texel; ++k)
          EXPECT_EQ(read[(size_t(j) * size_t(full) + size_t(i)) * texel + k], stored ? c.expected[k] : kTransferGuard)
              << "client texel (" << i << ", " << j << ") byte " << k;
      }
  }
}

constexpr GLenum kDxt1 = 0x83F0;

/// An 8-byte block whose bytes all say which block it is.
std::vector<uint8_t> dxt1Blocks(int count, uint8_t first) {
  std::vector<uint8_t> bytes;
  for (int b = 0; b < count; ++b)
    for (int k = 0; k < 8; ++k)
      bytes.push_back(uint8_t(first + b * 16 + k));
  return bytes;
}

class CompressedTransferDriverTest : public TexImageTransferDriverTest {
protected:
  /// An 8 x 8 DXT1 level 0 (two rows of two blocks) holding \p blocks.
  static void defineDxt1(const std::vector<uint8_t>& blocks, GLsizei side = 8) {
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kDxt1, side, side, GLint(0), GLsizei(blocks.size()),
       static_cast<const void*>(blocks.data()));
  }

  static std::vector<uint8_t> readBlocks(size_t bytes) {
    std::vector<uint8_t> read(bytes, kTransferGuard);
    gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(read.data()));
    return read;
  }

  static void setCompressedUnpack(GLint rowLength, GLint blockWidth, GLint blockSize) {
    gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), rowLength);
    gl("glPixelStorei", GLenum(GL_UNPACK_COMPRESSED_BLOCK_WIDTH), blockWidth);
    gl("glPixelStorei", GLenum(GL_UNPACK_COMPRESSED_BLOCK_SIZE), blockSize);
  }
};

TEST_F(CompressedTransferDriverTest, BlocksReadBackAsGivenAndRegionsReplaceTheirBlocksOnly) {
  bindNewTexture();
  const std::vector<uint8_t> blocks = dxt1Blocks(4, 0x10);
  defineDxt1(blocks);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Two rows of two 8-byte blocks back to back, nothing written after.
  std::vector<uint8_t> expected = blocks;
  expected.resize(48, kTransferGuard);
  EXPECT_EQ(readBlocks(48), expected);

  // A 4 x 4 region at x 4 is the second block of the first row.
  const std::vector<uint8_t> patch = dxt1Blocks(1, 0xC0);
  gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(4), GLint(0), GLsizei(4), GLsizei(4), kDxt1,
     GLsizei(8), static_cast<const void*>(patch.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::copy(patch.begin(), patch.end(), expected.begin() + 8);
  EXPECT_EQ(readBlocks(48), expected);

  // The pack row length means nothing without the pack block width.
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(64));
  EXPECT_EQ(readBlocks(48), expected);
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
}

TEST_F(CompressedTransferDriverTest, TheUnpackRowLengthCountsOnlyWithTheBlockWidthAndSize) {
  // A 4 x 8 region: one block in each of two rows of blocks. With row
  // length 16, block width 4 and block size 8 a client row holds four
  // blocks (32 bytes); with the block size 0 the row length does not
  // apply and the rows follow each other.
  struct Case {
    const char* what;
    GLint blockSize;
    size_t secondRowOffset;
  };
  const Case cases[] = {{"block size 8", 8, 32}, {"block size 0", 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    defineDxt1(std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> client(64, 0);
    const std::vector<uint8_t> first = dxt1Blocks(1, 0x21), second = dxt1Blocks(1, 0x81);
    std::copy(first.begin(), first.end(), client.begin());
    std::copy(second.begin(), second.end(), client.begin() + std::ptrdiff_t(c.secondRowOffset));
    setCompressedUnpack(16, 4, c.blockSize);
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(8), kDxt1,
       GLsizei(16), static_cast<const void*>(client.data()));
    setCompressedUnpack(0, 0, 0);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> read = readBlocks(32);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 8), first);
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 16, read.begin() + 24), second);
  }
}

TEST_F(CompressedTransferDriverTest, ARegionNarrowerThanABlockStillNeedsTheWholeBlock) {
  // A 2 x 2 level is one partial block: its update must bring all 8 bytes.
  bindNewTexture();
  defineDxt1(dxt1Blocks(1, 0x30), 2);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> patch = dxt1Blocks(1, 0x90);
  const auto update = [&](GLsizei imageSize) {
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDxt1,
       imageSize, static_cast<const void*>(patch.data()));
  };
  checkErrors({
      {"imageSize 0", [&] { update(0); }, GL_INVALID_VALUE},
      {"imageSize 8", [&] { update(8); }, GL_NO_ERROR},
  });
  EXPECT_EQ(readBlocks(8), patch);
}

} // namespace
} // namespace qa::test
