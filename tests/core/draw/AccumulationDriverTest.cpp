// glAccum through the loaded driver: the loader's configurations have no
// accumulation buffer, so every operation is refused, after the checks
// that come before that one.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa::test {
namespace {

using AccumulationDriver = LoadedContext;

TEST_F(AccumulationDriver, WithoutAnAccumulationBufferEveryOperationIsRefused) {
  checkErrors({
      {"GL_ACCUM", [] { gl("glAccum", GLenum(0x0100), 1.0f); }, GL_INVALID_OPERATION},
      {"GL_RETURN", [] { gl("glAccum", GLenum(0x0102), 1.0f); }, GL_INVALID_OPERATION},
      {"an unknown operation", [] { gl("glAccum", GLenum(0x0105), 1.0f); }, GL_INVALID_OPERATION},
  });
  checkErrorsInsideBeginEnd({{"glAccum", [] { gl("glAccum", GLenum(0x0104), 1.0f); }, GL_INVALID_OPERATION}});
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  gl("glAccum", GLenum(0x0100), 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "discard returns first";
}

} // namespace
} // namespace qa::test
