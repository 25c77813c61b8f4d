// The image calls that name their texture, through the loaded driver: the
// multi-texture forms work on the texture bound to the unit they name and
// leave the active unit alone, the texture forms on the texture of a name
// (the default texture for 0, a new texture of the call's target for a
// name never used), each with the errors and messages of its checks; the
// bind to a named unit, texture priorities and residency.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kDsaTexturePriority = 0x8066;
// The error table accepts GL_TEXTURE0 + 191 as the last unit, so units count from 0 and this is
// the first one outside the range.
constexpr GLenum kDsaUnitPastLast = GL_TEXTURE0 + 192;

/// A 4 x 4 RGBA image whose every byte differs from its neighbours' and
/// from the guard the read-backs fill with.
std::vector<uint8_t> dsaTestImage(int texels, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(texels) * 4);
  // The cast wraps modulo 256: with seed 200, byte 8 is 200 + 56 = 256, stored as 0. As 7 is odd,
  // values repeat after 256 bytes at the earliest, so the 64 bytes of a 4 x 4 image are all
  // different and a shifted or swapped texel shows.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(seed + 7 * i);
  return bytes;
}

// The helpers issue GL calls without reading the error, so each test must check glError() itself,
// and an error left unread would surface at a later check. The casts in the gl() calls give each
// argument the GL type of the entry's parameter rather than that of the bare literal.
class TexImageDirectStateDriverTest : public LoadedContext {
protected:
  // The compatibility profile is needed for glBegin, glPrioritizeTextures, glAreTexturesResident
  // and names that were not generated. The debug flag goes with the message checks, which read the
  // text logged for an error.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  static GLuint newTextureName() {
    // glGenTextures only reserves the name. A texture object comes into being at the first bind or
    // at a successful call by name, and several tests rely on glIsTexture staying false until
    // then.
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    return name;
  }

  /// Level 0 of the texture bound to \p target on the active unit as
  /// tightly packed RGBA bytes.
  static std::vector<uint8_t> readBoundLevel(GLenum target, int texels) {
    // The count must match the level exactly: 16 for 4 x 4, 4 for the row, 8 for the 2 x 2 x 2
    // volume. A smaller count would let the read run past the vector. Bytes the driver does not
    // write stay 0xEE and fail the comparison. Four bytes per texel keep rows aligned, so default
    // packing adds no padding.
    std::vector<uint8_t> bytes(size_t(texels) * 4, 0xEE);
    gl("glGetTexImage", target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(bytes.data()));
    return bytes;
  }

  static GLint boundLevelWidth(GLenum target) {
    // A result of -1 means the query wrote nothing, while 0 is what GL reports for a level that
    // was never defined. Tests use that 0 to show that a call left the bound texture alone.
    GLint width = -1;
    gl("glGetTexLevelParameteriv", target, GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    return width;
  }

  // Non-null pixels must hold 64 bytes, a 4 x 4 RGBA image. Null defines the level without data.
  // The target can be set apart from the name so that tests can pass one that does not fit.
  static void textureImage2D(GLuint name, const void* pixels, GLenum target = GL_TEXTURE_2D) {
    gl("glTextureImage2DEXT", name, target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
  }

  // Reaches the texture through the unit, so a test must bind its texture there first. While an
  // unpack buffer is bound, GL takes the pointer as an offset into that buffer.
  static void multiTexImage2D(GLenum unit, GLenum target, const void* pixels) {
    gl("glMultiTexImage2DEXT", unit, target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
  }

  /// The explanation the newest debug message ends with, after its error
  /// head and the entry point's name.
  static std::string loggedExplanation() {
    // Cuts after the first ") ". Without that mark the whole log comes back, so a failed
    // comparison shows what was logged. The log has to be drained before the call under test, or
    // the text of an older message would be part of the result.
    const std::string logged = drainLog();
    const size_t close = logged.find(") ");
    return close == std::string::npos ? logged : logged.substr(close + 2);
  }
};

TEST_F(TexImageDirectStateDriverTest, RefusedCallsLeaveTheirErrors) {
  const std::vector<uint8_t> image = dsaTestImage(16, 1);
  const GLuint volume = newTextureName();
  // The first bind fixes the name as a 3D texture, which the row "a 2D image of a 3D texture"
  // needs. Binding 0 afterwards takes it off the unit, so that row can reach it by name alone.
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), volume);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), GLuint(0));
  const GLuint name = newTextureName();
  // Rows with two wrong arguments pin the order of the checks. An unsuitable target alone gives
  // GL_INVALID_ENUM, but with a unit past the last the result is GL_INVALID_OPERATION, so the unit
  // is checked first. The bind differs from the image calls: it answers the same bad unit with
  // GL_INVALID_ENUM.
  checkErrors({
      {"a unit past the last with an unknown target too", [&] { multiTexImage2D(kDsaUnitPastLast, 0x1234, image.data()); },
       GL_INVALID_OPERATION},
      {"a sub-image on a unit past the last",
       [&] {
         gl("glMultiTexSubImage2DEXT", kDsaUnitPastLast, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0),
            GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), image.data());
       },
       GL_INVALID_OPERATION},
      {"a copy on a unit past the last",
       [&] {
         gl("glCopyMultiTexImage2DEXT", kDsaUnitPastLast, GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0),
            GLint(0), GLsizei(4), GLsizei(4), GLint(0));
       },
       GL_INVALID_OPERATION},
      {"the bind to a unit past the last",
       [&] { gl("glBindMultiTextureEXT", kDsaUnitPastLast, GLenum(GL_TEXTURE_2D), GLuint(0)); }, GL_INVALID_ENUM},
      {"the last unit", [&] { multiTexImage2D(GL_TEXTURE0 + 191, GL_TEXTURE_2D, image.data()); }, GL_NO_ERROR},
      {"a buffer on a unit past the last with a 2D target too",
       [&] { gl("glMultiTexBufferEXT", kDsaUnitPastLast, GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLuint(0)); },
       GL_INVALID_OPERATION},
      {"a buffer on a 2D target",
       [&] { gl("glMultiTexBufferEXT", GLenum(GL_TEXTURE1), GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8), GLuint(0)); },
       GL_INVALID_ENUM},
      {"a 2D image of a 3D texture", [&] { textureImage2D(volume, image.data()); }, GL_INVALID_OPERATION},
      {"a 3D target in a 2D call", [&] { textureImage2D(name, image.data(), GL_TEXTURE_3D); }, GL_INVALID_ENUM},
      {"glPrioritizeTextures with no names",
       [&] { gl("glPrioritizeTextures", GLsizei(0), &name, static_cast<const GLfloat*>(nullptr)); },
       GL_INVALID_VALUE},
      {"glAreTexturesResident with a negative count",
       [&] {
         GLboolean resident = GL_FALSE;
         // A refused query must also return GL_FALSE, so both the return value and the error are
         // checked.
         EXPECT_EQ(gl<GLboolean>("glAreTexturesResident", GLsizei(-1), &name, &resident), GLboolean(GL_FALSE));
       },
       GL_INVALID_VALUE},
  });
}

TEST_F(TexImageDirectStateDriverTest, CallsThatChangeStateAreRefusedBetweenBeginAndEnd) {
  const GLuint name = newTextureName();
  // Binding makes the name a real texture, so the refusals below come from the open glBegin and
  // not from a missing object. It also lets the checks at the end query the texture through the
  // active unit.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  // Differs from the initial priority of 1.0, so a priority stored despite the error would show in
  // the last check.
  const GLfloat priority = 0.25f;
  checkErrorsInsideBeginEnd({
      {"the bind", [&] { gl("glBindMultiTextureEXT", GLenum(GL_TEXTURE1), GLenum(GL_TEXTURE_2D), name); },
       GL_INVALID_OPERATION},
      {"the priorities", [&] { gl("glPrioritizeTextures", GLsizei(1), &name, &priority); }, GL_INVALID_OPERATION},
      {"the residency",
       [&] {
         GLboolean resident = GL_FALSE;
         EXPECT_EQ(gl<GLboolean>("glAreTexturesResident", GLsizei(1), &name, &resident), GLboolean(GL_FALSE));
       },
       GL_INVALID_OPERATION},
      {"an image by name", [&] { textureImage2D(name, nullptr); }, GL_INVALID_OPERATION},
  });
  // Level 0 is still undefined, so the image call by name had no effect besides its error.
  EXPECT_EQ(boundLevelWidth(GL_TEXTURE_2D), 0);
  GLfloat stored = -1.0f;
  gl("glGetTexParameterfv", GLenum(GL_TEXTURE_2D), kDsaTexturePriority, &stored);
  EXPECT_EQ(stored, 1.0f);
}

TEST_F(TexImageDirectStateDriverTest, RefusedTargetsPostTheTargetCheckMessages) {
  const std::vector<uint8_t> image = dsaTestImage(16, 1);
  const GLuint name = newTextureName();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string explanation;
  };
  // The messages print the target in decimal: 34067 is GL_TEXTURE_CUBE_MAP (0x8513) and 34069 is
  // GL_TEXTURE_CUBE_MAP_POSITIVE_X (0x8515). The text is compared exactly, numbers and punctuation
  // included.
  const Case cases[] = {
      {"the whole cube map in an image call", [&] { textureImage2D(name, image.data(), GL_TEXTURE_CUBE_MAP); },
       "Wrong <func> 2 provided for <target> 34067."},
      {"a cube face in the bind",
       [&] { gl("glBindMultiTextureEXT", GLenum(GL_TEXTURE2), GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), name); },
       "Wrong <func> 0 provided for <target> 34069."},
      {"a 1D proxy in a sub-image call",
       [&] {
         gl("glTextureSubImage1DEXT", name, GLenum(GL_PROXY_TEXTURE_1D), GLint(0), GLint(0), GLsizei(1),
            GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), image.data());
       },
       "<internalTarget> 12 is not allowed for given function type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Throws away messages of earlier calls, so that the text compared below belongs to this case.
    drainLog();
    c.call();
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(loggedExplanation(), c.explanation);
  }
  // None of them made the name a texture.
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GLboolean(GL_FALSE));
}

TEST_F(TexImageDirectStateDriverTest, AMultiTextureFormDefinesTheImageOfItsUnitAndKeepsTheActiveUnit) {
  // The texture on unit 0 is a witness: it never gets an image, so its level width must still be 0
  // after the calls that name unit 3.
  const GLuint onUnit3 = newTextureName(), onUnit0 = newTextureName();
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), onUnit3);
  // Unit 0 has to be active before the image calls. With unit 3 still active, a driver that
  // ignored the unit argument would pass as well.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), onUnit0);
  const std::vector<uint8_t> image = dsaTestImage(16, 3);
  multiTexImage2D(GL_TEXTURE3, GL_TEXTURE_2D, image.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A 2 x 2 region at (1, 2) of the same texture, again through unit 3.
  const std::vector<uint8_t> region = dsaTestImage(4, 200);
  gl("glMultiTexSubImage2DEXT", GLenum(GL_TEXTURE3), GLenum(GL_TEXTURE_2D), GLint(0), GLint(1), GLint(2), GLsizei(2),
     GLsizei(2), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), region.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint active = 0;
  gl("glGetIntegerv", GLenum(GL_ACTIVE_TEXTURE), &active);
  EXPECT_EQ(active, GLint(GL_TEXTURE0));
  EXPECT_EQ(boundLevelWidth(GL_TEXTURE_2D), 0);
  // Texel (x, y) starts at byte (y * 4 + x) * 4. For j = 1, i = 0 the target is texel (1, 3),
  // number 13, at byte 52, and the source is region texel 2, at byte 8. The other twelve texels
  // must keep the first image.
  std::vector<uint8_t> expected = image;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k)
        expected[size_t(((2 + j) * 4 + 1 + i) * 4 + k)] = region[size_t((j * 2 + i) * 4 + k)];
  // glGetTexImage reads from the active unit, so the switch has to wait until the check that the
  // calls left unit 0 active.
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  EXPECT_EQ(readBoundLevel(GL_TEXTURE_2D, 16), expected);
}

TEST_F(TexImageDirectStateDriverTest, TextureZeroIsTheDefaultTextureNotTheBoundOne) {
  // This texture stays bound and empty during the call by name 0. If the call took 0 to mean the
  // current binding, the image would land here and the width below would be 4.
  const GLuint bound = newTextureName();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), bound);
  const std::vector<uint8_t> image = dsaTestImage(16, 9);
  textureImage2D(0, image.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(boundLevelWidth(GL_TEXTURE_2D), 0);
  // Binding 0 brings the default 2D texture back to the unit, where its image can be read.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  EXPECT_EQ(readBoundLevel(GL_TEXTURE_2D, 16), image);
}

TEST_F(TexImageDirectStateDriverTest, AFreshNameBecomesATextureOfTheCallsTarget) {
  // Chosen by hand instead of generated, which the compatibility profile allows. The assertion
  // that follows makes sure that no texture has this name yet.
  const GLuint fresh = 77;
  ASSERT_EQ(gl<GLboolean>("glIsTexture", fresh), GLboolean(GL_FALSE));
  const std::vector<uint8_t> image = dsaTestImage(16, 5);
  textureImage2D(fresh, image.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsTexture", fresh), GLboolean(GL_TRUE));
  // The image call fixed the name's target as 2D, so a 3D bind must fail. Reading the error right
  // after also clears it, and the 2D bind below is then judged on its own.
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), fresh);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), fresh);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(readBoundLevel(GL_TEXTURE_2D, 16), image);
}

TEST_F(TexImageDirectStateDriverTest, OneAndThreeDimensionalFormsReachTheirTextures) {
  // A 4-texel row and a 2 x 2 x 2 volume, each defined by one form and
  // updated by the other.
  const GLuint row = newTextureName(), volume = newTextureName();
  const std::vector<uint8_t> rowImage = dsaTestImage(4, 11), volumeImage = dsaTestImage(8, 40);
  const std::vector<uint8_t> rowRegion = dsaTestImage(2, 150), volumeRegion = dsaTestImage(2, 90);
  // The row has not been bound yet, so this call also creates the texture with the 1D target. The
  // update below, by name too, replaces texels 2 and 3.
  gl("glTextureImage1DEXT", row, GLenum(GL_TEXTURE_1D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), rowImage.data());
  gl("glTextureSubImage1DEXT", row, GLenum(GL_TEXTURE_1D), GLint(0), GLint(2), GLsizei(2), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), rowRegion.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glActiveTexture", GLenum(GL_TEXTURE5));
  // The volume is bound on unit 5 and unit 0 is made active again, so the multi-texture call can
  // find it only through the unit it names. The sub-image then reaches the same texture by name.
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), volume);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glMultiTexImage3DEXT", GLenum(GL_TEXTURE5), GLenum(GL_TEXTURE_3D), GLint(0), GLint(GL_RGBA8), GLsizei(2),
     GLsizei(2), GLsizei(2), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), volumeImage.data());
  // Texels (1, 0) and (1, 1) of slice 1.
  gl("glTextureSubImage3DEXT", volume, GLenum(GL_TEXTURE_3D), GLint(0), GLint(1), GLint(0), GLint(1), GLsizei(1),
     GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), volumeRegion.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> expectedRow = rowImage;
  // Two texels of four bytes come before the replaced part, hence offset 8.
  std::copy(rowRegion.begin(), rowRegion.end(), expectedRow.begin() + 8);
  gl("glBindTexture", GLenum(GL_TEXTURE_1D), row);
  EXPECT_EQ(readBoundLevel(GL_TEXTURE_1D, 4), expectedRow);

  std::vector<uint8_t> expectedVolume = volumeImage;
  // Texel (x, y, z) has number z * 4 + y * 2 + x. Here (1, 0, 1) is number 5, at byte 20, and (1,
  // 1, 1) is number 7, at byte 28. They are not adjacent, so the region is copied in two pieces.
  std::copy(volumeRegion.begin(), volumeRegion.begin() + 4, expectedVolume.begin() + (4 + 1) * 4);
  std::copy(volumeRegion.begin() + 4, volumeRegion.end(), expectedVolume.begin() + (4 + 3) * 4);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), volume);
  EXPECT_EQ(readBoundLevel(GL_TEXTURE_3D, 8), expectedVolume);
}

TEST_F(TexImageDirectStateDriverTest, CopyFormsReadTheFramebufferNotTheUnpackBuffer) {
  // In 8-bit channels these values become 51, 102, 153 and 255, the bytes expected further down.
  // They differ from the 0x11 filler and from each other, so a wrong source or channel order
  // shows.
  gl("glClearColor", 0.2f, 0.4f, 0.6f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  // An unpack buffer full of another colour stays unread by a copy.
  const std::vector<uint8_t> junk(4 * 4 * 4, 0x11);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  // Stays bound during the first copy on purpose: a copy that went through the unpack path would
  // pick up 0x11 bytes.
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(junk.size()), junk.data(), GLenum(GL_STATIC_DRAW));
  const GLuint byName = newTextureName(), onUnit = newTextureName();
  gl("glCopyTextureImage2DEXT", byName, GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0),
     GLsizei(4), GLsizei(4), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glActiveTexture", GLenum(GL_TEXTURE2));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), onUnit);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  // Must come before the image call below. With the buffer still bound, the address of the zeros
  // would be taken as an offset into it.
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  const std::vector<uint8_t> zeros(4 * 4 * 4, 0);
  multiTexImage2D(GL_TEXTURE2, GL_TEXTURE_2D, zeros.data());
  // The middle 2 x 2 of the unit's texture from the framebuffer.
  gl("glCopyMultiTexSubImage2DEXT", GLenum(GL_TEXTURE2), GLenum(GL_TEXTURE_2D), GLint(0), GLint(1), GLint(1), GLint(0),
     GLint(0), GLsizei(2), GLsizei(2));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const uint8_t cleared[4] = {51, 102, 153, 255};
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), byName);
  const std::vector<uint8_t> copied = readBoundLevel(GL_TEXTURE_2D, 16);
  // The first texture was read through unit 0, and the second is bound on unit 2, so the active
  // unit has to change between the two reads.
  gl("glActiveTexture", GLenum(GL_TEXTURE2));
  const std::vector<uint8_t> patched = readBoundLevel(GL_TEXTURE_2D, 16);
  for (int t = 0; t < 16; ++t) {
    // Column t % 4 and row t / 4 must both be 1 or 2, which selects texels 5, 6, 9 and 10. Texel 7
    // is in row 1 but column 3, so it must keep its zeros.
    const bool inside = t / 4 >= 1 && t / 4 < 3 && t % 4 >= 1 && t % 4 < 3;
    for (int k = 0; k < 4; ++k) {
      // The casts to int make a failure print numbers instead of characters.
      EXPECT_EQ(int(copied[size_t(t * 4 + k)]), int(cleared[k])) << "copied texel " << t << " channel " << k;
      EXPECT_EQ(int(patched[size_t(t * 4 + k)]), inside ? int(cleared[k]) : 0) << "patched texel " << t;
    }
  }
}

TEST_F(TexImageDirectStateDriverTest, PrioritiesAreClampedToTheUnitRange) {
  GLuint names[5] = {};
  gl("glGenTextures", GLsizei(4), names);
  // The binds turn the generated names into textures, without which they would be passed over like
  // the last entry.
  for (int i = 0; i < 4; ++i)
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[i]);
  // A name without a texture is passed over.
  names[4] = 999;
  const GLfloat priorities[5] = {-1.0f, 0.5f, 2.0f, std::nanf(""), 0.3f};
  // Expected values by index: -1 rises to 0, 0.5 stays, 2 drops to 1 and NaN ends as 1. All are
  // exact in a float, so plain equality works. The fifth name has no texture and therefore no
  // entry here.
  const GLfloat stored[4] = {0.0f, 0.5f, 1.0f, 1.0f};
  gl("glPrioritizeTextures", GLsizei(5), names, priorities);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 4; ++i) {
    // Lies outside the range 0 to 1, so a query that wrote nothing cannot match.
    GLfloat value = -5.0f;
    gl("glGetTextureParameterfvEXT", names[i], GLenum(GL_TEXTURE_2D), kDsaTexturePriority, &value);
    EXPECT_EQ(value, stored[i]) << "priority " << priorities[i];
  }
  EXPECT_EQ(gl<GLboolean>("glIsTexture", GLuint(999)), GLboolean(GL_FALSE));
}

TEST_F(TexImageDirectStateDriverTest, ResidencyStopsAtTheFirstNameWithoutATexture) {
  const GLuint valid = newTextureName();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), valid);
  const GLuint names[3] = {valid, 0, valid};
  // 7 is neither GL_TRUE nor GL_FALSE, so it shows which entries the call left untouched. The
  // first starts as GL_FALSE to make the write of GL_TRUE visible.
  GLboolean residences[3] = {GL_FALSE, 7, 7};
  EXPECT_EQ(gl<GLboolean>("glAreTexturesResident", GLsizei(3), names, residences), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(residences[0], GLboolean(GL_TRUE));
  EXPECT_EQ(residences[1], GLboolean(7));
  EXPECT_EQ(residences[2], GLboolean(7));
  // A count of 0 is valid here and returns GL_TRUE, unlike the negative count in the error table.
  // The glError() check at the end covers this call and the next.
  EXPECT_EQ(gl<GLboolean>("glAreTexturesResident", GLsizei(0), names, residences), GLboolean(GL_TRUE));
  EXPECT_EQ(gl<GLboolean>("glAreTexturesResident", GLsizei(1), names, residences), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexImageDirectStateDriverTest, TheNamedUnitBindsWithoutChangingTheActiveUnit) {
  const GLuint name = newTextureName();
  gl("glBindMultiTextureEXT", GLenum(GL_TEXTURE4), GLenum(GL_TEXTURE_2D), name);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint active = 0, bound = -1;
  gl("glGetIntegerv", GLenum(GL_ACTIVE_TEXTURE), &active);
  EXPECT_EQ(active, GLint(GL_TEXTURE0));
  // The binding query answers for the active unit. Unit 0 must still report 0, and the name
  // appears only after the switch to unit 4.
  gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), &bound);
  EXPECT_EQ(bound, 0);
  gl("glActiveTexture", GLenum(GL_TEXTURE4));
  gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), &bound);
  EXPECT_EQ(bound, GLint(name));
}

/// The storage calls that name their texture, on one fresh name per shape:
/// the level count and sizes the storage gives, read by name.
TEST_F(TexImageDirectStateDriverTest, StorageByNameGivesEachShapeItsImmutableLevels) {
  struct Case {
    const char* what;
    std::function<void(GLuint)> store;
    GLenum target;
    // Expected query results for level 0. A dimension the shape lacks reads 1, an array's depth is
    // its layer count, and samples is 0 for shapes without multisampling.
    GLint levels, width, height, depth, samples;
  };
  // The 1D and 2D rows ask for fewer levels than a full chain: 8 x 4 could have four, and three
  // are requested. The reported count must therefore come from the call and not from the size. In
  // the multisample rows the 4 is the sample count, and the level count is 1.
  const Case cases[] = {
      {"1D", [](GLuint n) { gl("glTextureStorage1DEXT", n, GLenum(GL_TEXTURE_1D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(8)); },
       GL_TEXTURE_1D, 2, 8, 1, 1, 0},
      {"2D",
       [](GLuint n) {
         gl("glTextureStorage2DEXT", n, GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(4));
       },
       GL_TEXTURE_2D, 3, 8, 4, 1, 0},
      {"2D array",
       [](GLuint n) {
         gl("glTextureStorage3DEXT", n, GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4),
            GLsizei(4), GLsizei(3));
       },
       GL_TEXTURE_2D_ARRAY, 1, 4, 4, 3, 0},
      {"2D multisample",
       [](GLuint n) {
         gl("glTextureStorage2DMultisampleEXT", n, GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8),
            GLsizei(8), GLsizei(8), GLboolean(GL_TRUE));
       },
       GL_TEXTURE_2D_MULTISAMPLE, 1, 8, 8, 1, 4},
      {"2D multisample array",
       [](GLuint n) {
         gl("glTextureStorage3DMultisampleEXT", n, GLenum(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), GLsizei(4),
            GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(2), GLboolean(GL_TRUE));
       },
       GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 1, 8, 8, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name for each case, because the first storage call fixes the target and makes the
    // texture immutable.
    const GLuint name = newTextureName();
    c.store(name);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint immutable = 0, levels = 0;
    gl("glGetTextureParameterivEXT", name, c.target, GLenum(GL_TEXTURE_IMMUTABLE_FORMAT), &immutable);
    gl("glGetTextureParameterivEXT", name, c.target, GLenum(GL_TEXTURE_IMMUTABLE_LEVELS), &levels);
    EXPECT_EQ(immutable, GLint(GL_TRUE));
    EXPECT_EQ(levels, c.levels);
    const auto level0 = [&](GLenum pname) {
      GLint value = -1;
      gl("glGetTextureLevelParameterivEXT", name, c.target, GLint(0), pname, &value);
      return value;
    };
    EXPECT_EQ(level0(GL_TEXTURE_WIDTH), c.width);
    EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), c.height);
    EXPECT_EQ(level0(GL_TEXTURE_DEPTH), c.depth);
    EXPECT_EQ(level0(GL_TEXTURE_SAMPLES), c.samples);
    // Storage is given once.
    c.store(name);
    // Reading the error also clears it, so the next case starts without one.
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  }
}

TEST_F(TexImageDirectStateDriverTest, StorageByNameRefusesTargetsWithAnOperationError) {
  // One name stays without a texture for the refused targets, and the other is made a 3D texture
  // by the bind below for the mismatch check at the end.
  const GLuint name = newTextureName(), volume = newTextureName();
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), volume);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), GLuint(0));
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    std::string explanation;
  };
  // The same unknown target gives GL_INVALID_OPERATION by name but GL_INVALID_ENUM on the active
  // unit, with identical text. 4660 is 0x1234 in decimal.
  const Case cases[] = {
      {"an unknown target by name",
       [&] {
         gl("glTextureStorage2DEXT", name, GLenum(0x1234), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
       },
       GL_INVALID_OPERATION, "<target> 4660 is not valid."},
      {"a cube face by name",
       [&] {
         gl("glTextureStorage2DEXT", name, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLsizei(1), GLenum(GL_RGBA8),
            GLsizei(4), GLsizei(4));
       },
       GL_INVALID_OPERATION, "Wrong <func> 21 provided for <target> 34069."},
      {"an unknown target on the active unit",
       [&] { gl("glTexStorage1D", GLenum(0x1234), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4)); }, GL_INVALID_ENUM,
       "<target> 4660 is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drainLog();
    c.call();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(loggedExplanation(), c.explanation);
  }
  // The target is valid for this call but does not fit the texture, which its first bind made 3D.
  gl("glTextureStorage2DEXT", volume, GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a 3D texture's name";
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GLboolean(GL_FALSE));
}

TEST_F(TexImageDirectStateDriverTest, TextureMemoryCallsRefuseWhatTheyCannotDo) {
  GLuint names[2] = {};
  gl("glGenTextures", GLsizei(2), names);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[0]);
  // Deleting the second name leaves an array with one existing texture followed by a name without
  // one, as the last case needs.
  gl("glDeleteTextures", GLsizei(1), &names[1]);
  // Declared outside the table because the map case captures them by reference and its lambda runs
  // later, in the loop.
  GLint stride = 0;
  GLenum layout = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    std::string explanation;
  };
  // 24627 is 0x6033 in decimal. The last case passes 0x6031, which gets past the event check, so
  // the names are looked at: index 0 exists and index 1 is reported. Its text is built at run time
  // because the driver picks the name's value.
  const Case cases[] = {
      {"a map",
       [&] {
         EXPECT_EQ(gl<void*>("glMapTexture2DZAREL", names[0], GLint(0), GLbitfield(GL_MAP_READ_BIT), &stride, &layout),
                   nullptr);
       },
       GL_INVALID_OPERATION, "Generic error"},
      {"an unmap", [&] { gl("glUnmapTexture2DZAREL", names[0], GLint(0)); }, GL_INVALID_OPERATION, "Generic error"},
      {"a texture sync", [&] { gl("glSyncTextureZAREL", names[0]); }, GL_INVALID_OPERATION, "Generic error"},
      {"an unknown memory event",
       [&] { gl("glSyncTextureStorageMemoryZAREL", GLenum(0x6033), GLuint(1), static_cast<const GLuint*>(names)); },
       GL_INVALID_VALUE, "<syncEvent> 24627 is not valid."},
      {"a deleted name after a texture",
       [&] { gl("glSyncTextureStorageMemoryZAREL", GLenum(0x6031), GLuint(2), static_cast<const GLuint*>(names)); },
       GL_INVALID_OPERATION, "<textures>[1] = " + std::to_string(names[1]) + " is not valid/exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drainLog();
    c.call();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(loggedExplanation(), c.explanation);
  }
}

} // namespace
} // namespace qa::test
