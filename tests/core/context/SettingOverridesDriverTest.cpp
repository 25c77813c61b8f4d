// String settings given as overrides are copied when the driver loads; the
// copies go with the driver when it is unloaded, so the leak checker finds
// nothing of them once the library has left the process.
#include "tests/support/LoadedContext.h"

namespace qa::test {
namespace {

class StringOverrideDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResDumpFilter", "no-such-surface"}, {"OGL_screenshotFrameRange", "1-2"}};
  }
};

TEST_F(StringOverrideDriverTest, TheDriverWorksAndUnloadsWithStringOverrides) {
  EXPECT_NE(gl<const GLubyte *>("glGetString", GLenum(GL_VERSION)), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
