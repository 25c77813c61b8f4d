// The compile driver: result codes and logs with a scripted parse stage,
// the source dump, and the source hash.
#include "core/glsl_fe/GlslFrontEnd.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

/// A parse stage whose outcome the test scripts.
class ScriptedStage : public ParseStage {
public:
  // A false return ends the compile before popScopesToBuiltinLevel is reached, but
  // resetAfterCompile is still called; PreparationFailureIsCode5 checks both counters.
  bool prepareParse(TypeTable &types) override {
    ++prepareCount;
    tableSeen = &types;
    return prepareSucceeds;
  }
  // Ids are kept in call order across compiles, so a test can compare the ids of successive
  // records.
  void attachCompileRecord(uint32_t id) override { recordIds.push_back(id); }
  bool parseShaderStrings(uint32_t count, const char *const *strings, int32_t level) override {
    // Sampled while the driver's choice is in force, because the driver puts the context pool back
    // before it returns.
    poolDuringParse = getCurrentPoolAllocator();
    versionLevel = level;
    stringCount = count;
    // The text goes in unchanged, so a test supplies its own severity prefix and line ends.
    if (!diagnosticText.empty())
      diagnostics.append(diagnosticText.c_str());
    if (buildRoot) {
      // Both nodes come from whichever pool is current, so the tree lives exactly as long as that
      // pool and is not deleted here. The operator is left as OpNull so that a test can see the
      // driver turn it into OpSequence.
      GlslType *type = poolNew<GlslType>(BasicType::Void);
      root = poolNew<AggregateNode>(makeSourceLocation(1, 0), type, OpNull);
    }
    return parseSucceeds;
  }
  void finishPreprocessor() override { ++finishCount; }
  InfoLog &getDiagnosticLog() override { return diagnostics; }
  InfoLog &getSecondLog() override { return secondLog; }
  int32_t getErrorCount() const override { return errors; }
  int32_t getWarningCount() const override { return warnings; }
  TreeNode *getRoot() override { return root; }
  uint32_t getVersionIndex() const override { return versionIndex; }
  uint8_t getUsesPrecise() const override { return 1; }
  bool collectGlobals(PoolVector<Symbol *> &globals) override {
    // The types travel as opaque handles disguised as symbols, and getVariableType casts them
    // back. Code that read a member through such a Symbol pointer would be reading the bytes of a
    // GlslType.
    for (GlslType *type : globalTypes)
      globals.pushBack(reinterpret_cast<Symbol *>(type));
    return true;
  }
  const GlslType *getVariableType(const Symbol *symbol) const override {
    return reinterpret_cast<const GlslType *>(symbol);
  }
  uint8_t takeSymbolTableMark() override { return 1; }
  uint32_t getBuiltinVariableCount() const override { return uint32_t(builtins.size()); }
  const GlslType *getBuiltinVariableType(uint32_t i) const override { return &builtins[i]; }
  void moveXfbLayouts(ShaderSymbolLists &) override {}
  const StageLayoutValues &getStageLayouts() const override { return layouts; }
  void takeFragmentProperties(FragmentProperties &properties) override {
    // The copy has to come before the reset: with the two lines swapped the caller would receive a
    // depthLayout of 0. Only depthLayout is cleared; the other properties stay for the next
    // compile.
    properties = fragment;
    fragment.depthLayout = 0;
  }
  bool copyOutputs(ShaderSymbolLists &lists) override {
    // Noted separately from the parse pool, since the symbol lists are expected to be copied into
    // a pool of their own.
    poolDuringCopies = getCurrentPoolAllocator();
    return outputsCopy;
  }
  bool copyInputs(ShaderSymbolLists &) override { return inputsCopy; }
  uint8_t getDerivativeOrInvariantSeen() const override { return 1; }
  uint8_t getSecondParseFlag() const override { return 0; }
  void popScopesToBuiltinLevel() override { ++popScopesCount; }
  void resetAfterCompile() override {
    ++resetCount;
    // The tree belongs to the pool of one result. Dropping the pointer keeps a later compile from
    // picking up a root whose pool may be gone.
    root = nullptr;
  }

  bool prepareSucceeds = true;
  bool parseSucceeds = true;
  bool buildRoot = true;
  bool outputsCopy = true;
  bool inputsCopy = true;
  std::string diagnosticText;
  int32_t errors = 0;
  int32_t warnings = 0;
  uint32_t versionIndex = 0;
  std::vector<GlslType *> globalTypes;
  std::vector<GlslType> builtins;
  StageLayoutValues layouts;
  FragmentProperties fragment;

  InfoLog diagnostics;
  InfoLog secondLog;
  TreeNode *root = nullptr;
  TypeTable *tableSeen = nullptr;
  PoolAllocator *poolDuringParse = nullptr;
  PoolAllocator *poolDuringCopies = nullptr;
  std::vector<uint32_t> recordIds;
  // A start value that no test asks for, so reading 2 later shows that the setting really was
  // passed on.
  int32_t versionLevel = -100;
  uint32_t stringCount = 0;
  int prepareCount = 0, finishCount = 0, popScopesCount = 0, resetCount = 0;
};

class ScriptedSet : public StageSet {
public:
  bool isInitialised() const override { return initialised; }
  void initBuiltinsOnce() override {
    ++initCount;
    // With initSucceeds false the set stays uninitialised after the call, which is how a caller
    // can tell that the setup failed.
    initialised = initSucceeds;
  }
  // The code is ignored: one scripted stage serves every stage number, even 7 in the dump test. A
  // null return plays a stage that has no compiler.
  ParseStage *getStage(uint8_t code) override { return stageAvailable ? &stage : nullptr; }
  void destroy() override { ++destroyCount; }

  ScriptedStage stage;
  bool initialised = false;
  bool initSucceeds = true;
  bool stageAvailable = true;
  int initCount = 0, destroyCount = 0;
};

class CompileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // settings() hands out a reference to shared state that tests write to, so the values are
    // copied here and put back in TearDown; otherwise one test's switches would leak into the
    // next.
    saved = settings();
    contextPool = createContextPoolAllocator();
    ASSERT_NE(contextPool, nullptr);
    // The context pool is made current before any compile, so a test can check that the driver
    // returns to it afterwards.
    setCurrentPoolAllocator(contextPool);
    compiler.stages = &set;
  }
  void TearDown() override {
    destroyCompileResult(result);
    // The current pool is cleared before the pool is destroyed, so that the global pointer does
    // not outlive its target.
    setCurrentPoolAllocator(nullptr);
    destroyPoolAllocator(&contextPool);
    settings() = saved;
  }
  bool compile(uint8_t stage = 0, std::vector<const char *> strings = {"void main() {}"}) {
    // Kept in a member because record.strings points into this vector. Tests pass the same record
    // to compileStage after this helper has returned, when a local vector would be gone.
    sources = strings;
    record.stage = stage;
    record.count = uint32_t(sources.size());
    record.strings = sources.data();
    // Each call frees the result of the call before, so pointers taken from an earlier result end
    // here. The null matters when a compile yields no result: TearDown would otherwise destroy the
    // old one twice.
    destroyCompileResult(result);
    result = nullptr;
    return compiler.compileShader(record, &result);
  }
  GlslType *input(BasicType basic, Interpolation interpolation,
                  StorageQualifier qualifier = StorageQualifier::VaryingIn) {
    // A deque does not move its elements when it grows at the end, so the pointers handed out
    // earlier stay valid while a test builds its list.
    GlslType *type = &typeStore.emplace_back(basic);
    type->storageQualifier = uint8_t(qualifier);
    type->qualifiers.interpolation = uint8_t(interpolation);
    return type;
  }

  SettingsValues saved;
  PoolAllocator *contextPool = nullptr;
  ScriptedSet set;
  ShaderCompilerContext compiler;
  ShaderSourceRecord record;
  std::vector<const char *> sources;
  CompileResult *result = nullptr;
  std::deque<GlslType> typeStore;
};

TEST_F(CompileTest, SuccessKeepsTheTreeAndTheWarnings) {
  set.stage.diagnosticText = "WARNING: 0:1: 'x' : deprecated \n";
  set.stage.warnings = 1;
  settings().OGL_glslVersionLevelCheck = 2;
  EXPECT_TRUE(compile());
  ASSERT_NE(result, nullptr);
  // The second line break is added by the driver: the scripted text ends in one of its own.
  EXPECT_STREQ(result->getInfoLogText(), "WARNING: 0:1: 'x' : deprecated \n\n");
  EXPECT_STREQ(result->getDriverLogText(), "");
  EXPECT_EQ(result->getWarningCount(), 1);
  ASSERT_NE(result->root, nullptr);
  EXPECT_EQ(result->root->getAsAggregate()->op, OpSequence) << "an unset root operator becomes a sequence";
  EXPECT_EQ(set.stage.tableSeen, &result->typeTable);
  EXPECT_EQ(set.stage.poolDuringParse, result->pool) << "the tree lands in the result's pool";
  // Compared with the pool of the lists and not with result->pool, which line up with the parse
  // only.
  EXPECT_EQ(set.stage.poolDuringCopies, result->lists.pool);
  EXPECT_EQ(set.stage.versionLevel, 2);
  EXPECT_EQ(result->lists.usesPrecise, 1);
  EXPECT_EQ(result->lists.symbolTableMark, 1);
  EXPECT_EQ(result->derivativeOrInvariantSeen, 1);
  EXPECT_EQ(set.stage.popScopesCount, 1);
  EXPECT_EQ(set.stage.resetCount, 1);
  EXPECT_EQ(set.initCount, 1);
  EXPECT_EQ(getCurrentPoolAllocator(), contextPool);
  // One mark is the resting state of the context pool. A higher count would mean that the driver
  // left scratch memory pushed.
  EXPECT_EQ(contextPool->getMarkCount(), 1u) << "the scratch position is popped";
  // The second compile runs on a set that already reports itself as initialised, so the counter
  // must stay at 1.
  EXPECT_TRUE(compile());
  EXPECT_EQ(set.initCount, 1) << "built-ins are set up once";
}

TEST_F(CompileTest, ZeroStringsFailWithoutLogLines) {
  EXPECT_FALSE(compile(0, {}));
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result->getInfoLogText(), "");
  EXPECT_STREQ(result->getDriverLogText(), "");
  EXPECT_EQ(set.stage.prepareCount, 0);
  // compileShader only returns a bool, so the test calls compileStage directly to see which code
  // is behind the failure.
  EXPECT_EQ(compileStage(set, record, *result, result->warningCount), CompileCode::NoStrings);
}

TEST_F(CompileTest, PreparationFailureIsCode5) {
  set.stage.prepareSucceeds = false;
  EXPECT_FALSE(compile());
  EXPECT_STREQ(result->getInfoLogText(), "Preparation for parsing failed\n");
  EXPECT_EQ(set.stage.popScopesCount, 0);
  // Read before the direct compileStage call below, which runs the stage again and would raise the
  // counter.
  EXPECT_EQ(set.stage.resetCount, 1);
  EXPECT_EQ(contextPool->getMarkCount(), 1u);
  int32_t warnings = 0;
  EXPECT_EQ(compileStage(set, record, *result, warnings), CompileCode::PreparationFailed);
}

TEST_F(CompileTest, SourceErrorsGoToTheInfoLogWithoutTheSummary) {
  set.stage.parseSucceeds = false;
  set.stage.diagnosticText = "ERROR: 0:2: 'y' : undeclared identifier \n";
  set.stage.errors = 1;
  EXPECT_FALSE(compile());
  // The info log has the diagnostic and one extra line break, while the stage's own log also ends
  // with the error summary. The summary therefore must not reach the text that users of the result
  // read.
  EXPECT_STREQ(result->getInfoLogText(), "ERROR: 0:2: 'y' : undeclared identifier \n\n");
  EXPECT_STREQ(result->getDriverLogText(), "[Compiler] (: 0) Error in shader strings.\n");
  EXPECT_EQ(result->root, nullptr);
  EXPECT_STREQ(set.stage.diagnostics.c_str(), "ERROR: 0:2: 'y' : undeclared identifier \n"
                                              "ERROR: 1 error(s), 0 warning(s). No code generated.\n\n");
  int32_t warnings = 0;
  // The stage's log still holds the text and summary of the first run, so it is emptied before the
  // parse is run again.
  set.stage.diagnostics.clear();
  EXPECT_EQ(compileStage(set, record, *result, warnings), CompileCode::SourceErrors);
}

TEST_F(CompileTest, InternalErrorsGoToTheDriverLog) {
  set.stage.parseSucceeds = false;
  // The error count stays 0 here, unlike in the source error test. The failed parse is then an
  // internal error, and its text moves to the driver log, leaving the info log empty.
  set.stage.diagnosticText = "INTERNAL ERROR: 0:1: broken\n";
  EXPECT_FALSE(compile());
  EXPECT_STREQ(result->getInfoLogText(), "");
  EXPECT_STREQ(result->getDriverLogText(), "[Compiler] (: 0) Error in shader strings.\n"
                                           "[Compiler] (: 0) Internal error while parsing shaders\n"
                                           "[Compiler] (: 0) INTERNAL ERROR: 0:1: broken\n\n");
  int32_t warnings = 0;
  EXPECT_EQ(compileStage(set, record, *result, warnings), CompileCode::InternalError);
}

TEST_F(CompileTest, AFailedSymbolListCopyFailsTheCompile) {
  struct Case {
    const char *name;
    bool outputs, inputs;
  } cases[] = {{"outputs", false, true}, {"inputs", true, false}, {"both", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    set.stage.outputsCopy = c.outputs;
    set.stage.inputsCopy = c.inputs;
    // The parse itself succeeds in all three cases, so the failure comes from the copy alone and
    // is reported as an internal error.
    EXPECT_FALSE(compile());
    ASSERT_NE(result, nullptr);
    EXPECT_NE(std::string(result->getDriverLogText()).find("Internal error while parsing shaders"),
              std::string::npos)
        << result->getDriverLogText();
  }
  // Compiling again with the same set shows that the three failures left nothing behind that
  // blocks a later success.
  set.stage.outputsCopy = set.stage.inputsCopy = true;
  EXPECT_TRUE(compile());
}

TEST_F(CompileTest, MissingStageCompilerTearsTheSetDown) {
  set.stageAvailable = false;
  EXPECT_FALSE(compile());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(set.destroyCount, 1);
  // Starts at 7 so that the 0 below proves the count is written even when no stage is found.
  int32_t warnings = 7;
  EXPECT_EQ(compileStage(set, record, *result, warnings), CompileCode::InternalError);
  EXPECT_EQ(warnings, 0);
}

TEST_F(CompileTest, FailedBuiltinSetupGivesNoResult) {
  set.initSucceeds = false;
  EXPECT_FALSE(compile());
  // Unlike the other failures, this one leaves no result object at all, so a caller has no log to
  // read and must test for null.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(set.stage.prepareCount, 0);
}

TEST_F(CompileTest, IntegerFragmentInputsMustBeFlat) {
  // Two of the five break the rule: the int without interpolation and the smooth centroid uint.
  // The flat int and the float pass, and the double is a uniform, not a varying, so exactly two
  // log lines are expected.
  set.stage.globalTypes = {input(BasicType::Int, Interpolation::None),
                           input(BasicType::Uint, Interpolation::Smooth, StorageQualifier::CentroidVaryingIn),
                           input(BasicType::Int, Interpolation::Flat),
                           input(BasicType::Float, Interpolation::None),
                           input(BasicType::Double, Interpolation::None, StorageQualifier::Uniform)};
  set.stage.fragment.depthLayout = 8;
  set.stage.fragment.blendSupportMask = 0x1234;
  EXPECT_FALSE(compile(uint8_t(CompileStage::Fragment)));
  EXPECT_STREQ(result->getInfoLogText(), "");
  EXPECT_STREQ(result->getDriverLogText(), "[Compiler] (: 0) int/uint/double varying must be flat interpolated\n"
                                           "[Compiler] (: 0) int/uint/double varying must be flat interpolated\n");
  // The fragment properties reach the result although the compile fails, and the stage gives up
  // its depthLayout in doing so.
  EXPECT_EQ(result->lists.fragment.depthLayout, 8);
  EXPECT_EQ(result->lists.fragment.blendSupportMask, 0x1234);
  EXPECT_EQ(set.stage.fragment.depthLayout, 0);

  set.stage.fragment.depthLayout = 0;
  EXPECT_TRUE(compile(uint8_t(CompileStage::Vertex))) << "only the fragment stage checks";
}

TEST_F(CompileTest, StageLayoutsAreCopiedByStage) {
  set.stage.layouts.computeLocalSize[0] = 8;
  set.stage.layouts.tessControl[0] = 4;
  EXPECT_TRUE(compile(uint8_t(CompileStage::Compute)));
  EXPECT_EQ(result->lists.layouts.computeLocalSize[0], 8);
  // The stage has 4 here, but this is a compute compile, so the field keeps its unset value of -1.
  // The unset values differ by field: 0 and 255 are expected for the next two.
  EXPECT_EQ(result->lists.layouts.tessControl[0], -1);
  EXPECT_EQ(result->lists.layouts.tessEvaluation[3], 0);
  EXPECT_EQ(result->lists.layouts.geometryPrimitives[0], 255);
  EXPECT_TRUE(compile(uint8_t(CompileStage::TessControl)));
  EXPECT_EQ(result->lists.layouts.tessControl[0], 4);
  EXPECT_EQ(result->lists.layouts.computeLocalSize[0], -1);
  EXPECT_EQ(result->stage, uint8_t(CompileStage::TessControl));
}

TEST_F(CompileTest, Es100InvariantBuiltinsAreRecordedByStage) {
  // Index 11 is the one that turns the recording on; 12 below gives 0 with the same built-ins.
  set.stage.versionIndex = 11;
  const StorageQualifier qualifiers[] = {StorageQualifier::PositionOut, StorageQualifier::PointSizeOut,
                                         StorageQualifier::FragCoord, StorageQualifier::PointCoord,
                                         StorageQualifier::Face};
  for (StorageQualifier qualifier : qualifiers) {
    GlslType type(BasicType::Float);
    type.storageQualifier = uint8_t(qualifier);
    type.qualifiers.invariant = 1;
    set.stage.builtins.push_back(type);
  }
  // A built-in that is not marked invariant, which must add no bit to either mask.
  set.stage.builtins.push_back(GlslType(BasicType::Float));
  EXPECT_TRUE(compile(uint8_t(CompileStage::Vertex)));
  // Each invariant built-in sets one bit and only those of the compiled stage count: 1 + 2 = 3 for
  // the two vertex outputs, and 4 + 8 + 16 = 28 for the three fragment inputs.
  EXPECT_EQ(result->lists.es100InvariantBuiltins, 3);
  EXPECT_TRUE(compile(uint8_t(CompileStage::Fragment)));
  EXPECT_EQ(result->lists.es100InvariantBuiltins, 28);
  set.stage.versionIndex = 12;
  EXPECT_TRUE(compile(uint8_t(CompileStage::Fragment)));
  EXPECT_EQ(result->lists.es100InvariantBuiltins, 0) << "only GLSL ES 1.00 records them";
}

TEST_F(CompileTest, DebugCompilesNumberTheirRecords) {
  settings().OGL_compileForDebugging = 1;
  EXPECT_TRUE(compile());
  EXPECT_TRUE(compile());
  record.registryId = 77;
  destroyCompileResult(result);
  EXPECT_TRUE(compiler.compileShader(record, &result));
  record.registryId = 0;
  EXPECT_TRUE(compile());
  ASSERT_EQ(set.stage.recordIds.size(), 4u);
  // Only distances from the first id are checked, since the numbering may have started before this
  // test.
  uint32_t first = set.stage.recordIds[0];
  EXPECT_EQ(set.stage.recordIds[1], first + 1);
  EXPECT_EQ(set.stage.recordIds[2], 77u);
  // The record that brought its own id 77 used up no number, so the next generated id is first + 2
  // and not first + 3.
  EXPECT_EQ(set.stage.recordIds[3], first + 2);
  settings().OGL_compileForDebugging = 0;
  EXPECT_TRUE(compile());
  EXPECT_EQ(set.stage.recordIds.size(), 4u);
}

TEST_F(CompileTest, DumpsTheSourceToTheLogFile) {
  std::string path = ::testing::TempDir() + "glslspine_dump.log";
  // Dumps are appended, as the two in the expected text show, so a file left by an earlier run
  // would spoil the comparison.
  std::remove(path.c_str());
  settings().OGL_dumpShaderSourceBeforeCompilation = 1;
  settings().OGL_debugMessageFileOutputEnable = 1;
  settings().OGL_debugMessageLogFileName = path.c_str();
  // Two strings show the layout of the dump: the plain text is joined, while the hex part has a
  // line for each string, 6162 for "ab" and 0A for the line break.
  EXPECT_TRUE(compile(uint8_t(CompileStage::Geometry), {"ab", "\n"}));
  // Stage 7 has no macro name, so the dump is expected to hold an #ifdef with nothing after it.
  EXPECT_TRUE(compile(7, {"Z"}));
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "// Compiler: VXC\n"
                        "// -------------- Start of GLSL shader source code -------\n"
                        "#ifdef GLSL_GEOMETRY_SHADER\n"
                        "ab\n\n"
                        "// @@@@ Start of hex-encoded source\n"
                        "// 6162\n"
                        "// 0A\n"
                        "// @@@@ End of hex-encoded source\n"
                        "#endif\n"
                        "// --------------- End of GLSL shader source code --------\n\n"
                        "// Compiler: VXC\n"
                        "// -------------- Start of GLSL shader source code -------\n"
                        "#ifdef \n"
                        "Z\n"
                        "// @@@@ Start of hex-encoded source\n"
                        "// 5A\n"
                        "// @@@@ End of hex-encoded source\n"
                        "#endif\n"
                        "// --------------- End of GLSL shader source code --------\n\n");
  std::remove(path.c_str());
}

TEST_F(CompileTest, ResultsAreReleasedPieceByPiece) {
  EXPECT_TRUE(compile());
  result->releasePool();
  EXPECT_EQ(result->pool, nullptr);
  // A second release must do nothing, because the first one set the pool to null.
  result->releasePool();
  char *owned = static_cast<char *>(std::malloc(8));
  // The block is handed over to the result; the test does not free it.
  result->extraStrings.pushBack(owned);
  destroyCompileResult(result);
  // TearDown destroys whatever this member holds, so it must not keep the freed pointer.
  result = nullptr;
  destroyCompileResult(nullptr);
}

//===-- Source hash -------------------------------------------------------===//

class HashTest : public ::testing::Test {
protected:
  void SetUp() override { saved = settings(); }
  void TearDown() override { settings() = saved; }
  static uint64_t hash(std::vector<const char *> strings, const int32_t *lengths = nullptr, bool useLengths = true) {
    // Holds the lengths for the duration of the call, as the record only points at them. An
    // explicit array takes precedence; without one, useLengths false gives the record a null
    // length array.
    std::vector<int32_t> own;
    for (const char *s : strings)
      own.push_back(int32_t(std::strlen(s)));
    ShaderSourceRecord record;
    record.count = uint32_t(strings.size());
    record.strings = strings.data();
    record.lengths = lengths ? lengths : (useLengths ? own.data() : nullptr);
    return hashShaderSource(record);
  }
  SettingsValues saved;
};

TEST_F(HashTest, KnownValues) {
  // The value that comes out when no bytes are mixed in, which is why one empty string and two
  // empty strings agree.
  constexpr uint64_t kSeeds = 0x71374491b5c0fbcfull;
  EXPECT_EQ(hash({"abc"}), 0x01aec32c52cb3731ull);
  EXPECT_EQ(hash({""}), kSeeds);
  EXPECT_EQ(hash({"", ""}), kSeeds);
  settings().OGL_legacyShaderHash = 1;
  // The legacy hash takes whole words of four bytes, so the three bytes of "abc" are dropped.
  EXPECT_EQ(hash({"abc"}), kSeeds) << "no whole word remains";
  EXPECT_EQ(hash({""}), kSeeds);
}

TEST_F(HashTest, SplitStringsHashLikeTheirConcatenation) {
  for (int legacy = 0; legacy < 2; ++legacy) {
    settings().OGL_legacyShaderHash = legacy;
    EXPECT_EQ(hash({"ab", "cd"}), hash({"abcd"})) << legacy;
    // The pieces are cut so that words span strings: "abcd" comes from the first three, one of
    // them empty. In legacy mode ten bytes give two words, and the trailing "ij" is dropped on
    // both sides.
    EXPECT_EQ(hash({"a", "", "bcdefg", "h", "ij"}), hash({"abcdefghij"})) << legacy;
    EXPECT_NE(hash({"abcd"}), hash({"abce"})) << legacy;
  }
}

TEST_F(HashTest, TrailingBytesCountUnlessLegacy) {
  EXPECT_NE(hash({"abcdX"}), hash({"abcdY"}));
  EXPECT_NE(hash({"abcd"}), hash({"abcdX"}));
  // The same bytes as the literal in separate storage, so equal hashes show that the content
  // counts and not the address.
  const char padded[] = {'a', 'b', 'c', 'd', 'X', 0};
  EXPECT_EQ(hash({padded}), hash({"abcdX"}));
  settings().OGL_legacyShaderHash = 1;
  EXPECT_EQ(hash({"abcdX"}), hash({"abcdY"}));
  // Seven bytes hold one whole word, so "XYZ" is ignored. The eight bytes on the next line hold
  // two words, and the second one counts.
  EXPECT_EQ(hash({"abcdXYZ"}), hash({"abcd"}));
  EXPECT_NE(hash({"abcdWXYZ"}), hash({"abcd"}));
}

TEST_F(HashTest, LengthsFollowTheCompiledText) {
  // Any negative length stands for a NUL-terminated string, not only -1.
  const int32_t negative[] = {-1, -5};
  const int32_t longer[] = {100, 2};
  const int32_t shorter[] = {1, 2};
  uint64_t whole = hash({"ab", "cd"});
  EXPECT_EQ(hash({"ab", "cd"}, nullptr, false), whole) << "a null length array means NUL-terminated strings";
  EXPECT_EQ(hash({"ab", "cd"}, negative), whole);
  EXPECT_EQ(hash({"ab", "cd"}, longer), whole) << "nothing past a string's NUL is hashed";
  // A length below the string's own cuts it: 1 and 2 leave "a" and "cd".
  EXPECT_EQ(hash({"ab", "cd"}, shorter), hash({"a", "cd"}));
}

TEST_F(HashTest, EmptyRecordsHashToZero) {
  ShaderSourceRecord record;
  // No strings at all give 0, which differs from the seed value that a record with one empty
  // string gives.
  EXPECT_EQ(hashShaderSource(record), 0u);
  const char *strings[] = {"x"};
  record.strings = strings;
  EXPECT_EQ(hashShaderSource(record), 0u) << "count 0";
  record.count = 1;
  EXPECT_NE(hashShaderSource(record), 0u);
}

} // namespace
} // namespace qa
