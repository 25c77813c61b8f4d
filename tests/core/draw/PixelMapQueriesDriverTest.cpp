// The pixel maps and the polygon stipple through the loaded driver: maps
// set by glPixelMap* and read back in each form with GL's conversions,
// the size rows of the getter, the bounded forms, and the pack and unpack
// buffer rules. Expected values are worked out here from GL's rules.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace qa::test;

// Compatibility names the core header lacks.
enum : GLenum {
  // The tests use the first three as index-valued or index-read maps and the last two as colour
  // maps. The group matters: floats sent to kPmqItoI or kPmqStoS become integers, while kPmqRtoR
  // keeps fractions.
  kPmqItoI = 0x0C70,
  kPmqStoS = 0x0C71,
  kPmqItoR = 0x0C72,
  kPmqRtoR = 0x0C76,
  kPmqAtoA = 0x0C79,
  // Each size name lies 0x40 above its map: 0x0C70 + 0x40 = 0x0CB0 and 0x0C76 + 0x40 = 0x0CB6.
  kPmqItoISize = 0x0CB0,
  kPmqRtoRSize = 0x0CB6,
};

// The helpers check no errors themselves; an error raised inside one is left for the test's next
// check.
class PixelMapQueriesCompat : public LoadedContext {
protected:
  static GLint integer(GLenum pname) {
    // No map size is negative, so a getter that writes nothing shows up as -7.
    GLint value = -7;
    gl("glGetIntegerv", pname, &value);
    return value;
  }

  /// A buffer of \p size bytes of 0xEE bound to \p target.
  static GLuint makeBuffer(GLenum target, GLsizeiptr size) {
    // The buffer is still bound on return, so from then on GL takes the pointer argument of pixel
    // calls on that target as a byte offset. The nonzero fill keeps an unwritten store from
    // passing for one that holds zeros.
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", target, buffer);
    std::vector<uint8_t> fill(size_t(size), 0xEE);
    gl("glBufferData", target, size, static_cast<const void*>(fill.data()), GLenum(GL_STATIC_READ));
    return buffer;
  }

  // Reads from the start of whatever buffer is bound to the target. The destination is a client
  // address even while a pack buffer is bound, as glGetBufferSubData does not take offsets there.
  static std::vector<uint8_t> bufferBytes(GLenum target, GLsizeiptr size) {
    std::vector<uint8_t> bytes(size_t(size), 0);
    gl("glGetBufferSubData", target, GLintptr(0), size, static_cast<void*>(bytes.data()));
    return bytes;
  }
};

TEST_F(PixelMapQueriesCompat, ColourMapsReadBackWithEachFormsConversion) {
  // 1.5 and -0.25 lie outside [0, 1] on purpose: a colour map stores them as given, the float
  // query returns them unchanged, and just the integer queries clamp.
  const GLfloat entries[] = {0.0f, 0.5f, 1.0f, 1.5f, -0.25f};
  gl("glPixelMapfv", GLenum(kPmqRtoR), GLsizei(5), entries);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(integer(kPmqRtoRSize), 5);
  EXPECT_EQ(integer(kPmqItoISize), 1) << "the other maps keep their one entry";

  GLfloat asFloat[5] = {};
  gl("glGetPixelMapfv", GLenum(kPmqRtoR), asFloat);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(asFloat[i], entries[i]) << i;
  // x 4294965000 in double precision, clamped to [0, 1] first.
  GLuint asUint[5] = {};
  gl("glGetPixelMapuiv", GLenum(kPmqRtoR), asUint);
  // 0.5 x 4294965000 = 2147482500; 1.5 clamps to 1 and gives the full 4294965000; -0.25 clamps to
  // 0.
  const GLuint expectedUint[] = {0, 2147482500u, 4294965000u, 4294965000u, 0};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(asUint[i], expectedUint[i]) << i;
  // x 65535 in single precision, ties to even: 32767.5 gives 32768.
  GLushort asUshort[6] = {1, 1, 1, 1, 1, 0x5A5A};
  gl("glGetPixelMapusv", GLenum(kPmqRtoR), asUshort);
  // The sixth element is a guard: the map has five entries, so 0x5A5A must survive the query.
  const GLushort expectedUshort[] = {0, 32768, 65535, 65535, 0, 0x5A5A};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(asUshort[i], expectedUshort[i]) << i;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The setters' own conversions into a colour map.
  const GLuint allOnes = 4294967295u;
  gl("glPixelMapuiv", GLenum(kPmqAtoA), GLsizei(1), &allOnes);
  gl("glGetPixelMapfv", GLenum(kPmqAtoA), asFloat);
  // The factor is 1 / 4294965000, the inverse of the scale the unsigned query uses. 4294967295 /
  // 4294965000 is about 1.0000005, so the stored entry ends a little above 1 and must not be
  // clamped on the way in.
  EXPECT_EQ(asFloat[0], float(4294967295.0 * 2.3283076812034557e-10)) << "not 1.0";
  EXPECT_GT(asFloat[0], 1.0f);
  const GLushort top = 65535;
  gl("glPixelMapusv", GLenum(kPmqAtoA), GLsizei(1), &top);
  gl("glGetPixelMapfv", GLenum(kPmqAtoA), asFloat);
  EXPECT_EQ(asFloat[0], 1.0f);
}

TEST_F(PixelMapQueriesCompat, IndexMapsHoldIntegers) {
  const GLuint big = 70000;
  gl("glPixelMapuiv", GLenum(kPmqItoI), GLsizei(1), &big);
  GLushort low = 0;
  gl("glGetPixelMapusv", GLenum(kPmqItoI), &low);
  // The short query keeps the low 16 bits and does not saturate: 70000 - 65536 = 4464, not 65535.
  EXPECT_EQ(low, GLushort(70000 & 0xFFFF));
  GLfloat asFloat = 0;
  gl("glGetPixelMapfv", GLenum(kPmqItoI), &asFloat);
  EXPECT_EQ(asFloat, 70000.0f);
  // Floats into an index map round half away from zero.
  const GLfloat halves[] = {-2.5f, 2.5f};
  // Two entries, because an index-read map takes only power-of-two sizes.
  gl("glPixelMapfv", GLenum(kPmqStoS), GLsizei(2), halves);
  GLuint raw[2] = {};
  gl("glGetPixelMapuiv", GLenum(kPmqStoS), raw);
  // Ties to even would give -2 and 2 here. The negative index comes back as its unsigned bit
  // pattern, hence the cast before comparing.
  EXPECT_EQ(int32_t(raw[0]), -3);
  EXPECT_EQ(int32_t(raw[1]), 3);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelMapQueriesCompat, SettersAndQueriesRefuseWhatGlRefuses) {
  const GLfloat three[3] = {};
  std::vector<GLfloat> many(65537, 0.0f);
  GLfloat out[8] = {};
  // The rows build on each other: the accepted colour map of 3 entries sets the size that the
  // bounded rows measure against, and the refused setters after it must not change it. The
  // 65537-entry row shows that the count is checked before the map name, since a valid count with
  // an unknown map gives GL_INVALID_ENUM instead.
  checkErrors({
      {"an index map of 3 entries", [&] { gl("glPixelMapfv", GLenum(kPmqItoR), GLsizei(3), three); },
       GL_INVALID_VALUE},
      {"a colour map of 3 entries", [&] { gl("glPixelMapfv", GLenum(kPmqRtoR), GLsizei(3), three); }, GL_NO_ERROR},
      {"65537 entries of an unknown map", [&] { gl("glPixelMapfv", GLenum(0x1234), GLsizei(65537), many.data()); },
       GL_INVALID_VALUE},
      {"an unknown map", [&] { gl("glPixelMapfv", GLenum(0x0C7A), GLsizei(1), three); }, GL_INVALID_ENUM},
      {"no entries", [&] { gl("glPixelMapfv", GLenum(kPmqRtoR), GLsizei(0), three); }, GL_INVALID_VALUE},
      {"a query of an unknown map", [&] { gl("glGetPixelMapfv", GLenum(0x0C6F), out); }, GL_INVALID_ENUM},
      // The bounded forms: a negative size first, then the map, then the
      // bytes the map needs (3 entries: 12 bytes, 6 as shorts).
      {"bufSize -1 and an unknown map", [&] { gl("glGetnPixelMapfvARB", GLenum(0x1234), GLsizei(-1), out); },
       GL_INVALID_VALUE},
      {"bufSize 11", [&] { gl("glGetnPixelMapfvARB", GLenum(kPmqRtoR), GLsizei(11), out); }, GL_INVALID_OPERATION},
      {"bufSize 12", [&] { gl("glGetnPixelMapuivARB", GLenum(kPmqRtoR), GLsizei(12), out); }, GL_NO_ERROR},
      {"bufSize 6 as shorts", [&] { gl("glGetnPixelMapusvARB", GLenum(kPmqRtoR), GLsizei(6), out); }, GL_NO_ERROR},
      {"bufSize 5 as shorts", [&] { gl("glGetnPixelMapusvARB", GLenum(kPmqRtoR), GLsizei(5), out); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(integer(kPmqRtoRSize), 3) << "refused calls leave the map";
  // Between glBegin and glEnd the negative size still wins: -1 gives GL_INVALID_VALUE where the
  // other calls give GL_INVALID_OPERATION.
  checkErrorsInsideBeginEnd({
      {"glPixelMapfv", [&] { gl("glPixelMapfv", GLenum(kPmqRtoR), GLsizei(1), three); }, GL_INVALID_OPERATION},
      {"glGetPixelMapfv", [&] { gl("glGetPixelMapfv", GLenum(kPmqRtoR), out); }, GL_INVALID_OPERATION},
      {"glGetnPixelMapfvARB -1", [&] { gl("glGetnPixelMapfvARB", GLenum(kPmqRtoR), GLsizei(-1), out); },
       GL_INVALID_VALUE},
      {"glGetPolygonStipple", [&] { gl("glGetPolygonStipple", reinterpret_cast<GLubyte*>(out)); },
       GL_INVALID_OPERATION},
  });
}

TEST_F(PixelMapQueriesCompat, APackBufferTakesTheValuesAtItsOffset) {
  // Sixteenths are exact in a float, so the stored bytes can be compared with memcmp, and 16
  // entries of 4 bytes fill the 64-byte store exactly.
  std::vector<GLfloat> entries(16);
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = float(i) / 16.0f;
  gl("glPixelMapfv", GLenum(kPmqRtoR), GLsizei(16), entries.data());
  makeBuffer(GL_PIXEL_PACK_BUFFER, 64);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  auto offset = [](uintptr_t n) { return reinterpret_cast<GLfloat*>(n); };

  gl("glGetPixelMapfv", GLenum(kPmqRtoR), offset(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> bytes = bufferBytes(GL_PIXEL_PACK_BUFFER, 64);
  EXPECT_EQ(std::memcmp(bytes.data(), entries.data(), 64), 0);
  // 16 floats from offset 4 pass the end; offset 2 is not float-aligned.
  gl("glGetPixelMapfv", GLenum(kPmqRtoR), offset(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glGetPixelMapfv", GLenum(kPmqRtoR), offset(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // As shorts the map needs 32 bytes: offset 2 fits and is aligned.
  gl("glGetPixelMapusv", GLenum(kPmqRtoR), reinterpret_cast<GLushort*>(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  bytes = bufferBytes(GL_PIXEL_PACK_BUFFER, 64);
  GLushort second = 0;
  // The shorts start at offset 2, so entry 1 lies at byte 2 + 2 = 4. Its value 65535 / 16 =
  // 4095.94 rounds up.
  std::memcpy(&second, bytes.data() + 4, 2);
  EXPECT_EQ(second, GLushort(4096)) << "1/16 x 65535 rounds to 4096";

  GLint mapped = -1;
  gl("glGetBufferParameteriv", GLenum(GL_PIXEL_PACK_BUFFER), GLenum(GL_BUFFER_MAPPED), &mapped);
  EXPECT_EQ(mapped, 0) << "the store is unmapped after the call";

  // A mapping without persistence refuses both pack queries.
  gl("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(64), GLbitfield(GL_MAP_READ_BIT));
  // The mapping must have succeeded, or the refusals below would say nothing about it.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGetPixelMapfv", GLenum(kPmqRtoR), offset(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glGetPolygonStipple", reinterpret_cast<GLubyte*>(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));
}

TEST_F(PixelMapQueriesCompat, AnUnpackBufferGivesTheValuesAtItsOffset) {
  makeBuffer(GL_PIXEL_UNPACK_BUFFER, 16);
  const GLushort values[4] = {0, 65535, 0, 65535};
  // The values take bytes 8 to 15; the first 8 bytes keep the 0xEE fill, so a setter that ignored
  // its offset would give a first entry near 0.93 instead of 0.
  gl("glBufferSubData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(8), GLsizeiptr(8), static_cast<const void*>(values));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  auto offset = [](uintptr_t n) { return reinterpret_cast<const GLushort*>(n); };
  gl("glPixelMapusv", GLenum(kPmqRtoR), GLsizei(4), offset(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an odd offset";
  gl("glPixelMapusv", GLenum(kPmqRtoR), GLsizei(4), offset(10));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "10 + 8 bytes pass the end";
  gl("glPixelMapusv", GLenum(kPmqRtoR), GLsizei(4), offset(8));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The map holds its own copy of the values, so it reads back the same with the buffer unbound.
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  GLfloat read[4] = {};
  gl("glGetPixelMapfv", GLenum(kPmqRtoR), read);
  EXPECT_EQ(read[0], 0.0f);
  EXPECT_EQ(read[1], 1.0f);
  EXPECT_EQ(read[3], 1.0f);
}

TEST_F(PixelMapQueriesCompat, TheStippleNeedsItsRowsInTheBufferSize) {
  // The default pattern is all ones; alignment 4 gives 4 bytes a row.
  std::vector<GLubyte> pattern(140, 0);
  // 32 rows of 4 bytes need 128, so 127 is one byte short.
  gl("glGetnPolygonStippleARB", GLsizei(127), pattern.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(pattern[0], 0) << "nothing written";
  gl("glGetnPolygonStippleARB", GLsizei(128), pattern.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < 128; ++i)
    ASSERT_EQ(pattern[i], 0xFF) << i;
  // Byte 128 is the first past the pattern and keeps its initial 0.
  EXPECT_EQ(pattern[128], 0);
  gl("glGetnPolygonStippleARB", GLsizei(-1), pattern.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

constexpr GLenum kPmqPackLsbFirst = 0x0D01, kPmqPackSkipRows = 0x0D03, kPmqPackAlignment = 0x0D05;

/// The bit order of a byte reversed, worked out bit by bit.
uint8_t pmqReversed(uint8_t b) {
  // Bit n moves to bit 7 - n: 0x01 becomes 0x80 and 0x06 becomes 0x60.
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (b & (1u << bit))
      r = uint8_t(r | (0x80u >> bit));
  return r;
}

// The stipple given by glPolygonStipple is read back under the pack state:
// skipped rows count in the bounded form's size and stay untouched, LSB
// first reverses every byte, and a skip no address can reach is refused
// with nothing written.
TEST_F(PixelMapQueriesCompat, TheStippleReadsBackUnderThePackState) {
  // The step 5 is odd, so the 128 bytes all differ modulo 256 and a shifted or repeated row shows.
  std::vector<GLubyte> pattern(128);
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = GLubyte(i * 5 + 1);
  gl("glPolygonStipple", pattern.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct StippleCase {
    const char* what;
    GLint skipRows, alignment, lsbFirst;
    GLsizei bufSize; // -2: the unbounded form
    GLenum error;
    // Where the pattern starts in the output, skipped rows times row bytes; read only when the
    // case expects no error.
    size_t firstByte;
  };
  constexpr GLsizei kUnbounded = -2;
  // Two skipped rows add 2 x 4 = 8 bytes to 128, hence 136. In the last two cases alignment 8 pads
  // each row to 8 bytes, so the skip is 2^29 x 8 = 2^32 bytes: in 32 bits that wraps to 0 and
  // would look like no skip at all.
  const StippleCase cases[] = {
      {"tight rows", 0, 4, 0, kUnbounded, GL_NO_ERROR, 0},
      {"exactly 128 bytes", 0, 4, 0, 128, GL_NO_ERROR, 0},
      {"two skipped rows need 136 bytes", 2, 4, 0, 135, GL_INVALID_OPERATION, 0},
      {"two skipped rows in 136 bytes", 2, 4, 0, 136, GL_NO_ERROR, 8},
      {"LSB first", 0, 4, 1, kUnbounded, GL_NO_ERROR, 0},
      {"2^29 rows of 8 bytes", 1 << 29, 8, 0, kUnbounded, GL_INVALID_OPERATION, 0},
      {"2^29 rows of 8 bytes, bounded", 1 << 29, 8, 0, 0x7FFFFFFF, GL_INVALID_OPERATION, 0},
  };
  for (const StippleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Pack state persists between cases, so each one sets all three values.
    gl("glPixelStorei", kPmqPackSkipRows, c.skipRows);
    gl("glPixelStorei", kPmqPackAlignment, c.alignment);
    gl("glPixelStorei", kPmqPackLsbFirst, c.lsbFirst);
    std::vector<GLubyte> out(256, 0xEE);
    if (c.bufSize == kUnbounded)
      gl("glGetPolygonStipple", out.data());
    else
      gl("glGetnPolygonStippleARB", c.bufSize, out.data());
    EXPECT_EQ(glError(), c.error);
    // The whole output is checked, so skipped rows, the bytes after the pattern and every byte of
    // a refused call must still be 0xEE.
    for (size_t i = 0; i < out.size(); ++i) {
      const bool inside = c.error == GL_NO_ERROR && i >= c.firstByte && i < c.firstByte + 128;
      // Outside the pattern the index would wrap below zero or pass the end, so it is formed only
      // for inside bytes.
      const GLubyte source = inside ? pattern[i - c.firstByte] : 0;
      ASSERT_EQ(out[i], inside ? (c.lsbFirst ? pmqReversed(source) : source) : 0xEE) << "byte " << i;
    }
  }
  // Puts back GL's initial pack values.
  gl("glPixelStorei", kPmqPackSkipRows, GLint(0));
  gl("glPixelStorei", kPmqPackAlignment, GLint(4));
  gl("glPixelStorei", kPmqPackLsbFirst, GLint(0));
}

} // namespace
