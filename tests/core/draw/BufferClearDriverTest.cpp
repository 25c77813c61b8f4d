// Buffer clears through the loaded driver: the value each clear leaves in
// the buffer's GPU memory, read back with glGetBufferSubData or through the
// application's own persistent mapping, which the clear must not end.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstring>
#include <vector>

namespace qa::test {
namespace {

class BufferClearDriverTest : public LoadedContext {
protected:
  GLuint buffer(GLsizeiptr size, uint8_t fill) {
    GLuint name = 0;
    gl<void>("glGenBuffers", GLsizei(1), &name);
    gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
    std::vector<uint8_t> bytes(size_t(size), fill);
    gl<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), size, static_cast<const void*>(bytes.data()),
             GLenum(GL_STATIC_DRAW));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return name;
  }

  static std::vector<uint8_t> contents(GLsizeiptr size) {
    std::vector<uint8_t> bytes(size_t(size), 0xEE);
    gl<void>("glGetBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), size, static_cast<void*>(bytes.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return bytes;
  }
};

// Each row clears a 24-byte buffer filled with 0xAA and names the bytes
// one texel of the result must hold.
TEST_F(BufferClearDriverTest, TheValueLandsInEveryTexel) {
  const uint8_t full = 255;
  const uint16_t halfRange = 0x8000;
  const float rgb[3] = {1.0f, 2.0f, -4.0f};
  const uint32_t words[4] = {7, 0x12345678, 0, 0xFFFFFFFF};
  const float one = 1.0f, two = 2.0f, minusFour = -4.0f;
  std::vector<uint8_t> rgbTexel(12);
  std::memcpy(&rgbTexel[0], &one, 4);
  std::memcpy(&rgbTexel[4], &two, 4);
  std::memcpy(&rgbTexel[8], &minusFour, 4);
  const struct {
    const char* what;
    GLenum internalFormat, format, type;
    const void* data;
    std::vector<uint8_t> texel;
  } rows[] = {
      {"no data clears to zero", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, {0, 0, 0, 0}},
      {"integer 255 into GL_R8 is 1.0", GL_R8, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &full, {0xFF}},
      {"integer 0x8000 into GL_RG16 is about a half", GL_RG16, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &halfRange,
       {0x00, 0x80, 0x00, 0x00}},
      {"normalised 255 into GL_R8", GL_R8, GL_RED, GL_UNSIGNED_BYTE, &full, {0xFF}},
      {"three 32-bit floats", GL_RGB32F, GL_RGB, GL_FLOAT, rgb, rgbTexel},
      {"unsigned integers keep their bits", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words,
       {7, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    buffer(24, 0xAA);
    gl<void>("glClearBufferData", GLenum(GL_ARRAY_BUFFER), row.internalFormat, row.format, row.type, row.data);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> bytes = contents(24);
    for (size_t at = 0; at < bytes.size(); ++at)
      ASSERT_EQ(bytes[at], row.texel[at % row.texel.size()]) << "byte " << at;
  }
}

// The sub-range form fills only its range, at the range's place.
TEST_F(BufferClearDriverTest, ARangeFillsOnlyItself) {
  buffer(16, 0xAA);
  const uint8_t value[4] = {1, 2, 3, 4};
  gl<void>("glClearBufferSubData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGBA8UI), GLintptr(4), GLsizeiptr(8),
           GLenum(GL_RGBA_INTEGER), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(value));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> bytes = contents(16);
  const std::vector<uint8_t> expected = {0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4, 1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(bytes, expected);
}

// A persistent mapping stays the application's through the clear and shows
// the cleared bytes; a mapping that is not persistent refuses the clear.
TEST_F(BufferClearDriverTest, AnApplicationMappingSurvivesTheClear) {
  GLuint name = 0;
  gl<void>("glGenBuffers", GLsizei(1), &name);
  gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
  const GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  gl<void>("glBufferStorage", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), access);
  auto* mapped = static_cast<uint8_t*>(
      gl<void*>("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(16), access));
  ASSERT_NE(mapped, nullptr);
  std::memset(mapped, 0xAA, 16);
  const uint8_t value = 0x5C;
  gl<void>("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_R8UI), GLenum(GL_RED_INTEGER),
           GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(&value));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The GPU fills the buffer: its bytes reach the coherent mapping once the
  // application waited for the GPU.
  gl<void>("glFinish");
  for (int at = 0; at < 16; ++at)
    ASSERT_EQ(mapped[at], 0x5C) << "through the application's pointer, byte " << at;
  mapped[0] = 0x11;
  EXPECT_EQ(gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER)), GLboolean(GL_TRUE)) << "still mapped";
  EXPECT_EQ(contents(16)[0], 0x11) << "the application's later write reached the buffer";

  buffer(16, 0xAA);
  ASSERT_NE(gl<void*>("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(16),
                      GLbitfield(GL_MAP_READ_BIT)),
            nullptr);
  gl<void>("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_R8UI), GLenum(GL_RED_INTEGER),
           GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(&value));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER)), GLboolean(GL_TRUE));
  EXPECT_EQ(contents(16)[0], 0xAA);
}

} // namespace
} // namespace qa::test
