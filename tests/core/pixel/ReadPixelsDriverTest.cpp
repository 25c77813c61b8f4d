// glReadPixels and glReadnPixels through the loaded driver without a
// draw: the errors in GL's order over framebuffer objects of several
// kinds and pack buffers, and the pack state a read must give back on
// every exit.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

/// A GL enum that is neither a format nor a type.
constexpr GLenum k2d = 0x0600;
// Fill value for client memory: a byte that no longer equals it counts as written by a read.
constexpr uint8_t kReadErrorGuard = 0xEE;

class ReadPixelsDriverTest : public LoadedContext {
protected:
  /// A framebuffer object of 8 x 8 renderbuffers of the formats given (0:
  /// none), bound for reading and drawing.
  GLuint bindFramebuffer(GLenum colour, GLsizei samples = 0, GLenum depth = 0) {
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    // GL_FRAMEBUFFER sets both the read and the draw binding, so reads use this object until the
    // next call replaces it.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    const auto attach = [&](GLenum format, GLenum attachment) {
      GLuint renderbuffer = 0;
      gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
      // A sample count of 0 gives ordinary single-sample storage, so one call serves both kinds of
      // framebuffer.
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, GLsizei(8), GLsizei(8));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), renderbuffer);
    };
    // Passing 0 for both formats attaches nothing, which is how the incomplete framebuffer case is
    // made.
    if (colour)
      attach(colour, GL_COLOR_ATTACHMENT0);
    if (depth)
      attach(depth, GL_DEPTH_ATTACHMENT);
    return framebuffer;
  }

  /// A pack buffer of \p size bytes.
  static GLuint bindPackBuffer(GLsizeiptr size) {
    // The buffer stays bound on return. From then on the pointer argument of a read is an offset
    // into it and no longer a client address.
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), size, static_cast<const void*>(nullptr), GLenum(GL_STREAM_READ));
    return buffer;
  }

  // Takes the destination as an integer so that the same helper serves client addresses and
  // pack-buffer offsets. The y coordinate is fixed at 0.
  static void readAt(GLint x, GLsizei width, GLsizei height, GLenum format, GLenum type, uintptr_t pixels) {
    gl("glReadPixels", x, GLint(0), width, height, format, type, reinterpret_cast<void*>(pixels));
  }

  static GLint packValue(GLenum name) {
    // Starts at -1, a value no pack setting can hold, so a query that writes nothing is noticed.
    GLint value = -1;
    gl("glGetIntegerv", name, &value);
    return value;
  }

  // Larger than any client read in these tests, which leaves guard bytes past the end of each
  // image to show stray writes.
  std::vector<uint8_t> client = std::vector<uint8_t>(4096, kReadErrorGuard);
  uintptr_t clientAddress() { return reinterpret_cast<uintptr_t>(client.data()); }

  bool clientUntouched() const {
    for (uint8_t b : client)
      if (b != kReadErrorGuard)
        return false;
    return true;
  }
};

TEST_F(ReadPixelsDriverTest, ChecksComeInGlsOrder) {
  bindFramebuffer(GL_RGBA8);
  // Ends the test if the setup raised an error, which would otherwise be taken for the first
  // case's result.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uintptr_t p = clientAddress();
  void* const data = client.data();
  // Most rows break two rules at once, and the error that comes back tells which is checked first.
  // Together they give the order: bufSize, format and type, presence of the surface, then negative
  // sizes. Width -1 with a bad format is therefore GL_INVALID_ENUM, with a missing stencil
  // GL_INVALID_OPERATION, and only otherwise GL_INVALID_VALUE. Width 0 is legal and reads nothing.
  checkErrors({
      {"bufSize -1 before the format check",
       [&] { gl("glReadnPixels", 0, 0, 1, 1, GLenum(k2d), GLenum(GL_UNSIGNED_BYTE), GLsizei(-1), data); },
       GL_INVALID_VALUE},
      {"the same through the ARB name",
       [&] { gl("glReadnPixelsARB", 0, 0, -1, 1, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(-1), data); },
       GL_INVALID_VALUE},
      {"width -1 after the format check", [&] { readAt(0, -1, 1, k2d, GL_UNSIGNED_BYTE, p); }, GL_INVALID_ENUM},
      {"width -1 after the type check", [&] { readAt(0, -1, 1, GL_RGBA, k2d, p); }, GL_INVALID_ENUM},
      {"width -1", [&] { readAt(0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"height -1", [&] { readAt(0, 1, -1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"width 0", [&] { readAt(0, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_NO_ERROR},
      {"no depth attachment", [&] { readAt(0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, p); }, GL_INVALID_OPERATION},
      {"no stencil, width -1 still the missing surface",
       [&] { readAt(0, -1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, p); }, GL_INVALID_OPERATION},
      {"an integer read of a normalised surface", [&] { readAt(0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, p); },
       GL_INVALID_OPERATION},
  });
  // Comes after the list because it changes the framebuffer's state: with no read buffer, the
  // colour rows above could not reach their own errors.
  gl("glReadBuffer", GLenum(GL_NONE));
  checkErrors({{"the read buffer unset, width -1", [&] { readAt(0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); },
                GL_INVALID_OPERATION}});
  EXPECT_TRUE(clientUntouched()) << "the refused reads wrote nothing";
}

TEST_F(ReadPixelsDriverTest, FramebufferObjectsThatCannotBeRead) {
  const uintptr_t p = clientAddress();
  struct Case {
    const char* what;
    GLenum colour;
    GLsizei samples;
    GLenum depth;
    GLenum format, type;
    GLenum error;
  };
  // The RGBA32UI rows differ only in the format and type asked for: integer data can be read as
  // integers but not as normalised bytes. The last row has depth but no stencil, and a
  // depth-stencil read needs both.
  const Case cases[] = {
      {"no attachment: incomplete", 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"multisampled", GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {"RGBA32UI read as normalised bytes", GL_RGBA32UI, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {"RGBA32UI read as integers", GL_RGBA32UI, 0, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_NO_ERROR},
      {"depth without stencil read as depth-stencil", GL_RGBA8, 0, GL_DEPTH_COMPONENT24, GL_DEPTH_STENCIL,
       GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new framebuffer, so no attachment from an earlier one can make it complete.
    bindFramebuffer(c.colour, c.samples, c.depth);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    readAt(0, 1, 1, c.format, c.type, p);
    EXPECT_EQ(glError(), c.error);
    // Repeats the read with width -1. Only the row that succeeded before may now give
    // GL_INVALID_VALUE; the others must keep their first error.
    readAt(0, -1, 1, c.format, c.type, p);
    EXPECT_EQ(glError(), c.error == GL_NO_ERROR ? GLenum(GL_INVALID_VALUE) : c.error)
        << "a negative width only after the framebuffer, format and surface checks";
  }
}

TEST_F(ReadPixelsDriverTest, PackBufferOffsetsAndExtents) {
  bindFramebuffer(GL_RGBA8);
  const GLuint buffer = bindPackBuffer(100);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // With a pack buffer bound, the offset must be a multiple of the type's size, so floats are
  // refused at 2 and accepted at 4 while bytes may start at 1. The extent is exact: 5 * 5 * 4 =
  // 100 bytes fit at offset 0, but at offset 4 they would end at 104.
  checkErrors({
      {"a float read at offset 2", [] { readAt(0, 1, 1, GL_RGBA, GL_FLOAT, 2); }, GL_INVALID_OPERATION},
      {"a float read at offset 4", [] { readAt(0, 1, 1, GL_RGBA, GL_FLOAT, 4); }, GL_NO_ERROR},
      {"bytes at offset 1", [] { readAt(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1); }, GL_NO_ERROR},
      {"5 x 5 RGBA8 fills all 100 bytes", [] { readAt(0, 5, 5, GL_RGBA, GL_UNSIGNED_BYTE, 0); }, GL_NO_ERROR},
      {"5 x 5 RGBA8 at offset 4 passes the end", [] { readAt(0, 5, 5, GL_RGBA, GL_UNSIGNED_BYTE, 4); },
       GL_INVALID_OPERATION},
  });
  // A row of 2^30 RGBA8 pixels is 2^32 bytes, which is 0 in 32 bits. With such arithmetic the skip
  // would vanish and the one-pixel read would seem to fit, so the refusal needs a 64-bit extent.
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(1 << 30));
  gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(1 << 30));
  checkErrors({{"skips whose 32-bit product wraps", [] { readAt(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0); },
                GL_INVALID_OPERATION}});
  // The large skips are undone so that the refusals below can come only from the mapping and from
  // the empty buffer.
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
  gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(0));
  gl<void*>("glMapBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLenum(GL_READ_ONLY));
  checkErrors({{"a mapped buffer", [] { readAt(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0); }, GL_INVALID_OPERATION}});
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));
  // Gives the bound buffer a size of 0, so even one pixel at offset 0 passes its end. The unmap
  // before it keeps the mapping from being the cause.
  gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(0), static_cast<const void*>(nullptr),
     GLenum(GL_STREAM_READ));
  checkErrors({{"an empty buffer", [] { readAt(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0); }, GL_INVALID_OPERATION}});
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

TEST_F(ReadPixelsDriverTest, BufSizeCountsTheSkipsAndWritesNothingWhenShort) {
  bindFramebuffer(GL_RGBA8);
  // Moves the image 16 bytes into client memory, so 32 bytes would hold the two rows but not the
  // skipped one before them.
  gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(1));
  // 4 x 2 RGBA8 rows of 16 bytes, one skipped: 48 bytes from the pointer.
  gl("glReadnPixels", 0, 0, 4, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(32),
     static_cast<void*>(client.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(clientUntouched());
  gl("glReadnPixels", 0, 0, 4, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(48),
     static_cast<void*>(client.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Checks both directions in one comparison: bytes 16 to 47 must have changed and all others must
  // still hold the guard value. The two conditions differ exactly when a byte is wrong.
  for (size_t i = 0; i < client.size(); ++i)
    if ((i >= 16 && i < 48) != (client[i] != kReadErrorGuard))
      ADD_FAILURE() << "byte " << i << (i >= 16 && i < 48 ? " not read" : " written outside the image");
}

TEST_F(ReadPixelsDriverTest, SkipImagesIsBackAfterEveryRead) {
  bindFramebuffer(GL_RGBA8);
  gl("glPixelStorei", GLenum(GL_PACK_SKIP_IMAGES), GLint(3));
  void* const data = client.data();
  // One read succeeds and one is refused, 4 bytes being too few for the 16 of a 2 x 2 RGBA8 image.
  // The query after them therefore covers both ways out.
  checkErrors({
      {"a read", [&] { gl("glReadPixels", 0, 0, 2, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data); },
       GL_NO_ERROR},
      {"a short bufSize",
       [&] { gl("glReadnPixels", 0, 0, 2, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(4), data); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(packValue(GL_PACK_SKIP_IMAGES), 3);
  // Three skipped images of 16 bytes would have started the write at byte 48 and left byte 0 as
  // guard.
  EXPECT_EQ(client[0] == kReadErrorGuard, false) << "the image skip adds nothing to a read";
}

TEST_F(ReadPixelsDriverTest, InsideBeginEndEveryReadIsRefused) {
  bindFramebuffer(GL_RGBA8);
  const uintptr_t p = clientAddress();
  // The glBegin/glEnd check sits between two others: a negative bufSize is still reported as
  // GL_INVALID_VALUE, while an otherwise valid read gives GL_INVALID_OPERATION.
  checkErrorsInsideBeginEnd({
      {"a read", [&] { readAt(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_OPERATION},
      {"a bad bufSize still comes first", [&] {
         gl("glReadnPixels", 0, 0, 1, 1, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(-1),
            reinterpret_cast<void*>(p));
       },
       GL_INVALID_VALUE},
  });
  EXPECT_TRUE(clientUntouched());
}

} // namespace
} // namespace qa::test
