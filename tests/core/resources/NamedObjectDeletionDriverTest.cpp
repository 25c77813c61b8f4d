// A named call's object deleted by another context between its lookup and
// its core, through the loaded driver: two desktop contexts share their
// objects, and the moment the driver announces a lookup (the host's
// qa_named_object_looked_up), the second context deletes the name on a
// thread of its own. The call must still finish on a live object: under
// AddressSanitizer a core that ran on a freed buffer, framebuffer,
// texture or assembly program fails the test.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

/// The kinds of the driver's announcement.
constexpr uint32_t kBufferKind = 0, kFramebufferKind = 1, kTextureKind = 3, kArbProgramKind = 4;

struct ArmedDeletion {
  std::mutex mutex;
  uint32_t kind = 0;
  std::function<void(uint32_t)> remove;
};

ArmedDeletion& armed() {
  static ArmedDeletion instance;
  return instance;
}

} // namespace

// Runs the armed deletion once, for the first announcement of its kind.
extern "C" __attribute__((visibility("default"))) void qa_named_object_looked_up(uint32_t kind, uint32_t name) {
  std::function<void(uint32_t)> remove;
  {
    ArmedDeletion& a = armed();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.remove || a.kind != kind) return;
    remove.swap(a.remove);
  }
  remove(name);
}

namespace qa::test {
namespace {

class NamedObjectDeletionDriver : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    other = createContext(request(), Context);
    ASSERT_NE(other, nullptr) << CreateError;
  }
  void TearDown() override {
    disarm();
    if (other) core_->destroyContext(other);
    LoadedContext::TearDown();
  }

  /// The next announcement of \p kind deletes its name in the other
  /// context, through \p deleter ("glDeleteBuffers"...), before the call
  /// goes on; the count of deletions is kept.
  void arm(uint32_t kind, const char* deleter) {
    ArmedDeletion& a = armed();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.kind = kind;
    a.remove = [this, deleter](uint32_t name) {
      std::thread([this, deleter, name] {
        if (core_->bindContext(other, nullptr, nullptr) != 1) return;
        gl(deleter, GLsizei(1), &name);
        deletedError = glError();
        core_->unbindContext(other);
        ++deletions;
      }).join();
    };
  }
  static void disarm() {
    ArmedDeletion& a = armed();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.remove = nullptr;
  }

  static GLuint generated(const char* gen) {
    GLuint name = 0;
    gl(gen, GLsizei(1), &name);
    return name;
  }

  DriContextHandle* other = nullptr;
  int deletions = 0;
  GLenum deletedError = GL_INVALID_INDEX;
};

TEST_F(NamedObjectDeletionDriver, ABufferDeletedMeanwhileStaysAliveForTheCall) {
  const GLuint buffer = generated("glGenBuffers");
  const GLubyte bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  gl("glNamedBufferDataEXT", buffer, GLsizeiptr(16), static_cast<const void*>(bytes), GLenum(GL_DYNAMIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  arm(kBufferKind, "glDeleteBuffers");
  gl("glNamedBufferSubDataEXT", buffer, GLintptr(4), GLsizeiptr(8), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(deletedError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", buffer), GLboolean(GL_FALSE)) << "the name went with the other context's call";
}

TEST_F(NamedObjectDeletionDriver, AFramebufferDeletedMeanwhileStaysAliveForTheAttach) {
  const GLuint framebuffer = generated("glGenFramebuffers");
  const GLuint texture = generated("glGenTextures");
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  // The first call makes the framebuffer; the second is the one whose
  // framebuffer goes.
  gl("glNamedFramebufferParameteriEXT", framebuffer, GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), GLint(8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  arm(kFramebufferKind, "glDeleteFramebuffers");
  gl("glNamedFramebufferTexture2DEXT", framebuffer, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", framebuffer), GLboolean(GL_FALSE));
  gl("glDeleteTextures", GLsizei(1), &texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the texture outlived the framebuffer that held it";
}

TEST_F(NamedObjectDeletionDriver, ATextureDeletedMeanwhileStaysAliveForTheAttachAndTheMipmaps) {
  const GLuint framebuffer = generated("glGenFramebuffers");
  struct Case {
    const char* what;
    std::function<void(GLuint)> call;
  } cases[] = {
      {"an attach", [framebuffer](GLuint texture) {
         gl("glNamedFramebufferTexture2DEXT", framebuffer, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
            GLint(0));
       }},
      {"mipmaps by name", [](GLuint texture) { gl("glGenerateTextureMipmapEXT", texture, GLenum(GL_TEXTURE_2D)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint texture = generated("glGenTextures");
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), 0u);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    deletions = 0;
    arm(kTextureKind, "glDeleteTextures");
    c.call(texture);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(gl<GLboolean>("glIsTexture", texture), GLboolean(GL_FALSE));
  }
  // Detaching drops what the attach held of the deleted texture.
  gl("glNamedFramebufferTexture2DEXT", framebuffer, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), 0u, GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The named program setters and string load write into the program after
// the table's lock is gone; the other context's deletion must not free it
// under them. The program is bound nowhere, so the lookup's reference is
// all that keeps it once the name is deleted.
TEST_F(NamedObjectDeletionDriver, AnAssemblyProgramDeletedMeanwhileStaysAliveForTheWrite) {
  const std::string text = "!!ARBvp9.9\nEND";
  struct Case {
    const char* what;
    std::function<void(GLuint)> call;
    GLenum error;
  } cases[] = {
      {"one local parameter", [](GLuint program) {
         gl("glNamedProgramLocalParameter4fEXT", program, GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(2), 1.f, 2.f, 3.f,
            4.f);
       }, GL_NO_ERROR},
      {"several local parameters", [](GLuint program) {
         const GLfloat values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         gl("glNamedProgramLocalParameters4fvEXT", program, GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), GLsizei(2),
            values);
       }, GL_NO_ERROR},
      {"a string load", [&text](GLuint program) {
         gl("glNamedProgramStringEXT", program, GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB),
            GLsizei(text.size()), static_cast<const void*>(text.data()));
       }, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = generated("glGenProgramsARB");
    gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), program);
    gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), 0u);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    deletions = 0;
    arm(kArbProgramKind, "glDeleteProgramsARB");
    c.call(program);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(deletedError, GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl<GLboolean>("glIsProgramARB", program), GLboolean(GL_FALSE));
  }
}

} // namespace
} // namespace qa::test
