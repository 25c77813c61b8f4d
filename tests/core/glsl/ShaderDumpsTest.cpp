// The shader dumps and the replacement reader, each run against a dump
// directory the test makes under the test temporary directory and removes:
// the directory walk, the NOS block and its field rules per stage, the
// output modes, the platform text and its files, and replacement sources.
#include "core/glsl/ShaderDumps.h"

#include "core/glsl/ShaderPlatform.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace {

// Used by nftw with FTW_DEPTH, so a directory is already empty when it gets here. A nonzero result
// ends the walk.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

// A fresh directory of the test's own, removed with everything in it; the
// settings the units are handed name it as the dump directory.
class DumpDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "qa_shader_dumps_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    directory = root + "/";
    values = defaultSettings();
    // The setting is a plain pointer into this string, so the string must stay unchanged and alive
    // for as long as the settings are used.
    values.OGL_debugOutputDirPath = directory.c_str();
    // Mode 1 sends the dumps to the log file, which most tests below read back.
    values.OGL_GLSLFElog = 1;
  }
  void TearDown() override { ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

  // A missing file reads as an empty string, the same as an empty one. Tests that must tell the
  // two apart also ask exists().
  std::string contents(const std::string &path) const {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  bool exists(const std::string &path) const {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0;
  }
  // The stream closes on return, so the text is on disk before the code under test opens the file.
  // An existing file is replaced.
  void write(const std::string &path, const std::string &text) const {
    std::ofstream file(path, std::ios::binary);
    file << text;
  }

  std::string root;
  std::string directory;
  SettingsValues values;
};

//===-- The dump directory --------------------------------------------------===//

TEST_F(DumpDirectoryTest, TheWalkMakesEachMissingDirectoryAndKeepsTheSettingsForm) {
  // The rows own their strings, so the pointers handed to the settings below stay valid through
  // the loop.
  struct Case {
    const char *what;
    std::string setting;
    std::string expected;
  } cases[] = {
      {"nested, with a trailing slash", directory + "a/b/c/", directory + "a/b/c/"},
      {"without a trailing slash none is added", directory + "d/e", directory + "d/e"},
      {"a doubled slash", directory + "f//g/", directory + "f//g/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    values.OGL_debugOutputDirPath = c.setting.c_str();
    DumpPath path;
    prepareDumpDirectory(values, path);
    EXPECT_EQ(std::string(path.text), c.expected);
    // The stored length must agree with the text, because later appends go by it.
    EXPECT_EQ(path.length, c.expected.size());
    // The path is looked up exactly as given. A doubled slash counts as a single one there, so
    // "f//g/" finds the directory g inside f.
    struct stat status = {};
    ASSERT_EQ(::stat(c.expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
  }
}

TEST_F(DumpDirectoryTest, APathThroughAFileOrPastPosition1022GivesTheCurrentDirectory) {
  write(directory + "plain", "x");
  // Components of 200 characters, so no single name is too long.
  auto longPath = [&](size_t total) {
    // Adds names of up to 200 characters with slashes between them until the path has exactly the
    // wanted length. From a 40-character directory to 1022, four rounds of 201 reach 844 and a
    // last name of 178 fills the rest.
    std::string path = directory;
    while (path.size() < total) {
      const size_t room = total - path.size();
      path += std::string(std::min<size_t>(200, room), 'p');
      if (path.size() < total)
        path += '/';
    }
    return path;
  };
  // The last two rows sit on either side of the limit. Positions count from 0, so 1022 characters
  // end at position 1021 and are accepted, while one more gives the empty path. A regular file
  // fails at the end of the path as it does in the middle.
  struct Case {
    const char *what;
    std::string setting;
    bool empty;
  } cases[] = {
      {"through a regular file", directory + "plain/sub/", true},
      {"a regular file at the end", directory + "plain", true},
      {"the last character at position 1021", longPath(1022), false},
      {"a character at position 1022", longPath(1023), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    values.OGL_debugOutputDirPath = c.setting.c_str();
    DumpPath path;
    prepareDumpDirectory(values, path);
    // Failure leaves an empty text and length 0, not the part of the path walked so far. File
    // names appended to it are then relative to the current directory.
    EXPECT_EQ(std::string(path.text), c.empty ? std::string() : c.setting);
    EXPECT_EQ(path.length == 0, c.empty);
  }
}

TEST(DumpPath, AnAppendThatWouldNotFitChangesNothing) {
  DumpPath path;
  const std::string head(1000, 'h');
  // Fills 1000 of the 1024 bytes. Another 24 characters would need 1025 with the terminator, so
  // they are refused whole, while 23 end at length 1023 and fit exactly.
  ASSERT_TRUE(path.append(head.c_str()));
  EXPECT_FALSE(path.append(std::string(24, 't').c_str())) << "1024 bytes leave no room for the terminator";
  EXPECT_EQ(std::string(path.text), head);
  EXPECT_TRUE(path.append(std::string(23, 't').c_str()));
  EXPECT_EQ(path.length, 1023u);
}

//===-- NOS blocks ----------------------------------------------------------===//

// The stage defaults as the draw-state record's description gives them:
// every byte 0 but the hull's InputControlPointsCount of 3 (bits 4-9 of the
// u16 at 196) and the fragment's "LINEAR" with "Src0AlphaDisable" (0x13 at
// 200) and RenderTargetsBlendStateMask 254.
NosRecord defaultRecord(uint8_t stage) {
  // The tests rely on a new record being all zero, so only the stages with other defaults are
  // edited.
  NosRecord record;
  // 3 << 4 is 0x30. The count's low four bits lie in byte 196, and its upper two, in byte 197,
  // stay zero.
  if (stage == 1)
    record.bytes[196] = 3 << 4;
  if (stage == 4) {
    record.bytes[200] = 0x13;
    record.bytes[203] = 254;
  }
  return record;
}

// Stores the lowest byte first whatever the host's order: 0xDEADBEEF at offset 200 becomes EF BE
// AD DE in bytes 200 to 203.
void putU32(NosRecord &record, uint32_t offset, uint32_t value) {
  for (uint32_t b = 0; b < 4; ++b)
    record.bytes[offset + b] = uint8_t(value >> (8 * b));
}

// Builds the text expected of one dump: the head names the stage and any label, and an empty line
// closes the block.
std::string block(const std::string &head, const std::string &fields) {
  return head + " with NOS:\n______ nos begin ______\n" + fields + "------- nos end -------\n\n";
}

TEST_F(DumpDirectoryTest, AnAllDefaultRecordPrintsThatBetweenTheMarkers) {
  const char *names[] = {"VS", "TCS", "TES", "GS", "FS", "CS"};
  std::string expected;
  // The index is the stage number, so the order of the names above matters. All six dumps go to
  // one file, which must hold them in call order.
  for (uint8_t stage = 0; stage < 6; ++stage) {
    dumpNosRecord(nullptr, defaultRecord(stage), stage, values);
    expected += block(std::string("compiling ") + names[stage], "//all fields default\n");
  }
  EXPECT_EQ(contents(directory + "GLSLFE.log"), expected) << "every block appended to the log file";
}

TEST_F(DumpDirectoryTest, ALabelIsCopiedAsWrittenNeverUsedAsAFormat) {
  // Taken as a format, this label would read arguments that do not exist, and %n would write
  // through one of them.
  dumpNosRecord("%s%n%x", defaultRecord(4), 4, values);
  EXPECT_EQ(contents(directory + "GLSLFE.log"),
            block("compiling FS labeled: '%s%n%x'", "//all fields default\n"));
}

// One row of the field table. The edits replace whole bytes of the stage's default record, so an
// edit must repeat any default that shares its byte and should stay unprinted.
struct FieldCase {
  const char *what;
  uint8_t stage;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  std::string lines;
};

TEST(NosDifferences, EachStagePrintsTheFieldsThatDifferFromItsDefault) {
  // Common fields come first: the enables in byte 0, 32 planar formats of four bytes from 4, 32
  // conversion modes from 132 and 32 swizzle modes from 164. Thus offset 12 is PlanarYUVFormat[2]
  // and 195 is ColorSpaceSwizzleMode[31]. The stage's own fields start at 196, where the same bits
  // mean different things: 0x52 holds the hull count 5 from bit 4 up, while 0x0B holds the domain
  // count 5 from bit 1 up. Hull 0x35 keeps the default 3, so no count is printed.
  const FieldCase cases[] = {
      {"vertex flags, an attribute format and the clip mask",
       0,
       {{196, 0x05}, {203, 21}, {216, 0x0F}},
       "VertexFormatConversionEnable=1\nUserClipPlanesEnable=1\nVertexAttribFormat[3]=INT_10F_11F_11F_REV\n"
       "UserClipPlaneEnableMask=0x0000000f\n"},
      {"a vertex attribute format without a name", 0, {{215, 22}}, "VertexAttribFormat[15]=\n"},
      {"hull topology and control points", 1, {{196, 0x52}}, "TriangleTopologyEmulate=1\nInputControlPointsCount=0x00000005\n"},
      {"hull colour clamp and isolines", 1, {{196, 0x35}}, "VertexColorClampDisable=1\nIsolinesTopologyEmulate=1\n"},
      {"domain control points and clip mask",
       2,
       {{196, 0x0B}, {203, 0x80}},
       "VertexColorClampDisable=1\nInputControlPointsCount=0x00000005\nUserClipPlaneEnableMask=0x80000000\n"},
      {"geometry clip planes", 3, {{196, 0x02}, {200, 0x01}}, "UserClipPlanesEnable=1\nUserClipPlaneEnableMask=0x00000001\n"},
      {"fragment modes",
       4,
       {{200, 0xA4}},
       "ColorInterpolationMode=LINEARCENTROID\nSrc0AlphaDisable=0\nYInvertedEnable=1\nSampleMaskOutputDisable=1\n"},
      {"fragment blending and sample shading",
       4,
       {{201, 0xFE}},
       "BlendEquationAdvancedMode=HSL_LUMINOSITY\nBlendEquationAdvancedMSAAEnable=1\n"
       "MinSampleShadingWithCoverageMaskEnable=1\nMinSampleShadingEnable=1\n"},
      {"fragment masks and render-target format",
       4,
       {{202, 0x03}, {203, 0x0F}, {204, 0x02}},
       "RenderTargetsPropagationMask=0x00000003\nRenderTargetsBlendStateMask=0x0000000f\nYUVRenderTargetFormat=NV12\n"},
      {"an interpolation mode without a name", 4, {{200, 0x19}}, "ColorInterpolationMode=\n"},
      {"compute indirect groups", 5, {{196, 0x01}}, "ThreadGroupsCountIndirectEnable=1\n"},
      {"planar formats follow their enable",
       3,
       {{0, 0x01}, {12, 3}},
       "PlanarTexturesEnable=1\nPlanarYUVFormat[2]=NV21\n"},
      {"planar formats without their enable are not printed", 0, {{4, 2}, {8, 1}}, ""},
      {"conversion and swizzle modes follow their enable",
       5,
       {{0, 0x02}, {132, 2}, {195, 1}},
       "ColorSpaceConversionEnable=1\nColorSpaceConversionMode[0]=BT709\nColorSpaceSwizzleMode[31]=ZYXW\n"},
      {"conversion modes without their enable are not printed", 4, {{133, 3}, {170, 1}}, ""},
      {"a stage field of another stage's layout is not printed", 5, {{200, 0xFF}}, ""},
  };
  for (const FieldCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from the defaults means that only the edited bytes can differ, so any extra printed
    // line is an error.
    NosRecord record = defaultRecord(c.stage);
    for (const auto &edit : c.bytes)
      record.bytes[edit.first] = edit.second;
    const NosRecord defaults = defaultRecord(c.stage);
    DumpText text;
    // The defaults are passed for comparison, and the true asks for values after the names.
    printNosDifferences(record, &defaults, c.stage, true, text);
    EXPECT_EQ(std::string(text.data()), c.lines);
  }
}

TEST(NosDifferences, WithoutDefaultsEveryFieldPrintsAndWithoutValuesOnlyItsName) {
  // With no defaults there is nothing to compare with, so every field prints. The arrays appear
  // too, although both of their enables are 0 in this record: 2 enables, 96 array entries and the
  // compute field make 99 lines.
  std::string expected = "PlanarTexturesEnable\nColorSpaceConversionEnable\n";
  for (const char *array : {"PlanarYUVFormat", "ColorSpaceConversionMode", "ColorSpaceSwizzleMode"})
    for (int i = 0; i < 32; ++i)
      expected += std::string(array) + "[" + std::to_string(i) + "]\n";
  DumpText compute;
  printNosDifferences(NosRecord{}, nullptr, 5, false, compute);
  EXPECT_EQ(std::string(compute.data()), expected + "ThreadGroupsCountIndirectEnable\n");

  DumpText planar;
  // The planar printer covers just the fields common to all stages, so its text is the one above
  // without the compute line.
  printPlanarFields(NosRecord{}, nullptr, false, planar);
  EXPECT_EQ(std::string(planar.data()), expected);

  NosRecord geometry;
  // Offset 200 holds the geometry stage's clip mask. Its four different bytes check the byte order
  // of the printed number.
  putU32(geometry, 200, 0xDEADBEEF);
  DumpText values;
  printNosDifferences(geometry, nullptr, 3, true, values);
  const std::string text = values.data();
  EXPECT_NE(text.find("PlanarYUVFormat[31]=NONE\n"), std::string::npos);
  const std::string tail = "VertexColorClampDisable=0\nUserClipPlanesEnable=0\nUserClipPlaneEnableMask=0xdeadbeef\n";
  // Without this check a shorter text would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  DumpText none;
  // Stage 5 is the highest. A number past it gives an empty text, without even the common fields.
  printNosDifferences(NosRecord{}, nullptr, 6, true, none);
  EXPECT_TRUE(none.empty()) << "no stage above 5";
}

//===-- Output modes --------------------------------------------------------===//

TEST_F(DumpDirectoryTest, TheLogSettingChoosesTheFileStandardOutputOrNothing) {
  NosRecord vertex;
  vertex.bytes[196] = 0x02;
  // Each mode dumps twice, so the doubled text shows that both outputs are appended to and not
  // overwritten.
  const std::string text = block("compiling VS", "VertexColorClampDisable=1\n");
  struct Case {
    int32_t mode;
    std::string file;
    std::string output;
  } cases[] = {{1, text + text, ""}, {2, "", text + text}, {3, "", ""}, {-1, "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // The log is appended to, so what an earlier row left must go before the next one is measured.
    std::remove((directory + "GLSLFE.log").c_str());
    values.OGL_GLSLFElog = c.mode;
    ::testing::internal::CaptureStdout();
    dumpNosRecord(nullptr, vertex, 0, values);
    dumpNosRecord(nullptr, vertex, 0, values);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    // Checked apart from the contents, because a mode that writes nothing must not leave an empty
    // file either.
    EXPECT_EQ(exists(directory + "GLSLFE.log"), !c.file.empty());
    EXPECT_EQ(contents(directory + "GLSLFE.log"), c.file);
  }
}

TEST_F(DumpDirectoryTest, TheLogFileNameIsASetting) {
  values.OGL_GLSLFElogFileName = "other.txt";
  dumpNosRecord(nullptr, defaultRecord(2), 2, values);
  // Only the name changes: the file still lands in the dump directory, and the default name is not
  // written as well.
  EXPECT_EQ(contents(directory + "other.txt"), block("compiling TES", "//all fields default\n"));
  EXPECT_FALSE(exists(directory + "GLSLFE.log"));
}

// The current directory is the test's own while the dumps fall back to it.
class CurrentDirectoryTest : public DumpDirectoryTest {
protected:
  void SetUp() override {
    // The base makes the directory that this set-up then enters.
    DumpDirectoryTest::SetUp();
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
  }
  void TearDown() override {
    // The test leaves its directory before the base removes it. Otherwise the process would go on
    // in a deleted directory and the next getcwd would fail.
    EXPECT_EQ(::chdir(previous), 0);
    DumpDirectoryTest::TearDown();
  }
  char previous[4096] = {};
};

TEST_F(CurrentDirectoryTest, ADirectoryThroughARegularFileSendsTheDumpsToTheCurrentDirectory) {
  write(directory + "plain", "x");
  // The setting needs "plain" to be a directory, but it is a regular file, so the walk cannot get
  // past it.
  const std::string setting = directory + "plain/dumps/";
  values.OGL_debugOutputDirPath = setting.c_str();
  dumpNosRecord(nullptr, defaultRecord(0), 0, values);
  // The current directory is the test's root, so a log found here was written relative to it.
  EXPECT_EQ(contents(directory + "GLSLFE.log"), block("compiling VS", "//all fields default\n"));
  EXPECT_EQ(contents(directory + "plain"), "x");
}

TEST_F(CurrentDirectoryTest, AnEmptySettingUsesTheDefaultDirectoryUnderTheCurrentOne) {
  // An empty setting is not the same as a failed walk: here the default directory is created below
  // the current one and the log goes into it. Since the fixture changed into its own root, that
  // tree is removed with the test.
  values.OGL_debugOutputDirPath = "";
  dumpNosRecord(nullptr, defaultRecord(5), 5, values);
  EXPECT_EQ(contents(directory + "Zarel/OGLShaderDump/GLSLFE.log"), block("compiling CS", "//all fields default\n"));
}

//===-- Platform text -------------------------------------------------------===//

// A GPU of the simulation: family 11 render core, product 7, GT2, with a
// few feature bits and distinct counts.
struct SimulatedPlatform {
  // The body sets what the tests look at. The member initialisers below run before it, so
  // everything not named here is zero.
  SimulatedPlatform() {
    platform.eProductFamily = ProductFamily(7);
    platform.ePCHProductFamily = 3;
    platform.eDisplayCoreFamily = CoreFamily(10);
    platform.eRenderCoreFamily = CoreFamily(11);
    platform.ePlatformType = PlatformType(255);
    // Printed in decimal, so the expected text has 6422.
    platform.usDeviceID = 0x1916;
    platform.usRevId = 7;
    platform.usDeviceID_PCH = 40;
    platform.usRevId_PCH = 2;
    platform.eGTType = GtType(1);
    adapter.featureBits[0] = 0xA1; // FtrDesktop, FtrGT1, FtrGT2
    adapter.featureBits[1] = 0x48; // FtrGTL, FtrSGTPVSKUStrapPresent
    adapter.featureBits[2] = 0x41; // FtrGTC, FtrPooledEuEnabled
    // The counts take neighbouring but different values, so two exchanged fields show up as two
    // wrong lines.
    adapter.EUCount = 100;
    adapter.ThreadCount = 101;
    adapter.SliceCount = 102;
    adapter.SubSliceCount = 103;
    // The field prints as a signed number, so all bits set give -1.
    adapter.IsDynamicallyPopulated = 0xFFFFFFFF;
    adapter.TotalPsThreadsWindowerRange = 105;
    adapter.TotalVsThreads = 106;
    adapter.TotalGsThreads = 107;
    adapter.TotalDsThreads = 108;
    adapter.TotalHsThreads = 109;
    adapter.MaxEuPerSubSlice = 110;
    adapter.EuCountPerPoolMax = 111;
    adapter.EuCountPerPoolMin = 112;
    adapter.MaxSlicesSupported = 113;
    adapter.MaxSubSlicesSupported = 114;
    adapter.workaroundBits = 0x02;
  }
  PLATFORM platform = {};
  SQzuAdapterInfo adapter = {};
};

// getline drops the line ends, so the result does not show whether the last line had one.
// Comparing whole strings covers that.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

// Spells the text by hand for SimulatedPlatform, so the two must be changed together. The
// adapter's features, counts and workarounds come first and the platform fields last.
std::string expectedPlatformText() {
  const char *features[] = {"FtrDesktop=1", "FtrChannelSwizzlingXOREnabled=0", "FtrGtBigDie=0", "FtrGtMediumDie=0",
                            "FtrGtSmallDie=0", "FtrGT1=1", "FtrGT1_5=0", "FtrGT2=1", "FtrGT3=0", "FtrGT4=0",
                            "FtrDWKM0M1Platform=0", "FtrGTL=1", "FtrGTM=0", "FtrGTH=0", "FtrSGTPVSKUStrapPresent=1",
                            "FtrGTA=0", "FtrGTC=1", "FtrGTX=0", "Ftr5Slice=0", "FtrGpGpuMidThreadLevelPreempt=0",
                            "FtrIoMmuPageFaulting=0", "FtrWddm2Svm=0", "FtrPooledEuEnabled=1"};
  std::string text;
  for (const char *line : features)
    text += std::string(line) + "\n";
  text += "EUCount=100\nThreadCount=101\nSliceCount=102\nSubSliceCount=103\nIsDynamicallyPopulated=-1\n"
          "TotalPsThreadsWindowerRange=105\nTotalVsThreads=106\nTotalGsThreads=107\nTotalDsThreads=108\n"
          "TotalHsThreads=109\nMaxEuPerSubSlice=110\nEuCountPerPoolMax=111\nEuCountPerPoolMin=112\n"
          "MaxSlicesSupported=113\nMaxSubSlicesSupported=114\n";
  text += "WaResourceFormatCheck=0\nWaDisableUnsafeArithmeticOperationRefactoring=1\n";
  text += "eProductFamily=FENNARD_G\nePCHProductFamily=NXTR\neDisplayCoreFamily=ORV7_5\neRenderCoreFamily=ORV8\n"
          "ePlatformType=ALL\nusDeviceID=6422\nusRevId=7\nusDeviceID_PCH=40\nusRevId_PCH=2\neGTType=GT2\n";
  return text;
}

TEST(PlatformText, TheFieldsOfASimulatedGpuPrintLineByLineInOrder) {
  const SimulatedPlatform gpu;
  DumpText text;
  formatPlatformText(gpu.platform, gpu.adapter, text);
  const std::vector<std::string> printed = linesOf(text.data());
  const std::vector<std::string> expected = linesOf(expectedPlatformText());
  // The sizes are compared first because the loop below indexes both lists by the same number.
  // Going line by line points at the field that is wrong.
  ASSERT_EQ(printed.size(), expected.size()) << text.data();
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(printed[i], expected[i]) << "line " << i;

  // The text is formed from the platform and adapter parts alone, so the other two members can be
  // null.
  ShaderPlatformBlock block = {gpu.platform, gpu.adapter, nullptr, nullptr};
  DumpText of;
  formatPlatformTextOf(&block, of);
  EXPECT_EQ(std::string(of.data()), expectedPlatformText());
  DumpText none;
  // A null block is accepted and gives an empty text.
  formatPlatformTextOf(nullptr, none);
  EXPECT_TRUE(none.empty());
}

TEST(PlatformText, AValueWithoutANameLeavesTheNextFieldOnTheSameLine) {
  // A value without a name prints neither a name nor a line end, so the next field joins its line.
  // Product family 28 has a name although 26 and 29 have none, so a range check would not do. The
  // GT type is the last field, so there the text just stops.
  struct Case {
    const char *what;
    // The lambdas capture nothing and so convert to this plain function pointer.
    void (*edit)(PLATFORM &);
    std::string expected;
  } cases[] = {
      {"product family 24", [](PLATFORM &p) { p.eProductFamily = ProductFamily(24); },
       "eProductFamily=ePCHProductFamily=NXTR\n"},
      {"product family 26", [](PLATFORM &p) { p.eProductFamily = ProductFamily(26); },
       "eProductFamily=ePCHProductFamily=NXTR\n"},
      {"product family 28", [](PLATFORM &p) { p.eProductFamily = ProductFamily(28); },
       "eProductFamily=WENDREL LP\nePCHProductFamily=NXTR\n"},
      {"product family 29", [](PLATFORM &p) { p.eProductFamily = ProductFamily(29); },
       "eProductFamily=ePCHProductFamily=NXTR\n"},
      {"controller family 10", [](PLATFORM &p) { p.ePCHProductFamily = 10; },
       "ePCHProductFamily=eDisplayCoreFamily=ORV7_5\n"},
      {"render core 13", [](PLATFORM &p) { p.eRenderCoreFamily = CoreFamily(13); },
       "eRenderCoreFamily=ePlatformType=ALL\n"},
      {"platform type 4", [](PLATFORM &p) { p.ePlatformType = PlatformType(4); }, "ePlatformType=usDeviceID=6422\n"},
      {"platform type 3", [](PLATFORM &p) { p.ePlatformType = PlatformType(3); }, "ePlatformType=TABLET\n"},
      {"GT type 18 ends the text without a line end", [](PLATFORM &p) { p.eGTType = GtType(18); },
       "usRevId_PCH=2\neGTType="},
      {"GT type 17", [](PLATFORM &p) { p.eGTType = GtType(17); }, "eGTType=UNDEFINED\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every row edits a new platform, so one row's change does not reach the next.
    SimulatedPlatform gpu;
    c.edit(gpu.platform);
    DumpText text;
    formatPlatformText(gpu.platform, gpu.adapter, text);
    EXPECT_NE(std::string(text.data()).find(c.expected), std::string::npos) << text.data();
  }
}

TEST_F(DumpDirectoryTest, ThePlatformBlockIsDumpedBetweenItsMarkers) {
  const SimulatedPlatform gpu;
  const ShaderPlatformBlock block = {gpu.platform, gpu.adapter, nullptr, nullptr};
  dumpPlatformInfo(block, values);
  EXPECT_EQ(contents(directory + "GLSLFE.log"),
            "______ PlatformInfo begin ______\n" + expectedPlatformText() + "------- PlatformInfo end -------\n\n");
}

// The platform files are numbered per process: this is the only test of
// the program that writes them.
TEST_F(DumpDirectoryTest, TwoInspectedBinariesWriteThePlatformFilesNumbered0And1) {
  const SimulatedPlatform gpu;
  uint8_t record[kPlatformInfoSize];
  // The record is the platform's bytes followed directly by the adapter's, built by copying as a
  // reader of a binary would find them.
  std::memcpy(record, &gpu.platform, sizeof gpu.platform);
  std::memcpy(record + sizeof gpu.platform, &gpu.adapter, sizeof gpu.adapter);
  // The inspection's handler reads the process's settings.
  const char *previous = settings().OGL_debugOutputDirPath;
  // These settings belong to the whole process, so the old pointer is put back before the results
  // are checked. Left in place, it would point into a string that ends with this test.
  settings().OGL_debugOutputDirPath = directory.c_str();
  // 99 is one byte short of the accepted size. The refusal uses up no number, since the first
  // accepted record still gets file 0.
  EXPECT_EQ(dumpPlatformInfoRecord(record, 99), 0) << "a short record is refused without a file";
  EXPECT_EQ(dumpPlatformInfoRecord(record, 100), 1);
  EXPECT_EQ(dumpPlatformInfoRecord(record, 100), 1);
  settings().OGL_debugOutputDirPath = previous;
  EXPECT_EQ(contents(directory + "PlatformInfo0.glp"), expectedPlatformText());
  EXPECT_EQ(contents(directory + "PlatformInfo1.glp"), expectedPlatformText());
  // Must be checked before the next call, which creates this very file.
  EXPECT_FALSE(exists(directory + "PlatformInfo2.glp"));
  // This call takes its settings as an argument but shares the counter, so it gets number 2. The
  // answer is the bare file name without the directory.
  EXPECT_STREQ(dumpPlatformInfoFile(record, values).text, "PlatformInfo2.glp") << "the name written is answered";
  EXPECT_EQ(contents(directory + "PlatformInfo2.glp"), expectedPlatformText());
}

//===-- Replacement sources -------------------------------------------------===//

TEST_F(DumpDirectoryTest, NumberedFilesOfTheHashStandInForTheSource) {
  // The zero bytes within the hash, the leading one included, check that the name keeps all 16
  // lower-case hex digits.
  const uint64_t hash = 0x00AB00CD00EF0012ull;
  const std::string prefix = directory + "VS_asm00ab00cd00ef0012_";
  // Files are read from number 0 up to the first missing one, so 3.GLSL after a gap is ignored.
  // Each gets a line end after it: "void main() {}\n" becomes two line ends, and an empty file 0
  // becomes "\n". A directory named 1.GLSL exists but cannot be read, and that drops the text of
  // file 0 too.
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> directories;
    const char *expected;
  } cases[] = {
      {"files 0 and 1, each followed by a line end",
       {{"0.GLSL", "#version 330"}, {"1.GLSL", "void main() {}\n"}, {"3.GLSL", "after a gap"}},
       {},
       "#version 330\nvoid main() {}\n\n"},
      {"without file 0 nothing is read", {{"1.GLSL", "void main() {}"}}, {}, nullptr},
      {"a file that cannot be read cancels it all", {{"0.GLSL", "#version 330"}}, {"1.GLSL"}, nullptr},
      {"an empty file 0 still counts", {{"0.GLSL", ""}}, {}, "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &file : c.files)
      write(prefix + file.first, file.second);
    for (const std::string &name : c.directories)
      ASSERT_EQ(::mkdir((prefix + name).c_str(), 0700), 0);
    // Starts at a value that no row expects, so the 0 after a failure must have been written by
    // the call.
    uint32_t length = 99;
    char *text = loadReplacementShaderSource(hash, "VS", &length, values);
    if (c.expected) {
      ASSERT_NE(text, nullptr);
      // The length leaves out the terminator, which is checked separately below.
      EXPECT_EQ(std::string(text, length), c.expected);
      EXPECT_EQ(text[length], '\0');
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(length, 0u);
    }
    // The caller owns the returned block and releases it with free, which also accepts the null of
    // a failed load.
    std::free(text);
    // The rows share one prefix, so a file left behind would count for the next row.
    for (const auto &file : c.files)
      std::remove((prefix + file.first).c_str());
    for (const std::string &name : c.directories)
      ::rmdir((prefix + name).c_str());
  }
  // File 0 exists for this stage and hash, so both lookups below fail only because the stage name
  // or the last digit of the hash differs.
  write(prefix + "0.GLSL", "vertex");
  uint32_t length = 0;
  EXPECT_EQ(loadReplacementShaderSource(hash, "PS", &length, values), nullptr) << "another stage's files";
  EXPECT_EQ(loadReplacementShaderSource(hash + 1, "VS", &length, values), nullptr) << "another hash's files";
}

} // namespace
} // namespace qa
