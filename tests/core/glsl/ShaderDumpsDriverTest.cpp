// The dumps, the replacement sources and the stage interface pass through
// the loaded driver: glCompileShader picks up a replacement file of the
// dump directory, glLinkProgram reaches the back end's link slot once with
// the vertex and fragment modules, and "OGL_GLSLFElog" 1 leaves the
// platform block and one NOS block per compiled variant in the log file.
// Every file lives in a directory the test makes and removes, given to the
// driver through "OGL_debugOutputDirPath".
#include "platform/backend/Zivido.h"
#include "tests/support/LittleEndianBytes.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The vertex output v is the fragment input v, so the two shaders below link into one program.
constexpr const char* kDumpedVertex = "#version 330\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
constexpr const char* kDumpedFragment = "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";

// Callback for nftw. std::remove handles files and empty directories alike, and a nonzero result
// stops the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// A file that cannot be opened gives an empty string, so a missing log fails on its text and not
// on an exception.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The search goes on one character past each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

/// A context whose dump directory is a fresh one of the test's own.
class DumpingContext : public ShaderCompileContext {
protected:
  // Joins the dump directory with whatever a derived fixture adds through extraSettings, so a
  // fixture states only what is special to it.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> overrides = {{"OGL_debugOutputDirPath", directory}};
    for (const auto& extra : extraSettings())
      overrides.push_back(extra);
    return overrides;
  }
  virtual std::vector<std::pair<std::string, std::string>> extraSettings() const { return {}; }

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "qa_dumps_XXXXXX";
    // mkdtemp writes the final name over the X characters in place, which is why it gets the
    // string's own writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // The trailing slash lets file names be appended directly.
    directory = root + "/";
    // The base set-up runs last, so that settingOverrides already has the directory to name when
    // the context is made.
    ShaderCompileContext::SetUp();
  }
  void TearDown() override {
    // The context is torn down first and its directory removed after. FTW_DEPTH visits the
    // contents before the directory holding them, and FTW_PHYS keeps the walk from following
    // symbolic links.
    ShaderCompileContext::TearDown();
    ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  std::string root;
  std::string directory;
  StandInBackEnd backEnd;
};

class ReplacedSources : public DumpingContext {
  std::vector<std::pair<std::string, std::string>> extraSettings() const override {
    return {{"OGL_enableShaderReplace", "1"}};
  }
};

TEST_F(ReplacedSources, glCompileShaderCompilesTheReplacementOfTheSourcesHash) {
  // The source calls an undeclared function, so a successful compile can only come from the
  // replacement files.
  const std::string broken = "#version 330\nvoid main() { broken(); }\n";
  std::vector<uint8_t> bytes(broken.begin(), broken.end());
  // The hash is taken over the source padded with zero bytes to a multiple of four: these 39
  // characters become 40 bytes.
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  // Sixteen hex digits and the terminator.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(referenceByteHash(bytes)));
  const std::string prefix = directory + "VS_asm" + hash + "_";
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the compile looks for them.
  std::ofstream(prefix + "0.GLSL") << "#version 330";
  std::ofstream(prefix + "1.GLSL") << "void main() { gl_Position = vec4(0.0); }";

  const GLuint shader = compiled(GL_VERTEX_SHADER, broken.c_str());
  const CompileOutcome outcome = outcomeOf(shader);
  EXPECT_EQ(outcome.status, 1) << outcome.log;
  char text[256] = {};
  gl("glGetShaderSource", shader, GLsizei(sizeof text), static_cast<GLsizei*>(nullptr), text);
  // Neither file ends in a line end, yet each piece here has one: the reader adds it. The query
  // also shows that the shader's stored source was replaced, not just the text compiled.
  EXPECT_STREQ(text, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n");
  EXPECT_EQ(compile(GL_FRAGMENT_SHADER, broken).status, 0) << "no file for the fragment stage: its source stays";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

class LinkSlot : public DumpingContext {};

TEST_F(LinkSlot, AVertexAndFragmentLinkMakesOneSlot3CallCarryingBothModules) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  // The setter is looked up through the back end's own handle, so it configures the library
  // instance whose calls are counted below.
  auto setLinkConfig = reinterpret_cast<void (*)(const ZividoLinkConfig*)>(dlsym(backEnd.handle, "zividoSetLinkConfig"));
  ASSERT_NE(setLinkConfig, nullptr);
  // Clears the earlier record, so the counts below belong to this link alone.
  backEnd.reset();
  // The slot rewrites each stage-flag word it receives: the compiles that
  // follow show which modules it had.
  ZividoLinkConfig config = {};
  // Entry 0 is the vertex stage and entry 4 the fragment stage. The other entries stay zero, so
  // only these two words are rewritten.
  config.rewriteFlags[0] = config.rewriteFlags[4] = 1;
  config.stageFlags[0] = 0xA5000000;
  config.stageFlags[4] = 0x5A000000;
  setLinkConfig(&config);

  GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kDumpedVertex));
  gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kDumpedFragment));
  linkExpectingSuccess(program);
  EXPECT_EQ(backEnd.callsOf(3), 1u);
  ASSERT_EQ(backEnd.compileRequests(), 2u);
  const uint32_t expected[] = {0xA5000000, 0x5A000000};
  for (uint32_t r = 0; r < 2; ++r) {
    uint8_t request[ZIVIDO_REQUEST_SIZE];
    ASSERT_GE(backEnd.request(r, request), 0);
    uint32_t stageFlags;
    // The flag word lies at byte 16 of a plain byte buffer. memcpy reads it without assuming
    // alignment.
    std::memcpy(&stageFlags, request + 16, sizeof stageFlags);
    // The marker values tie each request to its stage: the vertex module is compiled first, the
    // fragment module second.
    EXPECT_EQ(stageFlags, expected[r]) << "request " << r;
  }
  // A zeroed config clears both rewrite entries again for links made later in the process.
  setLinkConfig(&(config = ZividoLinkConfig{}));
}

class LoggedDumps : public DumpingContext {
  std::vector<std::pair<std::string, std::string>> extraSettings() const override {
    return {{"OGL_GLSLFElog", "1"}};
  }
};

TEST_F(LoggedDumps, TheLogHoldsThePlatformBlockThenOneNosBlockPerCompiledVariant) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const std::string logPath = directory + "GLSLFE.log";
  // What creating the context logged is kept as a baseline. The log grows by appending, so the
  // text past this length is what the link adds.
  const std::string atContext = contents(logPath);
  const std::string begin = "______ PlatformInfo begin ______\n";
  ASSERT_EQ(atContext.compare(0, begin.size(), begin), 0) << atContext;
  EXPECT_EQ(occurrences(atContext, begin), 1u) << "one platform block for the process's first context";
  EXPECT_NE(atContext.find("------- PlatformInfo end -------\n\n"), std::string::npos);
  // The leading line end makes sure the field starts a line of its own.
  EXPECT_NE(atContext.find("\neRenderCoreFamily=ORV9\n"), std::string::npos) << atContext;

  // From here the back end counts only this program's compiles, which the number of NOS blocks
  // must match.
  backEnd.reset();
  GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kDumpedVertex));
  gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kDumpedFragment));
  linkExpectingSuccess(program);
  const std::string added = contents(logPath).substr(atContext.size());
  EXPECT_EQ(occurrences(added, "______ nos begin ______\n"), backEnd.compileRequests());
  EXPECT_EQ(occurrences(added, "------- nos end -------\n\n"), backEnd.compileRequests());
  EXPECT_EQ(backEnd.compileRequests(), 2u);
  const size_t vertex = added.find("compiling VS with NOS:\n");
  const size_t fragment = added.find("compiling FS with NOS:\n");
  EXPECT_NE(vertex, std::string::npos) << added;
  EXPECT_NE(fragment, std::string::npos) << added;
  EXPECT_LT(vertex, fragment) << "in compile order";
}

} // namespace
} // namespace qa::test
