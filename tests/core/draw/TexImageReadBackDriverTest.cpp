// The texture image read-backs through the loaded driver: the target,
// level and unit checks with their messages, the bufSize and pack-buffer
// bounds, a read after a draw into the texture, the compressed copies and
// the forms that name their texture or unit. Expected bytes are the
// values the test gave (cleared, uploaded or drawn), laid out by GL's pack
// rules as the test computes them.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qa::test;

// Sets up textures with known texels, reads them back through the driver's entry points by name,
// and compares the destination, GL error and sometimes the debug message with what the test worked
// out itself. One fixture supplies the shared steps: bind a texture, clear it, fill a pack buffer,
// read that buffer back. Derived fixtures add a parameter table of pack layouts, a compressed
// texture, or an OpenGL ES context. Destinations start out filled with this guard value, so a
// comparison also shows bytes that a refused or bounded read must leave alone.
constexpr uint8_t kTirGuard = 0xEE;
// Used with an RGBA8 image and expected to give GL_INVALID_OPERATION, not GL_INVALID_ENUM: the
// format is recognised but does not suit the image.
constexpr GLenum kTirColorIndex = 0x1900;
// Four different values, so that swapped channels show, and none of them equals kTirGuard, so a
// written texel cannot pass for an untouched one.
constexpr uint8_t kTirClear[4] = {10, 20, 30, 40};

// The helpers are static and work on the current bindings, so an order is implied: bindNew or
// clearedTexture selects the image that the next read takes, and packBuffer turns the pointer
// argument of later reads into a byte offset until buffer 0 is bound again.
class TexImageReadBack : public LoadedContext {
protected:
  // The tests that compare message texts read them through drainLog, so the context is requested
  // with debugging on. TexImageReadBackOnEs31 overrides this and has to keep the debug part for
  // the same reason.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    // A failed ASSERT returns only from the function it stands in, so a fatal failure in the base
    // set-up has to be looked for here before GL is called.
    if (HasFatalFailure())
      return;
    // Set explicitly, so that the message checks do not rest on the initial state of the switch.
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  }

  // Compares just the tail, which leaves the start of the log text open and matches the last
  // message in it. The size test must come first: for a shorter text the unsigned difference would
  // wrap and compare would throw std::out_of_range.
  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  // The first bind fixes the kind of texture the name stands for, and it stays bound to that
  // target on the active unit. Tests that need another unit call glActiveTexture before this.
  static GLuint bindNew(GLenum target) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    return texture;
  }

  /// A bound 16 x 16 GL_RGBA8 texture whose level 0 holds kTirClear.
  static GLuint clearedTexture() {
    const GLuint texture = bindNew(GL_TEXTURE_2D);
    // Storage has to exist before glClearTexImage can fill it. One level of 16 x 16 texels at 4
    // bytes is 1024 bytes, the figure behind the limits of 1023 and 1024 and the 1024-byte pack
    // buffers in the tests.
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
    gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(kTirClear));
    // Reading the error here reports a failed set-up in its own place and also takes it out of
    // GL's error state, so it is not mistaken for the error of the read under test.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return texture;
  }

  /// \p pixels pixels of \p rgba, tightly packed.
  static std::vector<uint8_t> repeated(const uint8_t rgba[4], size_t pixels) {
    // Starts empty and grows by four bytes a pixel: 256 pixels give the 1024 bytes of
    // clearedTexture's image, and 0 pixels would give an empty vector.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < pixels; ++i)
      bytes.insert(bytes.end(), rgba, rgba + 4);
    return bytes;
  }

  // The new buffer stays bound to GL_PIXEL_PACK_BUFFER, so a null pointer passed to a read now
  // means offset 0. Callers bind buffer 0 when they are done, so that later reads take client
  // pointers again.
  static GLuint packBuffer(GLsizeiptr size) {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    // The store begins as guard bytes, so a refused read can be shown to have written nothing.
    // Size 0 is allowed and gives a buffer without any bytes.
    const std::vector<uint8_t> guards(size_t(size), kTirGuard);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), size, static_cast<const void*>(guards.data()),
       GLenum(GL_STREAM_READ));
    return buffer;
  }

  // Reads from whatever buffer is bound at the time, so it must run before the next packBuffer
  // call or the unbinding.
  static std::vector<uint8_t> packBufferBytes(GLsizeiptr size) {
    // Zeros rather than guards: if glGetBufferSubData delivered nothing, the result would not look
    // like an untouched buffer.
    std::vector<uint8_t> bytes(size_t(size), 0);
    gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), size, static_cast<void*>(bytes.data()));
    return bytes;
  }

  // Serves both pack and unpack parameters. The values persist in the context, so tests that go on
  // to other reads set them back themselves.
  static void store(GLenum pname, GLint value) { gl("glPixelStorei", pname, value); }
};

TEST_F(TexImageReadBack, TargetsAreCheckedWithTheirMessages) {
  struct TargetCase {
    GLenum target;
    const char* message;
  };
  // The messages print the enum in decimal: GL_TEXTURE_CUBE_MAP is 0x8513, which is 34067, and
  // 0x1234 is 4660. The whole cube map is refused here, while a single face is read at the end of
  // the test.
  const TargetCase cases[] = {
      {GL_TEXTURE_CUBE_MAP, ") Wrong <func> 15 provided for <target> 34067."},
      {GL_PROXY_TEXTURE_2D, ") <internalTarget> 13 is not allowed for given function type."},
      {GL_TEXTURE_2D_MULTISAMPLE, ") <internalTarget> 9 is not allowed for given function type."},
      {GL_TEXTURE_BUFFER, ") <internalTarget> 8 is not allowed for given function type."},
      {0x1234, ") <target> 4660 is not valid."},
  };
  // 64 bytes are exactly one 4 x 4 RGBA8 image, the size of the cube face read further down.
  std::vector<uint8_t> out(64, kTirGuard);
  // Throws away messages from the set-up, so that the log compared in the loop belongs to the
  // calls made there.
  drainLog();
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.target);
    gl("glGetTexImage", c.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_TRUE(endsWith(drainLog(), c.message));
    // The compressed form gets the same targets and must give the same error and text, so one
    // table serves both entry points.
    gl("glGetCompressedTexImage", c.target, GLint(0), static_cast<void*>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_TRUE(endsWith(drainLog(), c.message));
  }
  // One comparison covers the ten refused calls, five targets through two functions, and proves
  // the buffer untouched before the successful read reuses it.
  EXPECT_EQ(out, std::vector<uint8_t>(64, kTirGuard));

  // A face of a cube map is read.
  const GLuint cube = bindNew(GL_TEXTURE_CUBE_MAP);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  // Clearing a cube map by name covers its six faces, so the negative Z face read next holds the
  // colour although no face was named here.
  gl("glClearTexImage", cube, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(kTirClear));
  gl("glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, repeated(kTirClear, 16));
}

// The limit is the 3D level count (12) on the targets with slices and the
// mipmap level count (15) elsewhere; the message keeps its blanks.
TEST_F(TexImageReadBack, LevelsAreCheckedAgainstTheTargetsLimit) {
  // The array and the 2D texture are bound to different targets of one unit, so both stay current
  // and the loop can switch between them by target alone.
  bindNew(GL_TEXTURE_2D_ARRAY);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(2));
  bindNew(GL_TEXTURE_2D);
  // A side of 16384 is 2 to the 14th, which allows 15 levels, 0 to 14. The texture therefore has
  // each level below the limit, and level 15 is the first one refused.
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(15), GLenum(GL_RGBA8), GLsizei(16384), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::string blanks(11, ' ');
  struct LevelCase {
    GLenum target;
    GLint level;
    int limit;
  };
  // Each target is tried with the limit itself, since valid levels end one below it, and with a
  // negative level, which must be printed with its sign.
  const LevelCase refused[] = {
      {GL_TEXTURE_2D_ARRAY, 12, 12}, {GL_TEXTURE_2D_ARRAY, -1, 12}, {GL_TEXTURE_2D, 15, 15}, {GL_TEXTURE_2D, -3, 15}};
  std::vector<uint8_t> out(64, kTirGuard);
  drainLog();
  for (const LevelCase& c : refused) {
    SCOPED_TRACE(c.level);
    gl("glGetTexImage", c.target, c.level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    EXPECT_TRUE(endsWith(drainLog(), ") <level> " + std::to_string(c.level) +
                                         " is negative or larger than the maximum allowable" + blanks +
                                         "level which is " + std::to_string(c.limit) + ". "));
  }
  // Level 12 of the 2D texture is 4 x 1 texels, never written: zeros.
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(12), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 16384 halved twelve times is 4, and the height stays at 1, so the level fills 16 bytes, 0 to
  // 15. Index 16 is the first byte the read has to leave alone.
  EXPECT_EQ(out[16], kTirGuard) << "nothing past 4 texels";
}

// A negative bufSize gives GL_INVALID_VALUE even here, so the size is looked at before the
// begin/end state. The forms without a size have nothing to check earlier and give
// GL_INVALID_OPERATION.
TEST_F(TexImageReadBack, CallsInsideBeginEndAndNegativeSizesAreRefused) {
  clearedTexture();
  std::vector<uint8_t> out(1024, kTirGuard);
  // The lambdas use this raw pointer, so the vector must not be resized while they can still run.
  void* data = out.data();
  checkErrorsInsideBeginEnd({
      {"bufSize -1", [&] { gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA),
                              GLenum(GL_UNSIGNED_BYTE), GLsizei(-1), data); }, GL_INVALID_VALUE},
      {"compressed bufSize -1",
       [&] { gl("glGetnCompressedTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLsizei(-1), data); },
       GL_INVALID_VALUE},
      {"glGetTexImage", [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA),
                                 GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_OPERATION},
      {"glGetCompressedTexImage",
       [&] { gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), data); }, GL_INVALID_OPERATION},
  });
  EXPECT_EQ(out, std::vector<uint8_t>(1024, kTirGuard));
}

// The image needs 1024 bytes, so 1023 is the largest bufSize that must be refused and 1024 the
// smallest that must pass. The 76 bytes behind it catch writes beyond the bound.
TEST_F(TexImageReadBack, BufSizeBoundsTheBytesWritten) {
  clearedTexture();
  std::vector<uint8_t> out(1100, kTirGuard);
  gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(1023),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(1100, kTirGuard)) << "nothing written";
  gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(1024),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 256 texels of colour, then guards up to 1100 bytes, so a single comparison checks both the
  // image and the untouched tail.
  std::vector<uint8_t> want = repeated(kTirClear, 256);
  want.resize(1100, kTirGuard);
  EXPECT_EQ(out, want);
}

// Offsets are checked against the image's extent and the type's element
// size; a wrapped sum does not pass.
TEST_F(TexImageReadBack, PackBufferOffsetsAreBoundedAndAligned) {
  clearedTexture();
  struct OffsetCase {
    const char* what;
    GLsizeiptr bufferSize;
    GLenum type;
    uintptr_t offset;
    GLenum error;
  };
  // Offset 4 plus 1024 bytes is 1028, too much for 1024. As floats the image takes 4096 bytes and
  // as shorts 2048, and those buffers are twice as large, so alignment alone decides these cases.
  // The last offset is 4 below the wrap: adding 1024 gives 1020 in pointer width, which would
  // appear to fit.
  const OffsetCase cases[] = {
      {"1028 bytes needed", 1024, GL_UNSIGNED_BYTE, 4, GL_INVALID_OPERATION},
      {"the whole buffer", 1024, GL_UNSIGNED_BYTE, 0, GL_NO_ERROR},
      {"floats at offset 2", 8192, GL_FLOAT, 2, GL_INVALID_OPERATION},
      {"floats at offset 4", 8192, GL_FLOAT, 4, GL_NO_ERROR},
      {"shorts at offset 1", 4096, GL_UNSIGNED_SHORT, 1, GL_INVALID_OPERATION},
      {"shorts at offset 2", 4096, GL_UNSIGNED_SHORT, 2, GL_NO_ERROR},
      {"an offset whose sum wraps", 1024, GL_UNSIGNED_BYTE, ~uintptr_t(0) - 3, GL_INVALID_OPERATION},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh buffer full of guards, so bytes written by an earlier accepted case
    // cannot disturb a later one.
    packBuffer(c.bufferSize);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), c.type, reinterpret_cast<void*>(c.offset));
    EXPECT_EQ(glError(), c.error);
    const std::vector<uint8_t> bytes = packBufferBytes(c.bufferSize);
    if (c.error != GL_NO_ERROR) {
      EXPECT_EQ(bytes, std::vector<uint8_t>(size_t(c.bufferSize), kTirGuard)) << "nothing written";
    } else if (c.type == GL_UNSIGNED_BYTE) {
      EXPECT_EQ(bytes, repeated(kTirClear, 256));
    } else {
      // Looks one byte before the offset, so an accepted case of a type other than unsigned byte
      // needs an offset above 0, as 4 and 2 are here.
      EXPECT_EQ(bytes[c.offset - 1], kTirGuard) << "nothing before the offset";
      // The first channel is 10. As a short it becomes 0x0A0A and as a float 10/255, and neither
      // has the guard value in its first byte.
      EXPECT_NE(bytes[c.offset], kTirGuard) << "the first texel";
    }
  }
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
}

TEST_F(TexImageReadBack, OnlyPersistentlyMappedPackBuffersAreWritten) {
  clearedTexture();
  packBuffer(1024);
  // Just 16 of the 1024 bytes are mapped, yet the read is refused: an ordinary mapping of part of
  // the buffer is enough.
  gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(16), GLbitfield(GL_MAP_READ_BIT));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "mapped without the persistent bit";
  // The mapping is ended before another buffer takes over the binding point, because glUnmapBuffer
  // works on the buffer bound there.
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));

  GLuint persistent = 0;
  gl("glGenBuffers", GLsizei(1), &persistent);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), persistent);
  const GLbitfield access = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT;
  // A persistent mapping is allowed only if the storage was created with the persistent flag, so
  // the same access bits go to glBufferStorage and glMapBufferRange.
  gl("glBufferStorage", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr), access);
  const auto* mapped = static_cast<const uint8_t*>(
      gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(1024), access));
  ASSERT_NE(mapped, nullptr);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The result is examined through the mapped pointer and not through a GL call, so the test has
  // to wait here until the copy has completed.
  gl("glFinish");
  // The bytes are copied out while the mapping still exists; the pointer is no longer valid after
  // glUnmapBuffer.
  EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + 1024), repeated(kTirClear, 256));
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));

  // Takes over the binding from the persistent buffer. With a store of 0 bytes even offset 0 has
  // no room for the 1024-byte image.
  packBuffer(0);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an empty buffer";
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
}

TEST_F(TexImageReadBack, FormatsAreCheckedAgainstTheImage) {
  std::vector<uint8_t> out(64, kTirGuard);
  // Binding makes the texture but defines no level. Reading such a level is expected to succeed
  // without writing anything, unlike the refusals below, which also write nothing but record an
  // error.
  bindNew(GL_TEXTURE_2D);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "a level never specified";
  EXPECT_EQ(out, std::vector<uint8_t>(64, kTirGuard));
  clearedTexture();
  // Known formats that do not suit an RGBA8 image give GL_INVALID_OPERATION, and a type that is no
  // known value gives GL_INVALID_ENUM. The buffer has 64 bytes, less than the 1024 of the image,
  // since each of these calls must stop before it copies.
  checkErrors({
      {"colour index from RGBA8",
       [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), kTirColorIndex, GLenum(GL_UNSIGNED_BYTE),
                static_cast<void*>(out.data())); }, GL_INVALID_OPERATION},
      {"integer format from RGBA8",
       [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA_INTEGER), GLenum(GL_UNSIGNED_BYTE),
                static_cast<void*>(out.data())); }, GL_INVALID_OPERATION},
      {"an unknown type",
       [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(0x1234),
                static_cast<void*>(out.data())); }, GL_INVALID_ENUM},
  });
  EXPECT_EQ(out, std::vector<uint8_t>(64, kTirGuard));
}

// The draw into the attached texture reaches the kernel before the copy,
// without a flush of the application's: the read sees the drawn colour.
// A call refused after its flush step has submitted the draw all the same.
TEST_F(TexImageReadBack, ARenderedTextureIsReadAfterItsDrawIsSubmitted) {
  const GLuint texture = bindNew(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(kTirClear));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The viewport matches the 8 x 8 attachment, so the strip from -1 to 1 covers all 64 texels and
  // the final comparison needs no mixture of old and new colours.
  gl("glViewport", GLint(0), GLint(0), GLsizei(8), GLsizei(8));
  // Channels of 0 and 255 convert to RGBA8 and back without rounding, and the colour differs from
  // kTirClear, so a read that missed the draw would show the cleared texels.
  const uint8_t drawn[4] = {255, 0, 255, 255};
  std::vector<uint8_t> out(256, kTirGuard);
  void* data = out.data();
  // The first two reads are refused and leave the buffer as it is; the third fills its 256 bytes.
  // Each gets a draw of its own, so submission is proved separately for each call.
  const std::vector<ErrorCase> reads = {
      {"a level out of range", [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(15), GLenum(GL_RGBA),
                                        GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_VALUE},
      {"a compressed read of an uncompressed image",
       [&] { gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), data); }, GL_INVALID_OPERATION},
      {"the read", [&] { gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA),
                            GLenum(GL_UNSIGNED_BYTE), data); }, GL_NO_ERROR},
  };
  for (const ErrorCase& read : reads) {
    SCOPED_TRACE(read.what);
    // Finishing first empties the queue, so commands counted from the position taken next can come
    // only from this round's draw and the read that follows it.
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    gl("glColor4ub", GLubyte(drawn[0]), GLubyte(drawn[1]), GLubyte(drawn[2]), GLubyte(drawn[3]));
    gl("glBegin", GLenum(GL_TRIANGLE_STRIP));
    gl("glVertex2f", -1.0f, -1.0f);
    gl("glVertex2f", 1.0f, -1.0f);
    gl("glVertex2f", -1.0f, 1.0f);
    gl("glVertex2f", 1.0f, 1.0f);
    gl("glEnd");
    // Reading the error may turn the pending vertices into commands, but it does not hand them to
    // the kernel, which the count of 0 below confirms.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Counts the recorded commands after start that carry this one key. It is called twice a
    // round, and the change from 0 to a positive number is the evidence that the read submitted
    // the draw.
    const auto primitivesSubmitted = [start] {
      size_t n = 0;
      for (const SubmittedCommand& c : commandsSince(start))
        n += c.command.Header.commandKey() == 0x7B000000u;
      return n;
    };
    // Without this precondition a positive count after the call would prove nothing, since the
    // draw might have been submitted earlier.
    ASSERT_EQ(primitivesSubmitted(), 0u) << "the draw is still queued";
    read.call();
    EXPECT_EQ(glError(), read.error);
    EXPECT_GT(primitivesSubmitted(), 0u) << "the draw was submitted before the call returned";
  }
  // Checked after the loop, when the accepted read has run: 64 texels of 4 bytes fill the buffer
  // completely.
  EXPECT_EQ(out, repeated(drawn, 64));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

// In a lost context glGetTexImage records GL_CONTEXT_LOST before any
// check; the other forms go on to their own.
TEST_F(TexImageReadBack, OnlyGlGetTexImageTestsForALostContext) {
  const GLuint texture = clearedTexture();
  GLuint query = 0;
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  // Arranged before the query result is asked for: GL_QUERY_RESULT has to wait for the GPU, so
  // that call is the one that meets the hang and records the lost context.
  kernel().hangNextExecution();
  GLuint64 result = 0;
  gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
  // An ASSERT, because the table below means nothing unless the context really is lost.
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  std::vector<uint8_t> out(64, kTirGuard);
  void* data = out.data();
  // Each call carries an argument that its own checks refuse, so the error tells which check came
  // first. The target 0x1234 would be GL_INVALID_ENUM, but glGetTexImage reports the lost context.
  // The others report their own refusal: a size of -1, unit 192, a cube map as a whole, level 20,
  // or an uncompressed image.
  checkErrors({
      {"glGetTexImage", [&] { gl("glGetTexImage", GLenum(0x1234), GLint(0), GLenum(GL_RGBA),
                                 GLenum(GL_UNSIGNED_BYTE), data); }, GL_CONTEXT_LOST},
      {"glGetnTexImageARB", [&] { gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA),
                                     GLenum(GL_UNSIGNED_BYTE), GLsizei(-1), data); }, GL_INVALID_VALUE},
      {"glGetMultiTexImageEXT", [&] { gl("glGetMultiTexImageEXT", GLenum(GL_TEXTURE0 + 192), GLenum(GL_TEXTURE_2D),
                                         GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data); },
       GL_INVALID_OPERATION},
      {"glGetTextureImageEXT", [&] { gl("glGetTextureImageEXT", texture, GLenum(GL_TEXTURE_CUBE_MAP), GLint(0),
                                        GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_ENUM},
      {"glGetCompressedTexImage",
       [&] { gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(20), data); }, GL_INVALID_VALUE},
      {"glGetnCompressedTexImageARB",
       [&] { gl("glGetnCompressedTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLsizei(-1), data); },
       GL_INVALID_VALUE},
      {"glGetCompressedMultiTexImageEXT",
       [&] { gl("glGetCompressedMultiTexImageEXT", GLenum(GL_TEXTURE0 + 192), GLenum(GL_TEXTURE_2D), GLint(0),
                data); }, GL_INVALID_OPERATION},
      {"glGetCompressedTextureImageEXT",
       [&] { gl("glGetCompressedTextureImageEXT", texture, GLenum(GL_TEXTURE_2D), GLint(0), data); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(out, std::vector<uint8_t>(64, kTirGuard));
}

// Levels marked for generation are rebuilt before they are read: a
// glGenerateMipmap refused on a cube map missing faces leaves the levels
// of its one face marked, and the read of one of them computes it first.
TEST_F(TexImageReadBack, MarkedLevelsAreGeneratedBeforeTheRead) {
  bindNew(GL_TEXTURE_CUBE_MAP);
  // Level 1 gets a colour different from the base, so the final comparison can tell generated
  // texels from the uploaded ones.
  const uint8_t own[4] = {200, 100, 50, 25};
  const std::vector<uint8_t> base = repeated(kTirClear, 16), second = repeated(own, 4);
  // Just the positive X face is defined, which leaves the cube map incomplete and makes
  // glGenerateMipmap fail as the test needs.
  gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(base.data()));
  gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLint(GL_RGBA8), GLsizei(2), GLsizei(2),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(second.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_CUBE_MAP));
  ASSERT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "five faces missing";
  std::vector<uint8_t> out(16, kTirGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Averaging equal texels gives the same texel, so the expected 2 x 2 level is exactly kTirClear
  // without any rounding to allow for.
  EXPECT_EQ(out, repeated(kTirClear, 4)) << "the box filter of a uniform level 0";
}

// A compressed level 1 under an uncompressed base, marked for generation:
// the compressed read-back generates it first, which defines it anew as
// the base's format. The read was bounded by the one 8-byte block it had,
// so the 16 bytes of generated texels are not copied in its place.
TEST_F(TexImageReadBack, ACompressedReadBackGeneratesMarkedLevelsFirst) {
  bindNew(GL_TEXTURE_CUBE_MAP);
  const std::vector<uint8_t> base = repeated(kTirClear, 16);
  // A DXT1 block covers 4 x 4 texels in 8 bytes, so the 2 x 2 level still takes one whole block.
  // Its content is never decoded here.
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(base.data()));
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1),
     GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(2), GLsizei(2), GLint(0), GLsizei(8),
     static_cast<const void*>(block));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_CUBE_MAP));
  ASSERT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "five faces missing: the levels stay marked";

  std::vector<uint8_t> out(32, kTirGuard);
  // The bound of 8 fits the block that is there when the call starts. After generation the level
  // holds 2 x 2 RGBA8 texels, 16 bytes, and the call is expected to return without an error and
  // without copying.
  gl("glGetnCompressedTexImageARB", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLsizei(8),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, std::vector<uint8_t>(32, kTirGuard)) << "neither the stale block nor texels past the bound";

  // The start values differ from the expected GL_RGBA8 and 0, so a query that wrote nothing would
  // fail the comparison.
  GLint internalFormat = 0, compressed = -1;
  // Asked before glGetTexImage below, because that read rebuilds marked levels too and would hide
  // which call had generated this one.
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLenum(GL_TEXTURE_INTERNAL_FORMAT),
     &internalFormat);
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLenum(GL_TEXTURE_COMPRESSED),
     &compressed);
  EXPECT_EQ(internalFormat, GLint(GL_RGBA8)) << "generated by the read-back";
  EXPECT_EQ(compressed, 0);
  std::vector<uint8_t> texels(16, kTirGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(texels.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(texels, repeated(kTirClear, 4)) << "the box filter of a uniform level 0";
}

// One read of an image the test defined: the target and its texels, the
// client layout with the bytes each texel becomes in it, and the pack
// state. The expected image is laid out by GL's pack rules from those.
struct LayoutCase {
  // Also becomes the test's name, with an underscore for each character that is not a letter or
  // digit, so two cases must still differ after that replacement.
  const char* what;
  GLenum target;
  GLenum internalFormat;
  // For a 1D array the layers stand in depth and height is 1. For a cube-map array depth counts
  // faces, so 12 means two cubes.
  int width, height, depth;
  /// The client format and type the texels are given in, bytes per texel.
  GLenum uploadFormat, uploadType;
  // Must agree with uploadFormat and uploadType: it sizes the generated data and is the step from
  // one source texel to the next. With GL_FLOAT it has to be 4, since the depth values are written
  // as single floats.
  int uploadBytes;
  GLenum format, type;
  /// The client bytes of the texel with the given bytes.
  std::vector<uint8_t> (*texelAs)(const uint8_t* given);
  // The defaults are GL's initial pack state. The table fills these fields by position, so their
  // order here decides what its trailing numbers mean.
  int alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0, skipImages = 0;
};

std::vector<uint8_t> tirSame(const uint8_t* given) { return {given[0], given[1], given[2], given[3]}; }
std::vector<uint8_t> tirBgra(const uint8_t* given) { return {given[2], given[1], given[0], given[3]}; }
std::vector<uint8_t> tirRgb(const uint8_t* given) { return {given[0], given[1], given[2]}; }
std::vector<uint8_t> tirOneByte(const uint8_t* given) { return {given[0]}; }
// The floats are compared bit for bit, so the driver's conversion has to give the same
// single-precision quotient as this division by 255.
std::vector<uint8_t> tirRgbaFloat(const uint8_t* given) {
  std::vector<uint8_t> bytes(16);
  for (int c = 0; c < 4; ++c) {
    const float f = float(given[c]) / 255.0f;
    std::memcpy(bytes.data() + 4 * c, &f, 4);
  }
  return bytes;
}
// The four bytes already are a depth value stored as a float, so they are passed on unchanged and
// the comparison allows no rounding.
std::vector<uint8_t> tirFloatWord(const uint8_t* given) { return {given[0], given[1], given[2], given[3]}; }

// WithParamInterface adds the parameter to a fixture that already derives from the test class;
// TestWithParam would bring in a second test base.
class TexImageLayouts : public TexImageReadBack, public ::testing::WithParamInterface<LayoutCase> {
protected:
  // Bytes follow i * 13 + 5 modulo 256: 5, 18, 31 and so on. As 13 is odd, no value returns within
  // 256 bytes, so in the byte images of the table a misplaced texel differs from the right one.
  static std::vector<uint8_t> givenTexels(const LayoutCase& c) {
    const size_t count = size_t(c.width) * c.height * c.depth;
    std::vector<uint8_t> bytes(count * size_t(c.uploadBytes));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = uint8_t(i * 13 + 5);
    if (c.uploadType == GL_FLOAT)
      for (size_t t = 0; t < count; ++t) {
        // Replaces the pattern by t / count, for 3 x 2 texels 0, 1/6, up to 5/6. Depth must lie
        // between 0 and 1 to be stored unchanged, and arbitrary bytes would not give such floats.
        const float depth = float(t) / float(count);
        std::memcpy(bytes.data() + 4 * t, &depth, 4);
      }
    return bytes;
  }

  static void define(const LayoutCase& c, const std::vector<uint8_t>& texels) {
    // A face is an image target but not a binding target, so the cube map itself is bound and the
    // face is used for the upload.
    bindNew(c.target == GL_TEXTURE_CUBE_MAP_NEGATIVE_X ? GL_TEXTURE_CUBE_MAP : c.target);
    const void* data = texels.data();
    // The texels are packed without gaps. With the initial alignment of 4, GL would take each
    // 5-byte row of the r8 case as 8 bytes long and read from the wrong places.
    store(GL_UNPACK_ALIGNMENT, 1);
    // A 1D array is uploaded as a 2D image whose height is its number of layers, hence depth in
    // the height argument. Targets not named here have real slices and go through glTexImage3D.
    if (c.target == GL_TEXTURE_1D_ARRAY || c.target == GL_TEXTURE_2D || c.target == GL_TEXTURE_CUBE_MAP_NEGATIVE_X)
      gl("glTexImage2D", c.target, GLint(0), GLint(c.internalFormat), GLsizei(c.width),
         GLsizei(c.target == GL_TEXTURE_1D_ARRAY ? c.depth : c.height), GLint(0), c.uploadFormat, c.uploadType, data);
    else
      gl("glTexImage3D", c.target, GLint(0), GLint(c.internalFormat), GLsizei(c.width), GLsizei(c.height),
         GLsizei(c.depth), GLint(0), c.uploadFormat, c.uploadType, data);
  }

  /// GL's pack layout of the image, and the bytes it spans.
  static std::vector<uint8_t> packed(const LayoutCase& c, const std::vector<uint8_t>& texels, size_t& extent) {
    // The size of a client pixel is found by converting the first texel, so the table needs no
    // separate field for it; the image must have at least one texel.
    const size_t pixel = c.texelAs(texels.data()).size();
    // A 1D array packs as a 2D image of one row per layer.
    const bool rowsAreLayers = c.target == GL_TEXTURE_1D_ARRAY;
    const int h = rowsAreLayers ? c.depth : c.height, d = rowsAreLayers ? 1 : c.depth;
    const size_t rowPixels = size_t(c.rowLength ? c.rowLength : c.width);
    size_t row = rowPixels * pixel;
    // Rounds the row up to the alignment: three RGB pixels are 9 bytes, which become 12 for
    // alignment 4 and 16 for alignment 8.
    row = (row + c.alignment - 1) / c.alignment * c.alignment;
    const size_t imageRows = size_t(c.imageHeight ? c.imageHeight : h);
    // Ends at the last pixel written, without the padding of the last row. With row length 7, 2
    // skipped pixels and 3 skipped rows, a row has 28 bytes, and a 3 x 2 RGBA image spans 4 * 28 +
    // 5 * 4 = 132 bytes.
    extent = (size_t(c.skipImages) + d - 1) * imageRows * row + (size_t(c.skipRows) + h - 1) * row +
             (size_t(c.skipPixels) + c.width) * pixel;
    // Skipped areas, row padding and 32 bytes behind the image stay guards, so the comparison also
    // proves that the driver leaves those gaps alone.
    std::vector<uint8_t> out(extent + 32, kTirGuard);
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < c.width; ++x) {
          // The source has no padding or skips, so its index is plain slice, row and column. Only
          // the destination below uses the pack state.
          const size_t source = ((size_t(z) * h + y) * c.width + x) * size_t(c.uploadBytes);
          const std::vector<uint8_t> bytes = c.texelAs(texels.data() + source);
          // In the case with row length 7 the first texel lands at 3 * 28 + 2 * 4 = 92.
          const size_t at = ((size_t(c.skipImages) + z) * imageRows + size_t(c.skipRows) + y) * row +
                            (size_t(c.skipPixels) + x) * pixel;
          std::memcpy(out.data() + at, bytes.data(), pixel);
        }
    return out;
  }
};

// Each image is read back whole under its pack state; one byte less than
// it spans is refused, nothing written.
TEST_P(TexImageLayouts, ImagesAreReadInTheirPackLayout) {
  const LayoutCase& c = GetParam();
  const std::vector<uint8_t> texels = givenTexels(c);
  define(c, texels);
  // Stops if the definition failed, and leaves no old error behind to be taken for the result of
  // the first read.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t extent = 0;
  const std::vector<uint8_t> want = packed(c, texels, extent);
  // Set after the upload. These are pack parameters, so they affect the reads and not the
  // definition above.
  store(GL_PACK_ALIGNMENT, c.alignment);
  store(GL_PACK_ROW_LENGTH, c.rowLength);
  store(GL_PACK_IMAGE_HEIGHT, c.imageHeight);
  store(GL_PACK_SKIP_PIXELS, c.skipPixels);
  store(GL_PACK_SKIP_ROWS, c.skipRows);
  store(GL_PACK_SKIP_IMAGES, c.skipImages);
  std::vector<uint8_t> out(want.size(), kTirGuard);
  // For three rows of 3 RGB pixels at alignment 4 the extent is 2 * 12 + 9 = 33, so 32 is refused
  // here and 33 accepted below. A driver that also counted the last row's padding would ask for 36
  // and fail the second read.
  gl("glGetnTexImageARB", c.target, GLint(0), c.format, c.type, GLsizei(extent - 1), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(want.size(), kTirGuard));
  gl("glGetnTexImageARB", c.target, GLint(0), c.format, c.type, GLsizei(extent), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, want);
}

// Numbers after the conversion function are alignment, row length, image height, skipped pixels,
// rows and images. So 4, 7, 0, 2, 3 means alignment 4, rows of 7 pixels, the image's own height, 2
// pixels and 3 rows skipped. The one-byte images use alignment 1, which leaves their rows without
// padding.
const LayoutCase kTirLayouts[] = {
    {"rgba", GL_TEXTURE_2D, GL_RGBA8, 3, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_UNSIGNED_BYTE, tirSame},
    {"bgra", GL_TEXTURE_2D, GL_RGBA8, 3, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_BGRA, GL_UNSIGNED_BYTE, tirBgra},
    {"floats", GL_TEXTURE_2D, GL_RGBA8, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_FLOAT, tirRgbaFloat},
    {"rgb rows padded to 4", GL_TEXTURE_2D, GL_RGBA8, 3, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGB,
     GL_UNSIGNED_BYTE, tirRgb},
    {"rgb rows padded to 8", GL_TEXTURE_2D, GL_RGBA8, 3, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGB,
     GL_UNSIGNED_BYTE, tirRgb, 8},
    {"row length and skips", GL_TEXTURE_2D, GL_RGBA8, 3, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA,
     GL_UNSIGNED_BYTE, tirSame, 4, 7, 0, 2, 3},
    {"3D", GL_TEXTURE_3D, GL_RGBA8, 2, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_UNSIGNED_BYTE, tirSame},
    {"3D with image height and skipped images", GL_TEXTURE_3D, GL_RGBA8, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4,
     GL_RGBA, GL_UNSIGNED_BYTE, tirSame, 4, 0, 3, 0, 0, 1},
    {"2D array", GL_TEXTURE_2D_ARRAY, GL_RGBA8, 2, 3, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_UNSIGNED_BYTE,
     tirSame},
    {"1D array", GL_TEXTURE_1D_ARRAY, GL_RGBA8, 4, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_UNSIGNED_BYTE,
     tirSame},
    {"cube-map array", GL_TEXTURE_CUBE_MAP_ARRAY, GL_RGBA8, 2, 2, 12, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA,
     GL_UNSIGNED_BYTE, tirSame},
    {"a cube face", GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_RGBA8, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA,
     GL_UNSIGNED_BYTE, tirSame},
    {"red of r8", GL_TEXTURE_2D, GL_R8, 5, 3, 1, GL_RED, GL_UNSIGNED_BYTE, 1, GL_RED, GL_UNSIGNED_BYTE, tirOneByte,
     1},
    {"integer", GL_TEXTURE_2D, GL_RGBA8UI, 2, 2, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, GL_RGBA_INTEGER,
     GL_UNSIGNED_BYTE, tirSame},
    {"depth", GL_TEXTURE_2D, GL_DEPTH_COMPONENT32F, 3, 2, 1, GL_DEPTH_COMPONENT, GL_FLOAT, 4, GL_DEPTH_COMPONENT,
     GL_FLOAT, tirFloatWord},
    {"stencil", GL_TEXTURE_2D, GL_STENCIL_INDEX8, 3, 2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, GL_STENCIL_INDEX,
     GL_UNSIGNED_BYTE, tirOneByte, 1},
};

INSTANTIATE_TEST_SUITE_P(Layouts, TexImageLayouts, ::testing::ValuesIn(kTirLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here, so "3D"
                           // stays and "rgb rows padded to 4" becomes rgb_rows_padded_to_4. The
                           // cast is needed because isalnum is undefined for negative char values.
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// 30 x 18 texels in 4 x 4 blocks of 8 bytes: 8 x 5 blocks, 320 bytes.
class CompressedReadBack : public TexImageReadBack {
protected:
  // Partial blocks count as whole ones: 30 / 4 rounds up to 8 and 18 / 4 to 5. The value is also
  // passed as the image size of the upload, where GL requires it to match the dimensions.
  static constexpr size_t kBytes = 320;

  void SetUp() override {
    TexImageReadBack::SetUp();
    if (HasFatalFailure())
      return;
    // Any bytes will do, since blocks are copied and never decoded. The pattern repeats after 256
    // bytes, or 32 blocks, so copies shifted by one or two blocks still look different.
    for (size_t i = 0; i < kBytes; ++i)
      blocks.push_back(uint8_t(i * 7 + 3));
    // Stays bound after set-up, so the tests can read through GL_TEXTURE_2D at once.
    texture = bindNew(GL_TEXTURE_2D);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT),
       GLsizei(30), GLsizei(18), GLint(0), GLsizei(kBytes), static_cast<const void*>(blocks.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The blocks read with glGetnCompressedTexImageARB into a guarded
  /// buffer, and the error.
  static GLenum readBlocks(std::vector<uint8_t>& out, GLsizei bufSize) {
    // Refilled on each call, so what the caller compares was written by this read alone. The 80
    // bytes beyond the blocks leave room for skipped blocks and for guards.
    out.assign(400, kTirGuard);
    gl("glGetnCompressedTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), bufSize, static_cast<void*>(out.data()));
    return glError();
  }

  /// The blocks at \p at of a guarded buffer.
  std::vector<uint8_t> placed(size_t at) const {
    // The offset may be at most 80, as 320 bytes are copied into 400.
    std::vector<uint8_t> want(400, kTirGuard);
    std::memcpy(want.data() + at, blocks.data(), kBytes);
    return want;
  }

  std::vector<uint8_t> blocks;
  GLuint texture = 0;
};

TEST_F(CompressedReadBack, BlocksAreCopiedWithinTheirSize) {
  std::vector<uint8_t> out;
  // One byte short of the 40 blocks: the read must be refused as a whole, not cut down to the
  // blocks that fit.
  EXPECT_EQ(readBlocks(out, 319), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(400, kTirGuard)) << "nothing written";
  EXPECT_EQ(readBlocks(out, 320), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, placed(0));
  out.assign(400, kTirGuard);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, placed(0));

  packBuffer(320);
  // With a pack buffer bound the pointer is an offset, so 1 moves the end of the data to byte 321
  // of a 320-byte buffer.
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), reinterpret_cast<void*>(uintptr_t(1)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "321 bytes needed";
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(packBufferBytes(320), blocks);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
}

TEST_F(CompressedReadBack, LevelsAndUncompressedImagesAreRefused) {
  std::vector<uint8_t> out(400, kTirGuard);
  drainLog();
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(20), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // glGetTexImage describes a bad level in the log; the compressed form records the error without
  // that text. The log was emptied beforehand, so the search sees nothing older.
  EXPECT_EQ(drainLog().find("<level>"), std::string::npos) << "no level message";
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(15), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // Replaces the compressed texture on the 2D target, so the next call reads an RGBA8 image.
  clearedTexture();
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an uncompressed image";
  EXPECT_EQ(out, std::vector<uint8_t>(400, kTirGuard));
}

// Skips must fall on the compressed pack block; an accepted skip moves the
// blocks, and the bound covers where they land.
TEST_F(CompressedReadBack, CompressedSkipsAreCheckedAndBounded) {
  // The skip is applied to compressed data only when the block width and block size are both set,
  // so they come before the skip.
  store(GL_PACK_COMPRESSED_BLOCK_WIDTH, 4);
  store(GL_PACK_COMPRESSED_BLOCK_SIZE, 8);
  store(GL_PACK_SKIP_PIXELS, 2);
  std::vector<uint8_t> out;
  EXPECT_EQ(readBlocks(out, 400), GLenum(GL_INVALID_OPERATION)) << "skip pixels 2 with block width 4";
  EXPECT_EQ(out, std::vector<uint8_t>(400, kTirGuard));
  // 8 pixels are two blocks of width 4, or 16 bytes. The data then ends at 16 + 320 = 336, so 335
  // is refused and the blocks are expected at offset 16.
  store(GL_PACK_SKIP_PIXELS, 8);
  EXPECT_EQ(readBlocks(out, 335), GLenum(GL_INVALID_OPERATION)) << "two blocks skipped: 336 bytes written";
  EXPECT_EQ(out, std::vector<uint8_t>(400, kTirGuard));
  EXPECT_EQ(readBlocks(out, 336), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, placed(16));
  store(GL_PACK_SKIP_PIXELS, 0);
  store(GL_PACK_COMPRESSED_BLOCK_WIDTH, 0);
  store(GL_PACK_COMPRESSED_BLOCK_SIZE, 0);
}

// The unit and by-name forms read the texture they name, not the active
// unit's; a unit past the last is refused before the target.
TEST_F(TexImageReadBack, UnitAndNameFormsReadTheTextureTheyName) {
  const uint8_t other[4] = {1, 2, 3, 4};
  // Selected before bindNew, so the small texture lands on unit 3. The active unit then goes back
  // to 0, where clearedTexture binds one with another colour: reading the wrong unit would give
  // different bytes.
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  const GLuint onUnit3 = bindNew(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(2), GLsizei(2));
  gl("glClearTexImage", onUnit3, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(other));
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  const GLuint active = clearedTexture();
  (void)active;
  std::vector<uint8_t> out(32, kTirGuard);
  gl("glGetMultiTexImageEXT", GLenum(GL_TEXTURE3), GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 2 x 2 texels are 16 bytes, and the rest of the 32 must stay guards.
  std::vector<uint8_t> want = repeated(other, 4);
  want.resize(32, kTirGuard);
  EXPECT_EQ(out, want);
  out.assign(32, kTirGuard);
  gl("glGetTextureImageEXT", onUnit3, GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, want);

  void* data = out.data();
  // Unit 192 is refused with GL_INVALID_OPERATION although its target is bad too, so the unit is
  // checked first. Unit 191 passes that check and fails on the target with GL_INVALID_ENUM, which
  // puts the last valid unit at 191. By name, a target that cannot be read gives GL_INVALID_ENUM,
  // and a readable one the texture does not belong to gives GL_INVALID_OPERATION.
  checkErrors({
      {"unit 192 before a bad target",
       [&] { gl("glGetMultiTexImageEXT", GLenum(GL_TEXTURE0 + 192), GLenum(0x1234), GLint(0), GLenum(GL_RGBA),
                GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_OPERATION},
      {"compressed unit 192",
       [&] { gl("glGetCompressedMultiTexImageEXT", GLenum(GL_TEXTURE0 + 192), GLenum(0x1234), GLint(0), data); },
       GL_INVALID_OPERATION},
      {"unit 191, the cube map", [&] { gl("glGetMultiTexImageEXT", GLenum(GL_TEXTURE0 + 191),
                                          GLenum(GL_TEXTURE_CUBE_MAP), GLint(0), GLenum(GL_RGBA),
                                          GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_ENUM},
      {"by name, the cube map", [&] { gl("glGetTextureImageEXT", onUnit3, GLenum(GL_TEXTURE_CUBE_MAP), GLint(0),
                                         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data); }, GL_INVALID_ENUM},
      {"by name, a name of another target", [&] { gl("glGetTextureImageEXT", onUnit3, GLenum(GL_TEXTURE_3D),
                                                     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data); },
       GL_INVALID_OPERATION},
      {"compressed by name, uncompressed",
       [&] { gl("glGetCompressedTextureImageEXT", onUnit3, GLenum(GL_TEXTURE_2D), GLint(0), data); },
       GL_INVALID_OPERATION},
  });
}

TEST_F(CompressedReadBack, UnitAndNameFormsCopyTheBlocks) {
  gl("glActiveTexture", GLenum(GL_TEXTURE5));
  // Set-up bound the texture on unit 0. It is moved to unit 5 and unit 0 is emptied, so blocks in
  // the result cannot have come from the active unit.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  std::vector<uint8_t> out(400, kTirGuard);
  gl("glGetCompressedMultiTexImageEXT", GLenum(GL_TEXTURE5), GLenum(GL_TEXTURE_2D), GLint(0),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, placed(0));
  out.assign(400, kTirGuard);
  gl("glGetCompressedTextureImageEXT", texture, GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, placed(0));
}

// A bordered image is written as laid out with its border: every bound
// is the bordered extent, not the unbordered one.
TEST_F(TexImageReadBack, ABorderedImageIsBoundedByItsBorderedLayout) {
  bindNew(GL_TEXTURE_2D);
  // The sizes given include the border: 4 x 4 texels are stored.
  const std::vector<uint8_t> texels = repeated(kTirClear, 36);
  // Width and height count the border on both sides: 6 - 2 * 1 = 4.
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(6), GLsizei(6), GLint(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 6 x 6 texels laid out, the 4 x 4 stored ones one row and one texel
  // in; the border texels are not written.
  constexpr size_t kBordered = 6 * 6 * 4;
  std::vector<uint8_t> out(kBordered + 16, kTirGuard);
  // 64 bytes would hold the 4 x 4 stored texels, but the layout with border takes 144.
  gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(64),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the unbordered size";
  EXPECT_EQ(out, std::vector<uint8_t>(kBordered + 16, kTirGuard));
  gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     GLsizei(kBordered), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> want(kBordered + 16, kTirGuard);
  // The first stored row begins at (1 * 6 + 1) * 4 = 28 and the last at 100, each 16 bytes long.
  // Everything between them stays guard.
  for (size_t row = 1; row <= 4; ++row)
    std::memcpy(want.data() + (row * 6 + 1) * 4, texels.data(), 16);
  EXPECT_EQ(out, want);

  packBuffer(64);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a pack buffer of the unbordered size";
  EXPECT_EQ(packBufferBytes(64), std::vector<uint8_t>(64, kTirGuard));
  packBuffer(GLsizeiptr(kBordered));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The pack buffer is exactly 144 bytes, without the 16 guards that followed the client image.
  want.resize(kBordered);
  EXPECT_EQ(packBufferBytes(GLsizeiptr(kBordered)), want);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
}

// A row length of 2^30 RGBA8 pixels makes rows of 2^32 bytes: the extent
// must not wrap into one that seems to fit.
TEST_F(TexImageReadBack, HugePackRowLengthsAreRefused) {
  clearedTexture();
  // In 32 bits a row of 2 to the 32nd bytes becomes 0, and the extent would shrink to the last
  // row's 16 * 4 = 64 bytes, which fits both the 1100 bytes here and the 1024-byte pack buffer
  // below. The skipped rows add further multiples of the row size.
  store(GL_PACK_ROW_LENGTH, 1 << 30);
  store(GL_PACK_SKIP_ROWS, 8);
  std::vector<uint8_t> out(1100, kTirGuard);
  gl("glGetnTexImageARB", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), GLsizei(1100),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(1100, kTirGuard));
  packBuffer(1024);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(packBufferBytes(1024), std::vector<uint8_t>(1024, kTirGuard));
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
  store(GL_PACK_ROW_LENGTH, 0);
  store(GL_PACK_SKIP_ROWS, 0);
}

// glGetTexImage is in the OpenGL ES tables too, with the same checks.
class TexImageReadBackOnEs31 : public TexImageReadBack {
protected:
  // The same fixture helpers run on an OpenGL ES 3.1 context, still with debugging, because the
  // target message is compared here as well.
  ContextRequest request() const override { return ContextRequest::gles(3, 1).debug(); }
};

TEST_F(TexImageReadBackOnEs31, TheReadAndItsTargetChecksAreThere) {
  std::vector<uint8_t> out(80, kTirGuard);
  drainLog();
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(endsWith(drainLog(), ") <internalTarget> 9 is not allowed for given function type."));
  EXPECT_EQ(out, std::vector<uint8_t>(80, kTirGuard));
  bindNew(GL_TEXTURE_2D);
  const std::vector<uint8_t> texels = repeated(kTirClear, 16);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The 64 bytes of the 4 x 4 image followed by 16 guards.
  std::vector<uint8_t> want = texels;
  want.resize(80, kTirGuard);
  EXPECT_EQ(out, want);
}

} // namespace
