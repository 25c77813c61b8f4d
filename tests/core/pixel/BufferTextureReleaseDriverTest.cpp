// The buffer a buffer texture samples, through the loaded driver: the
// texture holds the buffer after its name is deleted and lets it go with
// the texture. The buffer's store is a kernel object of a size no other
// object has; a freed store is kept for reuse, so whether it was let go
// shows in a new buffer of the same size: it takes the freed store, or
// needs a second one while the first is still held.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

class BufferTextureReleaseDriverTest : public LoadedContext {
protected:
  static constexpr size_t kStoreBytes = (size_t(5) << 20) + 3 * 4096;

  /// A new buffer of the store's size (its name).
  static GLuint newStoreSizedBuffer() {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(kStoreBytes), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    return buffer;
  }

  /// Live kernel objects of the store's size or more.
  size_t liveStores() {
    size_t count = 0;
    for (uint64_t size : kernel().liveObjectSizes())
      count += size >= kStoreBytes;
    return count;
  }

  /// A buffer texture over a new buffer of kStoreBytes whose name is deleted at
  /// once; the texture's name.
  static GLuint textureOverAnOrphanedBuffer() {
    GLuint buffer = 0, texture = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
    const std::vector<uint8_t> bytes(kStoreBytes, 0x3C);
    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), texture);
    gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA8), buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl<GLboolean>("glIsBuffer", buffer), GLboolean(GL_FALSE));
    return texture;
  }

  static GLint textureBufferSize() {
    GLint size = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_BUFFER), GLint(0), GLenum(GL_TEXTURE_BUFFER_SIZE), &size);
    return size;
  }
};

TEST_F(BufferTextureReleaseDriverTest, TheTextureKeepsItsBufferUntilTheTextureIsDeleted) {
  ASSERT_EQ(liveStores(), 0u);
  const GLuint texture = textureOverAnOrphanedBuffer();
  EXPECT_EQ(textureBufferSize(), GLint(kStoreBytes)) << "the buffer lives on in the texture";
  gl("glFinish");
  EXPECT_EQ(liveStores(), 1u) << "held by the texture";
  gl("glDeleteTextures", GLsizei(1), &texture);
  gl("glFinish");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLuint next = newStoreSizedBuffer();
  gl("glFinish");
  EXPECT_EQ(liveStores(), 1u) << "the new buffer takes the store the texture let go";
  gl("glDeleteBuffers", GLsizei(1), &next);
}

} // namespace
} // namespace qa::test
