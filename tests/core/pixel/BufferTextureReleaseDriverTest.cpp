// The buffer a buffer texture samples, through the loaded driver: the
// texture holds the buffer after its name is deleted and lets it go with
// the texture or with the context. Under the sanitizers a reference kept
// shows as a leak and one dropped too early as a use after free.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

class BufferTextureReleaseDriverTest : public LoadedContext {
protected:
  /// A buffer texture over a new 256-byte buffer whose name is deleted at
  /// once; the texture's name.
  static GLuint textureOverAnOrphanedBuffer() {
    GLuint buffer = 0, texture = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
    const std::vector<uint8_t> bytes(256, 0x3C);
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
  const GLuint texture = textureOverAnOrphanedBuffer();
  EXPECT_EQ(textureBufferSize(), 256) << "the buffer lives on in the texture";
  gl("glDeleteTextures", GLsizei(1), &texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(BufferTextureReleaseDriverTest, TheContextsTeardownReleasesTheBufferOfALiveTexture) {
  textureOverAnOrphanedBuffer();
  EXPECT_EQ(textureBufferSize(), 256);
}

} // namespace
} // namespace qa::test
