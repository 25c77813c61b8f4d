// Stencil indices and depth through the loaded driver's converter: client
// stencil indices of every width uploaded into a stencil texture under the
// index shift, offset and GL_PIXEL_MAP_S_TO_S, read back through a
// framebuffer attachment as bytes and wider types, and a float depth
// buffer read as unsigned ints. Expected values follow GL's index
// arithmetic, worked out here.
#include "tests/core/pixel/CpuTransferFixture.h"

#include <GL/glext.h>

#include <cstring>
#include <ios>
#include <vector>

namespace qa::test {
namespace {

/// The compatibility profile's pixel-transfer enums (glcorearb.h has none).
constexpr GLenum kStencilIndexShift = 0x0D12, kStencilIndexOffset = 0x0D13, kStencilMapFlag = 0x0D11;
// Names the map table itself, for glPixelMapuiv; whether indices go through that table is the
// separate switch kStencilMapFlag.
constexpr GLenum kStencilMapStoS = 0x0C71;

// The helpers hand results to each other through GL state: uploadStencil leaves its framebuffer
// bound and readStencil reads from whatever is bound, so the upload has to come first.
class StencilChainDriverTest : public CpuTransferFixture {
protected:
  /// A 4 × 1 GL_STENCIL_INDEX8 texture from \p data of \p type, attached as
  /// the stencil of a new framebuffer.
  static void uploadStencil(GLenum type, const void* data) {
    bindNewTexture();
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    // Shift, offset and map are applied during this call, so setIndexTransfer must run before it
    // to affect the stored bytes.
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_STENCIL_INDEX8), GLsizei(4), GLsizei(1), GLint(0),
       GLenum(GL_STENCIL_INDEX), type, data);
    GLuint texture = 0, framebuffer = 0;
    // The texture's name is taken from the current 2D binding, which is why the bind has to come
    // first.
    gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), reinterpret_cast<GLint*>(&texture));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    // Stays bound on return, as the read target for readStencil.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
       texture, GLint(0));
  }

  // T must be as wide as one element of type, since GL writes four of them into the vector. The
  // fifth element keeps 0x5A unless the read runs past the row, so expected vectors end in that
  // guard.
  template <class T> static std::vector<T> readStencil(GLenum type) {
    std::vector<T> back(5, T(0x5A));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(4), GLsizei(1), GLenum(GL_STENCIL_INDEX), type,
       static_cast<void*>(back.data()));
    return back;
  }

  // This state is context-wide and acts on uploads and read-backs alike, so callers set it back to
  // 0, 0, 0 once done.
  static void setIndexTransfer(GLint shift, GLint offset, GLint mapStencil) {
    gl("glPixelTransferi", kStencilIndexShift, shift);
    gl("glPixelTransferi", kStencilIndexOffset, offset);
    gl("glPixelTransferi", kStencilMapFlag, mapStencil);
  }
};

TEST_F(StencilChainDriverTest, EveryPixelMapStartsAsOneEntryOfZero) {
  // GL_PIXEL_MAP_I_TO_I to GL_PIXEL_MAP_A_TO_A, and their sizes.
  for (GLenum map = 0x0C70; map <= 0x0C79; ++map) {
    GLint size = -1;
    // The size queries follow the same order as the maps, 0x40 higher: map 0x0C71 is asked for
    // through 0x0CB1.
    gl("glGetIntegerv", GLenum(map - 0x0C70 + 0x0CB0), &size);
    EXPECT_EQ(size, 1) << std::hex << map;
    // The second entry is a guard: a map of size 1 must leave it untouched.
    GLuint entries[2] = {0xDEADBEEFu, 0xDEADBEEFu};
    gl("glGetPixelMapuiv", map, entries);
    EXPECT_EQ(entries[0], 0u) << std::hex << map;
    EXPECT_EQ(entries[1], 0xDEADBEEFu) << std::hex << map;
    GLfloat values[2] = {-1.0f, -1.0f};
    gl("glGetPixelMapfv", map, values);
    EXPECT_EQ(values[0], 0.0f) << std::hex << map;
    EXPECT_EQ(values[1], -1.0f) << std::hex << map;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(StencilChainDriverTest, UploadsTakeTheShiftOffsetAndMapOfTheirClientType) {
  // S_TO_S of 256 entries: entry i is 255 - i.
  std::vector<GLuint> reversed(256);
  for (GLuint i = 0; i < 256; ++i)
    reversed[i] = 255 - i;
  // Loaded once for all cases; only those with mapStencil 1 look indices up in it.
  gl("glPixelMapuiv", kStencilMapStoS, GLint(256), reversed.data());
  const uint8_t bytes[4] = {5, 60, 1, 0};
  const uint16_t shorts[4] = {0x0105, 0x00FF, 0x8000, 7};
  const uint32_t ints[4] = {0x12345678u, 300, 2, 0xFFFFFFFFu};
  const float floats[4] = {0.0f, 1.0f, 200.0f, 255.0f};
  struct Case {
    const char* what;
    GLenum type;
    const void* data;
    GLint shift, offset, mapStencil;
    std::vector<uint8_t> stored;
  };
  // The order is shift, offset, map, then the low 8 bits. Byte 60 shifted left by 2 is 240, which
  // maps to 15. Short 0x0105 shifted right by 1 is 0x82, plus 3 is 0x85. Float 255 plus 10 is 265,
  // stored as 9.
  const Case cases[] = {
      {"bytes, nothing set", GL_UNSIGNED_BYTE, bytes, 0, 0, 0, {5, 60, 1, 0}},
      {"bytes shifted left by 2", GL_UNSIGNED_BYTE, bytes, 2, 0, 0, {20, 240, 4, 0}},
      {"bytes shifted, then mapped", GL_UNSIGNED_BYTE, bytes, 2, 0, 1, {235, 15, 251, 255}},
      {"shorts keep their low byte", GL_UNSIGNED_SHORT, shorts, 0, 0, 0, {0x05, 0xFF, 0x00, 7}},
      {"shorts shifted right by 1, offset 3", GL_UNSIGNED_SHORT, shorts, -1, 3, 0, {0x85, 0x82, 0x03, 6}},
      {"ints shifted right by 4", GL_UNSIGNED_INT, ints, -4, 0, 0, {0x67, 18, 0, 0xFF}},
      {"floats store their values", GL_FLOAT, floats, 0, 0, 0, {0, 1, 200, 255}},
      {"floats with an offset", GL_FLOAT, floats, 0, 10, 0, {10, 11, 210, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setIndexTransfer(c.shift, c.offset, c.mapStencil);
    uploadStencil(c.type, c.data);
    // Reset before reading, or the transfer would apply twice: byte 5 shifted by 2 is stored as 20
    // and would read back as 80.
    setIndexTransfer(0, 0, 0);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> expected = c.stored;
    expected.push_back(0x5A);
    EXPECT_EQ(readStencil<uint8_t>(GL_UNSIGNED_BYTE), expected);
  }
}

TEST_F(StencilChainDriverTest, ReadBacksNarrowOrWidenToTheirClientType) {
  const uint8_t stencil[4] = {200, 127, 0, 255};
  uploadStencil(GL_UNSIGNED_BYTE, stencil);
  // 200 is 0xC8, and masked with 0x7F it gives 72; 255 gives 127.
  EXPECT_EQ(readStencil<uint8_t>(GL_BYTE), (std::vector<uint8_t>{72, 127, 0, 127, 0x5A})) << "GL_BYTE keeps 7 bits";
  EXPECT_EQ(readStencil<uint16_t>(GL_SHORT), (std::vector<uint16_t>{200, 127, 0, 255, 0x5A}));
  EXPECT_EQ(readStencil<uint32_t>(GL_UNSIGNED_INT), (std::vector<uint32_t>{200, 127, 0, 255, 0x5A}));
  EXPECT_EQ(readStencil<float>(GL_FLOAT), (std::vector<float>{200.0f, 127.0f, 0.0f, 255.0f, float(0x5A)}));
  // The shift and the map apply on the way out too: (200 << 1) + 1 = 401,
  // whose low byte is 145.
  setIndexTransfer(1, 1, 0);
  // Stored 255 becomes 511, which a byte cuts to 255 and the unsigned short below keeps whole.
  EXPECT_EQ(readStencil<uint8_t>(GL_UNSIGNED_BYTE), (std::vector<uint8_t>{145, 255, 1, 255, 0x5A}));
  EXPECT_EQ(readStencil<uint16_t>(GL_UNSIGNED_SHORT), (std::vector<uint16_t>{401, 255, 1, 511, 0x5A}));
  setIndexTransfer(0, 0, 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(StencilChainDriverTest, FloatDepthOfOneReadsAsTheUnsignedFullScale) {
  GLuint renderbuffer = 0, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT32F), GLsizei(2), GLsizei(1));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  // The clear supplies the depth of both texels, so nothing needs to be drawn.
  gl("glClearDepth", 1.0);
  gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
  // Two texels and a guard element.
  std::vector<uint32_t> depth(3, 0x5A5A5A5Au);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(1), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_UNSIGNED_INT),
     static_cast<void*>(depth.data()));
  // Exact equality pins the converter's own result for 1.0, which is 2295 below the largest 32-bit
  // value.
  EXPECT_EQ(depth, (std::vector<uint32_t>{4294965000u, 4294965000u, 0x5A5A5A5Au}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
