// The colour tables of textures through the loaded driver: glColorTableEXT
// refuses every definition, glColorSubTableEXT replaces entries of the
// one-entry table from client memory or an unpack buffer, and
// glGetColorTableEXT and glGetnColorTableARB read it back into client
// memory or a pack buffer.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

// Calls the colour-table entry points by name on the texture the fixture has bound and judges them
// by the error raised and by what a later read returns. Writes go through setEntry and reads
// through readEntry, so a refused call shows itself as an entry that has not changed. Skip pixels
// and the pack and unpack buffer bindings are context state that both helpers depend on: a buffer
// left bound turns their client pointers into offsets. Tests that set such state therefore undo it
// before they go on.
constexpr GLenum kCtColorIndex = 0x1900;
constexpr GLenum kCtTableWidth = 0x80D9;
constexpr GLenum kCtUnpackSkipPixels = 0x0CF4;
constexpr GLenum kCtPackSkipPixels = 0x0D04;

using CtEntry = std::array<uint8_t, 4>;

class ColorTableDriver : public LoadedContext {
protected:
  // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
  // here; otherwise the bind would run without a working context.
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    // The name is never generated. Binding an unused name creates the texture, which a
    // compatibility context allows and a core one refuses.
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(5));
  }

  // Starts at -1, so a query that fails and writes nothing cannot pass for the expected width of
  // 1.
  static GLint tableWidth(GLenum target) {
    GLint width = -1;
    gl("glGetColorTableParameterivEXT", target, kCtTableWidth, &width);
    return width;
  }

  // Raises no failure itself: callers read the error, and one of them uses it inside glBegin/glEnd
  // to provoke one. The pointer is client memory only while no unpack buffer is bound.
  static void setEntry(const CtEntry& entry) {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(1), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(entry.data()));
  }

  static CtEntry readEntry() {
    // The 0xEE fill makes a read that wrote nothing differ from the entries the tests store.
    CtEntry entry{0xEE, 0xEE, 0xEE, 0xEE};
    gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(entry.data()));
    return entry;
  }

  /// A buffer of \p bytes bound to \p target.
  static GLuint makeBuffer(GLenum target, const std::vector<uint8_t>& bytes) {
    GLuint buffer = 0;
    // The buffer stays bound on return, so pixel pointers for that target are offsets into it
    // until the caller unbinds it. The caller also deletes it.
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", target, buffer);
    gl("glBufferData", target, GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STATIC_DRAW));
    return buffer;
  }
};

TEST_F(ColorTableDriver, NoTableIsEverDefined) {
  // Enough bytes for the widest definition tried, 256 entries of four, so the refusal cannot come
  // from short data.
  const std::vector<uint8_t> entries(256 * 4, 0x40);
  const void* p = entries.data();
  // The first case has arguments that fit together and is refused all the same. Widths 3 and 0 and
  // colour-index data give other errors, which shows that those checks come before the general
  // refusal.
  checkErrors({
      {"a sized format and a power-of-two width", [&] {
         gl("glColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLsizei(256), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_ENUM},
      {"a proxy target", [&] {
         gl("glColorTableEXT", GLenum(GL_PROXY_TEXTURE_1D), GLenum(GL_RGBA8), GLsizei(4), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_ENUM},
      {"width 3", [&] {
         gl("glColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLsizei(3), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_VALUE},
      {"width 0", [&] {
         gl("glColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLsizei(0), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_VALUE},
      {"colour-index data", [&] {
         gl("glColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLsizei(4), kCtColorIndex,
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_OPERATION},
      {"a 3D texture", [&] {
         gl("glColorTableEXT", GLenum(GL_TEXTURE_3D), GLenum(GL_RGBA8), GLsizei(4), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), p);
       }, GL_INVALID_ENUM},
  });
  EXPECT_EQ(tableWidth(GL_TEXTURE_2D), 1) << "the table keeps its one entry";
  // Much the same arguments gave GL_INVALID_ENUM outside glBegin/glEnd, so here the glBegin check
  // must win.
  checkErrorsInsideBeginEnd({{"inside glBegin/glEnd", [&] {
                                gl("glColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLsizei(4),
                                   GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), p);
                              }, GL_INVALID_OPERATION}});
}

// The entry written to one texture's table is that texture's own: a second
// texture still reads the shared default entry.
TEST_F(ColorTableDriver, ASubTableReplacesTheEntryOfItsTextureOnly) {
  // Read before anything is written, so the test compares with the default entry without having to
  // know its value.
  const CtEntry fresh = readEntry();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  setEntry({10, 20, 30, 40});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(readEntry(), (CtEntry{10, 20, 30, 40}));
  EXPECT_EQ(tableWidth(GL_TEXTURE_2D), 1);

  // -1 lies outside the 0 to 1 range of converted components, so an unwritten one is noticed. Byte
  // 10 must read as 10 / 255, about 0.039.
  GLfloat asFloats[4] = {-1, -1, -1, -1};
  gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<void*>(asFloats));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(asFloats[i], float(10 * (i + 1)) / 255.0f) << "component " << i;

  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(6));
  EXPECT_EQ(readEntry(), fresh) << "another texture keeps the default entry";
  // Going back to the first texture shows that the entry lives with the texture and was not lost
  // or replaced by the bind.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(5));
  EXPECT_EQ(readEntry(), (CtEntry{10, 20, 30, 40}));
}

TEST_F(ColorTableDriver, SubTableArgumentsAreCheckedInOrder) {
  setEntry({1, 2, 3, 4});
  const CtEntry entry{9, 9, 9, 9};
  const void* p = entry.data();
  // One row has two faults, a 3D target and a count of -1, and expects the target's error, which
  // fixes the order of the checks. In the overflow row 0x7FFFFFFF + 1 does not fit a signed 32-bit
  // sum; a wrapped negative sum would pass a plain comparison with the table's width.
  struct Case {
    const char* what;
    GLenum target;
    GLsizei start, count;
    GLenum format;
    const void* data;
    GLenum error;
  } const cases[] = {
      {"past the one entry", GL_TEXTURE_2D, 1, 1, GL_RGBA, p, GL_INVALID_VALUE},
      {"a start whose sum with the count overflows", GL_TEXTURE_2D, 0x7FFFFFFF, 1, GL_RGBA, p, GL_INVALID_VALUE},
      {"a negative start", GL_TEXTURE_2D, -1, 1, GL_RGBA, p, GL_INVALID_VALUE},
      {"a negative count", GL_TEXTURE_2D, 0, -1, GL_RGBA, p, GL_INVALID_VALUE},
      {"a proxy target", GL_PROXY_TEXTURE_2D, 0, 1, GL_RGBA, p, GL_INVALID_ENUM},
      {"a bad target before a bad count", GL_TEXTURE_3D, 0, -1, GL_RGBA, p, GL_INVALID_ENUM},
      {"colour-index data", GL_TEXTURE_2D, 0, 1, kCtColorIndex, p, GL_INVALID_OPERATION},
      {"a null pointer without an unpack buffer", GL_TEXTURE_2D, 0, 1, GL_RGBA, nullptr, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    gl("glColorSubTableEXT", c.target, c.start, c.count, c.format, GLenum(GL_UNSIGNED_BYTE), c.data);
    EXPECT_EQ(glError(), c.error) << c.what;
    // Read after each refusal rather than once at the end, so a stray write is reported with the
    // case that made it.
    EXPECT_EQ(readEntry(), (CtEntry{1, 2, 3, 4})) << c.what << ": the table is unchanged";
  }
  checkErrorsInsideBeginEnd({{"inside glBegin/glEnd", [] { setEntry({5, 5, 5, 5}); }, GL_INVALID_OPERATION}});
  EXPECT_EQ(readEntry(), (CtEntry{1, 2, 3, 4}));
}

TEST_F(ColorTableDriver, TheQueriesRefuseProxiesAndShortBuffers) {
  setEntry({1, 2, 3, 4});
  CtEntry out{0xEE, 0xEE, 0xEE, 0xEE};
  void* d = out.data();
  // With a size of -1 and a 3D target the size is reported, the reverse of glColorSubTableEXT,
  // where the bad target comes before the bad count.
  checkErrors({
      {"a proxy target", [&] {
         gl("glGetColorTableEXT", GLenum(GL_PROXY_TEXTURE_1D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), d);
       }, GL_INVALID_ENUM},
      {"three bytes for a four-byte entry", [&] {
         gl("glGetnColorTableARB", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(3), d);
       }, GL_INVALID_OPERATION},
      {"a negative size before a bad target", [&] {
         gl("glGetnColorTableARB", GLenum(GL_TEXTURE_3D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(-1), d);
       }, GL_INVALID_VALUE},
  });
  EXPECT_EQ(out, (CtEntry{0xEE, 0xEE, 0xEE, 0xEE})) << "nothing written";
  // Four bytes are exactly one RGBA byte entry, so the limit is inclusive: 3 is refused and 4
  // passes.
  gl("glGetnColorTableARB", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(4), d);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, (CtEntry{1, 2, 3, 4}));
}

// The skip pixels of the unpack and pack states move the client image by
// whole entries.
TEST_F(ColorTableDriver, TheEntryMovesWithTheSkipPixels) {
  const uint8_t source[8] = {1, 1, 1, 1, 50, 60, 70, 80};
  // One skipped RGBA byte pixel is 4 bytes, so the entry is read from source[4] on: 50, 60, 70,
  // 80.
  gl("glPixelStorei", kCtUnpackSkipPixels, GLint(1));
  gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(source));
  gl("glPixelStorei", kCtUnpackSkipPixels, GLint(0));
  EXPECT_EQ(readEntry(), (CtEntry{50, 60, 70, 80}));
  uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  gl("glPixelStorei", kCtPackSkipPixels, GLint(1));
  gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out));
  // The skipped entry and the written one need 4 + 4 = 8 bytes, one more than the 7 offered.
  gl("glGetnColorTableARB", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(7),
     static_cast<void*>(out));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the skipped entry counts against bufSize";
  gl("glPixelStorei", kCtPackSkipPixels, GLint(0));
  // The leading zeros show that the skipped entry is stepped over, not written.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 0, 0, 0, 50, 60, 70, 80}));
}

TEST_F(ColorTableDriver, EntriesComeFromAnUnpackBufferAndGoToAPackBuffer) {
  const GLuint unpack = makeBuffer(GL_PIXEL_UNPACK_BUFFER, {0, 0, 0, 0, 11, 22, 33, 44});
  // The buffer holds 8 bytes. An entry at offset 6 would end at 10 and is refused; one at 4 ends
  // at exactly 8 and is stored. The accepted case comes last because the entry is read only after
  // the loop.
  struct Case {
    const char* what;
    uintptr_t offset;
    GLenum type;
    GLenum error;
  } const cases[] = {
      {"an offset off the element size", 1, GL_UNSIGNED_SHORT, GL_INVALID_OPERATION},
      {"an entry past the end", 6, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {"the last four bytes", 4, GL_UNSIGNED_BYTE, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(1), GLenum(GL_RGBA), c.type,
       reinterpret_cast<const void*>(c.offset));
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  EXPECT_EQ(readEntry(), (CtEntry{11, 22, 33, 44}));

  const GLuint pack = makeBuffer(GL_PIXEL_PACK_BUFFER, std::vector<uint8_t>(8, 0xEE));
  // With the pack buffer bound the pointer is an offset: 4 + 4 fits the 8 bytes, while 5 + 4 = 9
  // does not.
  gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     reinterpret_cast<void*>(uintptr_t(4)));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     reinterpret_cast<void*>(uintptr_t(5)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an entry past the end";
  std::vector<uint8_t> bytes(8, 0);
  // Reads through the pack binding, so the buffer must stay bound until here. The first four bytes
  // keep their 0xEE fill.
  gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(8), static_cast<void*>(bytes.data()));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 11, 22, 33, 44}));
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
  const GLuint buffers[] = {unpack, pack};
  gl("glDeleteBuffers", GLsizei(2), buffers);
}

} // namespace
} // namespace qa::test
