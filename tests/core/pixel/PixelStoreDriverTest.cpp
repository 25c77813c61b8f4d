// glPixelStorei and glPixelStoref through the loaded driver: what each name
// stores or refuses as glGetIntegerv reads it back, the refusal inside
// glBegin/glEnd, and the same names in OpenGL ES contexts.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

/// One glPixelStorei call, the error it leaves and the value the name's
/// query gives afterwards.
struct PixelStoreCase {
  const char* what;
  GLenum name;
  GLint value;
  // A single error per row, because glError() is read right after the store call and before the
  // query.
  GLenum error;
  // Holds the value after the call, not the one passed: a refused row repeats what an earlier row
  // stored, and a boolean row holds 0 or 1.
  GLint stored;
};

/// The queries and the every-name check the contexts' tests share.
class PixelStoreCalls : public LoadedContext {
protected:
  // The start value matches no expected result, so a query that writes nothing fails the
  // comparison instead of passing by chance.
  static GLint pixelStoreValue(GLenum name) {
    GLint value = -12345;
    gl("glGetIntegerv", name, &value);
    return value;
  }

  // Only declared here because its body needs everyPixelStoreName(), which comes further down.
  static void expectEveryNameAccepted();
};

// Adds no request() override, so these tests run on the context LoadedContext asks for by default.
class PixelStoreDriverTest : public PixelStoreCalls {};

TEST_F(PixelStoreDriverTest, EachNameStoresOrRefusesAndKeepsTheOldValue) {
  // The rows share one context and run in order, so moving one can break those after it.
  // "alignment 3" expects 8 only because the first row stored 8, while "block size -16" expects
  // the default 0 because no earlier row wrote that name. Boolean names refuse no value here: 5
  // and -1 both read back as 1.
  const PixelStoreCase cases[] = {
      {"alignment 8", GL_PACK_ALIGNMENT, 8, GL_NO_ERROR, 8},
      {"alignment 3", GL_PACK_ALIGNMENT, 3, GL_INVALID_VALUE, 8},
      {"alignment 0", GL_PACK_ALIGNMENT, 0, GL_INVALID_VALUE, 8},
      {"alignment 16", GL_PACK_ALIGNMENT, 16, GL_INVALID_VALUE, 8},
      {"unpack alignment 1", GL_UNPACK_ALIGNMENT, 1, GL_NO_ERROR, 1},
      {"unpack alignment -2", GL_UNPACK_ALIGNMENT, -2, GL_INVALID_VALUE, 1},
      {"row length 7", GL_UNPACK_ROW_LENGTH, 7, GL_NO_ERROR, 7},
      {"row length -1", GL_UNPACK_ROW_LENGTH, -1, GL_INVALID_VALUE, 7},
      {"row length 0", GL_UNPACK_ROW_LENGTH, 0, GL_NO_ERROR, 0},
      {"swap bytes 5", GL_PACK_SWAP_BYTES, 5, GL_NO_ERROR, 1},
      {"swap bytes 0", GL_PACK_SWAP_BYTES, 0, GL_NO_ERROR, 0},
      {"swap bytes -1", GL_PACK_SWAP_BYTES, -1, GL_NO_ERROR, 1},
      {"lsb first 2", GL_UNPACK_LSB_FIRST, 2, GL_NO_ERROR, 1},
      {"skip rows 3", GL_PACK_SKIP_ROWS, 3, GL_NO_ERROR, 3},
      {"skip rows -1", GL_PACK_SKIP_ROWS, -1, GL_INVALID_VALUE, 3},
      {"skip pixels 9", GL_UNPACK_SKIP_PIXELS, 9, GL_NO_ERROR, 9},
      {"skip images 2", GL_PACK_SKIP_IMAGES, 2, GL_NO_ERROR, 2},
      {"skip images -5", GL_PACK_SKIP_IMAGES, -5, GL_INVALID_VALUE, 2},
      {"image height 6", GL_UNPACK_IMAGE_HEIGHT, 6, GL_NO_ERROR, 6},
      {"block width 4", GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4, GL_NO_ERROR, 4},
      {"block size -16", GL_PACK_COMPRESSED_BLOCK_SIZE, -16, GL_INVALID_VALUE, 0},
      {"block depth 1", GL_PACK_COMPRESSED_BLOCK_DEPTH, 1, GL_NO_ERROR, 1},
  };
  for (const PixelStoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelStorei", c.name, c.value);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(pixelStoreValue(c.name), c.stored);
  }
  // The other direction of each name written above kept its default.
  EXPECT_EQ(pixelStoreValue(GL_UNPACK_SKIP_ROWS), 0);
  EXPECT_EQ(pixelStoreValue(GL_PACK_ROW_LENGTH), 0);
}

TEST_F(PixelStoreDriverTest, NamesOutsideTheTableAreInvalidEnums) {
  // The last row joins an unknown name to -1, a value that row length or a skip would refuse with
  // GL_INVALID_VALUE. Getting GL_INVALID_ENUM shows that the name is tested before the value.
  checkErrors({
      {"GL_TEXTURE_2D", [] { gl("glPixelStorei", GLenum(GL_TEXTURE_2D), GLint(1)); }, GL_INVALID_ENUM},
      {"GL_PACK_ALIGNMENT + 1", [] { gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT + 1), GLint(1)); },
       GL_INVALID_ENUM},
      {"a name refused before its value", [] { gl("glPixelStorei", GLenum(0x0CF6), GLint(-1)); }, GL_INVALID_ENUM},
  });
  // 4 is GL's initial alignment, so none of the refused calls, each close to or far from this
  // name, wrote to it.
  EXPECT_EQ(pixelStoreValue(GL_PACK_ALIGNMENT), 4);
}

TEST_F(PixelStoreDriverTest, TheFloatFormRoundsIntegerNamesAndTestsBooleansForZero) {
  // Rounding to nearest gives 7, where truncation would give 6.
  gl("glPixelStoref", GLenum(GL_PACK_ROW_LENGTH), GLfloat(6.6f));
  EXPECT_EQ(pixelStoreValue(GL_PACK_ROW_LENGTH), 7);
  // 0.25 would round to 0, so reading 1 shows that a boolean name compares the float itself with
  // zero and skips the rounding.
  gl("glPixelStoref", GLenum(GL_UNPACK_SWAP_BYTES), GLfloat(0.25f));
  EXPECT_EQ(pixelStoreValue(GL_UNPACK_SWAP_BYTES), 1);
  gl("glPixelStoref", GLenum(GL_PACK_ALIGNMENT), GLfloat(2.0f));
  EXPECT_EQ(pixelStoreValue(GL_PACK_ALIGNMENT), 2);
  // The float form applies the same alignment rule as the integer form: 3 is refused and the 2
  // stored just before stays.
  gl("glPixelStoref", GLenum(GL_PACK_ALIGNMENT), GLfloat(3.0f));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(pixelStoreValue(GL_PACK_ALIGNMENT), 2);
}

TEST_F(PixelStoreDriverTest, InsideBeginEndEveryCallIsRefusedAndChangesNothing) {
  // The second and third rows would give GL_INVALID_ENUM and GL_INVALID_VALUE outside a primitive.
  // GL_INVALID_OPERATION for both shows that the glBegin/glEnd check comes before any look at the
  // arguments.
  checkErrorsInsideBeginEnd({
      {"a valid alignment", [] { gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1)); }, GL_INVALID_OPERATION},
      {"an invalid name", [] { gl("glPixelStorei", GLenum(GL_TEXTURE_2D), GLint(1)); }, GL_INVALID_OPERATION},
      {"an invalid value", [] { gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), GLint(-1)); },
       GL_INVALID_OPERATION},
  });
  // The first call would have stored 1 had it been let through, so the default 4 proves the
  // refusal.
  EXPECT_EQ(pixelStoreValue(GL_PACK_ALIGNMENT), 4);
}

/// Every name of the table, pack then unpack.
const std::vector<GLenum>& everyPixelStoreName() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. A name added for one direction needs its counterpart in the other.
  static const std::vector<GLenum> names = {
      GL_PACK_SWAP_BYTES,       GL_PACK_LSB_FIRST,
      GL_PACK_ROW_LENGTH,       GL_PACK_SKIP_ROWS,
      GL_PACK_SKIP_PIXELS,      GL_PACK_ALIGNMENT,
      GL_PACK_SKIP_IMAGES,      GL_PACK_IMAGE_HEIGHT,
      GL_PACK_COMPRESSED_BLOCK_WIDTH,   GL_PACK_COMPRESSED_BLOCK_HEIGHT,
      GL_PACK_COMPRESSED_BLOCK_DEPTH,   GL_PACK_COMPRESSED_BLOCK_SIZE,
      GL_UNPACK_SWAP_BYTES,     GL_UNPACK_LSB_FIRST,
      GL_UNPACK_ROW_LENGTH,     GL_UNPACK_SKIP_ROWS,
      GL_UNPACK_SKIP_PIXELS,    GL_UNPACK_ALIGNMENT,
      GL_UNPACK_SKIP_IMAGES,    GL_UNPACK_IMAGE_HEIGHT,
      GL_UNPACK_COMPRESSED_BLOCK_WIDTH, GL_UNPACK_COMPRESSED_BLOCK_HEIGHT,
      GL_UNPACK_COMPRESSED_BLOCK_DEPTH, GL_UNPACK_COMPRESSED_BLOCK_SIZE,
  };
  return names;
}

class Gles3PixelStoreDriverTest : public PixelStoreCalls {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

class Gles1PixelStoreDriverTest : public PixelStoreCalls {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

// Stores 1 under every name, since 1 is at once a legal alignment, a legal length, skip or block
// value, and a true boolean. The two refused calls at the end show that the context still checks
// values and names. Callers can rely on every name reading 1 afterwards.
void PixelStoreCalls::expectEveryNameAccepted() {
  for (GLenum name : everyPixelStoreName()) {
    gl("glPixelStorei", name, GLint(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << name;
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glPixelStorei", GLenum(GL_TEXTURE_2D), GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(Gles3PixelStoreDriverTest, EveryNameIsAccepted) {
  expectEveryNameAccepted();
  // The defaults are 4 for the alignment and 0 for the row length, so reading 1 for both shows
  // that the calls stored something and did not merely raise no error.
  EXPECT_EQ(pixelStoreValue(GL_UNPACK_ALIGNMENT), 1);
  EXPECT_EQ(pixelStoreValue(GL_PACK_ROW_LENGTH), 1);
}

TEST_F(Gles1PixelStoreDriverTest, EveryNameIsAccepted) {
  expectEveryNameAccepted();
  // A value other than the default 4 again tells a real store from a call that was accepted and
  // ignored.
  EXPECT_EQ(pixelStoreValue(GL_UNPACK_ALIGNMENT), 1);
}

} // namespace
} // namespace qa::test
