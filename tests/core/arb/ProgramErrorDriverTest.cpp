//===- tests/core/arb/ProgramErrorDriverTest.cpp - The error string query -===//
//
// glGetString(GL_PROGRAM_ERROR_STRING_ARB) as an application reaches it
// through the loaded driver: a new context answers the empty text of its
// error record and records no error.
//
//===----------------------------------------------------------------------===//
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <string>

namespace qa::test {
namespace {

class ProgramErrorString : public LoadedContext,
                           public ::testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }
  const char* errorString() {
    return reinterpret_cast<const char*>(
        gl<const GLubyte*>("glGetString", GLenum(GL_PROGRAM_ERROR_STRING_ARB)));
  }
};

TEST_P(ProgramErrorString, IsEmptyBeforeAnyLoad) {
  const char* text = errorString();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Contexts, ProgramErrorString,
                         ::testing::Values(ContextRequest::compat(2, 1), ContextRequest::compat(4, 4),
                                           ContextRequest::core(4, 4)));

} // namespace
} // namespace qa::test
