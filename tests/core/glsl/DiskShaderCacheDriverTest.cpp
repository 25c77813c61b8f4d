// The disk shader cache behind glLinkProgram of the loaded driver, with
// "OGL_disableShaderCache" 0 and the password-entry lookup answered with a
// temporary home: a second link of the same shaders is answered from the
// files without a back-end request, a forked child that loads the driver
// afresh gets the program from the files, and a program answered from the
// cache gives glGetProgramBinary the length GL_PROGRAM_BINARY_LENGTH
// reports. A damaged entry links normally and stays; with the cache off
// nothing is written.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"
#include "tests/support/TemporaryHome.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kCachedVertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + offset; }\n";
constexpr const char* kCachedFragment = "#version 330\nuniform vec4 tint;\nout vec4 colour;\n"
                                  "void main() { colour = tint; }\n";

std::string cacheDirectory() { return currentTemporaryHome() + "/.config/zarel/gfx_cache/"; }

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The path of the cache files without their suffix: the one ".idx" file
/// of the cache directory.
std::string cacheBaseName() {
  std::string found;
  if (DIR* dir = opendir(cacheDirectory().c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".idx") == 0)
        found = cacheDirectory() + name.substr(0, name.size() - 4);
    }
    closedir(dir);
  }
  return found;
}

bool exists(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

class DiskCacheLinks : public ShaderCompileContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableShaderCache", cacheSetting}};
  }

  void SetUp() override {
    holdTemporaryHome(true);
    ShaderCompileContext::SetUp();
  }

  void TearDown() override {
    ShaderCompileContext::TearDown();
    holdTemporaryHome(false);
  }

  GLuint linkedProgram() { return linkedOf({{GL_VERTEX_SHADER, kCachedVertex}, {GL_FRAGMENT_SHADER, kCachedFragment}}); }

  /// glGetProgramBinary's length for a buffer of GL_PROGRAM_BINARY_LENGTH
  /// bytes; -1 when the call failed.
  static GLint binaryLength(GLuint program) {
    const GLint length = programParameter(program, GL_PROGRAM_BINARY_LENGTH);
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 1));
    GLsizei written = -1;
    GLenum format = 0;
    gl("glGetProgramBinary", program, GLsizei(length), &written, &format, static_cast<void*>(bytes.data()));
    return glError() == GL_NO_ERROR ? written : -1;
  }

  std::string cacheSetting = "0";
};

TEST_F(DiskCacheLinks, TheSecondLinkOfTheSameShadersIsAnsweredFromTheFiles) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  linkedProgram();
  EXPECT_GT(backEnd.compileRequests(), 0u);
  ASSERT_TRUE(exists(cacheDirectory())) << cacheDirectory();

  backEnd.reset();
  const GLuint again = linkedProgram();
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "answered from the disk cache";
  EXPECT_EQ(programInfoLog(again), "");
  const GLint reported = programParameter(again, GL_PROGRAM_BINARY_LENGTH);
  EXPECT_GT(reported, 0);
  EXPECT_EQ(binaryLength(again), reported);
}

// A stored program whose bytes were damaged is refused by the binary
// reader: the link runs normally, and its store keeps the first entry.
TEST_F(DiskCacheLinks, AnEntryThatFailsToLoadLinksNormallyAndStays) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  linkedProgram();
  const std::string base = cacheBaseName();
  ASSERT_FALSE(base.empty());
  const std::vector<uint8_t> index = fileBytes(base + ".idx");
  uint32_t offset = 0, length = 0;
  for (size_t at = 6; at + 20 <= index.size(); at += 20) {
    uint32_t recordLength = 0, recordOffset = 0;
    std::memcpy(&recordLength, &index[at + 10], 4);
    std::memcpy(&recordOffset, &index[at + 14], 4);
    if (recordLength > length) {
      length = recordLength;
      offset = recordOffset;
    }
  }
  ASSERT_GT(length, 5u) << "the linked program went to the data file";
  const int fd = open((base + ".sch").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t byte = 0;
  ASSERT_EQ(pread(fd, &byte, 1, off_t(offset + length / 2)), 1);
  byte ^= 0x5A;
  ASSERT_EQ(pwrite(fd, &byte, 1, off_t(offset + length / 2)), 1);
  close(fd);

  backEnd.reset();
  const GLuint again = linkedProgram();
  EXPECT_GT(backEnd.compileRequests(), 0u) << "the linker ran";
  EXPECT_EQ(programInfoLog(again), "");
  EXPECT_EQ(fileBytes(base + ".idx"), index) << "the first entry stays";
}

// The child unloads the driver it inherited and loads it again, so its
// cache is read from the files the parent wrote.
TEST_F(DiskCacheLinks, AForkedChildGetsTheProgramFromTheFiles) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const GLuint parent = linkedProgram();
  const GLint parentLength = programParameter(parent, GL_PROGRAM_BINARY_LENGTH);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ShaderCompileContext::TearDown();
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      _exit(2);
    backEnd.reset();
    const GLuint program = linkedProgram();
    if (programParameter(program, GL_LINK_STATUS) != 1)
      _exit(3);
    if (backEnd.compileRequests() != 0)
      _exit(4);
    if (binaryLength(program) != parentLength)
      _exit(5);
    ShaderCompileContext::TearDown();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2 set-up, 3 link, 4 back-end request, 5 binary length";
}

class DiskCacheOff : public DiskCacheLinks {
protected:
  void SetUp() override {
    cacheSetting = "-1";
    DiskCacheLinks::SetUp();
  }
};

TEST_F(DiskCacheOff, EveryLinkRunsTheLinkerAndNothingIsWritten) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  for (int round = 0; round < 2; ++round) {
    backEnd.reset();
    linkedProgram();
    EXPECT_GT(backEnd.compileRequests(), 0u) << round;
  }
  EXPECT_FALSE(exists(currentTemporaryHome() + "/.config")) << "the cache was never opened";
}

} // namespace
} // namespace qa::test
