// The keys a link compiles its first variants for, through the loaded
// driver: the vertex stage's key is the hardware context's vertex image,
// so the vertex colour clamp glClampColor writes into that image reaches
// the draw-state record of the next link's vertex compile ("OGL_GLSLFElog"
// prints each compiled variant's record, leaving out the fields at their
// default value, which for this one is clamping).
#include "tests/support/ShaderCompileContext.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex =
    "#version 120\nattribute vec4 p;\nvoid main() { gl_FrontColor = p; gl_Position = p; }\n";
constexpr const char* kFragment = "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n";
constexpr GLenum kClampVertexColor = 0x891A;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LinkStageKeysDriver : public ShaderCompileContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_debugOutputDirPath", directory}, {"OGL_GLSLFElog", "1"}};
  }

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "qa_link_keys_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    directory = root + "/";
    ShaderCompileContext::SetUp();
  }
  void TearDown() override {
    ShaderCompileContext::TearDown();
    ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  /// Links a new vertex and fragment program and answers the record its
  /// vertex compile logged.
  std::string linkAndReadVertexRecord() {
    const size_t logged = contents(logPath()).size();
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kFragment));
    linkExpectingSuccess(program);
    const std::string added = contents(logPath()).substr(logged);
    const size_t begin = added.find("compiling VS with NOS:\n");
    const size_t end = added.find("------- nos end -------\n", begin);
    EXPECT_NE(begin, std::string::npos) << added;
    return begin == std::string::npos ? std::string() : added.substr(begin, end - begin);
  }

  std::string logPath() const { return directory + "GLSLFE.log"; }

  std::string root;
  std::string directory;
};

TEST_F(LinkStageKeysDriver, TheVertexKeyOfALinkFollowsTheVertexColourClamp) {
  const std::string clampOff = "VertexColorClampDisable=1\n";
  const struct Step {
    const char* what;
    GLenum clamp;
    bool clamped;
  } steps[] = {
      {"GL_TRUE", GL_TRUE, true},
      {"GL_FALSE", GL_FALSE, false},
      {"GL_FIXED_ONLY on the window's fixed-point buffers", GL_FIXED_ONLY, true},
  };
  for (const Step& step : steps) {
    gl("glClampColor", kClampVertexColor, step.clamp);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    const std::string record = linkAndReadVertexRecord();
    ASSERT_NE(record.find("______ nos begin ______\n"), std::string::npos) << step.what;
    EXPECT_EQ(record.find(clampOff) == std::string::npos, step.clamped) << step.what << "\n" << record;
  }
}

} // namespace
} // namespace qa::test
