// The merge of a stage's shaders and the program-wide GLSL ES rules, over
// shaders compiled by the real front end: each row links a few lines of
// shader and compares the info log line by line.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// Stage numbers as the link code takes them. The layout rows further down write the others as
// plain numbers: 1 control, 2 evaluation, 3 geometry and 5 compute.
constexpr uint8_t kLinkVertex = 0;
constexpr uint8_t kLinkFragment = 4;

/// A shader's link record, filled from its compile.
struct LinkRecord {
  // Holds the shader's globals and declared layouts. The merge writes into it, so a test can read
  // merged values back from here.
  ShaderMetadataImpl metadata;
};

// Googletest builds a new fixture object for each test and each row, so the records, the table and
// the log start empty every time. A test that merges more than once has to clear the table and the
// log itself.
class StageLink : public LinkFixture {
protected:
  // The default arguments also make this the default constructor that TEST_F and the parameterised
  // suites need. A suite for another API passes its own pair, as EsProgramRows does.
  explicit StageLink(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : LinkFixture(apiVersion, kind) {}

  /// Compiles each source for \p stage and gives each its link record.
  bool compileStage(uint8_t stage, const std::vector<std::string> &sources) {
    // Sources are compiled in the order given, and that order becomes the shader index used by the
    // table's id mapping. A later call appends after the earlier shaders, so one test can hold a
    // vertex and a fragment shader side by side.
    for (const std::string &source : sources) {
      KeptShader *shader = compileKept(stage, source);
      if (!shader)
        return false;
      // The record joins the list before it is filled, so a failed fill leaves it there half done.
      // Callers therefore wrap compileStage in ASSERT_TRUE and go no further on false.
      records.push_back(std::make_unique<LinkRecord>());
      if (!fillLinkRecord(*shader->result, records.back()->metadata))
        return false;
    }
    return true;
  }

  // Builds a new list of borrowed pointers at each call, in compile order. The fixture keeps
  // ownership, and a list taken before a further compileStage lacks the shaders added by it.
  std::vector<ShaderMetadataImpl *> linkRecords() {
    std::vector<ShaderMetadataImpl *> list;
    for (auto &record : records)
      list.push_back(&record->metadata);
    return list;
  }

  // Each record has its own heap allocation, so the metadata pointers handed out by linkRecords
  // stay valid when the vector grows. records[i] belongs to the same shader as shaders[i] in the
  // tests that compare the two.
  std::vector<std::unique_ptr<LinkRecord>> records;
  // Filled by mergeStageGlobals and read by checkStageMain, so the merge must come first.
  StageSymbolTable table;
  ObjectInfoLog infoLog{false, false};
};

// A row of one stage's sources. A result of 0 means the merge succeeded and 9 that it was refused;
// log is the complete expected text, empty on success.
struct MergeCase {
  const char *what;
  uint8_t stage;
  std::vector<std::string> sources;
  uint32_t result;
  const char *log;
};

class MergeRows : public StageLink, public ::testing::WithParamInterface<MergeCase> {};

// The log is compared as a whole, so a second message after the first clash would fail the row as
// surely as a wrong one.
TEST_P(MergeRows, FirstClashAndItsMessage) {
  const MergeCase &c = GetParam();
  ASSERT_TRUE(compileStage(c.stage, c.sources));
  EXPECT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

// A complete vertex shader that declares no globals of its own, for rows that need a proper main
// and nothing else.
const char kVertexMain[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";

// Functions clash only when both have a body and the same signature: f(int) is written "f(i1;)"
// and f(float) "f(f1;)", so the two can live together. A variable and a function may not share a
// name, whichever comes first. For variables the type is compared, then array sizes, locations and
// indices, and a value that one side leaves open matches anything: a[] meets a[4] without
// complaint, while a[3] against a[4] is refused. Structures are compared by their members, not by
// the name of their type.
const MergeCase kMergeCases[] = {
    {"two definitions of f(int)",
     kLinkVertex,
     {"#version 330\nfloat f(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(f(1)); }\n",
      "#version 330\nfloat f(int y) { return 2.0; }\n"},
     9,
     "ERROR: Duplicate function definitions for \"f\"; prototype: \"f(i1;)\" found.\n"},
    {"f(int) and f(float) overload",
     kLinkVertex,
     {"#version 330\nfloat f(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(f(1)); }\n",
      "#version 330\nfloat f(float y) { return 2.0; }\n"},
     0,
     ""},
    {"a third definition meets the second overload",
     kLinkVertex,
     {"#version 330\nfloat f(int x) { return 1.0; }\nfloat f(float x) { return 1.0; }\n"
      "void main() { gl_Position = vec4(f(1)); }\n",
      "#version 330\nfloat f(float y) { return 2.0; }\n"},
     9,
     "ERROR: Duplicate function definitions for \"f\"; prototype: \"f(f1;)\" found.\n"},
    {"a prototype meets a definition",
     kLinkVertex,
     {"#version 330\nfloat f(int x);\nvoid main() { gl_Position = vec4(f(1)); }\n",
      "#version 330\nfloat f(int y) { return 2.0; }\n"},
     0,
     ""},
    {"uniform c against function c",
     kLinkVertex,
     {"#version 330\nuniform float c;\nvoid main() { gl_Position = vec4(c); }\n",
      "#version 330\nfloat c(int x) { return 1.0; }\n"},
     9,
     "ERROR: Global variable and User function defined with same name: \"c\"\n"},
    {"function c against uniform c",
     kLinkVertex,
     {"#version 330\nfloat c(int x) { return 1.0; }\nvoid main() { gl_Position = vec4(c(1)); }\n",
      "#version 330\nuniform float c;\n"},
     9,
     "ERROR: Global variable and User function defined with same name: \"c\"\n"},
    {"one uniform in two shaders",
     kLinkVertex,
     {"#version 330\nuniform vec4 v;\nvoid main() { gl_Position = v; }\n", "#version 330\nuniform vec4 v;\n"},
     0,
     ""},
    {"a uniform of another basic type",
     kLinkVertex,
     {"#version 330\nuniform vec4 v;\nvoid main() { gl_Position = v; }\n", "#version 330\nuniform ivec4 v;\n"},
     9,
     "ERROR: Global variable definitions for \"v\" do not match.\n"},
    {"a uniform of another size",
     kLinkVertex,
     {"#version 330\nuniform vec4 v;\nvoid main() { gl_Position = v; }\n", "#version 330\nuniform vec3 v;\n"},
     9,
     "ERROR: Global variable definitions for \"v\" do not match.\n"},
    {"an array against a plain uniform",
     kLinkVertex,
     {"#version 330\nuniform vec4 v;\nvoid main() { gl_Position = v; }\n", "#version 330\nuniform vec4 v[2];\n"},
     9,
     "ERROR: Global variable definitions for \"v\" do not match.\n"},
    {"3 against 4 elements",
     kLinkVertex,
     {"#version 330\nuniform float a[3];\nvoid main() { gl_Position = vec4(a[0]); }\n",
      "#version 330\nuniform float a[4];\n"},
     9,
     "ERROR: Global array size for \"a\" do not match.\n"},
    {"unsized against 4 elements",
     kLinkVertex,
     {"#version 330\nuniform float a[];\nvoid main() { gl_Position = vec4(a[1]); }\n",
      "#version 330\nuniform float a[4];\n"},
     0,
     ""},
    {"4 against 4 elements", kLinkVertex,
     {"#version 330\nuniform float a[4];\nvoid main() { gl_Position = vec4(a[0]); }\n",
      "#version 330\nuniform float a[4];\n"},
     0, ""},
    {"location 1 against none",
     kLinkFragment,
     {"#version 330\nlayout(location = 1) out vec4 color;\nvoid main() { color = vec4(0.0); }\n",
      "#version 330\nout vec4 color;\n"},
     0,
     ""},
    {"location 1 against location 2",
     kLinkFragment,
     {"#version 330\nlayout(location = 1) out vec4 color;\nvoid main() { color = vec4(0.0); }\n",
      "#version 330\nlayout(location = 2) out vec4 color;\n"},
     9,
     "ERROR: Explicitly set locations of \"color\" do not match.\n"},
    {"one location with differing indices",
     kLinkFragment,
     {"#version 330\nlayout(location = 0, index = 0) out vec4 color;\nvoid main() { color = vec4(0.0); }\n",
      "#version 330\nlayout(location = 0, index = 1) out vec4 color;\n"},
     9,
     "ERROR: Explicitly set indices of \"color\" do not match.\n"},
    // The structure's type name is a global of its own, met first.
    {"structures with members of other types",
     kLinkVertex,
     {"#version 330\nstruct S { float a; };\nuniform S s;\nvoid main() { gl_Position = vec4(s.a); }\n",
      "#version 330\nstruct S { int a; };\nuniform S s;\n"},
     9,
     "ERROR: Global structure definitions for \"S\" do not match.\n"},
    {"a structure variable whose member is an array of another size",
     kLinkVertex,
     {"#version 330\nstruct S { float a[2]; };\nuniform S s;\nvoid main() { gl_Position = vec4(s.a[0]); }\n",
      "#version 330\nstruct T { float a[2]; };\nstruct U { float a[3]; };\nuniform U s;\n"},
     9,
     "ERROR: Global variable definitions for \"s\" do not match.\n"},
    {"a block member of another type",
     kLinkVertex,
     {"#version 330\nuniform B { float a; vec2 b; } blk;\nvoid main() { gl_Position = vec4(blk.a); }\n",
      "#version 330\nuniform B { float a; ivec2 b; } blk;\n"},
     9,
     "ERROR: Global structure definitions for \"blk\" do not match.\n"},
    {"structure types of other names with equal members",
     kLinkVertex,
     {"#version 330\nstruct S { float a; };\nuniform S s;\nvoid main() { gl_Position = vec4(s.a); }\n",
      "#version 330\nstruct T { float a; };\nuniform T s;\n"},
     0,
     ""},
    {"equal structures",
     kLinkVertex,
     {"#version 330\nstruct S { float a; vec2 b[2]; };\nuniform S s;\nvoid main() { gl_Position = vec4(s.a); }\n",
      "#version 330\nstruct S { float a; vec2 b[2]; };\nuniform S s;\n"},
     0,
     ""},
};

// Googletest names the rows by their position, as in Rows/MergeRows.FirstClashAndItsMessage/0, so
// inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Rows, MergeRows, ::testing::ValuesIn(kMergeCases));

// The shared uniform v is declared first in one shader and second in the other, so equal indices
// cannot come merely from equal positions in the two lists.
TEST_F(StageLink, SharedGlobalsMapToOneEntry) {
  ASSERT_TRUE(compileStage(kLinkVertex, {"#version 330\nuniform vec4 v;\nuniform float w;\n"
                                     "void main() { gl_Position = v * w; }\n",
                                     "#version 330\nuniform float x;\nuniform vec4 v;\n"}));
  // The mappings looked up below exist only after a successful merge, hence the ASSERT.
  ASSERT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), 0u);
  const Symbol *first = findSymbol(records[0]->metadata.globalSymbols, "v");
  const Symbol *second = findSymbol(records[1]->metadata.globalSymbols, "v");
  ASSERT_TRUE(first && second);
  // The lookup key is the shader's index together with the symbol's id within that shader. The
  // index here must follow the order of linkRecords.
  const uint32_t *firstIndex = table.findIdMapping(0, first->uniqueId);
  const uint32_t *secondIndex = table.findIdMapping(1, second->uniqueId);
  // The lookups return pointers, so both are checked before they are dereferenced.
  ASSERT_TRUE(firstIndex && secondIndex);
  EXPECT_EQ(*firstIndex, *secondIndex);
  // The entry is the first shader's own symbol, compared by address; the second shader's v gets no
  // entry and is only mapped to this one.
  EXPECT_EQ(table.getEntries()[*firstIndex], first);
  // findIndexByName writes the position it found into index, and findNextByName carries on from
  // there. A null result proves that v was not appended a second time.
  uint32_t index = 0;
  EXPECT_TRUE(table.findIndexByName(first->name, index));
  EXPECT_EQ(table.findNextByName(first->name, index), nullptr) << "one entry for both shaders";
}

// The merge completes the link's clones; the compiles keep their own
// declarations, so a second link with other partners starts afresh.
TEST_F(StageLink, TheMergeLeavesTheCompilesUnchanged) {
  // The shader without a location comes first, so its symbol becomes the entry and has to be
  // completed from the second shader. In the opposite order the entry would already have its
  // location and the test would show nothing.
  ASSERT_TRUE(compileStage(kLinkFragment, {"#version 330\nout vec4 color;\nvoid main() { color = vec4(0.0); }\n",
                                       "#version 330\nlayout(location = 1) out vec4 color;\n"}));
  ASSERT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), 0u);
  const VariableSymbol *merged = asVariableSymbol(findSymbol(records[0]->metadata.globalSymbols, "color"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->type.qualifiers.location, 1) << "the entry takes the location it lacked";
  // Only the pointers are copied, to search the compile's list with findSymbol. They still refer
  // to the compile's own symbols, so the comparison of addresses below is meaningful.
  std::vector<const Symbol *> compileGlobals(shaders[0]->result->lists.globals.begin(),
                                             shaders[0]->result->lists.globals.end());
  const VariableSymbol *compiled = asVariableSymbol(findSymbol(compileGlobals, "color"));
  ASSERT_TRUE(compiled);
  // Two separate objects are needed: if the record shared the compile's symbol, the location
  // written by the merge would show up in the compile as well.
  EXPECT_NE(compiled, merged);
  // A location of -1 means that none was declared; the merged clone went from -1 to 1 while this
  // one stayed.
  EXPECT_EQ(compiled->type.qualifiers.location, -1);
}

TEST_F(StageLink, AnUnsizedArrayTakesTheOtherShadersSize) {
  // The first shader reads a[1], which by itself needs only 2 elements. The expected 4 can
  // therefore come only from the declaration in the second shader.
  ASSERT_TRUE(compileStage(kLinkVertex, {"#version 330\nuniform float a[];\nvoid main() { gl_Position = vec4(a[1]); }\n",
                                     "#version 330\nuniform float a[4];\n"}));
  ASSERT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), 0u);
  const VariableSymbol *merged = asVariableSymbol(findSymbol(records[0]->metadata.globalSymbols, "a"));
  ASSERT_TRUE(merged && merged->type.isArray());
  EXPECT_EQ(merged->type.arraySizes[0], 4);
  std::vector<const Symbol *> compileGlobals(shaders[0]->result->lists.globals.begin(),
                                             shaders[0]->result->lists.globals.end());
  const VariableSymbol *compiled = asVariableSymbol(findSymbol(compileGlobals, "a"));
  ASSERT_TRUE(compiled && compiled->type.isArray());
  // An unsized dimension is stored as -1. Had the merge written 4 here, a later link with a shader
  // declaring a[5] would be refused for a size this shader never declared.
  EXPECT_EQ(compiled->type.arraySizes[0], -1) << "the compile keeps its unsized declaration";
}

// A row of vertex shaders for the check that follows a successful merge; result and log are those
// of checkStageMain.
struct MainCase {
  const char *what;
  std::vector<std::string> sources;
  uint32_t result;
  const char *log;
};

class MainRows : public StageLink, public ::testing::WithParamInterface<MainCase> {};

TEST_P(MainRows, MainRules) {
  const MainCase &c = GetParam();
  ASSERT_TRUE(compileStage(kLinkVertex, c.sources));
  // The check looks at the merged table, not at the shaders one by one. The merge must also leave
  // the log empty, because the text compared below is the whole log.
  ASSERT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), 0u);
  EXPECT_EQ(checkStageMain(table, infoLog), c.result);
  EXPECT_STREQ(infoLog.getText(), c.log);
}

// One main anywhere in the stage is enough, so it may sit in the second shader. A prototype puts
// the name main among the globals but has no body, and is reported just like a missing main.
const MainCase kMainCases[] = {
    {"a main", {kVertexMain}, 0, ""},
    {"main in the second shader", {"#version 330\nuniform vec4 v;\n", kVertexMain}, 0, ""},
    {"no main", {"#version 330\nuniform vec4 v;\n"}, 9, "ERROR: Definition for \"void main()\" not found.\n"},
    {"only a prototype of main",
     {"#version 330\nvoid main();\n"},
     9,
     "ERROR: Definition for \"void main()\" not found.\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, MainRows, ::testing::ValuesIn(kMainCases));

// The front end refuses a main with parameters or a value, so each such
// entry is made by hand beside the compiled proper main; a multi-rate main
// has the fragment-rate or sample-rate phase on its return type.
TEST_F(StageLink, EveryMainMustBeVoidWithoutParametersAndOfOneKind) {
  // Describes the extra main that is appended to the table. A returnQualifier of 0 makes a regular
  // main, and the Fragment or Sample qualifier makes a multi-rate one.
  struct Case {
    const char *what;
    BasicType returnType;
    uint8_t returnQualifier;
    bool parameter;
    const char *log;
  };
  // The first two rows expect the "not found" message although a proper main is in the table too:
  // one bad definition is enough to fail the stage. In the last two each main is void and without
  // parameters, and only the mixture of kinds is refused.
  const Case cases[] = {
      {"a main with a parameter", BasicType::Void, 0, true, "ERROR: Definition for \"void main()\" not found.\n"},
      {"a main with a value", BasicType::Int, 0, false, "ERROR: Definition for \"void main()\" not found.\n"},
      {"a fragment-rate main beside a regular one", BasicType::Void, uint8_t(StorageQualifier::Fragment), false,
       "ERROR: Regular \"void main()\" function defined in multi-rate shader.\n"},
      {"a sample-rate main beside a regular one", BasicType::Void, uint8_t(StorageQualifier::Sample), false,
       "ERROR: Regular \"void main()\" function defined in multi-rate shader.\n"},
  };
  // Compiled once for all cases; each pass of the loop merges the same record again.
  ASSERT_TRUE(compileStage(kLinkVertex, {kVertexMain}));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the mains appended by earlier cases would still be in the table, and a case
    // could fail because of its predecessor.
    table.clear();
    // The log is compared in full, so the previous case's message has to go.
    infoLog.reset();
    // Puts the proper main in first, so the handmade one always follows it.
    ASSERT_EQ(mergeStageGlobals(table, linkRecords(), infoLog), 0u);
    // Allocated from the pool, like the name and the parameter list, so there is no matching
    // delete here.
    FunctionSymbol *main = poolNew<FunctionSymbol>();
    main->name = PoolString::create("main");
    main->returnType.basicType = c.returnType;
    main->returnType.storageQualifier = c.returnQualifier;
    // Marks the symbol as a definition. Without a body it would be a mere prototype, which does
    // not count as a main.
    main->hasBody = 1;
    // The parameter list is created only for the case that needs one; the other cases keep the
    // list as the constructor left it.
    if (c.parameter) {
      main->parameters = PoolVector<FunctionParameter>::create();
      FunctionParameter parameter;
      parameter.type = poolNew<GlslType>(BasicType::Int);
      main->parameters->pushBack(parameter);
    }
    // Appended directly, past mergeStageGlobals, which refuses a second body with the same
    // signature and would end the case before the main check is reached.
    table.append(main);
    EXPECT_EQ(checkStageMain(table, infoLog), 9u);
    EXPECT_STREQ(infoLog.getText(), c.log);
  }
}

// A row for the stages whose layout comes down to one number; fragment shaders have rows of their
// own further down.
struct LayoutCase {
  const char *what;
  uint8_t stage;
  std::vector<std::string> sources;
  /// The program's geometry parameters, or the values before the merge.
  GeometryLayoutValues previousGeometry;
  // Placed in the stage's metadata before the merge. The rows all leave it at -1, that is, not
  // set.
  int32_t previousOutputVertices;
  // The vertex count of the program's control stage, handed to mergeStageLayouts as its last
  // argument; -1 when there is none to pass on.
  int32_t controlOutputVertices;
  // With a result of 9 the merged value below is not read.
  uint32_t result;
  /// The merged value the row checks (see check below).
  int64_t merged;
};

// These mains carry no #version line, so that a row can put the version and its layout
// declarations in front. The rows wrap the first piece in std::string because two character arrays
// cannot be joined with +.
const char kControlMain[] = "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
const char kEvaluationMain[] = "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
const char kGeometryMain[] = "void main() { EmitVertex(); }\n";
const char kComputeMain[] = "void main() { }\n";

class LayoutRows : public StageLink, public ::testing::WithParamInterface<LayoutCase> {
protected:
  /// The value a row checks: the output vertex count of a control stage,
  /// the patch vertex count an evaluation stage records, the vertices out of
  /// a geometry stage, the local size x of a compute stage.
  int64_t mergedValue(uint8_t stage, const ShaderMetadataImpl &merged) {
    // Picks the one number that stands for the stage's layout, so that rows of different stages
    // can share a table. A row for a new stage needs a case here, or it would silently compare the
    // compute size.
    switch (stage) {
    case 1:
      return merged.tessControlPair.outputVertexCount;
    case 2:
      // Read from the last shader's record and not from the merged metadata, since that is where
      // the evaluation stage keeps the count. With a control count of 3 the rows expect 3, and
      // with -1 they expect 32.
      return records.back()->metadata.tessControlPair.outputVertexCount;
    case 3:
      return merged.geometryLayout.verticesOut;
    default:
      return merged.localSize.x;
    }
  }
};

TEST_P(LayoutRows, MergedOrRefusedWithoutAMessage) {
  const LayoutCase &c = GetParam();
  ASSERT_TRUE(compileStage(c.stage, c.sources));
  // Starts from default values and then takes the row's earlier values, which the merge may use to
  // fill what the shaders leave open.
  ShaderMetadataImpl stage;
  stage.geometryLayout = c.previousGeometry;
  stage.tessControlPair.outputVertexCount = c.previousOutputVertices;
  // mergeStageLayouts is given no log, so its return value is the only sign of a refusal.
  EXPECT_EQ(mergeStageLayouts(c.stage, linkRecords(), stage, c.controlOutputVertices), c.result);
  EXPECT_STREQ(infoLog.getText(), "");
  // After a refusal the metadata may be merged only in part, so it is not examined.
  if (c.result == 0) {
    EXPECT_EQ(mergedValue(c.stage, stage), c.merged);
  }
}

// The default values, with nothing declared. A geometry shader without a layout of its own cannot
// be completed from these and is refused.
const GeometryLayoutValues kNoParameters;
// GL_TRIANGLES, GL_TRIANGLE_STRIP, 3 vertices.
const GeometryLayoutValues kTriangleParameters{4, 5, 3, -1};

// A later shader may leave a value out but may not contradict an earlier one: vertices 3 and 4 are
// refused, while none and 4 give 4. Spacing differs because its 0 cannot be told from "not
// declared": fractional_odd_spacing in the second shader alone is refused against the first one's
// 0, but equal_spacing there passes. Some values are compulsory: an evaluation stage needs a
// primitive mode and a compute stage a local size. A geometry stage may take missing values from
// the program, which gives 3 vertices out with kTriangleParameters and 6 where the shader declares
// its own.
const LayoutCase kLayoutCases[] = {
    {"control shaders with 3 and 4 vertices", 1,
     {std::string("#version 400\nlayout(vertices = 3) out;\n") + kControlMain,
      "#version 400\nlayout(vertices = 4) out;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"control shaders with 3 vertices each", 1,
     {std::string("#version 400\nlayout(vertices = 3) out;\n") + kControlMain,
      "#version 400\nlayout(vertices = 3) out;\n"},
     kNoParameters, -1, -1, 0, 3},
    {"one control shader declares the vertices", 1,
     {std::string("#version 400\n") + kControlMain, "#version 400\nlayout(vertices = 4) out;\n"}, kNoParameters,
     -1, -1, 0, 4},
    // Equal spacing is spacing 0, as if none were declared.
    {"spacing declared only by the second evaluation shader", 2,
     {std::string("#version 400\nlayout(triangles) in;\n") + kEvaluationMain,
      "#version 400\nlayout(fractional_odd_spacing) in;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"equal spacing declared only by the second evaluation shader", 2,
     {std::string("#version 400\nlayout(triangles) in;\n") + kEvaluationMain,
      "#version 400\nlayout(equal_spacing) in;\n"},
     kNoParameters, -1, -1, 0, 32},
    {"equal spacing against fractional even spacing", 2,
     {std::string("#version 400\nlayout(triangles, equal_spacing) in;\n") + kEvaluationMain,
      "#version 400\nlayout(fractional_even_spacing) in;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"spacing declared by the first evaluation shader only", 2,
     {std::string("#version 400\nlayout(triangles, equal_spacing) in;\n") + kEvaluationMain,
      "#version 400\nlayout(triangles) in;\n"},
     kNoParameters, -1, -1, 0, 32},
    {"the control stage's vertex count reaches the evaluation stage", 2,
     {std::string("#version 400\nlayout(quads) in;\n") + kEvaluationMain}, kNoParameters, -1, 3, 0, 3},
    {"triangles against quads", 2,
     {std::string("#version 400\nlayout(triangles) in;\n") + kEvaluationMain, "#version 400\nlayout(quads) in;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"clockwise against counter-clockwise", 2,
     {std::string("#version 400\nlayout(triangles, cw) in;\n") + kEvaluationMain,
      "#version 400\nlayout(ccw) in;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"no primitive mode", 2, {std::string("#version 400\n") + kEvaluationMain}, kNoParameters, -1, -1, 9, 0},
    {"a geometry layout of its own", 3,
     {std::string("#version 330\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\n") +
      kGeometryMain},
     kNoParameters, -1, -1, 0, 6},
    {"a geometry layout completed from the program's parameters", 3,
     {std::string("#version 330\n") + kGeometryMain}, kTriangleParameters, -1, -1, 0, 3},
    {"a geometry layout the parameters cannot complete", 3, {std::string("#version 330\n") + kGeometryMain},
     kNoParameters, -1, -1, 9, 0},
    {"geometry shaders with 3 and 6 vertices out", 3,
     {std::string("#version 330\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n") +
          kGeometryMain,
      "#version 330\nlayout(triangle_strip, max_vertices = 6) out;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"a compute local size", 5,
     {std::string("#version 430\nlayout(local_size_x = 8) in;\n") + kComputeMain}, kNoParameters, -1, -1, 0, 8},
    {"compute shaders with local sizes 8 and 4", 5,
     {std::string("#version 430\nlayout(local_size_x = 8) in;\n") + kComputeMain,
      "#version 430\nlayout(local_size_x = 4) in;\n"},
     kNoParameters, -1, -1, 9, 0},
    {"no compute local size", 5, {std::string("#version 430\n") + kComputeMain}, kNoParameters, -1, -1, 9, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, LayoutRows, ::testing::ValuesIn(kLayoutCases));

// A row of fragment shaders with the four merged values expected. They are read only when result
// is 0.
struct FragmentLayoutCase {
  const char *what;
  std::vector<std::string> sources;
  uint32_t result;
  uint8_t originUpperLeft, pixelCenterInteger, depthLayout, earlyFragmentTests;
};

class FragmentLayoutRows : public StageLink, public ::testing::WithParamInterface<FragmentLayoutCase> {};

// The same pattern as LayoutRows, but starting from untouched metadata, as no row needs earlier
// values.
TEST_P(FragmentLayoutRows, MergedOrRefusedWithoutAMessage) {
  const FragmentLayoutCase &c = GetParam();
  ASSERT_TRUE(compileStage(kLinkFragment, c.sources));
  ShaderMetadataImpl stage;
  // The last argument is the control stage's vertex count, which does not matter for a fragment
  // stage, so -1 is passed.
  EXPECT_EQ(mergeStageLayouts(kLinkFragment, linkRecords(), stage, -1), c.result);
  EXPECT_STREQ(infoLog.getText(), "");
  if (c.result != 0)
    return;
  // The flags are compared as zero or non-zero on both sides, so the test does not depend on which
  // non-zero value the metadata stores.
  EXPECT_EQ(stage.fragCoordLayout[0] != 0, c.originUpperLeft != 0);
  EXPECT_EQ(stage.fragCoordLayout[1] != 0, c.pixelCenterInteger != 0);
  // Compared exactly, unlike the flags, because the value tells the depth layouts apart: the
  // depth_greater row expects 8.
  EXPECT_EQ(stage.fragmentLayout.depthLayout, c.depthLayout);
  EXPECT_EQ(stage.fragmentLayout.earlyFragmentTests != 0, c.earlyFragmentTests != 0);
}

// Has no #version line, which must come first in a shader; this leaves room for a redeclaration
// between the version and main.
const char kFragmentMain[] = "out vec4 color;\nvoid main() { color = vec4(0.0); }\n";
// A whole second shader without a main. Its function is called from nowhere, yet reading
// gl_FragCoord in it is enough for the merge to count the shader as using the variable.
const char kReadsFragCoord[] = "#version 430\nvec4 position() { return gl_FragCoord; }\n";
const char kUpperLeft[] = "layout(origin_upper_left) in vec4 gl_FragCoord;\n";
const char kCenterInteger[] = "layout(pixel_center_integer) in vec4 gl_FragCoord;\n";

// Shaders that use gl_FragCoord must agree on its redeclaration: origin_upper_left in one and a
// plain read in the other is refused, whereas reads with no redeclaration anywhere pass. A shader
// that does not touch gl_FragDepth has no say in the depth layout, so one depth_greater is enough
// to give 8. Early fragment tests hold for the stage as soon as one shader asks for them.
const FragmentLayoutCase kFragmentLayoutCases[] = {
    {"nothing declared", {std::string("#version 430\n") + kFragmentMain}, 0, 0, 0, 0, 0},
    {"one redeclaration of gl_FragCoord",
     {std::string("#version 430\n") + kUpperLeft + kFragmentMain}, 0, 1, 0, 0, 0},
    {"two equal redeclarations",
     {std::string("#version 430\n") + kUpperLeft + kFragmentMain, std::string("#version 430\n") + kUpperLeft},
     0, 1, 0, 0, 0},
    {"two differing redeclarations",
     {std::string("#version 430\n") + kUpperLeft + kFragmentMain, std::string("#version 430\n") + kCenterInteger},
     9, 0, 0, 0, 0},
    {"a shader reads gl_FragCoord that another redeclares",
     {std::string("#version 430\n") + kUpperLeft + kFragmentMain, kReadsFragCoord}, 9, 0, 0, 0, 0},
    {"gl_FragCoord read without any redeclaration",
     {std::string("#version 430\n") + kFragmentMain, kReadsFragCoord}, 0, 0, 0, 0, 0},
    {"one depth layout",
     {std::string("#version 430\nlayout(depth_greater) out float gl_FragDepth;\n") + kFragmentMain,
      "#version 430\nfloat unused() { return 1.0; }\n"},
     0, 0, 0, 8, 0},
    {"depth_greater against depth_less",
     {std::string("#version 430\nlayout(depth_greater) out float gl_FragDepth;\n") + kFragmentMain,
      "#version 430\nlayout(depth_less) out float gl_FragDepth;\n"},
     9, 0, 0, 0, 0},
    {"early fragment tests in the second shader",
     {std::string("#version 430\n") + kFragmentMain, "#version 430\nlayout(early_fragment_tests) in;\n"}, 0, 0, 0,
     0, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, FragmentLayoutRows, ::testing::ValuesIn(kFragmentLayoutCases));

// One vertex and one fragment shader, with a separate result for each of the two checks. Both
// checks write to the same log, so log is their combined text.
struct EsCase {
  const char *what;
  const char *vertex;
  const char *fragment;
  uint32_t versionResult;
  uint32_t invarianceResult;
  const char *log;
};

class EsProgramRows : public StageLink, public ::testing::WithParamInterface<EsCase> {
protected:
  // The ES rows need an ES context, in which a source without a #version line is GLSL ES 1.00.
  EsProgramRows() : StageLink(16, ApiKind::Es) {}
};

TEST_P(EsProgramRows, VersionAndInvarianceRules) {
  const EsCase &c = GetParam();
  // The vertex shader goes first, which makes it records[0] and the fragment shader records[1].
  ASSERT_TRUE(compileStage(kLinkVertex, {c.vertex}));
  ASSERT_TRUE(compileStage(kLinkFragment, {c.fragment}));
  const ShaderMetadataImpl &vertex = records[0]->metadata;
  const ShaderMetadataImpl &fragment = records[1]->metadata;
  EXPECT_EQ(checkEsVersionPair(&vertex, &fragment, infoLog), c.versionResult);
  // The invariance rules are those of GLSL ES 1.00, whose version code is 11. For other pairs the
  // check is skipped and the row's invarianceResult is not read.
  if (vertex.versionCode == 11 && fragment.versionCode == 11) {
    EXPECT_EQ(checkEs100Invariance(vertex, fragment, infoLog), c.invarianceResult);
  }
  EXPECT_STREQ(infoLog.getText(), c.log);
}

const char kEs300Vertex[] = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kEs310Vertex[] = "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n";
// GLSL ES gives fragment shaders no default precision for float, so without the precision
// statement the vec4 output would not compile.
const char kEs300Fragment[] = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n";
const char kEs310Fragment[] = "#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n";
// No #version line, which in GLSL ES means version 1.00. The fragment shader below accordingly
// writes gl_FragColor, which GLSL ES 3.00 no longer has.
const char kEs100Vertex[] = "void main() { gl_Position = vec4(0.0); }\n";
const char kEs100Fragment[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0); }\n";

// Any difference in version is refused, in either order, and 1.00 with 3.00 gets the same message.
// For invariance, gl_FragCoord depends on gl_Position and gl_PointCoord on gl_PointSize: an
// invariant gl_Position does not help gl_PointCoord. The row with two faults expects two messages,
// so the check must carry on after the first. These messages have no "ERROR: " in front, unlike
// those of the merge.
const EsCase kEsCases[] = {
    {"300 es with 310 es", kEs300Vertex, kEs310Fragment, 9, 0,
     "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.\n"},
    {"310 es with 300 es", kEs310Vertex, kEs300Fragment, 9, 0,
     "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.\n"},
    {"100 with 300 es", kEs100Vertex, kEs300Fragment, 9, 0,
     "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.\n"},
    {"300 es with 300 es", kEs300Vertex, kEs300Fragment, 0, 0, ""},
    {"100 with 100", kEs100Vertex, kEs100Fragment, 0, 0, ""},
    {"invariant gl_FragCoord and gl_FrontFacing without an invariant gl_Position", kEs100Vertex,
     "precision mediump float;\ninvariant gl_FragCoord;\ninvariant gl_FrontFacing;\n"
     "void main() { gl_FragColor = vec4(0.0); }\n",
     0, 9,
     "\"gl_FragCoord\" can only be declared invariant if and only if \"gl_Position\" is declared invariant.\n"
     "It is an error to declare \"gl_FrontFacing\" as invariant. The invariance of \"gl_FrontFacing\" is the same "
     "as the invariance of \"gl_Position\".\n"},
    {"invariant gl_FragCoord with an invariant gl_Position",
     "invariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n",
     "precision mediump float;\ninvariant gl_FragCoord;\nvoid main() { gl_FragColor = vec4(0.0); }\n", 0, 0, ""},
    {"invariant gl_PointCoord without an invariant gl_PointSize",
     "invariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n",
     "precision mediump float;\ninvariant gl_PointCoord;\nvoid main() { gl_FragColor = vec4(0.0); }\n", 0, 9,
     "\"gl_PointCoord\" can only be declared invariant if and only if \"gl_PointSize\" is declared invariant.\n"},
    {"invariant gl_PointCoord with an invariant gl_PointSize",
     "invariant gl_PointSize;\nvoid main() { gl_Position = vec4(0.0); gl_PointSize = 1.0; }\n",
     "precision mediump float;\ninvariant gl_PointCoord;\nvoid main() { gl_FragColor = vec4(0.0); }\n", 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, EsProgramRows, ::testing::ValuesIn(kEsCases));

// Works on a handmade record without the front end, so it needs no fixture. Whichever side is null
// there is no pair to compare, and the check returns 0 without a message.
TEST(EsVersionPair, AMissingStagePasses) {
  ShaderMetadataImpl vertex;
  vertex.versionCode = 12;
  ObjectInfoLog log{false, false};
  EXPECT_EQ(checkEsVersionPair(&vertex, nullptr, log), 0u);
  // The same record serves as the fragment side here; only its place in the call matters.
  EXPECT_EQ(checkEsVersionPair(nullptr, &vertex, log), 0u);
  EXPECT_STREQ(log.getText(), "");
}

} // namespace
} // namespace qa
