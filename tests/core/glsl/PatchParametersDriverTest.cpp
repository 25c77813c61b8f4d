// Through the loaded driver: the patch-parameter entry points and their
// aliases check their name and range on a desktop core context and on an
// OpenGL ES 3.1 context, where glPrimitiveBoundingBox is reached too.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

constexpr GLfloat kLevels[4] = {2.0f, 3.0f, 4.0f, 5.0f};

class PatchParametersContext : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

class PatchParametersGlesContext : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(PatchParametersContext, NamesAndCountsAreChecked) {
  checkErrors({
      {"33 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(33)); }, GL_INVALID_VALUE},
      {"0 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(0)); }, GL_INVALID_VALUE},
      {"32 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(32)); }, GL_NO_ERROR},
      {"1 vertex", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(1)); }, GL_NO_ERROR},
      {"a level through the integer form",
       [] { gl("glPatchParameteri", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), GLint(1)); }, GL_INVALID_ENUM},
      {"inner levels", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), kLevels); },
       GL_NO_ERROR},
      {"outer levels", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), kLevels); },
       GL_NO_ERROR},
      {"the count through the float form", [] { gl("glPatchParameterfv", GLenum(GL_PATCH_VERTICES), kLevels); },
       GL_INVALID_ENUM},
  });
}

// A null array of levels is not read (GL asks for no error there); the
// name check still comes first.
TEST_F(PatchParametersContext, ANullLevelArrayIsNotRead) {
  const GLfloat* none = nullptr;
  checkErrors({
      {"null inner levels", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), none); },
       GL_NO_ERROR},
      {"null outer levels", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), none); },
       GL_NO_ERROR},
      {"null with a bad name", [none] { gl("glPatchParameterfv", GLenum(GL_PATCH_VERTICES), none); },
       GL_INVALID_ENUM},
  });
}

TEST_F(PatchParametersGlesContext, TheAliasesAndTheBoxReachTheSameChecks) {
  checkErrors({
      {"EXT, 33 vertices", [] { gl("glPatchParameteriEXT", GLenum(GL_PATCH_VERTICES), GLint(33)); },
       GL_INVALID_VALUE},
      {"OES, 32 vertices", [] { gl("glPatchParameteriOES", GLenum(GL_PATCH_VERTICES), GLint(32)); }, GL_NO_ERROR},
      {"core name, 0 vertices", [] { gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(0)); },
       GL_INVALID_VALUE},
      {"EXT float form, bad name", [] { gl("glPatchParameterfvEXT", GLenum(GL_PATCH_VERTICES), kLevels); },
       GL_INVALID_ENUM},
      {"OES float form, outer levels",
       [] { gl("glPatchParameterfvOES", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), kLevels); }, GL_NO_ERROR},
      {"a box with its corners swapped",
       [] {
         gl("glPrimitiveBoundingBox", 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
       },
       GL_NO_ERROR},
      {"the EXT box", [] { gl("glPrimitiveBoundingBoxEXT", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f); },
       GL_NO_ERROR},
  });
}

} // namespace
} // namespace qa::test
