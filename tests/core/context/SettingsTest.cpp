// The settings block: defaults, the environment and configuration-file
// overrides, the access check and the echo.
#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qa {
namespace {

// A test's own environment, configuration file and echo sink.
class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qa-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    configPath_ = dir_ + "/3d.conf";
    // The lookup and echo callbacks are plain function pointers without a user argument, so they
    // reach the running test through this static pointer. It has to be set before the first load.
    current_ = this;
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory. A test that puts anything
    // else into dir_ has to delete it itself before it ends.
    std::remove(configPath_.c_str());
    rmdir(dir_.c_str());
    current_ = nullptr;
  }

  // Each call truncates the file, so a second call replaces the first text. The temporary stream
  // closes at the end of the statement, which puts the text on disk before a following load.
  void writeConfig(const std::string& text) { std::ofstream(configPath_) << text; }
  void grantAccess() { environment_["OGL_userName"] = QA_SETTINGS_ACCESS_VALUE; }

  // The result points into configPath_ and is valid only while that string is unchanged.
  SettingsSources sources(bool withEnvironment = true) {
    return {configPath_.c_str(), withEnvironment ? lookup : nullptr, collectEcho};
  }

  // Loads into a fresh zeroed block on each call, so a test can change its environment and load
  // again without seeing earlier values, and the process-wide block stays untouched.
  SettingsValues load(bool withEnvironment = true) {
    SettingsBlock block{};
    loadSettingsInto(block, sources(withEnvironment));
    EXPECT_EQ(block.loaded, 1u);
    return block.values;
  }

  // A name that is set to empty text yields "" and an absent one yields null; the tests depend on
  // that difference. The pointer belongs to the map entry and lasts until the entry is changed or
  // cleared.
  static const char* lookup(const char* name) {
    auto it = current_->environment_.find(name);
    return it == current_->environment_.end() ? nullptr : it->second.c_str();
  }
  static void collectEcho(const char* line) { current_->echo_.push_back(line); }

  static SettingsFixture* current_;
  std::string dir_, configPath_;
  std::map<std::string, std::string> environment_;
  std::vector<std::string> echo_;
};
SettingsFixture* SettingsFixture::current_ = nullptr;

TEST(SettingsTable, RowsMatchTheirFieldsAndDefaults) {
  const SettingEntry* table = settingsTable();
  // Fatal on mismatch, since the last-row check and the loop index by this count. Adding or
  // removing a setting means changing the number here.
  ASSERT_EQ(kSettingCount, 803u);
  EXPECT_STREQ(table[0].name, "OGL_dumpShaderSourceBeforeCompilation");
  EXPECT_STREQ(table[kSettingCount - 1].name, "OGL_support_GLX_ARB_create_context_robustness");
  for (size_t i = 0; i < kSettingCount; ++i) {
    EXPECT_EQ(std::strncmp(table[i].name, "OGL_", 4), 0) << table[i].name;
    if (i > 0) {
      // Strictly increasing fields mean that no two rows share one and that the rows keep the
      // order of the fields.
      EXPECT_GT(table[i].field, table[i - 1].field) << table[i].name;
    }
  }
  const SettingsValues& d = defaultSettings();
  EXPECT_EQ(d.OGL_maxTextureUnits, 65535);
  EXPECT_EQ(d.OGL_disableLowPrecisionVxc, -1);
  EXPECT_EQ(d.OGL_enableAIL, 1);
  EXPECT_EQ(d.OGL_shaderCompilerOverride, -1);
  EXPECT_STREQ(d.OGL_shaderSourceDirectory, "C:/Zarel/VXC/shaders");
  EXPECT_STREQ(d.OGL_enableShaderCacheForProcess, "@");
  EXPECT_EQ(d.OGL_support_GL_KHR_debug, 1);
  EXPECT_EQ(d.OGL_compileForDebugging, 0);
}

// A variable that is set but empty still counts as an override. OGL_enableAIL becomes 0 although
// both the file and the default say 1, and the directory becomes empty instead of /from/file or
// the default.
TEST_F(SettingsFixture, EnvironmentWinsOverTheFileAndEmptyHidesIt) {
  grantAccess();
  writeConfig("OGL_vsync 5\nOGL_enableAIL 1\nOGL_shaderSourceDirectory /from/file\n");
  environment_["OGL_vsync"] = "7";
  environment_["OGL_enableAIL"] = "";
  environment_["OGL_shaderSourceDirectory"] = "";
  SettingsValues v = load();
  EXPECT_EQ(v.OGL_vsync, 7);
  EXPECT_EQ(v.OGL_enableAIL, 0);
  EXPECT_STREQ(v.OGL_shaderSourceDirectory, "");
}

// The commented line and the bare name without a value are both passed over. The indented,
// tab-separated line is then the first complete match, so OGL_vsync is 2, the words after it are
// dropped and the later 3 loses. OGL_flushCountHi is not in the file and keeps its default of -1.
TEST_F(SettingsFixture, FileLinesFirstCompleteMatchWins) {
  grantAccess();
  writeConfig(
      "# OGL_flushCountLo 9\n"
      "OGL_vsync\n"
      "   OGL_vsync\t2 extra words\n"
      "OGL_vsync 3\n"
      "OGL_vsyncX 4\n"
      "OGL_flushCountLo 11\n");
  SettingsValues v = load();
  EXPECT_EQ(v.OGL_vsync, 2);
  EXPECT_EQ(v.OGL_flushCountLo, 11);
  EXPECT_EQ(v.OGL_flushCountHi, -1);
}

// The same text goes through an integer row and a boolean row. 0x100000000 tells them apart: its
// low 32 bits are zero, so the integer is 0, while the boolean is 1 because the wide value is
// tested before it is narrowed. 0xffffffff narrows to -1.
TEST_F(SettingsFixture, NumericTextsConvertLikeStrtolBaseZero) {
  struct Case {
    const char* text;
    int32_t integer;
    int32_t boolean;
  } cases[] = {
      {"0x10", 16, 1}, {"010", 8, 1},        {"-1", -1, 1},  {"7abc", 7, 1},
      {"abc", 0, 0},   {"  42", 42, 1},      {"0", 0, 0},    {"0xffffffff", -1, 1},
      {"0x100000000", 0, 1},
  };
  for (const Case& c : cases) {
    environment_.clear();
    grantAccess();
    environment_["OGL_flushCountLo"] = c.text;
    environment_["OGL_compileForDebugging"] = c.text;
    SettingsValues v = load();
    EXPECT_EQ(v.OGL_flushCountLo, c.integer) << c.text;
    EXPECT_EQ(v.OGL_compileForDebugging, c.boolean) << c.text;
  }
}

// One row is tried from the environment and the other from the file, with access granted, and both
// keep their defaults.
TEST_F(SettingsFixture, FixedRowsAreNeverOverridden) {
  grantAccess();
  environment_["OGL_maxTextureUnits"] = "3";
  writeConfig("OGL_support_GL_KHR_debug 0\n");
  SettingsValues v = load();
  EXPECT_EQ(v.OGL_maxTextureUnits, 65535);
  EXPECT_EQ(v.OGL_support_GL_KHR_debug, 1);
}

// Any non-empty text turns the echo on, even "0"; an empty one does not. The lines show converted
// values, so 0x10 prints as 16 and the boolean 5 as 1. Their order is not that of the environment
// map, which would put OGL_GLSLFElogFileName first.
TEST_F(SettingsFixture, EchoLinesOnlyWhenTheSwitchHasAValue) {
  grantAccess();
  environment_["OGL_vsync"] = "0x10";
  environment_["OGL_compileForDebugging"] = "5";
  environment_["OGL_GLSLFElogFileName"] = "fe.log";
  environment_["OGL_dumpEnvVariables"] = "";
  load();
  EXPECT_TRUE(echo_.empty());

  environment_["OGL_dumpEnvVariables"] = "0";
  load();
  std::vector<std::string> expected = {"ENV OGL_compileForDebugging = 1\n",
                                       "ENV OGL_vsync = 16\n",
                                       "ENV OGL_GLSLFElogFileName = fe.log\n"};
  EXPECT_EQ(echo_, expected);
}

// Values from both sources are cut to 63 characters. The line with the 300-character key comes
// first to show that an overlong line does not spoil the reading of the next one.
TEST_F(SettingsFixture, LongValuesArriveCutTo63Characters) {
  grantAccess();
  std::string longValue(100, 'v');
  std::string longKey(300, 'k');
  writeConfig(longKey + " 1\nOGL_memTrcFileName " + longValue + "\n");
  environment_["OGL_debugOutputDirPath"] = longValue;
  SettingsValues v = load();
  EXPECT_EQ(std::string(v.OGL_memTrcFileName), longValue.substr(0, 63));
  EXPECT_EQ(std::string(v.OGL_debugOutputDirPath), longValue.substr(0, 63));

  // The cut follows the caller's buffer: five bytes hold four characters and the terminator.
  char small[5];
  ASSERT_TRUE(readConfigFileValueAt(configPath_.c_str(), "OGL_memTrcFileName", small, sizeof small));
  EXPECT_STREQ(small, "vvvv");
}

// The last case is the right value with one character appended, so a comparison of the prefix
// alone would fail here. The auxiliary key is behind the same check.
TEST_F(SettingsFixture, FailedAccessCheckOverridesNothing) {
  struct Case {
    const char* userName;
  } cases[] = {{nullptr}, {""}, {"somebody"}, {QA_SETTINGS_ACCESS_VALUE "x"}};
  for (const Case& c : cases) {
    environment_.clear();
    // Null stands for an unset variable and must not be assigned to a std::string.
    if (c.userName) environment_["OGL_userName"] = c.userName;
    environment_["OGL_vsync"] = "3";
    environment_[QA_SETTINGS_AUX_KEY] = "1";
    SettingsValues v = load();
    EXPECT_EQ(v.OGL_vsync, -1) << (c.userName ? c.userName : "(unset)");
    EXPECT_EQ(v.OGL_auxEnableCcsUnifiedResource, -1);
  }
  EXPECT_FALSE(settingsAccessGranted(nullptr));
  EXPECT_TRUE(settingsAccessGranted(QA_SETTINGS_ACCESS_VALUE));
}

// The text is converted and narrowed to 32 bits before it is compared with 1. So 0x100000001
// counts as 1, "1abc" stops at the letter, and 2 leaves the default of -1.
TEST_F(SettingsFixture, AuxKeyTurnsOnTheUnifiedResourceWhenItConvertsToOne) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"1", 1}, {"01", 1}, {"1abc", 1}, {"2", -1}, {"0x100000001", 1}};
  for (const Case& c : cases) {
    environment_.clear();
    grantAccess();
    environment_[QA_SETTINGS_AUX_KEY] = c.text;
    SettingsValues v = load();
    EXPECT_EQ(v.OGL_auxEnableCcsUnifiedResource, c.expected) << c.text;
  }
  EXPECT_TRUE(echo_.empty());
}

// The process's own environment carries an override that an unprivileged
// process applies; a privileged one reads the file alone.
TEST_F(SettingsFixture, PrivilegedProcessTakesOnlyTheFile) {
  // The access value is in the file so that the check passes in both cases, including the one
  // where the environment is not read.
  writeConfig(std::string("OGL_userName ") + QA_SETTINGS_ACCESS_VALUE + "\nOGL_flushCountHi 4\n");
  // This has to be the real environment: settingsSourcesOfProcess does not use the fixture's
  // lookup.
  ASSERT_EQ(setenv("OGL_vsync", "3", 1), 0);
  const struct {
    bool privileged;
    int32_t vsync;
  } cases[] = {{false, 3}, {true, -1}};
  for (const auto& c : cases) {
    SettingsBlock block{};
    testing::internal::CaptureStderr();
    loadSettingsInto(block, settingsSourcesOfProcess(configPath_.c_str(), c.privileged));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(block.values.OGL_vsync, c.vsync) << "privileged " << c.privileged;
    EXPECT_EQ(block.values.OGL_flushCountHi, 4) << "privileged " << c.privileged;
  }
  // Without this the variable would outlive the test and be seen by later tests in the same
  // process.
  unsetenv("OGL_vsync");
}

// On failure the buffer is left as it was, so the caller's earlier content survives.
TEST_F(SettingsFixture, MissingFileMeansNoFileValues) {
  char value[8] = "keep";
  EXPECT_FALSE(readConfigFileValueAt((dir_ + "/absent").c_str(), "OGL_vsync", value, sizeof value));
  EXPECT_STREQ(value, "keep");
}

TEST_F(SettingsFixture, ExecutableBaseName) {
  std::string link = dir_ + "/exe";
  // symlink only stores the text, so the target does not have to be installed.
  ASSERT_EQ(symlink("/usr/bin/glxgears", link.c_str()), 0);
  char name[64];
  getExecutableBaseNameFrom(link.c_str(), name, sizeof name);
  EXPECT_STREQ(name, "glxgears");
  char shortName[5];
  getExecutableBaseNameFrom(link.c_str(), shortName, sizeof shortName);
  EXPECT_STREQ(shortName, "glxg");
  char untouched[8] = "before";
  getExecutableBaseNameFrom((dir_ + "/none").c_str(), untouched, sizeof untouched);
  EXPECT_STREQ(untouched, "before");
  // TearDown could not remove the directory with the link still in it.
  unlink(link.c_str());
}

// Needs a process in which nothing has called loadSettings yet. The fixture's tests keep to this
// by loading into blocks of their own.
TEST(Settings, ProcessBlockLoadsOnceAndReportsItself) {
  SettingsBlock& block = settingsBlock();
  EXPECT_EQ(block.loaded, 0u);
  EXPECT_EQ(settings().OGL_maxTextureUnits, 0);  // zeros before the first load
  // Two threads load at once; each finds the block loaded when it returns.
  int32_t seen[2] = {};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&seen, i] {
      loadSettings();
      // Each thread writes its own element, and the array is read only after both joins, so no
      // lock is needed.
      seen[i] = settings().OGL_maxTextureUnits;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(seen[0], 65535);
  EXPECT_EQ(seen[1], 65535);
  EXPECT_EQ(block.loaded, 1u);
  EXPECT_EQ(settings().OGL_maxTextureUnits, 65535);
  // 12 marks the block: a second load that did its work again would put 65535 back. The changed
  // value stays for the rest of the process.
  settings().OGL_maxTextureUnits = 12;
  loadSettings();
  EXPECT_EQ(settings().OGL_maxTextureUnits, 12);
}

}  // namespace
}  // namespace qa
