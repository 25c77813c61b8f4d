// The texture image entry points through the loaded driver: the error each
// refused call leaves for glGetError and, in debug contexts, the message it
// posts to the debug-output log, in core, OpenGL ES 2 and compatibility
// contexts: the OpenGL ES argument and size rules, the level limit, a
// storage no layout can hold, a texture a bindless handle refers to, and
// the mipmap chain GL_GENERATE_MIPMAP defines below a new base level.
#include "tests/support/LoadedContext.h"
#include "tests/support/SimulatedDevice.h"

#include <GL/glext.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kLuminanceFormat = 0x1909;
constexpr GLenum kGenerateMipmap = 0x8191;

/// A call, the error it leaves and the explanation its message ends with
/// ("" for no message).
struct LoggedCase {
  const char* what;
  std::function<void()> call;
  GLenum error;
  std::string explanation;
};

/// The text a message of an error starts with; the entry point's name and
/// the message id follow.
std::string messageHead(GLenum error) {
  const char* name = error == GL_INVALID_ENUM        ? "GL_INVALID_ENUM"
                     : error == GL_INVALID_VALUE     ? "GL_INVALID_VALUE"
                     : error == GL_INVALID_OPERATION ? "GL_INVALID_OPERATION"
                                                     : "?";
  return std::string("Error has been generated. GL error ") + name + " in ";
}

/// What the three contexts' tests share: the logged-call table runner and
/// the calls it makes.
class TexImageChecksContext : public LoadedContext {
protected:
  static void checkLogged(const std::vector<LoggedCase>& cases) {
    for (const LoggedCase& c : cases) {
      SCOPED_TRACE(c.what);
      drainLog();
      c.call();
      EXPECT_EQ(glError(), c.error);
      const std::string logged = drainLog();
      if (c.explanation.empty()) {
        EXPECT_EQ(logged, "");
        continue;
      }
      EXPECT_EQ(logged.rfind(messageHead(c.error), 0), 0u) << logged;
      const size_t close = logged.find(") ");
      ASSERT_NE(close, std::string::npos) << logged;
      EXPECT_EQ(logged.substr(close + 2), c.explanation);
    }
  }

  static void texImage(GLint internalFormat, GLint border, GLenum format, GLenum type) {
    const uint32_t texels[16] = {};
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), internalFormat, GLsizei(4), GLsizei(4), border, format, type,
       static_cast<const void*>(texels));
  }

  /// The level message with the limit 1 + log2 of the maximum texture size.
  static std::string levelText(GLint level) {
    GLint maxSize = 0;
    gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
    int levels = 1;
    while (maxSize > 1) {
      maxSize >>= 1;
      ++levels;
    }
    return "<level> " + std::to_string(level) +
           " is negative or larger than the maximum allowable           level which is " + std::to_string(levels) +
           ". ";
  }

  static void bindNewTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  }

  static GLint levelParameter(GLint level, GLenum name) {
    GLint value = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), level, name, &value);
    return value;
  }

  /// A new texture whose level 0 is a 2 x 2 GL_RGBA8 image and whose
  /// level 1 is undefined.
  static void bindTextureWithA2x2Level() {
    bindNewTexture();
    const uint32_t texels[4] = {};
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Level 0 is still the 2 x 2 GL_RGBA8 image and level 1 still undefined.
  static void expectLevelsUnchanged() {
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), 2);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_COMPRESSED), GL_FALSE);
    EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
};

class CoreTexImageDriverTest : public TexImageChecksContext {
protected:
  ContextRequest request() const override { return ContextRequest::core().debug(); }
};

TEST_F(CoreTexImageDriverTest, RefusedImagesGiveTheirErrorAndMessage) {
  bindNewTexture();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLogged(
      {
          {"GL_LUMINANCE data", [] { texImage(GL_RGBA8, 0, kLuminanceFormat, GL_UNSIGNED_BYTE); }, GL_INVALID_ENUM,
           "for this context version, the provided <format> 6409 is invalid."},
          {"internal format 4", [] { texImage(4, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_ENUM,
           "For this OpenGL version this <internalFormat> 4 is no longer accepted."},
          {"border 1", [] { texImage(GL_RGBA8, 1, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_VALUE,
           "<border>  1s not non-zero."},
          {"RGB with 4444", [] { texImage(GL_RGBA8, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4); }, GL_INVALID_OPERATION,
           "provided <type> 11 and <format> 5 are incompatible."},
          {"depth-stencil bytes", [] { texImage(GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE); },
           GL_INVALID_ENUM,
           "for <format> 34041 the provided <type> must be either GL_UNSIGNED_INT_24_8_EXT or "
           "GL_FLOAT_32_UNSIGNED_INT_24_8_REV."},
          {"depth into RGBA8", [] { texImage(GL_RGBA8, 0, GL_DEPTH_COMPONENT, GL_FLOAT); }, GL_INVALID_OPERATION,
           "For the specified <format> 26 the given <internalFormat> 32856 is invalid."},
          {"a valid image", [] { texImage(GL_RGBA8, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_NO_ERROR, ""},
          {"sub-image of GL_LUMINANCE data",
           [] {
             const uint32_t texels[4] = {};
             gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(2),
                kLuminanceFormat, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
           },
           GL_INVALID_ENUM, "for this context version, the provided <format> 6409 is invalid."},
      });
}

// A refused definition leaves the level it names as it was, and an
// undefined level undefined.
TEST_F(CoreTexImageDriverTest, ARefusedImageDefinesNothing) {
  bindTextureWithA2x2Level();
  const uint32_t texels[16] = {};
  for (GLint level : {0, 1}) {
    SCOPED_TRACE(level);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
       kLuminanceFormat, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    expectLevelsUnchanged();
  }
}

TEST_F(CoreTexImageDriverTest, NoMessageIsPostedWithDebugOutputOff) {
  bindNewTexture();
  gl("glDisable", GLenum(GL_DEBUG_OUTPUT));
  drainLog();
  texImage(GL_RGBA8, 0, kLuminanceFormat, GL_UNSIGNED_BYTE);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(drainLog(), "");
}

class Es2TexImageDriverTest : public TexImageChecksContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(2, 0).debug(); }
};

TEST_F(Es2TexImageDriverTest, PairsOutsideTheTableAreRefused) {
  bindNewTexture();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkLogged(
      {
          {"RGBA of unsigned shorts", [] { texImage(GL_RGBA, 0, GL_RGBA, GL_UNSIGNED_SHORT); }, GL_INVALID_OPERATION,
           "Texture image arguments are invalid for ES context: <internalFormat> 6408, <format> 6408, <type> 5123."},
          {"RGBA8 of 565", [] { texImage(GL_RGBA8, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); }, GL_INVALID_OPERATION,
           "Texture image arguments are invalid for ES context: <internalFormat> 32856, <format> 6407, <type> 33635."},
          {"RGB of 4444", [] { texImage(GL_RGB, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4); }, GL_INVALID_OPERATION,
           "Texture image arguments are invalid for ES context: <internalFormat> 6407, <format> 6407, <type> 32819."},
          {"depth-stencil bytes", [] { texImage(GL_DEPTH_STENCIL, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE); },
           GL_INVALID_OPERATION,
           "Texture image arguments are invalid for ES context: <internalFormat> 34041, <format> 34041, <type> 5121."},
          {"type 0", [] { texImage(GL_RGBA, 0, GL_RGBA, 0); }, GL_INVALID_ENUM,
           "Invalid <format> 6408 or invalid <type> 0 provided. Both should be equal or greater than zero."},
          {"format 0", [] { texImage(GL_RGBA, 0, 0, GL_UNSIGNED_BYTE); }, GL_INVALID_ENUM,
           "Invalid <format> 0 or invalid <type> 5121 provided. Both should be equal or greater than zero."},
          {"internal format 0", [] { texImage(0, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_VALUE,
           "Invalid <internalformat> 0 provided. It should be equal or greater than zero."},
          {"ETC1 internal format", [] { texImage(0x8D64, 0, GL_RGB, GL_UNSIGNED_BYTE); }, GL_INVALID_VALUE,
           "Texture image arguments are invalid for ES context: <internalFormat> 36196, <format> 6407, <type> 5121."},
          {"border 1", [] { texImage(GL_RGBA, 1, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_VALUE,
           "The specified parameters <target> 3553, <width> 4, <height> 4 and <border> 1 are invalid."},
          {"a 64 x 32 cube face",
           [] {
             gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(GL_RGBA), GLsizei(64),
                GLsizei(32), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
           },
           GL_INVALID_VALUE,
           "The specified parameters <target> 34069, <width> 64, <height> 32 and <border> 0 are invalid."},
          {"a negative width", [] {
             gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA), GLsizei(-1), GLsizei(4), GLint(0),
                GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
           },
           GL_INVALID_VALUE,
           "The specified parameters <target> 3553, <width> -1, <height> 4 and <border> 0 are invalid."},
          {"luminance bytes", [] { texImage(kLuminanceFormat, 0, kLuminanceFormat, GL_UNSIGNED_BYTE); },
           GL_NO_ERROR, ""},
          {"RGB 565", [] { texImage(GL_RGB, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); }, GL_NO_ERROR, ""},
      });
}

// OpenGL ES 2 has no level queries: what a level holds shows in the
// updates it takes. A refused definition leaves level 0 at 2 x 2 (a 4 x 4
// update is outside it, a 2 x 2 one fits) and level 1 without an image
// (not even a 1 x 1 update fits).
TEST_F(Es2TexImageDriverTest, ARefusedImageDefinesNothing) {
  bindNewTexture();
  const uint16_t texels[64] = {};
  const auto define = [&](GLint level, GLsizei size, GLenum type) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA), size, size, GLint(0), GLenum(GL_RGBA), type,
       static_cast<const void*>(texels));
    return glError();
  };
  const auto update = [&](GLint level, GLsizei size) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), level, GLint(0), GLint(0), size, size, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    return glError();
  };
  ASSERT_EQ(define(0, 2, GL_UNSIGNED_BYTE), GLenum(GL_NO_ERROR));
  EXPECT_EQ(define(0, 4, GL_UNSIGNED_SHORT), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(define(1, 1, GL_UNSIGNED_SHORT), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(update(0, 4), GLenum(GL_INVALID_VALUE)) << "level 0 grew";
  EXPECT_EQ(update(0, 2), GLenum(GL_NO_ERROR));
  // A region of an undefined level lies outside its 0 x 0 image.
  EXPECT_EQ(update(1, 1), GLenum(GL_INVALID_VALUE)) << "level 1 was defined";
}

// A 2D level of OpenGL ES is as large as level 0 would be at most the
// maximum size: width << level and height << level; a level past the
// limit is refused too, never shifted past 64 bits.
TEST_F(Es2TexImageDriverTest, A2DLevelScaledToLevel0MustFitTheMaximumSize) {
  bindNewTexture();
  GLint maxSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  ASSERT_GT(maxSize, 4);
  struct Case {
    const char* what;
    GLint level;
    GLsizei width, height;
    GLenum error;
  };
  const Case cases[] = {
      {"level 1 of half the maximum", 1, maxSize / 2, 1, GL_NO_ERROR},
      {"level 1 of half the maximum plus one", 1, maxSize / 2 + 1, 1, GL_INVALID_VALUE},
      {"level 2 whose height reaches past", 2, 1, maxSize / 4 + 1, GL_INVALID_VALUE},
      {"level 40", 40, 1, 1, GL_INVALID_VALUE},
      {"level -1", -1, 1, 1, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), c.level, GLint(GL_RGBA), c.width, c.height, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(glError(), c.error);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), c.level, GLint(0), GLint(0), c.width, c.height, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), nullptr);
    // An update follows the same rule (and the level it names exists).
    EXPECT_EQ(glError(), c.error);
  }
}

// An update of a GL_RGBA8 image: the client data must be a combination the
// table allows for the image's internal format, and colour data only.
TEST_F(Es2TexImageDriverTest, UpdatesTakeTheImagesCombinations) {
  bindNewTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    GLenum format, type;
    GLenum error;
  };
  const Case cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {GL_RGBA, GL_UNSIGNED_SHORT, GL_INVALID_OPERATION},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_INVALID_OPERATION},
  };
  const uint32_t texels[4] = {};
  for (const Case& c : cases) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(2), c.format,
       c.type, static_cast<const void*>(texels));
    EXPECT_EQ(glError(), c.error) << std::hex << c.format << " " << c.type;
  }
}

class Es31TexImageDriverTest : public TexImageChecksContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// Multisampled storage in OpenGL ES takes only formats it can render to;
// the renderability check's code comes before the sample counts.
TEST_F(Es31TexImageDriverTest, MultisampleStorageNeedsARenderableFormat) {
  struct Case {
    GLenum internalFormat;
    GLsizei samples;
    GLenum error;
  };
  const Case cases[] = {
      {GL_RGB9_E5, 4, GL_INVALID_ENUM},
      {GL_RGBA8, 4, GL_NO_ERROR},
      {GL_RGBA8, 0, GL_INVALID_VALUE},
      {GL_RGBA8, 64, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), name);
    gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), c.samples, c.internalFormat, GLsizei(16),
       GLsizei(16), GLboolean(GL_TRUE));
    EXPECT_EQ(glError(), c.error) << std::hex << c.internalFormat << std::dec << " " << c.samples;
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

class CompatTexImageDriverTest : public TexImageChecksContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  static void compressed(GLenum internalFormat, GLint level, GLint border, GLsizei imageSize) {
    const std::vector<uint8_t> data(64);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), level, internalFormat, GLsizei(5), GLsizei(5), border,
       imageSize, static_cast<const void*>(data.data()));
  }

  /// One 4 x 4 block of \p blockBytes bytes at (x, 0).
  static void compressedRegion(GLenum internalFormat, GLint x, GLsizei blockBytes) {
    const std::vector<uint8_t> data(64);
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, GLint(0), GLsizei(4), GLsizei(4),
       internalFormat, blockBytes, static_cast<const void*>(data.data()));
  }

  static void storage(GLenum internalFormat) {
    bindNewTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), internalFormat, GLsizei(16), GLsizei(16));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << internalFormat;
  }
};

TEST_F(CompatTexImageDriverTest, CompressedImagesNeedTheirBlocks) {
  bindNewTexture();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A texture of largest side 2^n has levels 0 to n: level n + 1 is the
  // first past the count.
  GLint maxSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  ASSERT_GT(maxSize, 0);
  GLint levelCount = 0;
  while ((GLint(1) << levelCount) <= maxSize)
    ++levelCount;
  checkLogged(
      {
          {"a level at the level count", [=] { compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, levelCount, 0, 32); },
           GL_INVALID_VALUE, "Generic error"},
          {"5 x 5 DXT1 in 24 bytes", [] { compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 24); }, GL_INVALID_VALUE,
           "Generic error"},
          {"5 x 5 DXT1 in 32 bytes", [] { compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 32); }, GL_NO_ERROR, ""},
          {"a border", [] { compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 1, 32); }, GL_INVALID_OPERATION,
           "Generic error"},
          {"a negative level", [] { compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, -1, 0, 32); }, GL_INVALID_VALUE,
           "Generic error"},
          {"not a compressed format", [] { compressed(GL_RGBA8, 0, 0, 32); }, GL_INVALID_ENUM, "Generic error"},
      });
}

// A refused compressed definition leaves the level it names as it was.
TEST_F(CompatTexImageDriverTest, ARefusedCompressedImageDefinesNothing) {
  bindTextureWithA2x2Level();
  for (GLint level : {0, 1}) {
    SCOPED_TRACE(level);
    compressed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, level, 0, 24);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    expectLevelsUnchanged();
  }
}

// The level check of a region says which level and the limit: 1 + log2
// of the maximum size, the 3D one for the three-dimensional call.
TEST_F(CompatTexImageDriverTest, CompressedRegionsOutsideTheLevelsGiveTheLevelText) {
  storage(GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  GLint max3D = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_3D_TEXTURE_SIZE), &max3D);
  GLint levels3D = 1;
  for (GLint size = max3D; size > 1; size >>= 1)
    ++levels3D;
  const auto region3D = [](GLint level) {
    const std::vector<uint8_t> data(8);
    gl("glCompressedTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), level, GLint(0), GLint(0), GLint(0), GLsizei(4),
       GLsizei(4), GLsizei(1), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(8),
       static_cast<const void*>(data.data()));
  };
  const std::string level3DText = "<level> -1 is negative or larger than the maximum allowable           level which "
                                  "is " + std::to_string(levels3D) + ". ";
  checkLogged({
      {"a 2D region at level -1",
       [] {
         const std::vector<uint8_t> data(8);
         gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(-1), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
            GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(8), static_cast<const void*>(data.data()));
       },
       GL_INVALID_VALUE, levelText(-1)},
      {"a layer region at level -1", [&] { region3D(-1); }, GL_INVALID_VALUE, level3DText},
  });
}

TEST_F(CompatTexImageDriverTest, CompressedRegionsOffTheGridGiveTheFormatsError) {
  struct Case {
    GLenum internalFormat;
    /// A BPTC block holds 16 bytes, an RGTC1 block 8.
    GLsizei blockBytes;
    GLint x;
    GLenum error;
  };
  const Case cases[] = {
      {GL_COMPRESSED_RGBA_BPTC_UNORM, 16, 2, GL_INVALID_OPERATION},
      {GL_COMPRESSED_RED_RGTC1, 8, 2, GL_INVALID_VALUE},
      {GL_COMPRESSED_RGBA_BPTC_UNORM, 16, 4, GL_NO_ERROR},
      {GL_COMPRESSED_RED_RGTC1, 8, 4, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    storage(c.internalFormat);
    compressedRegion(c.internalFormat, c.x, c.blockBytes);
    EXPECT_EQ(glError(), c.error) << std::hex << c.internalFormat << " at x = " << std::dec << c.x;
  }
}

TEST_F(CompatTexImageDriverTest, DefinitionsTheTextureRefusesGiveTheirErrorAndMessage) {
  const std::vector<uint8_t> texels(64 * 64 * 4);
  const void* data = texels.data();
  GLuint immutable = 0, cube = 0;
  gl("glGenTextures", GLsizei(1), &immutable);
  gl("glGenTextures", GLsizei(1), &cube);
  checkLogged({
      {"an immutable texture",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_2D), immutable);
         gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
         gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_OPERATION, "GL_INVALID_OPERATION - attempt to modify immutable texture object."},
      {"a 64 x 32 cube-map face",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), cube);
         gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(GL_RGBA8), GLsizei(64), GLsizei(32),
            GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_VALUE,
       "<target> 34069 is one of the cube maps face targets, <width> 64 and <height> 32 are not equal."},
      {"level -1",
       [&] {
         gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(-1), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_VALUE, levelText(-1)},
      {"a region of level 99",
       [&] {
         gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(99), GLint(0), GLint(0), GLsizei(1), GLsizei(1),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_VALUE, levelText(99)},
  });
}

// An image within every size limit whose storage no layout can hold (a
// 2D array of the largest layers, as many as allowed, of 16-byte texels:
// far beyond what one allocation may span): a proxy answers with an
// empty image and no error, the texture records GL_OUT_OF_MEMORY and
// leaves the level undefined; a small array passes.
TEST_F(CompatTexImageDriverTest, AnArrayNoStorageLayoutCanHoldIsRefused) {
  GLint maxSize = 0, maxLayers = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  gl("glGetIntegerv", GLenum(GL_MAX_ARRAY_TEXTURE_LAYERS), &maxLayers);
  ASSERT_GE(int64_t(maxSize) * maxSize * maxLayers * 16, int64_t(1) << 40);
  struct Case {
    const char* what;
    GLenum target;
    GLsizei size, layers;
    GLenum error;
    GLint width;
  };
  const Case cases[] = {
      {"a proxy of the largest array", GL_PROXY_TEXTURE_2D_ARRAY, maxSize, maxLayers, GL_NO_ERROR, 0},
      {"the largest array", GL_TEXTURE_2D_ARRAY, maxSize, maxLayers, GL_OUT_OF_MEMORY, 0},
      {"a proxy of a small array", GL_PROXY_TEXTURE_2D_ARRAY, 64, 4, GL_NO_ERROR, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), name);
    gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA32F), c.size, c.size, c.layers, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_FLOAT), nullptr);
    EXPECT_EQ(glError(), c.error);
    if (c.target == GL_PROXY_TEXTURE_2D_ARRAY) {
      GLint width = -1;
      gl("glGetTexLevelParameteriv", c.target, GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
      EXPECT_EQ(width, c.width);
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// A texture the draw framebuffer shows, redefined in a shape its storage
// cannot keep: the framebuffer's next check sees the new image (a depth
// image leaves the colour attachment incomplete, a larger colour image
// keeps it complete) and no surface keeps the released memory.
TEST_F(CompatTexImageDriverTest, AnAttachedTextureRedefinedInAnotherShapeIsCheckedAgain) {
  struct Case {
    const char* what;
    GLint internalFormat;
    GLsizei size;
    GLenum format, type;
    GLenum clearError;
  };
  const Case cases[] = {
      {"as a depth image", GL_DEPTH_COMPONENT24, 4, GL_DEPTH_COMPONENT, GL_FLOAT, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"as a larger colour image", GL_RGBA8, 8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    texImage(GL_RGBA8, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    GLint texture = 0;
    gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), &texture);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       GLuint(texture), GLint(0));
    // The clear gives the texture its storage.
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), c.internalFormat, c.size, c.size, GLint(0), c.format, c.type,
       nullptr);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    EXPECT_EQ(glError(), c.clearError);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  }
}

/// A device whose textures can have bindless handles.
class BindlessTexImageDriverTest : public CompatTexImageDriverTest {
protected:
  sim::SimulatedGpu simulatedGpu() const override { return bindlessTextureGpu(); }
};

// A texture a bindless handle refers to takes no new image, of any kind.
TEST_F(BindlessTexImageDriverTest, ATextureWithAHandleTakesNoNewImage) {
  const std::vector<uint8_t> texels(4 * 4 * 4 * 4, 0x40);
  const void* data = texels.data();
  struct Case {
    const char* what;
    GLenum target;
    std::function<void()> define;
  };
  const Case cases[] = {
      {"glTexImage2D", GL_TEXTURE_2D,
       [&] {
         gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       }},
      {"glTexImage1D", GL_TEXTURE_1D,
       [&] {
         gl("glTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLint(0), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), data);
       }},
      {"glTexImage3D", GL_TEXTURE_3D,
       [&] {
         gl("glTexImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(4),
            GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
       }},
      {"glTexImage2DMultisample", GL_TEXTURE_2D_MULTISAMPLE,
       [&] {
         gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(4),
            GLsizei(4), GLboolean(GL_TRUE));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    c.define();
    if (c.target != GL_TEXTURE_2D_MULTISAMPLE)
      gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_NE(gl<GLuint64>("glGetTextureHandleARB", name), GLuint64(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    drainLog();
    c.define();
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  }
}

// With GL_GENERATE_MIPMAP on, a new base level defines the chain below it
// (each level half the one above, the base's format), and neither an
// update of the base nor a definition of another level changes the
// records; off, a level defines only itself.
TEST_F(CompatTexImageDriverTest, GenerateMipmapDefinesTheChainBelowANewBaseLevel) {
  struct Case {
    const char* what;
    GLenum target;
    GLint baseLevel;
    GLboolean generate;
    GLsizei width, height;
    std::vector<std::array<GLint, 2>> expected; // levels from the base on
  };
  const Case cases[] = {
      {"8 x 4 at level 0", GL_TEXTURE_2D, 0, GL_TRUE, 8, 4, {{8, 4}, {4, 2}, {2, 1}, {1, 1}, {0, 0}}},
      {"8 x 8 at base level 2", GL_TEXTURE_2D, 2, GL_TRUE, 8, 8, {{8, 8}, {4, 4}, {2, 2}, {1, 1}, {0, 0}}},
      {"generation off", GL_TEXTURE_2D, 0, GL_FALSE, 8, 8, {{8, 8}, {0, 0}}},
      {"1D, width 8 at base level 2", GL_TEXTURE_1D, 2, GL_TRUE, 8, 1, {{8, 1}, {4, 1}, {2, 1}, {1, 1}, {0, 0}}},
  };
  const std::vector<uint8_t> texels(8 * 8 * 4, 0x80);
  const void* data = texels.data();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_BASE_LEVEL), c.baseLevel);
    gl("glTexParameteri", c.target, GLenum(kGenerateMipmap), GLint(c.generate));
    if (c.target == GL_TEXTURE_1D) {
      gl("glTexImage1D", c.target, c.baseLevel, GLint(GL_RGBA8), c.width, GLint(0), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), data);
      gl("glTexSubImage1D", c.target, c.baseLevel, GLint(0), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         data);
    } else {
      gl("glTexImage2D", c.target, c.baseLevel, GLint(GL_RGBA8), c.width, c.height, GLint(0), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), data);
      gl("glTexSubImage2D", c.target, c.baseLevel, GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), data);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const GLint level = c.baseLevel + GLint(i);
      GLint width = -1, height = -1, format = 0;
      gl("glGetTexLevelParameteriv", c.target, level, GLenum(GL_TEXTURE_WIDTH), &width);
      gl("glGetTexLevelParameteriv", c.target, level, GLenum(GL_TEXTURE_HEIGHT), &height);
      gl("glGetTexLevelParameteriv", c.target, level, GLenum(GL_TEXTURE_INTERNAL_FORMAT), &format);
      EXPECT_EQ(width, c.expected[i][0]) << "level " << level;
      // An undefined level reports height 0 also for a 1D texture.
      EXPECT_EQ(height, width == 0 ? 0 : c.expected[i][1]) << "level " << level;
      if (width > 0) {
        EXPECT_EQ(format, GLint(GL_RGBA8)) << "level " << level;
      }
    }
  }
}

TEST_F(CompatTexImageDriverTest, AGreenOrBlueIntegerImageIsSwizzledBackToItsChannel) {
  // The channel is stored as red: red reads the swizzle the channel had,
  // the channel reads red.
  struct Case {
    GLenum format;
    GLenum channelSwizzle;
  };
  const Case cases[] = {{GL_GREEN_INTEGER, GL_TEXTURE_SWIZZLE_G}, {GL_BLUE_INTEGER, GL_TEXTURE_SWIZZLE_B}};
  // Two rows of two bytes, each row padded to the unpack alignment of 4.
  const uint8_t texels[8] = {};
  for (const Case& c : cases) {
    bindNewTexture();
    const GLenum channelName = c.channelSwizzle == GL_TEXTURE_SWIZZLE_G ? GL_GREEN : GL_BLUE;
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_R8UI), GLsizei(2), GLsizei(2), GLint(0), c.format,
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint red = 0, channel = 0;
    gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_SWIZZLE_R), &red);
    gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), c.channelSwizzle, &channel);
    EXPECT_EQ(GLenum(red), channelName) << std::hex << c.format;
    EXPECT_EQ(GLenum(channel), GLenum(GL_RED)) << std::hex << c.format;
  }
}

// A proxy definition answers through glGetTexLevelParameteriv: within
// the limits the image's sizes (border included) and format; beyond them
// (a size past the maximum, a border of 2) no error and an empty image of
// GL_RGBA, also where the same proxy level held an image before. An
// unknown format is still GL_INVALID_ENUM and an unknown internal format
// GL_INVALID_VALUE, and both leave the image as it was.
TEST_F(CompatTexImageDriverTest, ProxiesReportTheImageOrAnEmptyOneWithoutAnError) {
  constexpr GLenum kTextureBorder = 0x1005; // GL_TEXTURE_BORDER, a compatibility name
  GLint maxSize = 0, max3DSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  gl("glGetIntegerv", GLenum(GL_MAX_3D_TEXTURE_SIZE), &max3DSize);
  struct Case {
    const char* what;
    GLenum target;
    bool threeD;
    GLsizei width, height, depth;
    GLint border;
    GLint internalFormat;
    GLenum format;
    GLenum error;
    GLint reportedWidth, reportedHeight, reportedDepth;
    GLenum reportedFormat;
  };
  const Case cases[] = {
      {"2D 8 x 4", GL_PROXY_TEXTURE_2D, false, 8, 4, 1, 0, GL_RGBA8, GL_RED, GL_NO_ERROR, 8, 4, 1, GL_RGBA8},
      {"2D past the maximum", GL_PROXY_TEXTURE_2D, false, 2 * maxSize, 4, 1, 0, GL_RGBA8, GL_RED, GL_NO_ERROR, 0, 0,
       0, GL_RGBA},
      {"2D with border 2", GL_PROXY_TEXTURE_2D, false, 8, 8, 1, 2, GL_RGBA8, GL_RED, GL_NO_ERROR, 0, 0, 0, GL_RGBA},
      {"2D with border 1", GL_PROXY_TEXTURE_2D, false, 10, 6, 1, 1, GL_R16, GL_RED, GL_NO_ERROR, 10, 6, 1, GL_R16},
      {"rectangle past the maximum", GL_PROXY_TEXTURE_RECTANGLE, false, 4, 2 * maxSize, 1, 0, GL_RGBA8, GL_RED,
       GL_NO_ERROR, 0, 0, 0, GL_RGBA},
      {"cube map 16", GL_PROXY_TEXTURE_CUBE_MAP, false, 16, 16, 1, 0, GL_RG8, GL_RED, GL_NO_ERROR, 16, 16, 1, GL_RG8},
      {"1D array of 5 layers", GL_PROXY_TEXTURE_1D_ARRAY, false, 32, 5, 1, 0, GL_RGBA8, GL_RED, GL_NO_ERROR, 32, 5, 1,
       GL_RGBA8},
      {"3D 4 x 4 x 3", GL_PROXY_TEXTURE_3D, true, 4, 4, 3, 0, GL_RGBA16F, GL_RED, GL_NO_ERROR, 4, 4, 3, GL_RGBA16F},
      {"3D past the maximum depth", GL_PROXY_TEXTURE_3D, true, 4, 4, 2 * max3DSize, 0, GL_RGBA8, GL_RED, GL_NO_ERROR,
       0, 0, 0, GL_RGBA},
      {"2D array of 7 layers", GL_PROXY_TEXTURE_2D_ARRAY, true, 8, 8, 7, 0, GL_R32F, GL_RED, GL_NO_ERROR, 8, 8, 7,
       GL_R32F},
      {"an unknown format", GL_PROXY_TEXTURE_2D, false, 8, 8, 1, 0, GL_RGBA8, GLenum(0x1234), GL_INVALID_ENUM, 2, 2, 1,
       GL_RGBA8},
      {"an unknown internal format", GL_PROXY_TEXTURE_2D, false, 8, 8, 1, 0, GLint(0x1234), GL_RED, GL_INVALID_VALUE,
       2, 2, 1, GL_RGBA8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    // A 2 x 2 (x 2) image of the level first: a definition past the
    // limits must leave an empty image, not this one.
    if (c.threeD)
      gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLsizei(2), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
    else
      gl("glTexImage2D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), nullptr);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.threeD)
      gl("glTexImage3D", c.target, GLint(0), c.internalFormat, c.width, c.height, c.depth, c.border, c.format,
         GLenum(GL_UNSIGNED_BYTE), nullptr);
    else
      gl("glTexImage2D", c.target, GLint(0), c.internalFormat, c.width, c.height, c.border, c.format,
         GLenum(GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(glError(), c.error);
    const auto level = [&](GLenum pname) {
      GLint value = -1;
      gl("glGetTexLevelParameteriv", c.target, GLint(0), pname, &value);
      return value;
    };
    EXPECT_EQ(level(GL_TEXTURE_WIDTH), c.reportedWidth);
    EXPECT_EQ(level(GL_TEXTURE_HEIGHT), c.reportedHeight);
    EXPECT_EQ(level(GL_TEXTURE_DEPTH), c.threeD && c.error ? 2 : c.reportedDepth);
    EXPECT_EQ(GLenum(level(GL_TEXTURE_INTERNAL_FORMAT)), c.reportedFormat);
    EXPECT_EQ(level(kTextureBorder), c.reportedWidth && !c.error ? c.border : 0);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
