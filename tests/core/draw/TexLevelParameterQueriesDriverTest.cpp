// The texture level-parameter queries through the loaded driver, on
// textures made with glTexStorage*, glTexImage2D and glTexBuffer*: sizes
// with the 1D-array swap, compressed sizes, samples, the buffer-texture
// range, the target, level and unit checks, and the float forms. Expected
// values are worked out from GL's format definitions and the sizes given.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace qa::test;

// No answer expected in these tests is negative, so a result still at -7 means the query wrote
// nothing. Rows that expect an error expect this value too, which catches a query that records its
// error but also stores an answer.
constexpr GLint kTlpUntouched = -7;
constexpr GLenum kTlpTextureBorder = 0x1005;

// Runs each test on a context with message logging on. The expected values go in as rows:
// checkLevels sends each through level and compares both what was written and which error was
// recorded.
class TexLevelQueries : public LoadedContext {
protected:
  // The tests use fixed-function calls and bordered images, which only a compatibility context
  // accepts, and read debug messages, hence the debug request.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  // The base sets up the context first. A fatal assertion there only returns from the base method,
  // so without the test for failure the next line would call GL with no usable context.
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  }

  // The member order matters: level fills this with a braced list, value first and error second.
  struct LevelAnswer {
    GLint value;
    GLenum error;
  };

  // Asks one question and takes its error with it. An error left pending by an earlier call would
  // be reported as this query's, so callers check glError after their setup. The entry point is
  // named by a string, so no GL prototype converts the arguments at this call and their own types
  // have to be right.
  static LevelAnswer level(GLenum target, GLint lod, GLenum pname) {
    GLint value = kTlpUntouched;
    gl("glGetTexLevelParameteriv", target, lod, pname, &value);
    return {value, glError()};
  }

  // Leaves any error pending for the caller. A refused query still shows, because the result then
  // stays at -7.0f and fails the caller's comparison.
  static GLfloat levelFloat(GLenum target, GLint lod, GLenum pname) {
    GLfloat value = -7.0f;
    gl("glGetTexLevelParameterfv", target, lod, pname, &value);
    return value;
  }

  // The size test has to come first: for a text shorter than the tail, the subtraction would wrap
  // to a huge position and compare would throw. Only the tail is matched, so what the log puts
  // before the closing bracket does not matter.
  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  // The new texture stays bound to its target on the active unit, which is how later storage calls
  // and queries reach it. Only tests that address the texture by name keep the result.
  static GLuint bindNew(GLenum target) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    return texture;
  }

  struct LevelRow {
    const char* what;
    GLenum target;
    GLint lod;
    GLenum pname;
    GLint value;
    // Rows that expect success leave this out, so a successful query must also record no error.
    GLenum error = GL_NO_ERROR;
  };

  // Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it, and prints
  // the row's label with each mismatch. Taking the error on every row also keeps a failed query
  // from spilling into the next one.
  static void checkLevels(const std::vector<LevelRow>& rows) {
    for (const LevelRow& row : rows) {
      const LevelAnswer answer = level(row.target, row.lod, row.pname);
      EXPECT_EQ(answer.error, row.error) << row.what;
      EXPECT_EQ(answer.value, row.value) << row.what;
    }
  }
};

TEST_F(TexLevelQueries, TargetsAreCheckedWithTheirMessages) {
  bindNew(GL_TEXTURE_CUBE_MAP);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Empties the log of anything the setup produced, so the next drainLog returns only what the
  // refused query logged.
  drainLog();
  EXPECT_EQ(level(GL_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH).error, GLenum(GL_INVALID_ENUM));
  // 34067 is GL_TEXTURE_CUBE_MAP in decimal. The target is a real one but names six images, so a
  // level query has to name a face; an unknown value such as 0x1234, which is 4660, gets a
  // different message.
  EXPECT_TRUE(endsWith(drainLog(), ") Wrong <func> 16 provided for <target> 34067."));
  EXPECT_EQ(level(0x1234, 0, GL_TEXTURE_WIDTH).error, GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(endsWith(drainLog(), ") <target> 4660 is not valid."));
  // Each face answers the size given once for the whole cube map. The proxy target is accepted as
  // well, and answers 0 because no proxy image was specified.
  checkLevels({
      {"a face", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_TEXTURE_WIDTH, 16},
      {"another face", GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_TEXTURE_HEIGHT, 16},
      {"the proxy cube map", GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH, 0},
  });
}

// The level is tested against the context's 15 levels (and 0 for a buffer
// texture) before the pname.
TEST_F(TexLevelQueries, LevelsAreCheckedBeforeThePname) {
  bindNew(GL_TEXTURE_2D);
  // 16384 is 2^14, so a full chain has 15 levels, 0 to 14. The width halves at each one: 16384 >>
  // 13 is 2 and 16384 >> 14 is 1, which makes 15 the first level out of range.
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(15), GLenum(GL_RGBA8), GLsizei(16384), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  bindNew(GL_TEXTURE_BUFFER);
  // The row with both level 15 and pname 0x1234 fixes the order of the checks: GL_INVALID_VALUE
  // comes from the level, where a pname test made first would give GL_INVALID_ENUM.
  checkLevels({
      {"level 14 of 15", GL_TEXTURE_2D, 14, GL_TEXTURE_WIDTH, 1},
      {"level 13 of 15", GL_TEXTURE_2D, 13, GL_TEXTURE_WIDTH, 2},
      {"level 15", GL_TEXTURE_2D, 15, GL_TEXTURE_WIDTH, kTlpUntouched, GL_INVALID_VALUE},
      {"level -1", GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, kTlpUntouched, GL_INVALID_VALUE},
      {"level 15 wins over a bad pname", GL_TEXTURE_2D, 15, 0x1234, kTlpUntouched, GL_INVALID_VALUE},
      {"a bad pname", GL_TEXTURE_2D, 0, 0x1234, kTlpUntouched, GL_INVALID_ENUM},
      {"level 1 of a buffer texture", GL_TEXTURE_BUFFER, 1, GL_TEXTURE_WIDTH, kTlpUntouched,
       GL_INVALID_VALUE},
  });
}

TEST_F(TexLevelQueries, SizesFollowTheTarget) {
  bindNew(GL_TEXTURE_1D_ARRAY);
  // For a 1D array the height argument is the layer count, so the 10 comes back as the height and
  // the depth stays 1. A 2D array reports its layers as the depth instead.
  gl("glTexStorage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(64), GLsizei(10));
  bindNew(GL_TEXTURE_3D);
  // The second level shows that a 3D depth shrinks along with the height: 8 x 4 x 6 becomes 4 x 2
  // x 3.
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(2), GLenum(GL_R8), GLsizei(8), GLsizei(4), GLsizei(6));
  bindNew(GL_TEXTURE_2D_ARRAY);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(4),
     GLsizei(5));
  // A GL error stays recorded until it is read, so this one check covers all three storage calls
  // above.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLevels({
      {"1D array width", GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_WIDTH, 64},
      {"1D array height: the layers", GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_HEIGHT, 10},
      {"1D array depth", GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_DEPTH, 1},
      {"3D depth", GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, 6},
      {"3D level 1 depth", GL_TEXTURE_3D, 1, GL_TEXTURE_DEPTH, 3},
      {"3D level 1 height", GL_TEXTURE_3D, 1, GL_TEXTURE_HEIGHT, 2},
      {"2D array layers", GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, 5},
      {"no border", GL_TEXTURE_3D, 0, kTlpTextureBorder, 0},
      {"the stored format", GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
      {"R8 red bits", GL_TEXTURE_3D, 0, GL_TEXTURE_RED_SIZE, 8},
      {"R8 has no green", GL_TEXTURE_3D, 0, GL_TEXTURE_GREEN_SIZE, 0},
      {"R8 red type", GL_TEXTURE_3D, 0, GL_TEXTURE_RED_TYPE, GL_UNSIGNED_NORMALIZED},
      {"R8 has no green type", GL_TEXTURE_3D, 0, GL_TEXTURE_GREEN_TYPE, 0},
      {"not compressed", GL_TEXTURE_3D, 0, GL_TEXTURE_COMPRESSED, 0},
      {"no compressed size of R8", GL_TEXTURE_3D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, kTlpUntouched,
       GL_INVALID_OPERATION},
      {"single-sampled: 0", GL_TEXTURE_3D, 0, GL_TEXTURE_SAMPLES, 0},
      {"no buffer", GL_TEXTURE_3D, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, 0},
  });
}

// Images defined with a border: the sizes given include it, and every
// bordered size answers with it; a 1D image has none in height and only
// a 3D image one in depth.
TEST_F(TexLevelQueries, BorderedImagesAnswerTheirBorderedSizes) {
  // Sized for the largest upload, the 32 x 22 image of 4-byte texels, which is 2816 bytes. The 1D
  // image reads 128 bytes of it and the 3D image 6 * 4 * 8 * 4 = 768.
  const std::vector<uint8_t> texels(32 * 22 * 4, 0x5A);
  const void* data = texels.data();
  bindNew(GL_TEXTURE_2D);
  // With a border of 1 the interior is 30 x 20. The query must answer 32 x 22 again, neither the
  // interior size nor one with the border added twice.
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(32), GLsizei(22), GLint(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
  bindNew(GL_TEXTURE_1D);
  gl("glTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(GL_RGBA8), GLsizei(32), GLint(1), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), data);
  bindNew(GL_TEXTURE_3D);
  gl("glTexImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(GL_RGBA8), GLsizei(6), GLsizei(4), GLsizei(8), GLint(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The 1D height and the 2D depth are the rows that catch a border added where the target has
  // none: either would answer 3 instead of 1.
  checkLevels({
      {"2D width", GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, 32},
      {"2D height", GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, 22},
      {"2D border", GL_TEXTURE_2D, 0, kTlpTextureBorder, 1},
      {"2D depth", GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH, 1},
      {"1D width", GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, 32},
      {"1D height", GL_TEXTURE_1D, 0, GL_TEXTURE_HEIGHT, 1},
      {"3D width", GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, 6},
      {"3D depth", GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, 8},
  });
}

TEST_F(TexLevelQueries, FormatsAnswerTheirChannelsAndCompression) {
  bindNew(GL_TEXTURE_2D);
  // Neither size is a multiple of the 4-texel block, so partial blocks count as whole: 30 / 4
  // rounds up to 8 and 18 / 4 to 5, giving 8 * 5 * 8 = 320 bytes. The width still answers 30, not
  // the padded 32.
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(30),
     GLsizei(18));
  // Each format gets a target of its own, so all three textures stay bound together on one unit
  // and a single table can query them.
  bindNew(GL_TEXTURE_RECTANGLE);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_RECTANGLE), GLsizei(1), GLenum(GL_DEPTH24_STENCIL8), GLsizei(4),
     GLsizei(4));
  bindNew(GL_TEXTURE_2D_MULTISAMPLE);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8), GLboolean(GL_FALSE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLevels({
      // 8 x 5 blocks of 8 bytes.
      {"compressed size", GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, 320},
      {"compressed", GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, 1},
      {"compressed width", GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, 30},
      {"depth bits", GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_DEPTH_SIZE, 24},
      {"stencil bits", GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_STENCIL_SIZE, 8},
      {"depth type", GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_DEPTH_TYPE, GL_UNSIGNED_NORMALIZED},
      {"no red in depth", GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_RED_TYPE, 0},
      {"four samples", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, 4},
      {"locations not fixed", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 0},
      {"RGBA8 alpha bits", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_ALPHA_SIZE, 8},
      {"no stencil in RGBA8", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_STENCIL_SIZE, 0},
      {"index size", GL_TEXTURE_2D_MULTISAMPLE, 0, 0x80ED, 0},
  });
  EXPECT_EQ(levelFloat(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 320.0f);
  // The enum is far below 2^24, so a float holds it exactly and comparing for equality is sound.
  EXPECT_EQ(levelFloat(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT), GLfloat(GL_DEPTH24_STENCIL8));
  EXPECT_EQ(levelFloat(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_STENCIL_SIZE), 8.0f);
}

// A buffer texture answers its range cut to the buffer's size, in texels
// of the format for the width.
TEST_F(TexLevelQueries, BufferTexturesAnswerTheirRange) {
  bindNew(GL_TEXTURE_BUFFER);
  // Without a buffer the height and depth are 0, not the 1 they become once a buffer is attached.
  checkLevels({
      {"no buffer: GL_R8", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, GL_R8},
      {"no buffer: width", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, 0},
      {"no buffer: height", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_HEIGHT, 0},
      {"no buffer: depth", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_DEPTH, 0},
      {"no buffer: size", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, 0},
      {"no buffer: offset", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_OFFSET, 0},
      {"no buffer: binding", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, 0},
  });
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  // This binds the buffer object to the buffer binding point of that name, which is separate from
  // the texture binding made by bindNew. The glBufferData calls below go through it.
  gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(2048), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  // The range ends at 256 + 1024 = 1280, inside the 2048-byte store, so nothing is cut yet. RGBA8
  // takes 4 bytes a texel, so the width is 1024 / 4 = 256, which merely happens to equal the
  // offset.
  gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA8), buffer, GLintptr(256), GLsizeiptr(1024));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLevels({
      {"range size", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, 1024},
      {"range texels", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, 256},
      {"offset", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_OFFSET, 256},
      {"binding", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, GLint(buffer)},
      {"format", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
      {"height", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_HEIGHT, 1},
      {"depth", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_DEPTH, 1},
  });
  // The store shrinks under the range: 1000 - 256 bytes remain.
  gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(1000), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  // The texture was not attached again after the store shrank, so the answers must follow the
  // buffer's present size: 1000 - 256 = 744 bytes, and 744 / 4 = 186 texels.
  checkLevels({
      {"cut range size", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, 744},
      {"cut range texels", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, 186},
  });
  // Attaching without a range drops the 256-byte offset, so all 1000 bytes count, or 250 texels.
  gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA8), buffer);
  checkLevels({
      {"whole buffer size", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, 1000},
      {"whole buffer texels", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, 250},
  });
  // A buffer texture addresses at most 2^27 texels.
  const GLsizeiptr large = (GLsizeiptr(1) << 27) + 64;
  gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), large, static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  // With one byte a texel, the store holds 64 texels more than the limit. Only the width is
  // capped; the size still answers the full 134217792 bytes, which fits a GLint.
  gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLevels({
      {"capped texels", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, 134217728},
      {"the whole store", GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, GLint(large)},
  });
}

// The unit forms test the unit first; the named forms find the texture by
// name; the float forms convert.
TEST_F(TexLevelQueries, EachFormFindsItsTexture) {
  const GLuint texture = bindNew(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(12), GLsizei(6));
  // With the texture unbound, the named forms below can reach it only through its name.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint value = kTlpUntouched;
  // Level 1 of the 12 x 6 texture is 6 x 3, so the width of 6 also shows that the level argument
  // was used.
  gl("glGetTextureLevelParameterivEXT", texture, GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_TEXTURE_WIDTH),
     &value);
  EXPECT_EQ(value, 6);
  GLfloat asFloat = -7.0f;
  gl("glGetTextureLevelParameterfvEXT", texture, GLenum(GL_TEXTURE_2D), GLint(0),
     GLenum(GL_TEXTURE_INTERNAL_FORMAT), &asFloat);
  EXPECT_EQ(asFloat, GLfloat(GL_RGBA8));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 3));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  // Going back to unit 0, where no named texture is bound, means the next answers can come only
  // from the unit passed as an argument.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  // The variable already holds 6, the very answer expected next. Without this reset a call that
  // wrote nothing would pass.
  value = kTlpUntouched;
  gl("glGetMultiTexLevelParameterivEXT", GLenum(GL_TEXTURE0 + 3), GLenum(GL_TEXTURE_2D), GLint(0),
     GLenum(GL_TEXTURE_HEIGHT), &value);
  EXPECT_EQ(value, 6);
  asFloat = -7.0f;
  gl("glGetMultiTexLevelParameterfvEXT", GLenum(GL_TEXTURE0 + 3), GLenum(GL_TEXTURE_2D), GLint(1),
     GLenum(GL_TEXTURE_WIDTH), &asFloat);
  EXPECT_EQ(asFloat, 6.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  value = kTlpUntouched;
  // Both the unit and the target are wrong here. A target test made first would record
  // GL_INVALID_ENUM, so the error tells which check ran.
  gl("glGetMultiTexLevelParameterivEXT", GLenum(GL_TEXTURE0 + 192), GLenum(0x1234), GLint(0),
     GLenum(GL_TEXTURE_WIDTH), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the unit is tested before the target";
  EXPECT_EQ(value, kTlpUntouched);
  // Unit 0 holds the default texture, whose level has no size.
  EXPECT_EQ(level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH).value, 0);
}

TEST_F(TexLevelQueries, ARequestInsideBeginEndIsRefused) {
  bindNew(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  GLint value = kTlpUntouched;
  gl("glBegin", GLenum(GL_POINTS));
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &value);
  // The pair has to be closed before the error is read, since glGetError is itself not allowed
  // between glBegin and glEnd.
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(value, kTlpUntouched);
}

// Reuses the helpers and the setup; overriding request alone moves the tests to an OpenGL ES
// context.
class TexLevelQueriesGles : public TexLevelQueries {
protected:
  ContextRequest request() const override { return ContextRequest::gles().debug(); }
};

TEST_F(TexLevelQueriesGles, MultisampleTargetsExistInEs31) {
  bindNew(GL_TEXTURE_2D_MULTISAMPLE);
  // Asks for fixed sample locations, where the compatibility test passes GL_FALSE, so between them
  // both answers of that query are covered.
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8), GLboolean(GL_TRUE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLevels({
      {"samples", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, 4},
      {"fixed locations", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 1},
      {"width", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_WIDTH, 8},
  });
}

// In a lost context the active-unit forms record GL_CONTEXT_LOST; the
// named form goes on to its own checks.
TEST_F(TexLevelQueries, OnlyTheActiveUnitFormsTestForALostContext) {
  const GLuint texture = bindNew(GL_TEXTURE_2D);
  // The texture has to be complete before the context is lost, because the named queries at the
  // end still read its size and level range.
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  GLuint query = 0;
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  // Set after the setup and just before the result is read, so that the wait for the query result
  // is what meets the hang and finds the context lost.
  kernel().hangNextExecution();
  GLuint64 result = 0;
  gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
  // Reading the error also clears it, so each GL_CONTEXT_LOST expected below was recorded by the
  // query under test and not left over from the hang.
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  // The second row's target would give GL_INVALID_ENUM in a working context, so GL_CONTEXT_LOST
  // shows that the loss is tested before the target.
  checkLevels({
      {"integer form", GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, kTlpUntouched, GL_CONTEXT_LOST},
      {"with a bad target", 0x1234, 0, GL_TEXTURE_WIDTH, kTlpUntouched, GL_CONTEXT_LOST},
  });
  GLfloat asFloat = -7.0f;
  gl("glGetTexLevelParameterfv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &asFloat);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(asFloat, -7.0f);
  GLint value = kTlpUntouched;
  gl("glGetTextureLevelParameterivEXT", texture, GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH),
     &value);
  EXPECT_EQ(value, 4);
  // Level 15 is out of range, and getting GL_INVALID_VALUE rather than GL_CONTEXT_LOST shows that
  // the named form reached its level check.
  gl("glGetTextureLevelParameterivEXT", texture, GLenum(GL_TEXTURE_2D), GLint(15), GLenum(GL_TEXTURE_WIDTH),
     &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

} // namespace
