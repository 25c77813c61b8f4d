// Compatibility state entry points through the loaded driver: glPixelZoom
// stores factors within 2^-23 of 1, of -1 (y only) or of 0 as those, read
// back with GL_ZOOM_X and GL_ZOOM_Y; glActiveStencilFaceEXT chooses which
// face the plain stencil setters write; the two-function stencil setters
// of the older separate form; glPolygonStipple from client memory and from
// an unpack buffer under the unpack state, read back with
// glGetPolygonStipple; the direct-state draw and read buffers of the
// older framebuffer form; glDeleteQueriesARB, which deletes all or none;
// the stored values of the small compatibility setters, read back with
// glGetDoublev.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

// Sets compatibility state by entry-point name and reads it back through the glGet calls, so that
// clamping, snapping and refusals show in the stored values. CompatibilityStateDriver holds the
// scalar reads, and PolygonStippleDriver adds a read of the whole stipple and puts the unpack
// state back after each test. The rows of a case table run in order on one context, and some
// expect what an earlier row stored, so they cannot be reordered freely. Checks that a refused
// call changed nothing likewise rest on the value left by the call before it.
constexpr GLenum kPzZoomX = 0x0D16, kPzZoomY = 0x0D17;
constexpr GLenum kCsActiveStencilFace = 0x8911;

class CompatibilityStateDriver : public LoadedContext {
protected:
  // The -99 start is a value no test stores as a zoom factor, so a failed query cannot look like a
  // match.
  static float zoom(GLenum pname) {
    GLfloat v = -99;
    gl("glGetFloatv", pname, &v);
    return v;
  }
  static GLint csInteger(GLenum pname) {
    GLint v = -1;
    gl("glGetIntegerv", pname, &v);
    return v;
  }
};

TEST_F(CompatibilityStateDriver, PixelZoomFactorsSnapToOneMinusOneOrZero) {
  // 2^-23 is about 1.19e-7. 1.0000001f is one float step of that size above 1 and -0.99999994f
  // half a step from -1, so both snap. 1.0000003f is rounded to three steps above 1, about 3.6e-7,
  // and is kept.
  struct Case {
    const char* what;
    float x, y;
    float storedX, storedY;
  } const cases[] = {
      {"next to 1 and -1", 1.0000001f, -0.99999994f, 1, -1},
      {"x is never snapped to -1", -0.99999994f, 1, -0.99999994f, 1},
      {"next to 0", 2, 0.00000005f, 2, 0},
      {"beyond the snapping distance", 1.0000003f, 0.5f, 1.0000003f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelZoom", c.x, c.y);
    // The comparison must be exact. EXPECT_FLOAT_EQ accepts a distance of four float steps and
    // would take 1.0000001f for 1, hiding a missing snap.
    EXPECT_EQ(zoom(kPzZoomX), c.storedX);
    EXPECT_EQ(zoom(kPzZoomY), c.storedY);
  }
  checkErrorsInsideBeginEnd({{"glPixelZoom", [] { gl("glPixelZoom", 3.0f, 3.0f); }, GL_INVALID_OPERATION}});
  // The value of the table's last row, not the 3 passed inside glBegin/glEnd.
  EXPECT_EQ(zoom(kPzZoomX), 1.0000003f) << "unchanged";
}

// With the back face active the plain setters write only its two-side
// record; with the front face active they write the front too.
TEST_F(CompatibilityStateDriver, TheActiveStencilFaceChoosesWhatThePlainSettersWrite) {
  auto integer = [](GLenum pname) {
    GLint v = -1;
    gl("glGetIntegerv", pname, &v);
    return v;
  };
  checkErrors({{"front and back", [] { gl("glActiveStencilFaceEXT", GLenum(GL_FRONT_AND_BACK)); }, GL_INVALID_ENUM}});
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_FRONT)) << "unchanged";
  gl("glActiveStencilFaceEXT", GLenum(GL_BACK));
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_BACK));
  // GL_STENCIL_FUNC answers for the front face, which still has its initial GL_ALWAYS after this
  // call.
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(5), GLuint(0xFF));
  EXPECT_EQ(integer(GL_STENCIL_FUNC), GLint(GL_ALWAYS)) << "with the back face active the front keeps its function";
  gl("glActiveStencilFaceEXT", GLenum(GL_FRONT));
  // The same call as before; only the active face has changed, so the different result comes from
  // the face alone.
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(5), GLuint(0xFF));
  EXPECT_EQ(integer(GL_STENCIL_FUNC), GLint(GL_EQUAL));
  checkErrorsInsideBeginEnd(
      {{"inside glBegin/glEnd", [] { gl("glActiveStencilFaceEXT", GLenum(GL_BACK)); }, GL_INVALID_OPERATION}});
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_FRONT));
}

constexpr GLenum kCsStencilBackFunc = 0x8800, kCsStencilBackFail = 0x8801, kCsStencilBackDepthFail = 0x8802,
                 kCsStencilBackDepthPass = 0x8803, kCsStencilBackRef = 0x8CA3;


// The older separate form selects the front with GL_FRONT, the back with
// GL_BACK and both with anything else; an operation it does not know is
// reported and stored as GL_ZERO beside the two it does.
TEST_F(CompatibilityStateDriver, TheOlderSeparateStencilOperationsStoreWhatTheyCan) {
  // Before each row both faces are set to GL_REPLACE, so a face the call does not select must
  // still read GL_REPLACE in all three places. The rows with unknown operations expect an error
  // together with changed state, unlike the usual rule that a call in error has no effect: 1, 2
  // and 3 on the back read back as three times GL_ZERO.
  struct Case {
    const char* what;
    GLenum face, fail, depthFail, depthPass;
    GLenum error;
    GLint front[3], back[3];
  } const cases[] = {
      {"an unknown operation on both faces", GL_FRONT_AND_BACK, GL_KEEP, 0x1234, GL_REPLACE, GL_INVALID_ENUM,
       {GL_KEEP, GL_ZERO, GL_REPLACE}, {GL_KEEP, GL_ZERO, GL_REPLACE}},
      {"any other face value sets both", 0x9999, GL_INCR, GL_DECR, GL_INVERT, GL_NO_ERROR,
       {GL_INCR, GL_DECR, GL_INVERT}, {GL_INCR, GL_DECR, GL_INVERT}},
      {"the front alone", GL_FRONT, GL_INCR_WRAP, GL_DECR_WRAP, GL_ZERO, GL_NO_ERROR,
       {GL_INCR_WRAP, GL_DECR_WRAP, GL_ZERO}, {GL_REPLACE, GL_REPLACE, GL_REPLACE}},
      {"the back alone, all three unknown", GL_BACK, 1, 2, 3, GL_INVALID_ENUM,
       {GL_REPLACE, GL_REPLACE, GL_REPLACE}, {GL_ZERO, GL_ZERO, GL_ZERO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glStencilOpSeparate", GLenum(GL_FRONT_AND_BACK), GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
    // Follows the reset directly, so the error read next belongs to this call as long as the valid
    // reset raises none.
    gl("glStencilOpSeparateATI", c.face, c.fail, c.depthFail, c.depthPass);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(csInteger(GL_STENCIL_FAIL), c.front[0]);
    EXPECT_EQ(csInteger(GL_STENCIL_PASS_DEPTH_FAIL), c.front[1]);
    EXPECT_EQ(csInteger(GL_STENCIL_PASS_DEPTH_PASS), c.front[2]);
    EXPECT_EQ(csInteger(kCsStencilBackFail), c.back[0]);
    EXPECT_EQ(csInteger(kCsStencilBackDepthFail), c.back[1]);
    EXPECT_EQ(csInteger(kCsStencilBackDepthPass), c.back[2]);
  }
  checkErrorsInsideBeginEnd({{"inside glBegin/glEnd", [] {
                                gl("glStencilOpSeparateATI", GLenum(GL_FRONT), GLenum(GL_KEEP), GLenum(GL_KEEP),
                                   GLenum(GL_KEEP));
                              }, GL_INVALID_OPERATION}});
  // The last row changed the back only, so the front still has the reset's GL_REPLACE. An accepted
  // call would have left GL_KEEP.
  EXPECT_EQ(csInteger(GL_STENCIL_FAIL), GLint(GL_REPLACE)) << "unchanged";
}

TEST_F(CompatibilityStateDriver, TheOlderSeparateStencilFunctionsShareOneReference) {
  // The single reference goes to both faces, which is why -5 must read back as 0 from the front
  // and from the back.
  gl("glStencilFuncSeparateATI", GLenum(GL_LESS), GLenum(GL_GREATER), GLint(-5), GLuint(0xFF));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(csInteger(GL_STENCIL_FUNC), GLint(GL_LESS));
  EXPECT_EQ(csInteger(kCsStencilBackFunc), GLint(GL_GREATER));
  EXPECT_EQ(csInteger(GL_STENCIL_REF), 0) << "a negative reference is 0";
  EXPECT_EQ(csInteger(kCsStencilBackRef), 0);
  // The comparison functions are consecutive values that end at GL_ALWAYS, so GL_ALWAYS + 1 is the
  // first one out of range. The front function passed with it is valid, yet it is not stored: both
  // are checked before either is written, unlike the operations above.
  checkErrors({{"a back function out of range", [] {
                  gl("glStencilFuncSeparateATI", GLenum(GL_EQUAL), GLenum(GL_ALWAYS + 1), GLint(1), GLuint(1));
                }, GL_INVALID_ENUM}});
  EXPECT_EQ(csInteger(GL_STENCIL_FUNC), GLint(GL_LESS)) << "nothing stored";
}

constexpr GLenum kCsUnpackLsbFirst = 0x0CF1, kCsUnpackRowLength = 0x0CF2, kCsUnpackSkipRows = 0x0CF3,
                 kCsUnpackSkipPixels = 0x0CF4, kCsUnpackAlignment = 0x0CF5, kCsUnpackSkipImages = 0x806D,
                 kCsUnpackImageHeight = 0x806E;

using CsStipple = std::array<uint8_t, 128>;


/// Byte i is i * 7 + 3: every row differs and no byte is its own reverse
/// pattern by accident of the fill.
std::vector<uint8_t> csStippleSource(size_t bytes) {
  std::vector<uint8_t> source(bytes);
  // The byte wraps at 256: i = 36 gives 255 and i = 37 gives 6. As 7 is odd, 256 bytes in a row
  // are all different, so a read that starts a few bytes off cannot match.
  for (size_t i = 0; i < bytes; ++i)
    source[i] = uint8_t(i * 7 + 3);
  return source;
}

// Moves bit n to bit 7 - n, as LSB-first unpacking does within a byte: 0x03, the first source
// byte, becomes 0xC0.
uint8_t csReversed(uint8_t b) {
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (b & (1u << bit))
      r = uint8_t(r | (0x80u >> bit));
  return r;
}

class PolygonStippleDriver : public CompatibilityStateDriver {
protected:
  // Fills the 128 bytes, 32 rows of 4, with 0xCD first so that unwritten rows show. The rows come
  // back tight because the tests leave the pack state alone; unpack settings do not affect this
  // read.
  static CsStipple csReadStipple() {
    CsStipple rows;
    rows.fill(0xCD);
    gl("glGetPolygonStipple", rows.data());
    return rows;
  }

  // Covers a test that ends early, before its own resets. Alignment goes back to 4 and the others
  // to 0, their initial values, and this comes before the base class takes down its part.
  void TearDown() override {
    for (GLenum pname : {kCsUnpackLsbFirst, kCsUnpackRowLength, kCsUnpackSkipRows, kCsUnpackSkipPixels,
                         kCsUnpackSkipImages, kCsUnpackImageHeight})
      gl("glPixelStorei", pname, GLint(0));
    gl("glPixelStorei", kCsUnpackAlignment, GLint(4));
    CompatibilityStateDriver::TearDown();
  }
};

// The stipple is read from client memory under the unpack state; the
// expected rows are picked from the source by the unpack rules directly.
TEST_F(PolygonStippleDriver, RowsAreReadUnderTheUnpackState) {
  // firstByte and stride are worked out by hand from the unpack rules at one bit per pixel. A row
  // length of 40 is 5 bytes, rounded up to 6 at alignment 2. Two skipped rows are 2 * 4 = 8 bytes,
  // and one skipped image of 3 rows is 3 * 4 = 12.
  struct Case {
    const char* what;
    std::vector<std::pair<GLenum, GLint>> store;
    size_t firstByte, stride;
    bool reversed;
  } const cases[] = {
      {"tight rows", {}, 0, 4, false},
      {"LSB first reverses every byte", {{kCsUnpackLsbFirst, 1}}, 0, 4, true},
      {"two skipped rows", {{kCsUnpackSkipRows, 2}}, 8, 4, false},
      {"a row length of 40 at alignment 2", {{kCsUnpackRowLength, 40}, {kCsUnpackAlignment, 2}}, 0, 6, false},
      {"eight skipped pixels are one byte", {{kCsUnpackSkipPixels, 8}}, 1, 4, false},
      {"one skipped image of 3 rows", {{kCsUnpackSkipImages, 1}, {kCsUnpackImageHeight, 3}}, 12, 4, false},
  };
  const std::vector<uint8_t> source = csStippleSource(512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [pname, value] : c.store)
      gl("glPixelStorei", pname, value);
    gl("glPolygonStipple", source.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Back to the initial values before the next row, which sets only what it needs and relies on
    // the rest being default.
    for (const auto& [pname, value] : c.store)
      gl("glPixelStorei", pname, pname == kCsUnpackAlignment ? GLint(4) : GLint(0));
    const CsStipple rows = csReadStipple();
    for (size_t row = 0; row < 32; ++row)
      for (size_t k = 0; k < 4; ++k) {
        // The expected byte comes straight from the source. In the row with stride 6, row 2 starts
        // at byte 12, and the two bytes after each four are padding.
        const uint8_t in = source[c.firstByte + row * c.stride + k];
        ASSERT_EQ(rows[row * 4 + k], c.reversed ? csReversed(in) : in) << "row " << row << " byte " << k;
      }
  }
}

TEST_F(PolygonStippleDriver, AnUnpackBufferMustHoldTheWholeBitmap) {
  const std::vector<uint8_t> source = csStippleSource(256);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  // The bitmap takes 128 bytes from the offset plus the skipped rows. Two rows add 8, so 136 bytes
  // are needed and 135 are refused; offset 4 ends at exactly 132, offset 5 at 133.
  struct Case {
    const char* what;
    GLsizeiptr size;
    GLint skipRows;
    uintptr_t offset;
    GLenum error;
  } const cases[] = {
      {"exactly the bitmap", 128, 0, 0, GL_NO_ERROR},
      {"one byte short", 127, 0, 0, GL_INVALID_OPERATION},
      {"two skipped rows need 136 bytes", 135, 2, 0, GL_INVALID_OPERATION},
      {"two skipped rows in 136 bytes", 136, 2, 0, GL_NO_ERROR},
      {"at offset 4 of 132 bytes", 132, 0, 4, GL_NO_ERROR},
      {"at offset 5 of 132 bytes", 132, 0, 5, GL_INVALID_OPERATION},
      {"an empty buffer", 0, 0, 0, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unbound first, so that the zeros are read from client memory and not taken as an offset. The
    // all-zero stipple then tells a refused call, which leaves it, from one that stored rows.
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    const std::vector<uint8_t> zero(128, 0);
    gl("glPolygonStipple", zero.data());
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
    // Gives the same buffer a new size for each row. With size 0 a buffer is still bound, so the
    // pointer 0 is an offset into nothing and must be refused.
    gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), c.size, static_cast<const void*>(source.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glPixelStorei", kCsUnpackSkipRows, c.skipRows);
    gl("glPolygonStipple", reinterpret_cast<const GLubyte*>(c.offset));
    EXPECT_EQ(glError(), c.error);
    gl("glPixelStorei", kCsUnpackSkipRows, GLint(0));
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    const CsStipple rows = csReadStipple();
    // Where the bitmap starts in the source: 8 for two skipped rows, 4 for the offset row. At most
    // 136 source bytes are compared, within the 256 made.
    const size_t first = c.offset + size_t(c.skipRows) * 4;
    for (size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i], c.error == GL_NO_ERROR ? source[first + i] : 0) << "byte " << i;
    // The next row's glBufferData, and the one after the loop, do not bind the buffer again in
    // their own step, so it is left bound here.
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  }
  // Large enough for the whole bitmap at offset 0, so the refusal that follows can only come from
  // the mapping.
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(128), static_cast<const void*>(source.data()),
     GLenum(GL_STATIC_DRAW));
  // Fatal on failure, because without a mapped buffer the next check would prove nothing.
  ASSERT_NE(gl<void*>("glMapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLenum(GL_READ_ONLY)), nullptr);
  checkErrors({{"a mapped buffer", [] { gl("glPolygonStipple", static_cast<const GLubyte*>(nullptr)); },
                GL_INVALID_OPERATION}});
  gl("glUnmapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

// Skips whose byte distance does not fit in 64 bits are refused before
// anything is read: counted in 32 bits they wrap to a small distance and
// the rows come from a wild address.
TEST_F(PolygonStippleDriver, SkipsBeyondAnyAddressAreRefused) {
  const std::vector<uint8_t> source = csStippleSource(128);
  // Stored while the unpack state is still default, so the stipple has a known pattern for the
  // refused calls to leave alone.
  gl("glPolygonStipple", source.data());
  gl("glPixelStorei", kCsUnpackAlignment, GLint(8));
  // A row of 0x7FFFFFFF bits takes 2^28 bytes. Times an image height and a skip of nearly 2^31
  // each, the distance is about 2^90 bytes, far more than 64 bits hold.
  gl("glPixelStorei", kCsUnpackRowLength, GLint(0x7FFFFFFF));
  gl("glPixelStorei", kCsUnpackImageHeight, GLint(0x7FFFFFFF));
  gl("glPixelStorei", kCsUnpackSkipImages, GLint(0x7FFFFFFF));
  checkErrors({{"huge skips", [&] { gl("glPolygonStipple", source.data()); }, GL_INVALID_OPERATION}});
  // Back to values under which the same call succeeds, so the refusal inside glBegin/glEnd at the
  // end comes from glBegin alone.
  gl("glPixelStorei", kCsUnpackAlignment, GLint(4));
  gl("glPixelStorei", kCsUnpackRowLength, GLint(0));
  gl("glPixelStorei", kCsUnpackImageHeight, GLint(0));
  gl("glPixelStorei", kCsUnpackSkipImages, GLint(0));
  const CsStipple rows = csReadStipple();
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), source.begin())) << "the stipple is unchanged";
  checkErrorsInsideBeginEnd({{"inside glBegin/glEnd", [&] { gl("glPolygonStipple", source.data()); },
                              GL_INVALID_OPERATION}});
}

// Name 0 is the window's framebuffer; any other name a framebuffer object,
// bound or not.
TEST_F(CompatibilityStateDriver, DirectStateDrawAndReadBuffersReachTheNamedFramebuffer) {
  GLuint fb = 0;
  gl("glGenFramebuffers", GLsizei(1), &fb);
  // The name has been generated but never bound, so this call has to make the framebuffer object
  // itself.
  gl("glFramebufferDrawBufferEXT", fb, GLenum(GL_COLOR_ATTACHMENT1));
  gl("glFramebufferReadBufferEXT", fb, GLenum(GL_COLOR_ATTACHMENT3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // GL_DRAW_BUFFER and GL_READ_BUFFER answer for the bound framebuffer, so it is bound only now,
  // to look at what the calls by name stored.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fb);
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER), GLint(GL_COLOR_ATTACHMENT1));
  EXPECT_EQ(csInteger(GL_READ_BUFFER), GLint(GL_COLOR_ATTACHMENT3));
  // Entry i of the list goes to draw buffer i. The attachments are out of order, so a list stored
  // sorted or by attachment number would be noticed.
  const GLenum list[] = {GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT0};
  gl("glFramebufferDrawBuffersEXT", fb, GLsizei(2), list);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER0), GLint(GL_COLOR_ATTACHMENT2));
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER1), GLint(GL_COLOR_ATTACHMENT0));

  // Made while the object is bound: its draw buffers must stay as they are, and the window's
  // GL_NONE shows only once name 0 is bound.
  gl("glFramebufferDrawBufferEXT", GLuint(0), GLenum(GL_NONE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER0), GLint(GL_COLOR_ATTACHMENT2)) << "the bound object is not the window's";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER), GLint(GL_NONE));
  gl("glFramebufferDrawBufferEXT", GLuint(0), GLenum(GL_FRONT));
  EXPECT_EQ(csInteger(GL_DRAW_BUFFER), GLint(GL_FRONT));

  // Name 77 was never generated, so there is no object to reach. The last case asks for two
  // entries from a null list, which must be refused before the list is read.
  checkErrors({
      {"a name never generated", [] { gl("glFramebufferDrawBufferEXT", GLuint(77), GLenum(GL_COLOR_ATTACHMENT0)); },
       GL_INVALID_VALUE},
      {"a read buffer of a name never generated",
       [] { gl("glFramebufferReadBufferEXT", GLuint(77), GLenum(GL_COLOR_ATTACHMENT0)); }, GL_INVALID_VALUE},
      {"a list without its entries",
       [fb] { gl("glFramebufferDrawBuffersEXT", fb, GLsizei(2), static_cast<const GLenum*>(nullptr)); },
       GL_INVALID_VALUE},
  });
  checkErrorsInsideBeginEnd({
      {"read buffer", [fb] { gl("glFramebufferReadBufferEXT", fb, GLenum(GL_COLOR_ATTACHMENT0)); },
       GL_INVALID_OPERATION},
      {"draw buffer", [fb] { gl("glFramebufferDrawBufferEXT", fb, GLenum(GL_COLOR_ATTACHMENT0)); },
       GL_INVALID_OPERATION},
  });
  // The refused calls named an object that was not bound, so it has to be bound again to read its
  // buffer.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fb);
  EXPECT_EQ(csInteger(GL_READ_BUFFER), GLint(GL_COLOR_ATTACHMENT3)) << "unchanged";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &fb);
}

TEST_F(CompatibilityStateDriver, DeleteQueriesArbDeletesAllTheNamesOrNone) {
  GLuint q[2] = {0, 0};
  gl("glGenQueries", GLsizei(2), q);
  // A generated name becomes a query object only when it is first begun, and glIsQuery is false
  // until then. The first query is begun and ended for that reason; the second is left active for
  // the refusal below.
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), q[0]);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  gl("glBeginQuery", GLenum(GL_TIME_ELAPSED), q[1]);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  auto isQuery = [](GLuint id) { return gl<GLboolean>("glIsQuery", id); };
  // The inactive query comes first in the list, so deleting name by name would already have
  // removed it when the active one is met. Both must survive, so the whole list is checked first.
  checkErrors({
      {"one of them active", [&] { gl("glDeleteQueriesARB", GLsizei(2), q); }, GL_INVALID_OPERATION},
      {"a negative count", [&] { gl("glDeleteQueriesARB", GLsizei(-1), q); }, GL_INVALID_VALUE},
  });
  EXPECT_EQ(isQuery(q[0]), GLboolean(GL_TRUE)) << "the inactive query is not deleted either";
  EXPECT_EQ(isQuery(q[1]), GLboolean(GL_TRUE));
  gl("glEndQuery", GLenum(GL_TIME_ELAPSED));
  // The two names to skip come before the real ones, so stopping at either would leave the queries
  // alive.
  const GLuint names[] = {0, 999, q[0], q[1]};
  gl("glDeleteQueriesARB", GLsizei(4), names);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "0 and names without a query are skipped";
  EXPECT_EQ(isQuery(q[0]), GLboolean(GL_FALSE));
  EXPECT_EQ(isQuery(q[1]), GLboolean(GL_FALSE));
  checkErrorsInsideBeginEnd(
      {{"inside glBegin/glEnd", [&] { gl("glDeleteQueriesARB", GLsizei(1), q); }, GL_INVALID_OPERATION}});
}

constexpr GLenum kCsIndexClearValue = 0x0C20, kCsIndexWritemask = 0x0C21, kCsAccumClearValue = 0x0B80,
                 kCsLineStipplePattern = 0x0B25, kCsLineStippleRepeat = 0x0B26, kCsColorMaterialFace = 0x0B55,
                 kCsColorMaterialParameter = 0x0B56, kCsAmbientAndDiffuse = 0x1602, kCsShininess = 0x1601,
                 kCsClampReadColor = 0x891C;

TEST_F(CompatibilityStateDriver, SmallSettersStoreTheirValues) {
  // The count must match what the pname returns, for instance 4 for the accumulation clear value,
  // since glGetDoublev writes that many whatever the vector's size.
  auto doubles = [](GLenum pname, size_t count) {
    std::vector<double> v(count, -99);
    gl("glGetDoublev", pname, v.data());
    return v;
  };
  GLint64 mask = 0;
  // Asked for in 64 bits because 0xFFFFFFFF, 4294967295, does not fit a signed 32-bit integer.
  gl("glGetInteger64v", kCsIndexWritemask, &mask);
  EXPECT_EQ(mask, GLint64(0xFFFFFFFF)) << "every index bit is written at first";
  EXPECT_EQ(doubles(kCsIndexClearValue, 1), std::vector<double>{0});
  // Rows with an empty call look at a second value stored by the row before them. Stipple factors
  // are clamped to 1 to 256, so 0 reads as 1 and 1000 as 256; pattern 0xF0F0 is 61680 and mask
  // 0xABCD is 43981. The two rows that expect an error give the value that must remain: the
  // property set earlier and the clamp setting's initial GL_FIXED_ONLY.
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum pname;
    std::vector<double> values;
    GLenum error;
  } const cases[] = {
      {"clear index", [] { gl("glClearIndex", 3.5f); }, kCsIndexClearValue, {3.5}, GL_NO_ERROR},
      {"index mask", [] { gl("glIndexMask", GLuint(0xABCD)); }, kCsIndexWritemask, {43981}, GL_NO_ERROR},
      {"accumulation clear clamped, NaN to 1", [] { gl("glClearAccum", 2.0f, -3.0f, 0.5f, std::nanf("")); },
       kCsAccumClearValue, {1, -1, 0.5, 1}, GL_NO_ERROR},
      {"stipple factor 0", [] { gl("glLineStipple", GLint(0), GLushort(0xF0F0)); }, kCsLineStippleRepeat, {1},
       GL_NO_ERROR},
      {"stipple pattern", [] {}, kCsLineStipplePattern, {61680}, GL_NO_ERROR},
      {"stipple factor 1000", [] { gl("glLineStipple", GLint(1000), GLushort(1)); }, kCsLineStippleRepeat, {256},
       GL_NO_ERROR},
      {"colour material on both faces",
       [] { gl("glColorMaterial", GLenum(GL_FRONT_AND_BACK), kCsAmbientAndDiffuse); }, kCsColorMaterialFace,
       {double(GL_FRONT_AND_BACK)}, GL_NO_ERROR},
      {"colour material property", [] {}, kCsColorMaterialParameter, {double(kCsAmbientAndDiffuse)}, GL_NO_ERROR},
      {"shininess is no colour-material property", [] { gl("glColorMaterial", GLenum(GL_FRONT), kCsShininess); },
       kCsColorMaterialParameter, {double(kCsAmbientAndDiffuse)}, GL_INVALID_ENUM},
      {"clamp value 2", [] { gl("glClampColor", kCsClampReadColor, GLenum(2)); }, kCsClampReadColor,
       {double(GL_FIXED_ONLY)}, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
    EXPECT_EQ(doubles(c.pname, c.values.size()), c.values) << c.what;
  }
  checkErrorsInsideBeginEnd({
      {"clear index", [] { gl("glClearIndex", 9.0f); }, GL_INVALID_OPERATION},
      {"index mask", [] { gl("glIndexMask", GLuint(1)); }, GL_INVALID_OPERATION},
  });
  // 3.5 and 43981 are from the first two rows; no later row writes either value.
  EXPECT_EQ(doubles(kCsIndexClearValue, 1), std::vector<double>{3.5}) << "unchanged";
  EXPECT_EQ(doubles(kCsIndexWritemask, 1), std::vector<double>{43981}) << "unchanged";
}

// The integer clear colour is a stored value only: the two triangles
// around it wait together and are drawn as one primitive, where the index
// mask draws the first before it stores. Neither touches the float clear
// colour; inside glBegin/glEnd both are refused.
TEST_F(CompatibilityStateDriver, IntegerClearColoursLeavePendingPrimitivesWaiting) {
  auto csTriangle = [] {
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glVertex2f", 0.0f, 0.0f);
    gl("glVertex2f", 1.0f, 0.0f);
    gl("glVertex2f", 0.0f, 1.0f);
    gl("glEnd");
  };
  // These four values are exact in a float, so the final comparison can be exact too.
  gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
  struct Case {
    const char* what;
    std::function<void()> call;
    size_t primitives;
  } const cases[] = {
      {"signed words", [] { gl("glClearColorIiEXT", GLint(-1), GLint(2), GLint(3), GLint(4)); }, 1},
      {"unsigned words", [] { gl("glClearColorIuiEXT", GLuint(0xFFFFFFFF), GLuint(0), GLuint(1), GLuint(2)); }, 1},
      {"the index mask draws first", [] { gl("glIndexMask", GLuint(7)); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sends out whatever the row before left waiting, so that only this row's two triangles lie in
    // the batches counted from start.
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    csTriangle();
    c.call();
    csTriangle();
    // One primitive means that both triangles waited and went out together; two means that the
    // call between them drew the first on its own.
    EXPECT_EQ(primitivesFlushedSince(start), c.primitives);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  // Read after both integer setters have run, so an integer clear value written over the float one
  // would show here.
  GLfloat colour[4] = {-1, -1, -1, -1};
  gl("glGetFloatv", GLenum(GL_COLOR_CLEAR_VALUE), colour);
  EXPECT_EQ(std::vector<GLfloat>(colour, colour + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
  checkErrorsInsideBeginEnd({
      {"signed words", [] { gl("glClearColorIiEXT", GLint(1), GLint(1), GLint(1), GLint(1)); },
       GL_INVALID_OPERATION},
      {"unsigned words", [] { gl("glClearColorIuiEXT", GLuint(1), GLuint(1), GLuint(1), GLuint(1)); },
       GL_INVALID_OPERATION},
  });
}

// The array forms' range refusals reach glGetError with nothing stored;
// a negative size inside a viewport array stops there, the viewport before
// it stored.
TEST_F(CompatibilityStateDriver, ViewportAndScissorArraysStayInsideTheirRecords) {
  auto viewport = [](GLuint index) {
    std::vector<GLfloat> v(4, -99);
    gl("glGetFloati_v", GLenum(GL_VIEWPORT), index, v.data());
    return v;
  };
  auto box = [](GLuint index) {
    std::vector<GLint> v(4, -99);
    gl("glGetIntegeri_v", GLenum(GL_SCISSOR_BOX), index, v.data());
    return v;
  };
  // With no index these calls set every viewport and every scissor box, which gives each record
  // the same known value to be compared with later.
  gl("glViewport", GLint(1), GLint(2), GLsizei(3), GLsizei(4));
  gl("glScissor", GLint(1), GLint(2), GLsizei(3), GLsizei(4));
  // Static so that the lambdas below can use them without capturing. They hold only zeros, so a
  // box or viewport written by a refused call would no longer read 1, 2, 3, 4.
  static const GLfloat views[64] = {};
  static const GLint boxes[64] = {};
  // The first two ranges wrap in 32 bits: 0xFFFFFFF1 + 15 gives 0 and 0xFFFFFFF0 + 17 gives 1. A
  // check of the wrapped sum against the number of records would let both through and write far
  // outside them.
  checkErrors({
      {"boxes from 0xFFFFFFF1", [] { gl("glScissorArrayv", GLuint(0xFFFFFFF1u), GLsizei(15), boxes); },
       GL_INVALID_VALUE},
      {"boxes from 0xFFFFFFF0", [] { gl("glScissorArrayv", GLuint(0xFFFFFFF0u), GLsizei(17), boxes); },
       GL_INVALID_VALUE},
      {"viewports from 0xFFFFFFF1", [] { gl("glViewportArrayv", GLuint(0xFFFFFFF1u), GLsizei(15), views); },
       GL_INVALID_VALUE},
      {"a negative count", [] { gl("glViewportArrayv", GLuint(1), GLsizei(-1), views); }, GL_INVALID_VALUE},
  });
  // Looks at the low indices, which a wrapped range would reach, and at index 15, the last of the
  // sixteen records that an implementation must offer at least.
  for (GLuint i : {0u, 1u, 15u}) {
    EXPECT_EQ(viewport(i), (std::vector<GLfloat>{1, 2, 3, 4})) << i;
    EXPECT_EQ(box(i), (std::vector<GLint>{1, 2, 3, 4})) << i;
  }
  // The second viewport has height -1. The first, 10, 20, 30, 40, is stored before that is met,
  // and the third, all 7s, is never reached, so index 2 keeps its old values.
  const GLfloat three[12] = {10, 20, 30, 40, 0, 0, 5, -1, 7, 7, 7, 7};
  gl("glViewportArrayv", GLuint(0), GLsizei(3), three);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(viewport(0), (std::vector<GLfloat>{10, 20, 30, 40}));
  EXPECT_EQ(viewport(2), (std::vector<GLfloat>{1, 2, 3, 4}));
}

} // namespace
} // namespace qa::test
